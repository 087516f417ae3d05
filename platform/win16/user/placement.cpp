// Placement and visibility: moving, sizing, restacking, showing and hiding windows, and the
// conversions between client and screen coordinates.

#include <algorithm>

#include "platform/win16/system.h"
#include "platform/win16/user/user_internal.h"

namespace win16::user {

namespace {

// Puts `hwnd` in its sibling list after `insertAfter` (HWND_TOP, HWND_BOTTOM or a sibling).
// Returns false when nothing changed.
bool Restack(Window& w, HWND insertAfter) {
    // The list is a reference to the live sibling order, so the new order is built in a copy and
    // stored only once it is known to differ.
    std::vector<HWND>& list = Siblings(w);
    auto self = std::find(list.begin(), list.end(), w.handle);
    if (self == list.end())
        return false;
    // Any value other than the two markers must be a sibling, which is what lets the last
    // insertion below rely on finding it.
    if (insertAfter != HWND_TOP && insertAfter != HWND_BOTTOM &&
        std::find(list.begin(), list.end(), insertAfter) == list.end()) {
        return false;  // not a sibling: the z-order stays
    }
    // A window cannot follow itself: once it is erased from the copy, the search for insertAfter
    // would return end(), and adding 1 to that is invalid.
    if (insertAfter == w.handle)
        return false;
    std::vector<HWND> order = list;
    order.erase(std::find(order.begin(), order.end(), w.handle));
    if (insertAfter == HWND_TOP) {
        order.insert(order.begin(), w.handle);
    } else if (insertAfter == HWND_BOTTOM) {
        order.push_back(w.handle);
    } else {
        // The position is searched for after the erase, because erasing shifts the later entries.
        // With {A, B, C}, placing A after C first gives {B, C} and then {B, C, A}.
        order.insert(std::find(order.begin(), order.end(), insertAfter) + 1, w.handle);
    }
    if (order == list)
        return false;
    list = std::move(order);
    return true;
}

}  // namespace

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

// Applies position, size, z-order and visibility as one change between a layout snapshot and
// ApplyLayoutChange, and only then calls out to the window procedure. MoveWindow and the showing
// and hiding in ShowWindow come through here too.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int16_t x, int16_t y, int16_t cx, int16_t cy,
                  UINT flags) {
    WIN16_TRACE("SetWindowPos", "%u, %u, %d, %d, %d, %d, 0x%04X", static_cast<unsigned>(hwnd),
                static_cast<unsigned>(insertAfter), x, y, cx, cy, static_cast<unsigned>(flags));
    Window* w = Lookup(hwnd);
    if (!w)
        return FALSE;
    const bool wasVisible = (w->style & WS_VISIBLE) != 0;
    // These stand for real transitions: SWP_SHOWWINDOW on a window that already has WS_VISIBLE
    // sets neither, so it does not activate the window again.
    const bool show = (flags & SWP_SHOWWINDOW) && !wasVisible;
    const bool hide = (flags & SWP_HIDEWINDOW) && wasVisible && !show;
    const int32_t oldX = w->x, oldY = w->y, oldW = w->width, oldH = w->height;

    // The snapshot must precede the first write to the window, since ApplyLayoutChange finds what
    // to copy or repaint by comparing old areas with new ones.
    win16::user::LayoutSnapshot before = TakeLayout();
    if (!(flags & SWP_NOMOVE)) {
        w->x = x;
        w->y = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        // Negative sizes become 0, so a cx of -5 gives an empty rectangle and never one whose
        // right edge lies left of its left edge.
        w->width = std::max<int32_t>(cx, 0);
        w->height = std::max<int32_t>(cy, 0);
    }
    if (!(flags & SWP_NOZORDER))
        Restack(*w, insertAfter);
    if (show)
        w->style |= WS_VISIBLE;
    if (hide)
        w->style &= ~WS_VISIBLE;
    const bool redraw = !(flags & SWP_NOREDRAW);
    // This runs before the messages below, so their handlers already see the new layout.
    ApplyLayoutChange(before, redraw, !(flags & SWP_NOCOPYBITS));

    const bool moved = w->x != oldX || w->y != oldY;
    const bool sized = w->width != oldW || w->height != oldH;
    const UINT classStyle = w->cls->style;
    // A window enlarged in place has only its newly seen pixels invalidated by ApplyLayoutChange:
    // growing from 100 to 120 wide adds columns 100 to 119. Classes with these styles want
    // everything repainted when that dimension changes, so the whole window is invalidated.
    if (redraw && IsShown(*w) &&
        (((classStyle & CS_HREDRAW) && w->width != oldW) ||
         ((classStyle & CS_VREDRAW) && w->height != oldH))) {
        InvalidateWhole(*w, true);
    }
    // The values are copied out because a handler may destroy the window, after which `w` must not
    // be touched. WM_SIZE thus reports the size set by this call even if the WM_MOVE handler
    // changed it.
    const int32_t nx = w->x, ny = w->y, nw = w->width, nh = w->height;
    const bool topLevel = w->parent == 0;
    // Each coordinate travels as 16 bits, x in the low word: x = -10, y = 20 becomes 0x0014FFF6.
    // Send does nothing for a window that is gone, so no check is needed between the two messages.
    if (moved)
        Send(hwnd, WM_MOVE, 0, MAKELONG(static_cast<WORD>(nx), static_cast<WORD>(ny)));
    if (sized) {
        Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELONG(static_cast<WORD>(nw), static_cast<WORD>(nh)));
    }
    // The change itself has been made, so the call still succeeds when a handler destroyed the
    // window.
    if (!Lookup(hwnd))
        return TRUE;
    if (hide)
        LoseFocusAndActivation(hwnd);
    if (show && topLevel && !(flags & SWP_NOACTIVATE))
        SetActiveWindow(hwnd);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int16_t x, int16_t y, int16_t width, int16_t height, BOOL repaint) {
    WIN16_TRACE("MoveWindow", "%u, %d, %d, %d, %d, %d", static_cast<unsigned>(hwnd), x, y, width,
                height, repaint);
    // SWP_NOZORDER makes the 0 passed as insertAfter meaningless; without it, 0 would be HWND_TOP
    // and each move would raise the window.
    return SetWindowPos(hwnd, 0, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL ShowWindow(HWND hwnd, int16_t command) {
    WIN16_TRACE("ShowWindow", "%u, %d", static_cast<unsigned>(hwnd), command);
    Window* w = Lookup(hwnd);
    if (!w)
        return FALSE;
    const bool wasVisible = (w->style & WS_VISIBLE) != 0;
    // These flags make SetWindowPos ignore the zero position, size and insertAfter passed with
    // them, leaving only the visibility to change.
    constexpr UINT kKeep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
    bool activate = false;
    switch (command) {
        case SW_HIDE:
            if (!wasVisible)
                return FALSE;
            // The message goes out while the window still has WS_VISIBLE. The handler may destroy
            // the window, so what follows uses the handle and not `w`.
            Send(hwnd, WM_SHOWWINDOW, FALSE, 0);
            SetWindowPos(hwnd, 0, 0, 0, 0, 0, kKeep | SWP_NOACTIVATE | SWP_HIDEWINDOW);
            return TRUE;
        case SW_SHOWNORMAL:
        case SW_SHOW:
        case SW_RESTORE:
            activate = true;
            break;
        case SW_SHOWNOACTIVATE:
        case SW_SHOWNA:
            break;
        default:
            // The result here, as on the other paths, tells whether the window was visible before
            // the call, not whether anything was done.
            return wasVisible ? TRUE : FALSE;
    }
    if (!wasVisible) {
        Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
        SetWindowPos(hwnd, 0, 0, 0, 0, 0, kKeep | SWP_SHOWWINDOW | (activate ? 0 : SWP_NOACTIVATE));
    } else if (activate && Lookup(hwnd) && Lookup(hwnd)->parent == 0) {
        // SetWindowPos would see no transition for a window already visible, so activation is
        // asked for directly, and for top-level windows only.
        SetActiveWindow(hwnd);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    WIN16_TRACE("IsWindowVisible", "%u", static_cast<unsigned>(hwnd));
    Window* w = Lookup(hwnd);
    // Ancestors count too: a child with WS_VISIBLE inside a hidden parent is reported as not
    // visible.
    return w && IsShown(*w) ? TRUE : FALSE;
}

void GetClientRect(HWND hwnd, RECT* rect) {
    WIN16_TRACE("GetClientRect", "%u", static_cast<unsigned>(hwnd));
    if (!rect)
        return;
    Window* w = Lookup(hwnd);
    *rect =
        w ? RECT{0, 0, static_cast<int16_t>(w->width), static_cast<int16_t>(w->height)} : RECT{};
}

void GetWindowRect(HWND hwnd, RECT* rect) {
    WIN16_TRACE("GetWindowRect", "%u", static_cast<unsigned>(hwnd));
    if (!rect)
        return;
    Window* w = Lookup(hwnd);
    if (!w) {
        *rect = RECT{};
        return;
    }
    win16::IRect r = ScreenRect(*w);
    *rect = RECT{static_cast<int16_t>(r.left), static_cast<int16_t>(r.top),
                 static_cast<int16_t>(r.right), static_cast<int16_t>(r.bottom)};
}

void ClientToScreen(HWND hwnd, POINT* point) {
    WIN16_TRACE("ClientToScreen", "%u, {%d, %d}", static_cast<unsigned>(hwnd), point ? point->x : 0,
                point ? point->y : 0);
    Window* w = Lookup(hwnd);
    if (!w || !point)
        return;
    // The origin sums the offsets of the window and its ancestors. For a child at (10, 20) in a
    // top-level window at (100, 50) it is (110, 70), so client point (5, 5) becomes (115, 75).
    int32_t ox, oy;
    ScreenOrigin(*w, &ox, &oy);
    point->x = static_cast<int16_t>(point->x + ox);
    point->y = static_cast<int16_t>(point->y + oy);
}

void ScreenToClient(HWND hwnd, POINT* point) {
    WIN16_TRACE("ScreenToClient", "%u, {%d, %d}", static_cast<unsigned>(hwnd), point ? point->x : 0,
                point ? point->y : 0);
    Window* w = Lookup(hwnd);
    if (!w || !point)
        return;
    int32_t ox, oy;
    ScreenOrigin(*w, &ox, &oy);
    point->x = static_cast<int16_t>(point->x - ox);
    point->y = static_cast<int16_t>(point->y - oy);
}

namespace win16::user {

namespace {

// Finds the deepest window at a screen point. Lists run from the top of the z-order down, so the
// first window that contains the point wins and those under it are not tried.
HWND HitTest(const std::vector<HWND>& list, int32_t x, int32_t y) {
    for (HWND h : list) {
        const Window* w = Lookup(h);
        // Skipping a hidden or disabled window skips its children as well, and the point falls
        // through to the next window in the list.
        if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_DISABLED))
            continue;
        IRect r = ScreenRect(*w);
        // Right and bottom edges are exclusive: a window from 10 to 30 is hit at 10 through 29.
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom)
            continue;
        // Children are tried only once their parent contains the point, so the part of a child
        // that sticks out of its parent cannot be hit.
        HWND inner = HitTest(w->children, x, y);
        return inner ? inner : h;
    }
    return 0;
}

}  // namespace

}  // namespace win16::user

HWND WindowFromPoint(POINT point) {
    WIN16_TRACE("WindowFromPoint", "{%d, %d}", point.x, point.y);
    return win16::user::HitTest(User().topLevel, point.x, point.y);
}
