// The message queue and window procedures: posting, sending, peeking, getting, dispatching.
//
// One queue serves the one task. Posted messages come first, then WM_QUIT, then mouse input;
// WM_PAINT and WM_TIMER are not queued at all but made up when nothing else matches, WM_PAINT for
// a window with something to repaint, WM_TIMER for a timer that has come due.

#include <deque>

#include "platform/win16/clock.h"
#include "platform/win16/internal.h"
#include "platform/win16/system.h"
#include "platform/win16/user/user_internal.h"

namespace win16::user {

namespace {

// Carries messages from their senders to window procedures. Post and QueueInput fill the two
// queues, and TakeMessage is where PeekMessage, GetMessage and MessagesPending all draw from, so
// the order of precedence is decided in one place. Send skips the queues and calls the procedure
// directly; DispatchMessage ends there too, unless a timer has its own procedure. When nothing
// matches, GetMessage sleeps until the moment NextWakeUp gives and tries again.
constexpr size_t kQueueCapacity = 256;

struct QueueData {
    // The capacity applies to each queue separately: a full posted queue makes Post fail, while a
    // full input queue drops the new event silently.
    std::deque<MSG> posted;
    std::deque<MSG> input;
    // A flag rather than a queue entry, so a full queue cannot lose the quit; a second
    // PostQuitMessage before it is taken just replaces the code.
    bool quitPending = false;
    int16_t quitCode = 0;
};

// Looked at by every PeekMessage: a plain global rather than one behind a test of its
// construction (it is made before main, and nothing that runs before main posts).
QueueData queueData;

QueueData& Queue() {
    return queueData;
}

// A window filter also shuts out messages posted with hwnd 0.
bool Matches(const MSG& m, HWND filter, UINT first, UINT last) {
    return (filter == 0 || m.hwnd == filter) && MessageInRange(m.message, first, last);
}

// Takes the oldest match and leaves earlier entries that do not match in their places. The erase
// invalidates the iterator, so the function returns right after it.
bool TakeFrom(std::deque<MSG>& q, MSG* msg, HWND filter, UINT first, UINT last, bool remove) {
    if (q.empty())
        return false;
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (!Matches(*it, filter, first, last))
            continue;
        *msg = *it;
        if (remove)
            q.erase(it);
        return true;
    }
    return false;
}

bool Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    QueueData& q = Queue();
    if (q.posted.size() >= kQueueCapacity)
        return false;
    q.posted.push_back(MakeMessage(hwnd, message, wParam, lParam));
    return true;
}

void ResetQueue(const SystemConfig&) {
    Queue() = QueueData{};
}

internal::ResetRegistration reg{40, &ResetQueue};

}  // namespace

// Both bounds 0 means no limit. Otherwise both ends are included.
bool MessageInRange(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

// Stamped with the present time and cursor. For WM_QUIT and WM_PAINT, which are made on demand,
// that is the moment of taking, not of the request.
MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m;
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = static_cast<DWORD>(ClockMilliseconds());
    m.pt = User().cursor;
    return m;
}

// Runs the procedure before returning. A missing window or procedure yields 0, which a caller
// cannot tell from a handler's own 0. Callers must look up any Window pointer again afterwards,
// since the handler may have destroyed it.
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Lookup(hwnd);
    if (!w || !w->proc)
        return 0;
    WNDPROC proc = w->proc;
    return proc(hwnd, message, wParam, lParam);
}

