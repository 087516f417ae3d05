// Work spread over processes of its own: each job runs in a child process forked from this one,
// a number of them at a time, while this process waits, starts the next and hears how each
// ended. A job that crashes or is killed ends its process alone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct JobEnd {
    int status = 0;          // the exit status, or 128 + the number of the signal that ended it
    int signal = 0;          // that signal; 0 when the job returned
    std::string report;      // what the job handed back (a few kilobytes at most)
    std::string failure;     // why the job's process could not be started; empty when it was
    bool afterStop = false;  // it ended after a stop was asked for (and passed on to it)
};

struct ProcessJobs {
    size_t count = 0;  // jobs 0 to count - 1, started in that order
    int parallel = 1;  // processes at a time
    // In the child: runs job i with its standard output and error in the file logPath(i) and its
    // standard input empty; returns its exit status and may fill `report`.
    std::function<std::string(size_t)> logPath;
    std::function<int(size_t, std::string& report)> run;
    // In this process, as each job ends, in the order they end.
    std::function<void(size_t, const JobEnd&)> ended;
    // In this process, a few times a second while jobs run (for a progress bar).
    std::function<void()> waiting;
};

// Runs the jobs. The first SIGINT or SIGTERM stops the starting of jobs and is passed on to the
// running ones as SIGTERM; their ends are still heard. Returns that signal, or 0 when every job
// ran. A job whose process cannot be started ends with status 1 and a failure.
int RunProcessJobs(const ProcessJobs& jobs);
