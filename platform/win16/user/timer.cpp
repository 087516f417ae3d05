// Timers. A timer comes due every `interval` milliseconds of the clock; coming due raises its
// WM_TIMER unless one is raised already, so a loop that falls behind gets one WM_TIMER, not a
// burst. Its due moments stay on the timer's own beat, whenever the message is taken.

#include <algorithm>
#include <vector>

#include "platform/win16/clock.h"
#include "platform/win16/internal.h"
#include "platform/win16/system.h"
#include "platform/win16/user/user_internal.h"

namespace win16::user {

namespace {

constexpr size_t kMaxTimers = 32;

struct Timer {
    HWND hwnd = 0;
    UINT id = 0;
    int64_t interval = 1;
    TIMERPROC proc = nullptr;
    int64_t nextDue = 0;
    bool raised = false;  // its WM_TIMER is waiting to be taken
    int64_t raisedAt = 0;
    uint64_t serial = 0;  // order of setting, to break ties
};

struct TimerData {
    std::vector<Timer> timers;
    uint64_t serial = 0;
};

// Looked at by every PeekMessage: a plain global rather than one behind a test of its
// construction (made before main; nothing that runs before main sets a timer).
TimerData timerData;

TimerData& Timers() {
    return timerData;
}

// Brings every timer up to the present: a due timer raises its message (once) and moves its
// next due moment past now on its own beat.
void CatchUp(int64_t now) {
    for (Timer& t : Timers().timers) {
        if (now < t.nextDue)
            continue;
        if (!t.raised) {
            t.raised = true;
            t.raisedAt = t.nextDue;
        }
        t.nextDue += t.interval * ((now - t.nextDue) / t.interval + 1);
    }
}

bool Matches(const Timer& t, HWND filter, UINT first, UINT last) {
    return (filter == 0 || t.hwnd == filter) && MessageInRange(WM_TIMER, first, last);
}

Timer* Find(HWND hwnd, UINT id) {
    for (Timer& t : Timers().timers) {
        if (t.hwnd == hwnd && t.id == id)
            return &t;
    }
    return nullptr;
}

void ResetTimers(const SystemConfig&) {
    Timers() = TimerData{};
}

internal::ResetRegistration reg{40, &ResetTimers};

}  // namespace

bool TakeDueTimer(HWND filter, UINT first, UINT last, bool remove, MSG* out) {
    TimerData& d = Timers();
    if (d.timers.empty())
        return false;
    CatchUp(ClockMilliseconds());
    Timer* best = nullptr;
    for (Timer& t : d.timers) {
        if (!t.raised || !Matches(t, filter, first, last))
            continue;
        if (!best || t.raisedAt < best->raisedAt ||
            (t.raisedAt == best->raisedAt && t.serial < best->serial)) {
            best = &t;
        }
    }
    if (!best)
        return false;
    *out = MakeMessage(best->hwnd, WM_TIMER, best->id, 0);
    if (remove)
        best->raised = false;
    return true;
}

std::optional<int64_t> NextTimerDue(HWND filter, UINT first, UINT last) {
    std::optional<int64_t> due;
    const int64_t now = ClockMilliseconds();
    for (const Timer& t : Timers().timers) {
        if (!Matches(t, filter, first, last))
            continue;
        int64_t when = t.raised ? now : t.nextDue;
        if (!due || when < *due)
            due = when;
    }
    return due;
}

TIMERPROC TimerProcOf(HWND hwnd, UINT id) {
    Timer* t = Find(hwnd, id);
    return t ? t->proc : nullptr;
}

void KillTimersOf(HWND hwnd) {
    std::erase_if(Timers().timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
}

}  // namespace win16::user

namespace win16 {

size_t TimerCount() {
    return user::Timers().timers.size();
}

}  // namespace win16

using namespace win16;
using namespace win16::user;

UINT SetTimer(HWND hwnd, UINT id, UINT ms, TIMERPROC proc) {
    WIN16_TRACE("SetTimer", "%u, %u, %u, %s", static_cast<unsigned>(hwnd),
                static_cast<unsigned>(id), static_cast<unsigned>(ms), proc ? "proc" : "NULL");
    if (win16::ShouldFail(win16::FaultPoint::SetTimer))
        return 0;
    TimerData& d = Timers();
    if (hwnd != 0) {
        if (!Lookup(hwnd) || id == 0)
            return 0;
    } else {
        // Timers without a window get an id of the system's choosing.
        id = 1;
        while (Find(0, id))
            ++id;
    }
    Timer* t = Find(hwnd, id);
    if (!t) {
        if (d.timers.size() >= kMaxTimers)
            return 0;
        d.timers.push_back(Timer{});
        t = &d.timers.back();
        t->hwnd = hwnd;
        t->id = id;
        t->serial = ++d.serial;
    }
    t->interval = std::max<int64_t>(ms, 1);
    t->proc = proc;
    t->raised = false;
    t->nextDue = win16::ClockMilliseconds() + t->interval;
    return id;
}

BOOL KillTimer(HWND hwnd, UINT id) {
    WIN16_TRACE("KillTimer", "%u, %u", static_cast<unsigned>(hwnd), static_cast<unsigned>(id));
    TimerData& d = Timers();
    auto it = std::find_if(d.timers.begin(), d.timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == d.timers.end())
        return FALSE;
    d.timers.erase(it);
    return TRUE;
}
