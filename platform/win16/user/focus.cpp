// Activation (one top-level window at a time) and the keyboard focus (one window at a time).

#include "platform/win16/system.h"
#include "platform/win16/user/user_internal.h"

namespace win16::user {

namespace {

// Moves the activation and the focus held in User() and tells the windows concerned by direct
// sends. Each helper stores its new value before it sends the news, then looks windows up again,
// because a handler may destroy a window or move the focus itself. SetFocus activates the
// top-level window before it focuses the one asked for.
HWND ChangeFocus(HWND to) {
    UserData& u = User();
    const HWND old = u.focus;
    if (old == to)
        return old;
    u.focus = to;
    if (Lookup(old))
        Send(old, WM_KILLFOCUS, to, 0);
    if (to && Lookup(to) && User().focus == to)
        Send(to, WM_SETFOCUS, old, 0);
    return old;
}

HWND Activate(HWND top) {
    UserData& u = User();
    // Order matters: the focus leaves first, then the new value is stored, then the old window
    // hears of it before the new one.
    const HWND old = u.active;
    if (old == top)
        return old;
    // The focus does not stay in a window that is no longer active.
    if (u.focus && !IsInSubtree(u.focus, top))
        ChangeFocus(0);
    User().active = top;
    if (Lookup(old))
        Send(old, WM_ACTIVATE, WA_INACTIVE, MAKELONG(top, 0));
    // The window about to have the focus may bring its palette to the foreground first.
    if (top && Lookup(top) && User().active == top)
        QueryNewPalette(top);
    if (top && Lookup(top) && User().active == top)
        Send(top, WM_ACTIVATE, WA_ACTIVE, MAKELONG(old, 0));
    return old;
}

}  // namespace

void LoseFocusAndActivation(HWND hwnd) {
    Window* w = Lookup(hwnd);
    if (!w)
        return;
    // Read before ChangeFocus, whose messages may destroy the window and leave w dangling.
    const HWND parent = w->parent;
    if (User().focus && IsInSubtree(User().focus, hwnd))
        ChangeFocus(parent);
    if (User().active != hwnd)
        return;
    // The first visible top-level window in list order takes over; with none, Activate(0) only
    // deactivates.
    HWND next = 0;
    for (HWND h : User().topLevel) {
        const Window* t = Lookup(h);
        if (h != hwnd && t && (t->style & WS_VISIBLE) && !t->destroying) {
            next = h;
            break;
        }
    }
    Activate(next);
}

// Clears the records without sending anything.
void ForgetWindow(HWND hwnd) {
    UserData& u = User();
    if (u.focus == hwnd)
        u.focus = 0;
    if (u.active == hwnd)
        u.active = 0;
}

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

HWND GetActiveWindow() {
    WIN16_TRACE("GetActiveWindow", "%s", "");
    return User().active;
}

HWND SetActiveWindow(HWND hwnd) {
    WIN16_TRACE("SetActiveWindow", "%u", static_cast<unsigned>(hwnd));
    HWND top = TopLevelOf(hwnd);
    if (!top)
        return 0;
    return win16::user::Activate(top);
}

HWND SetFocus(HWND hwnd) {
    WIN16_TRACE("SetFocus", "%u", static_cast<unsigned>(hwnd));
    if (hwnd == 0)
        return win16::user::ChangeFocus(0);
    if (!Lookup(hwnd))
        return 0;
    // Taken before activation, which may move the focus. With the focus in 5, SetFocus(9) under
    // top-level 8 may focus 8 on the way, yet 5 is returned.
    const HWND previous = User().focus;
    const HWND top = TopLevelOf(hwnd);
    if (User().active != top)
        win16::user::Activate(top);
    if (Lookup(hwnd))
        win16::user::ChangeFocus(hwnd);
    return previous;
}

HWND GetFocus() {
    WIN16_TRACE("GetFocus", "%s", "");
    return User().focus;
}
