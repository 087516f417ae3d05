#include "platform/win16/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/win16/system.h"
#include "platform/win16/user.h"

namespace {

class Clock : public ::testing::Test {
protected:
    void TearDown() override { win16::SystemStart(); }
};

TEST_F(Clock, VirtualTimeStartsAtTheConfiguredMomentAndStandsStill) {
    win16::SystemConfig config;
    config.virtualStartTime = 1000000000;
    win16::SystemStart(config);
    EXPECT_EQ(win16::CalendarTime(), 1000000000);
    EXPECT_EQ(GetTickCount(), 0u);
    // However long real work takes, the clock does not move by itself.
    volatile uint64_t sink = 0;
    for (int i = 0; i < 1000000; ++i)
        sink = sink + static_cast<uint64_t>(i);
    EXPECT_EQ(GetTickCount(), 0u);
}

TEST_F(Clock, SecondsFollowTheMilliseconds) {
    win16::SystemStart();
    const int32_t t0 = win16::CalendarTime();
    win16::WaitUntilMilliseconds(999);
    EXPECT_EQ(win16::CalendarTime(), t0);
    win16::WaitUntilMilliseconds(1000);
    EXPECT_EQ(win16::CalendarTime(), t0 + 1);
    EXPECT_EQ(GetTickCount(), 1000u);
    win16::WaitUntilMilliseconds(10);  // the past: nothing happens
    EXPECT_EQ(GetTickCount(), 1000u);
}

TEST_F(Clock, BannerWaitOfFourSecondsCostsNoRealTimeUnderVirtualTime) {
    win16::SystemStart();
    win16::WaitUntilMilliseconds(250);  // the banner starts part-way into a second
    const int32_t stamp = win16::CalendarTime();
    const auto realStart = std::chrono::steady_clock::now();
    win16::WaitUntilCalendarTime(stamp + 4);
    const auto realSpent = std::chrono::steady_clock::now() - realStart;
    EXPECT_EQ(win16::CalendarTime(), stamp + 4);
    EXPECT_EQ(GetTickCount(), 4000u) << "the clock stops at the first moment of the second";
    // Under real time this call sleeps for 3.75 seconds; here it must not sleep at all.
    EXPECT_LT(realSpent, std::chrono::seconds(2));
}

TEST_F(Clock, RealTimeFollowsTheHostClock) {
    win16::SystemConfig config;
    config.virtualTime = false;
    win16::SystemStart(config);
    EXPECT_FALSE(win16::ClockIsVirtual());
    const int32_t host = static_cast<int32_t>(std::time(nullptr));
    EXPECT_LE(std::abs(win16::CalendarTime() - host), 1);
    const int64_t target = win16::ClockMilliseconds() + 20;
    win16::WaitUntilMilliseconds(target);
    EXPECT_GE(win16::ClockMilliseconds(), target) << "a real wait really waits";
    win16::WaitUntilCalendarTime(win16::CalendarTime());  // already reached: returns
}

// A paused clock keeps its reading and, resumed, goes on from it with the pause left out; the
// start of a new system ends a pause, and virtual time has none.
TEST_F(Clock, APausedRealClockStandsStillAndGoesOnFromItsReading) {
    win16::SystemConfig config;
    config.virtualTime = false;
    win16::SystemStart(config);
    win16::WaitUntilMilliseconds(win16::ClockMilliseconds() + 10);
    win16::SetClockPaused(true);
    EXPECT_TRUE(win16::ClockPaused());
    const int64_t held = win16::ClockMilliseconds();
    const int32_t calendar = win16::CalendarTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(win16::ClockMilliseconds(), held);
    EXPECT_EQ(win16::CalendarTime(), calendar);
    win16::SetClockPaused(false);
    EXPECT_FALSE(win16::ClockPaused());
    const int64_t resumed = win16::ClockMilliseconds();
    EXPECT_GE(resumed, held);
    EXPECT_LT(resumed - held, 100) << "the pause is left out";

    // A blocking wait cannot wait on a clock that stands still: it ends the pause.
    win16::SetClockPaused(true);
    win16::WaitUntilMilliseconds(win16::ClockMilliseconds() + 5);
    EXPECT_FALSE(win16::ClockPaused());

    win16::SetClockPaused(true);
    win16::SystemStart(config);
    EXPECT_FALSE(win16::ClockPaused());

    win16::SystemStart(win16::SystemConfig{});
    win16::SetClockPaused(true);
    EXPECT_FALSE(win16::ClockPaused());
}

// A window procedure busy for a long time peeks at the queue; under real time the front end's
// hook runs from there, spaced by its interval, and never inside itself.
TEST_F(Clock, KeepAliveHookRunsFromPeekMessageUnderRealTimeOnly) {
    win16::SystemConfig config;
    config.virtualTime = false;
    win16::SystemStart(config);
    int calls = 0;
    std::vector<int64_t> at;
    win16::SetKeepAliveHook(
        [&] {
            ++calls;
            at.push_back(win16::ClockMilliseconds());
            MSG m;
            PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);  // the hook's own peek: no second call
        },
        20);
    MSG m;
    const int64_t end = win16::ClockMilliseconds() + 120;
    int peeks = 0;
    while (win16::ClockMilliseconds() < end) {
        PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
        ++peeks;
    }
    EXPECT_GE(calls, 2);
    EXPECT_LE(calls, 120 / 20 + 1) << "over " << peeks << " peeks";
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], 20) << "call " << i;

    // An empty hook removes it.
    win16::SetKeepAliveHook(nullptr, 20);
    calls = 0;
    PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(calls, 0);

    // Under virtual time the hook is never called, and a restart removes it.
    win16::SystemStart();
    win16::SetKeepAliveHook([&] { ++calls; }, 0);
    PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
    win16::WaitUntilCalendarTime(win16::CalendarTime() + 4);
    EXPECT_EQ(calls, 0);
    config.virtualTime = false;
    win16::SystemStart(config);
    PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(calls, 0);
}

// The error banner's real wait of seconds keeps the front end alive while it sleeps.
TEST_F(Clock, RealBlockingWaitCallsTheKeepAliveHookWhileItSleeps) {
    win16::SystemConfig config;
    config.virtualTime = false;
    win16::SystemStart(config);
    std::vector<int64_t> at;
    win16::SetKeepAliveHook([&] { at.push_back(win16::ClockMilliseconds()); }, 50);
    const int32_t next = win16::CalendarTime() + 1;
    win16::WaitUntilCalendarTime(next);
    EXPECT_GE(win16::CalendarTime(), next);
    ASSERT_FALSE(at.empty());
    // The calls come all through the wait, not once at its end; the bound on a gap leaves room
    // for a machine so busy that a sleeping thread wakes late.
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_LE(at[i] - at[i - 1], 50 + 400) << "a gap in the wait, call " << i;
}

}  // namespace