bool TakeMessage(MSG* msg, HWND filter, UINT first, UINT last, bool remove) {
    // MCI plays that have ended by now post their notices first.
    if (auto runDue = internal::GetMediaClockHooks().runDue)
        runDue();
    QueueData& q = Queue();
    if (TakeFrom(q.posted, msg, filter, first, last, remove))
        return true;
    // A quit is handed out only to a caller with no window filter and a range that includes it;
    // for others it stays pending while the search goes on to input.
    if (q.quitPending && filter == 0 && MessageInRange(WM_QUIT, first, last)) {
        *msg = MakeMessage(0, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
        if (remove)
            q.quitPending = false;
        return true;
    }
    if (TakeFrom(q.input, msg, filter, first, last, remove))
        return true;
    // The remove flag plays no part here: the message comes back until the window's update area is
    // emptied, by painting or validation.
    if (MessageInRange(WM_PAINT, first, last)) {
        if (HWND h = FindWindowToPaint(filter)) {
            *msg = MakeMessage(h, WM_PAINT, 0, 0);
            return true;
        }
    }
    return TakeDueTimer(filter, first, last, remove, msg);
}

// The earlier of the next matching timer and the next media event, or nothing if there is neither:
// timer at 1500 and media at 1200 gives 1200. The media time ignores the filter, so a waiter may
// wake and find no message for itself.
std::optional<int64_t> NextWakeUp(HWND filter, UINT first, UINT last) {
    std::optional<int64_t> due = NextTimerDue(filter, first, last);
    if (auto nextDue = internal::GetMediaClockHooks().nextDue) {
        std::optional<int64_t> media = nextDue();
        if (media && (!due || *media < *due))
            due = media;
    }
    return due;
}

void QueueInput(const MSG& msg) {
    QueueData& q = Queue();
    // The cursor's latest position replaces a move still waiting for the same window.
    if (msg.message == WM_MOUSEMOVE && !q.input.empty() && q.input.back().message == WM_MOUSEMOVE &&
        q.input.back().hwnd == msg.hwnd) {
        q.input.back() = msg;
        return;
    }
    if (q.input.size() >= kQueueCapacity)
        return;
    q.input.push_back(msg);
}

// Both queues are swept, so no message already waiting reaches a later window that gets the same
// handle.
void PurgeMessagesOf(HWND hwnd) {
    QueueData& q = Queue();
    for (std::deque<MSG>* d : {&q.posted, &q.input}) {
        std::erase_if(*d, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
    }
}

}  // namespace win16::user

namespace win16 {

std::optional<int64_t> NextMessageDue() {
    return user::NextWakeUp(0, 0, 0);
}

// Takes nothing from the queue, but TakeMessage still runs media notices that are due.
bool MessagesPending() {
    MSG m;
    return user::TakeMessage(&m, 0, 0, 0, false);
}

}  // namespace win16

using namespace win16;
using namespace win16::user;

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WIN16_TRACE("PostMessage", "%u, 0x%04X, %u, %ld", static_cast<unsigned>(hwnd),
                static_cast<unsigned>(message), static_cast<unsigned>(wParam),
                static_cast<long>(lParam));
    if (hwnd == HWND_BROADCAST) {
        // One failed post makes the result FALSE, though others may have gone through. With 255
        // messages waiting and three windows, the first gets its message and the other two do not.
        BOOL all = TRUE;
        for (HWND top : std::vector<HWND>(User().topLevel)) {
            if (!Post(top, message, wParam, lParam))
                all = FALSE;
        }
        return all;
    }
    // Handle 0 is accepted: the message belongs to no window and is found only by unfiltered
    // calls.
    if (hwnd != 0 && !Lookup(hwnd))
        return FALSE;
    return Post(hwnd, message, wParam, lParam) ? TRUE : FALSE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WIN16_TRACE("SendMessage", "%u, 0x%04X, %u, %ld", static_cast<unsigned>(hwnd),
                static_cast<unsigned>(message), static_cast<unsigned>(wParam),
                static_cast<long>(lParam));
    if (hwnd == HWND_BROADCAST) {
        // Iterates over a copy, because handlers may create or destroy top-level windows. Send
        // skips those gone by their turn.
        for (HWND top : std::vector<HWND>(User().topLevel))
            Send(top, message, wParam, lParam);
        return 0;
    }
    return Send(hwnd, message, wParam, lParam);
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT flags) {
    WIN16_TRACE("PeekMessage", "%u, 0x%04X, 0x%04X, %u", static_cast<unsigned>(hwnd),
                static_cast<unsigned>(first), static_cast<unsigned>(last),
                static_cast<unsigned>(flags));
    // Whoever peeks is letting others run: the front end gets its turn too.
    internal::KeepFrontEndAlive();
    MSG local;
    return TakeMessage(msg ? msg : &local, hwnd, first, last, (flags & PM_REMOVE) != 0) ? TRUE
                                                                                        : FALSE;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last) {
    WIN16_TRACE("GetMessage", "%u, 0x%04X, 0x%04X", static_cast<unsigned>(hwnd),
                static_cast<unsigned>(first), static_cast<unsigned>(last));
    MSG local;
    if (!msg)
        msg = &local;
    for (;;) {
        // The test is on the message number, so a WM_QUIT posted through PostMessage ends the loop
        // as well.
        if (TakeMessage(msg, hwnd, first, last, true))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        std::optional<int64_t> due = NextWakeUp(hwnd, first, last);
        if (!due) {
            // Input comes from this same thread, so with no timer running and no sound playing
            // nothing can arrive.
            *msg = MakeMessage(0, WM_QUIT, 0, 0);
            return FALSE;
        }
        // Waking promises no message, since what came due may not pass the filter; the loop
        // therefore looks again.
        win16::WaitUntilMilliseconds(*due);
    }
}

