/*
 * Shows the progress of long work on one terminal line that is rewritten in place. Update stores
 * the count and note and decides whether a redraw is due; Draw writes the line, whose bar, counts
 * and times Line composes without using any object's state. Speed is the average since
 * construction, so a bar should be created when the work begins.
 */
#include "tools/klavox/shared/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// m:ss, or h:mm:ss from an hour on.
std::string Duration(double seconds) {
    // Rounds to the nearest second before splitting, so 59.6 gives "1:00", not "0:60"; 3,725 gives
    // "1:02:05".
    const auto s = static_cast<long long>(std::llround(std::max(seconds, 0.0)));
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    }
    return text;
}

}  // namespace

ProgressBar::ProgressBar(std::ostream& out, int64_t total, bool enabled, ProgressUnit unit)
    : out_(out),
      total_(std::max<int64_t>(total, 1)),
      enabled_(enabled),
      unit_(unit),
      start_(Clock::now()) {}

std::string ProgressBar::Line(int64_t done, int64_t total, double elapsed, int width,
                              ProgressUnit unit) {
    total = std::max<int64_t>(total, 1);
    done = std::clamp<int64_t>(done, 0, total);
    // 25 of 100 at width 30 fills 7 places, the fraction dropped, so the bar is full only when all
    // is done. After 5 seconds the speed is 5.0 and the 75 left take "0:15".
    const auto filled = static_cast<int>(done * width / total);
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(width - filled), '.') + "] ";
    line += std::to_string(done) + "/" + std::to_string(total) + " " + std::string(unit.name);
    if (done > 0 && elapsed > 0) {
        const double speed = static_cast<double>(done) / elapsed;
        if (!unit.speed.empty()) {
            char text[64];
            std::snprintf(text, sizeof text, "  %.1f ", speed);
            line += text + std::string(unit.speed);
        }
        line += "  ";
        line += done < total ? Duration(static_cast<double>(total - done) / speed) + " left"
                             : Duration(elapsed) + " taken";
    }
    return line;
}

void ProgressBar::Draw(Clock::time_point now) {
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Clear to the end of the line: a shorter line must not keep the tail of a longer one.
    out_ << "\r" << Line(done_, total_, elapsed, 30, unit_) << (note_.empty() ? "" : "  ") << note_
         << "\x1b[K" << std::flush;
    drawn_ = true;
    lastDrawn_ = now;
}

void ProgressBar::Update(int64_t done, std::string_view note) {
    if (!enabled_)
        return;
    const Clock::time_point now = Clock::now();
    // Compared before `note_` is overwritten below; otherwise no change would ever be seen.
    const bool changed = note != note_;
    done_ = done;
    note_ = note;
    // The first draw, a new note and reaching the total skip the 100 ms limit. A skipped update
    // has still stored its count, which the next Say draws.
    if (drawn_ && !changed && done < total_ && now - lastDrawn_ < std::chrono::milliseconds(100))
        return;
    Draw(now);
}

void ProgressBar::Say(std::string_view line) {
    if (!enabled_) {
        out_ << line << "\n" << std::flush;
        return;
    }
    out_ << "\r" << line << "\x1b[K\n";
    Draw(Clock::now());
}

void ProgressBar::Finish() {
    // Clearing `drawn_` afterwards keeps a second Finish from adding an empty line.
    if (enabled_ && drawn_)
        out_ << "\n" << std::flush;
    drawn_ = false;
}
