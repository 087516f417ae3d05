// A progress bar for long work on a terminal: a bar, the things done of all (frames, or the
// pages of an export), the speed and the time left, redrawn in place on one line at most ten
// times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

// What a bar counts, and how its speed is named ("fps"); an empty speed is not shown.
struct ProgressUnit {
    std::string_view name;
    std::string_view speed;
};
constexpr ProgressUnit kFrameProgress{"frames", "fps"};
constexpr ProgressUnit kPageProgress{"pages", ""};

class ProgressBar {
public:
    using Clock = std::chrono::steady_clock;

    // Draws nothing at all unless `enabled` (the stream is a terminal).
    ProgressBar(std::ostream& out, int64_t total, bool enabled, ProgressUnit unit = kFrameProgress);
    // Shows `done` of the total, followed by `note` ("1 failed"); the last one is always drawn.
    void Update(int64_t done, std::string_view note = {});
    // Writes `line` on a line of its own above the bar, which is drawn again below it. Away from
    // a terminal only the line is written.
    void Say(std::string_view line);
    // Ends the line, so that what follows starts on a line of its own.
    void Finish();

    // The line for `done` of `total` after `elapsed` seconds, `width` characters of bar.
    static std::string Line(int64_t done, int64_t total, double elapsed, int width = 30,
                            ProgressUnit unit = kFrameProgress);

private:
    void Draw(Clock::time_point now);

    std::ostream& out_;
    int64_t total_;
    bool enabled_;
    ProgressUnit unit_;
    int64_t done_ = 0;
    std::string note_;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
};
