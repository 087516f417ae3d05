// A progress bar for long work on a terminal: a bar, the frames done of all, the speed in
// frames a second and the time left, redrawn in place on one line at most ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

class ProgressBar {
public:
    using Clock = std::chrono::steady_clock;

    // Draws nothing at all unless `enabled` (the stream is a terminal).
    ProgressBar(std::ostream& out, int64_t total, bool enabled);
    // Shows `done` of the total; the last one is always drawn.
    void Update(int64_t done);
    // Ends the line, so that what follows starts on a line of its own.
    void Finish();

    // The line for `done` of `total` after `elapsed` seconds, `width` characters of bar.
    static std::string Line(int64_t done, int64_t total, double elapsed, int width = 30);

private:
    std::ostream& out_;
    int64_t total_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
};
