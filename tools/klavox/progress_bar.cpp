/*
 * Formats a text progress bar and redraws it in place on one line. Line builds the text from plain
 * numbers and keeps no state, while Update decides whether a redraw is due and passes in the time
 * since construction. Finish ends the line when something was drawn, so a disabled bar leaves the
 * stream untouched.
 */
#include "tools/klavox/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// m:ss, or h:mm:ss from an hour on.
std::string Duration(double seconds) {
    // Rounding comes before the split into minutes and seconds, so 59.6 seconds shows as 1:00 and
    // not as 0:60.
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

ProgressBar::ProgressBar(std::ostream& out, int64_t total, bool enabled)
    : out_(out), total_(std::max<int64_t>(total, 1)), enabled_(enabled), start_(Clock::now()) {}

std::string ProgressBar::Line(int64_t done, int64_t total, double elapsed, int width) {
    total = std::max<int64_t>(total, 1);
    done = std::clamp<int64_t>(done, 0, total);
    // Multiplying first keeps the fraction until the division: 50 of 200 at width 30 gives 1500 /
    // 200 = 7 marks.
    const auto filled = static_cast<int>(done * width / total);
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(width - filled), '.') + "] ";
    char text[96];
    std::snprintf(text, sizeof text, "%lld/%lld frames", static_cast<long long>(done),
                  static_cast<long long>(total));
    line += text;
    if (done > 0 && elapsed > 0) {
        const double speed = static_cast<double>(done) / elapsed;
        std::snprintf(text, sizeof text, "  %.1f fps  ", speed);
        line += text;
        line += done < total ? Duration(static_cast<double>(total - done) / speed) + " left"
                             : Duration(elapsed) + " taken";
    }
    return line;
}

void ProgressBar::Update(int64_t done) {
    if (!enabled_)
        return;
    const Clock::time_point now = Clock::now();
    // The first draw passes because drawn_ is still false, so lastDrawn_ is not read before it has
    // been set.
    if (drawn_ && done < total_ && now - lastDrawn_ < std::chrono::milliseconds(100))
        return;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Clear to the end of the line: a shorter line must not keep the tail of a longer one.
    out_ << "\r" << Line(done, total_, elapsed) << "\x1b[K" << std::flush;
    drawn_ = true;
    lastDrawn_ = now;
}

void ProgressBar::Finish() {
    if (enabled_ && drawn_)
        out_ << "\n" << std::flush;
    drawn_ = false;
}
