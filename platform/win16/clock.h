// The clock: calendar seconds and a millisecond tick count from one source.
//
// Under virtual time (the default, for tests and headless runs) the clock starts at
// SystemConfig::virtualStartTime and moves only when the message loop would wait, to the next
// due timer, or when a blocking wait asks it to; nothing else, however long it takes really,
// moves it. Under real time it follows the host's wall clock.
#pragma once

#include <cstdint>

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

bool ClockIsVirtual();
// Milliseconds since the system started, without wrapping; GetTickCount is its low 32 bits.
int64_t ClockMilliseconds();
// Waits until ClockMilliseconds() reaches `ms`: virtual time moves there at once, real time
// sleeps. A moment already passed returns at once.
void WaitUntilMilliseconds(int64_t ms);

}  // namespace win16
