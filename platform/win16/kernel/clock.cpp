// The clock. Both readings derive from one count of milliseconds: the calendar time at which the
// system started plus the milliseconds since.

#include "platform/win16/clock.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/win16/internal.h"

namespace win16 {

namespace {

using Steady = std::chrono::steady_clock;

struct ClockData {
    int64_t calendarBaseMs = 0;  // calendar time, in ms since 1970, at which the system started
    Steady::time_point realStart;
    KeepAliveHook keepAlive;
    int32_t keepAliveIntervalMs = 0;
    std::optional<int64_t> keepAliveLastMs;  // when the hook was last called
    bool inKeepAlive = false;
    std::optional<int64_t> pausedAt;  // the reading kept while paused
};

ClockData& Clock() {
    static ClockData data;
    return data;
}

}  // namespace

namespace detail {
constinit VirtualClock virtualClock;
}  // namespace detail

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

void ResetClock(const SystemConfig& config) {
    ClockData& c = Clock();
    detail::virtualClock = detail::VirtualClock{config.virtualTime, 0};
    c.realStart = Steady::now();
    c.keepAlive = nullptr;
    c.keepAliveLastMs.reset();
    c.inKeepAlive = false;
    c.pausedAt.reset();
    if (config.virtualTime) {
        c.calendarBaseMs = config.virtualStartTime * 1000;
    } else {
        c.calendarBaseMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    }
}

internal::ResetRegistration reg{10, &ResetClock};

}  // namespace

namespace detail {

int64_t RealClockMilliseconds() {
    const ClockData& c = Clock();
    if (c.pausedAt)
        return *c.pausedAt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - c.realStart)
        .count();
}

}  // namespace detail

void WaitUntilMilliseconds(int64_t ms) {
    ClockData& c = Clock();
    if (detail::virtualClock.on) {
        if (ms > detail::virtualClock.ms)
            detail::virtualClock.ms = ms;
        return;
    }
    SetClockPaused(false);  // a clock that stands still would never get there
    std::this_thread::sleep_until(c.realStart + std::chrono::milliseconds(ms));
}

int32_t CalendarTime() {
    WIN16_TRACE("time", "%s", "");
    return static_cast<int32_t>(FloorDiv(Clock().calendarBaseMs + ClockMilliseconds(), 1000));
}

void WaitUntilCalendarTime(int32_t t) {
    WIN16_TRACE("WaitUntilCalendarTime", "%ld", static_cast<long>(t));
    // The first millisecond at which the calendar reads `t`.
    const int64_t until = int64_t{t} * 1000 - Clock().calendarBaseMs;
    ClockData& c = Clock();
    SetClockPaused(false);  // a clock that stands still would never get there
    if (detail::virtualClock.on || !c.keepAlive) {
        WaitUntilMilliseconds(until);
        return;
    }
    // A real wait of seconds (the error banner) sleeps in slices, keeping the front end alive.
    const int64_t slice = std::max<int32_t>(c.keepAliveIntervalMs, 1);
    for (int64_t now = ClockMilliseconds(); now < until; now = ClockMilliseconds()) {
        internal::KeepFrontEndAlive();
        WaitUntilMilliseconds(std::min(until, now + slice));
    }
}

void SetClockPaused(bool paused) {
    ClockData& c = Clock();
    if (detail::virtualClock.on || paused == c.pausedAt.has_value())
        return;
    if (paused) {
        c.pausedAt = ClockMilliseconds();
        return;
    }
    // The clock goes on from its reading: its start moves on by the pause.
    c.realStart = Steady::now() - std::chrono::milliseconds(*c.pausedAt);
    c.pausedAt.reset();
}

bool ClockPaused() {
    return Clock().pausedAt.has_value();
}

void SetKeepAliveHook(KeepAliveHook hook, int32_t intervalMs) {
    ClockData& c = Clock();
    c.keepAlive = std::move(hook);
    c.keepAliveIntervalMs = std::max(intervalMs, 0);
    c.keepAliveLastMs.reset();
}

namespace internal {

void KeepFrontEndAlive() {
    if (detail::virtualClock.on)
        return;
    ClockData& c = Clock();
    if (!c.keepAlive || c.inKeepAlive)
        return;
    const int64_t now = ClockMilliseconds();
    if (c.keepAliveLastMs && now - *c.keepAliveLastMs < c.keepAliveIntervalMs)
        return;
    c.keepAliveLastMs = now;
    c.inKeepAlive = true;
    // The hook may replace itself; call a copy.
    const KeepAliveHook hook = c.keepAlive;
    hook();
    c.inKeepAlive = false;
}

}  // namespace internal

}  // namespace win16

DWORD GetTickCount() {
    WIN16_TRACE("GetTickCount", "%s", "");
    return static_cast<DWORD>(win16::ClockMilliseconds());
}
