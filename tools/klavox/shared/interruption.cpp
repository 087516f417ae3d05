#include "tools/klavox/shared/interruption.h"

#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kWatched[] = {SIGINT, SIGTERM};

volatile sig_atomic_t stopSignal = 0;
// The signal that stopped the last command that returned for it.
volatile sig_atomic_t stoppedBy = 0;
struct sigaction previous[2];

// Only the first signal counts: `timeout` sends its signal to the command and then to its whole
// process group, so one stop may arrive twice.
void NoteStop(int signal) {
    if (stopSignal == 0)
        stopSignal = signal;
}

}  // namespace

InterruptWatch::InterruptWatch() {
    stopSignal = 0;
    struct sigaction action {};
    action.sa_handler = &NoteStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A signal the process was started with ignored (a background job, nohup) stays ignored.
    for (int i = 0; i < 2; ++i) {
        sigaction(kWatched[i], nullptr, &previous[i]);
        if (previous[i].sa_handler != SIG_IGN)
            sigaction(kWatched[i], &action, nullptr);
    }
}

InterruptWatch::~InterruptWatch() {
    for (int i = 0; i < 2; ++i)
        sigaction(kWatched[i], &previous[i], nullptr);
}

int InterruptWatch::StopSignal() const {
    return stopSignal;
}

int ExitStatusForSignal(int signal) {
    stoppedBy = signal;
    return 128 + signal;
}

void EndBySignalIfStopped(int status) {
    const int signal = stoppedBy;
    if (signal == 0 || status != 128 + signal)
        return;
    ::signal(signal, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal);
    _exit(status);  // only if the signal did not end the process
}
