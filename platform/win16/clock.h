// The clock: calendar seconds and a millisecond tick count from one source.
//
// Under virtual time (the default, for tests and headless runs) the clock starts at
// SystemConfig::virtualStartTime and moves only when the message loop would wait, to the next
// due timer, or when a blocking wait asks it to; nothing else, however long it takes really,
// moves it. Under real time it follows the host's wall clock.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/win16/types.h"

// Milliseconds since the system started (wraps after about 49 days, like the platform's).
DWORD GetTickCount();

namespace win16 {

// Whole seconds since 1970: what the player reads as the standard time(). The player calls this
// and never the host's time().
int32_t CalendarTime();

// Waits without handling messages until the calendar clock reads at least `t`: under virtual
// time the clock moves there at once, under real time the thread sleeps.
void WaitUntilCalendarTime(int32_t t);

// ---- For the message loop and front ends -------------------------------------------------------

namespace detail {
// The virtual clock, read at every look at the queue: a plain constant-initialised variable.
struct VirtualClock {
    bool on = true;  // false under real time
    int64_t ms = 0;  // its milliseconds since the start
};
extern VirtualClock virtualClock;
int64_t RealClockMilliseconds();
}  // namespace detail

inline bool ClockIsVirtual() {
    return detail::virtualClock.on;
}
// Milliseconds since the system started, without wrapping; GetTickCount is its low 32 bits.
inline int64_t ClockMilliseconds() {
    return detail::virtualClock.on ? detail::virtualClock.ms : detail::RealClockMilliseconds();
}
// Waits until ClockMilliseconds() reaches `ms`: virtual time moves there at once, real time
// sleeps. A moment already passed returns at once.
void WaitUntilMilliseconds(int64_t ms);

// Real time only: while paused the clock stands still (GetTickCount, CalendarTime and
// ClockMilliseconds keep their reading, and no timer comes due), and on resuming it goes on from
// that reading, the pause left out. For a front end that runs no timers meanwhile; a blocking
// wait (WaitUntilCalendarTime, WaitUntilMilliseconds) ends the pause, since a clock that stands
// still would never get there. Under virtual time it does nothing.
void SetClockPaused(bool paused);
bool ClockPaused();

// ---- Keeping a front end's window alive during long work ---------------------------------------
//
// A window procedure that works for a long time lets others run, as on the platform, by peeking
// at the queue (PeekMessage) or blocks on the clock without handling messages
// (WaitUntilCalendarTime). Under real time both call the front end's keep-alive hook from there,
// at most once every `intervalMs` milliseconds of the clock (the first call at once), so that the
// front end can take its own window's input and show the screen while the procedure runs. The
// hook runs inside the procedure's work: it must not dispatch messages, and a PeekMessage made
// from within the hook does not call it again. Under virtual time it is never called, so that
// runs stay the same. SystemStart removes the hook; an empty hook removes it too.
using KeepAliveHook = std::function<void()>;
void SetKeepAliveHook(KeepAliveHook hook, int32_t intervalMs);

}  // namespace win16
