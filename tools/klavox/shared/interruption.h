// Stopping a long command with Ctrl+C (SIGINT) or SIGTERM (what `timeout` and `kill` send).
//
// While an InterruptWatch lives, the first such signal only notes that a stop was asked for: the
// command sees it between two steps, removes what it wrote as on any other failure and returns
// ExitStatusForSignal. main() then ends the process by that same signal, so that the caller sees
// the usual status of a process the signal ended (a shell reports 128 + its number). A signal
// the process was started with ignored stays ignored.
#pragma once

class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // The signal that asked for a stop since the watch began, or 0.
    int StopSignal() const;
};

// What a command returns when `signal` stopped it: 128 + the signal's number.
int ExitStatusForSignal(int signal);

// For main(): when `status` is what a command returned because a signal stopped it, ends the
// process by that signal; otherwise returns.
void EndBySignalIfStopped(int status);