// Makes no further messages; FALSE tells the caller that nothing was translated.
BOOL TranslateMessage(const MSG* msg) {
    WIN16_TRACE("TranslateMessage", "0x%04X", msg ? static_cast<unsigned>(msg->message) : 0u);
    return FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg)
        return 0;
    WIN16_TRACE("DispatchMessage", "%u, 0x%04X, %u, %ld", static_cast<unsigned>(msg->hwnd),
                static_cast<unsigned>(msg->message), static_cast<unsigned>(msg->wParam),
                static_cast<long>(msg->lParam));
    if (msg->message == WM_TIMER) {
        if (TIMERPROC proc = TimerProcOf(msg->hwnd, msg->wParam)) {
            // The timer procedure gets the time of dispatch, not the one stored in the message. It
            // is called without checking that the window exists.
            proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(ClockMilliseconds()));
            return 0;
        }
    }
    Window* w = Lookup(msg->hwnd);
    if (!w)
        return 0;
    if (msg->message != WM_PAINT)
        return Send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    // The serial moves on with each validation. If it was 7 and BeginPaint made it 8, the area is
    // left alone, including whatever was invalidated meanwhile; if it is still 7, the area is
    // cleared below.
    const uint32_t serial = w->paintSerial;
    LRESULT r = Send(msg->hwnd, WM_PAINT, msg->wParam, msg->lParam);
    // Looked up again because the procedure may have destroyed the window.
    w = Lookup(msg->hwnd);
    if (w && w->paintSerial == serial) {
        // The procedure ignored the message; without this the queue would hand it out for ever.
        w->update = win16::Region{};
        w->erasePending = false;
        ++w->paintSerial;
    }
    return r;
}

void PostQuitMessage(int16_t exitCode) {
    WIN16_TRACE("PostQuitMessage", "%d", exitCode);
    win16::user::QueueData& q = win16::user::Queue();
    q.quitPending = true;
    q.quitCode = exitCode;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WIN16_TRACE("CallWindowProc", "%u, 0x%04X, %u, %ld", static_cast<unsigned>(hwnd),
                static_cast<unsigned>(message), static_cast<unsigned>(wParam),
                static_cast<long>(lParam));
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WIN16_TRACE("DefWindowProc", "%u, 0x%04X, %u, %ld", static_cast<unsigned>(hwnd),
                static_cast<unsigned>(message), static_cast<unsigned>(wParam),
                static_cast<long>(lParam));
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // Beginning and ending the paint empties the update area and lets the window erase its
            // background, even though nothing else is drawn.
            if (BeginPaint(hwnd, &ps))
                EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            Window* w = Lookup(hwnd);
            // Returning 0 reports that nothing was erased, which BeginPaint passes on in fErase.
            if (!w || !w->cls->background)
                return 0;
            RECT client;
            GetClientRect(hwnd, &client);
            FillRect(static_cast<HDC>(wParam), &client, w->cls->background);
            return 1;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_ACTIVATE:
            // Activate has already stored the new active window when it sends this, so SetFocus
            // does not activate it a second time.
            if (wParam != WA_INACTIVE)
                SetFocus(hwnd);
            return 0;
        default:
            return 0;
    }
}
