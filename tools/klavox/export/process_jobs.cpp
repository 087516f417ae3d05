/*
 * Forks one child for each job, keeps up to a set number running, and tells the caller how each
 * one ended. Start makes a pipe and forks; the child goes through RunChild, which never returns,
 * and sends its report up the pipe. The parent loops in RunProcessJobs, polling its children, and
 * Ended turns a wait status and the pipe's text into a JobEnd. The callbacks `ended` and `waiting`
 * run in the parent between polls, so a slow one delays the next start.
 */
#include "tools/klavox/export/process_jobs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <vector>

#include "tools/klavox/shared/interruption.h"

namespace {

constexpr size_t kMaxReport = 4000;  // fits a pipe's buffer: the child never waits to write it

// One child as the parent sees it. The entry owns the pipe's read end until Ended closes it, so
// each started job must pass through Ended exactly once.
struct Running {
    size_t job = 0;
    pid_t pid = -1;
    int report = -1;  // the pipe's end to read
};

void WriteAll(int fd, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        // A signal can interrupt a write before any byte is taken, so it is tried again. Any other
        // error drops the rest of the text, and the exit status still tells the result.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += static_cast<size_t>(n);
    }
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<size_t>(n));
    }
}

// In the child: the job's own standard streams, the stop signals at their defaults (until a
// render watches for them itself, a stop ends the job at once: it has written nothing yet), and
// an end of its own should this process die first.
[[noreturn]] void RunChild(const ProcessJobs& jobs, size_t job, int report, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after prctl. If it died before, the child
    // already has another parent and ends here with 128 + 15 = 143.
    if (::getppid() != parent)
        _exit(128 + SIGTERM);
    // A fork inherits signal handlers and the blocked mask, so both are reset.
    for (const int s : {SIGINT, SIGTERM})
        ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const std::string log = jobs.logPath(job);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || empty < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0 ||
        ::dup2(empty, STDIN_FILENO) < 0) {
        _exit(1);
    }
    std::string text;
    const int status = jobs.run(job, text);
    // _exit runs no destructors and flushes no stream, so buffered output would be lost without
    // these flushes.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // The parent reads the pipe only after this process has ended. A text larger than the pipe
    // holds would leave the two waiting for each other.
    WriteAll(report, text.substr(0, kMaxReport));
    _exit(status & 0xff);
}

bool Start(const ProcessJobs& jobs, size_t job, Running& running, std::string& failure) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        failure = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    // What this process has buffered must not be written a second time by the child.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        failure = std::string("cannot start a process: ") + std::strerror(errno);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(pipeEnds[0]);
        RunChild(jobs, job, pipeEnds[1], parent);
    }
    ::close(pipeEnds[1]);
    // The parent's write end is closed just above; were it open, ReadAll would never see the end
    // of the pipe.
    running = Running{job, pid, pipeEnds[0]};
    return true;
}

JobEnd Ended(const Running& r, int waitStatus) {
    JobEnd end;
    // A child killed by signal 9 gets status 137, as a shell would report it.
    if (WIFSIGNALED(waitStatus)) {
        end.signal = WTERMSIG(waitStatus);
        end.status = 128 + end.signal;
    } else {
        end.status = WEXITSTATUS(waitStatus);
    }
    end.report = ReadAll(r.report);
    ::close(r.report);
    return end;
}

}  // namespace

int RunProcessJobs(const ProcessJobs& jobs) {
    InterruptWatch interrupt;
    // Children whose ends are ignored would be reaped unheard.
    struct sigaction heardChildren {
    }, previousChildren{};
    heardChildren.sa_handler = SIG_DFL;
    sigemptyset(&heardChildren.sa_mask);
    ::sigaction(SIGCHLD, &heardChildren, &previousChildren);
    std::vector<Running> running;
    size_t next = 0;
    bool passedOn = false;
    const timespec pause{0, 20 * 1000 * 1000};
    for (;;) {
        // A `parallel` of 0 or less still runs one job at a time. After a stop no further job
        // starts.
        while (interrupt.StopSignal() == 0 && next < jobs.count &&
               running.size() < static_cast<size_t>(std::max(jobs.parallel, 1))) {
            Running r;
            std::string failure;
            // The number moves on even when the start fails, so that job is reported once and not
            // tried again.
            const size_t job = next++;
            if (Start(jobs, job, r, failure)) {
                running.push_back(r);
            } else {
                JobEnd end;
                end.status = 1;
                end.failure = failure;
                jobs.ended(job, end);
            }
        }
        if (running.empty())
            break;
        // passedOn makes sure the children get the signal once and not at every poll; the loop
        // then goes on until they have all ended.
        if (interrupt.StopSignal() != 0 && !passedOn) {
            for (const Running& r : running)
                ::kill(r.pid, SIGTERM);
            passedOn = true;
        }
        bool heard = false;
        // The index moves only when nothing was erased, because erasing shifts the next entry into
        // this place.
        for (size_t i = 0; i < running.size();) {
            int status = 0;
            // Waiting for each pid by itself, without blocking, leaves other children of this
            // process alone.
            const pid_t got = ::waitpid(running[i].pid, &status, WNOHANG);
            if (got == running[i].pid || (got < 0 && errno == ECHILD)) {
                const Running r = running[i];
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                JobEnd end = Ended(r, got < 0 ? 0 : status);
                // Ended still runs in this case, to collect the report and close the pipe; its
                // status is then replaced by 1.
                if (got < 0) {
                    end.status = 1;
                    end.failure = "the end of its process was not heard";
                }
                end.afterStop = interrupt.StopSignal() != 0;
                jobs.ended(r.job, end);
                heard = true;
            } else {
                ++i;
            }
        }
        if (jobs.waiting)
            jobs.waiting();
        // The 20 ms sleep is skipped when a job has just ended, so a free place is filled at once.
        if (!heard)
            ::nanosleep(&pause, nullptr);
    }
    ::sigaction(SIGCHLD, &previousChildren, nullptr);
    return interrupt.StopSignal();
}
