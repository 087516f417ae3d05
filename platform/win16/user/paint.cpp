// Painting: update areas, WM_PAINT and WM_ERASEBKGND, and the device contexts of windows.
//
// The DCs themselves are GDI's; here they are asked for, counted (the platform hands out at most
// five at a time) and given back.

#include <algorithm>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/internal.h"
#include "platform/win16/system.h"
#include "platform/win16/user/user_internal.h"

namespace win16::user {

namespace {

// Tracks what each window must repaint and lends out the DCs to do it with. Invalidating adds to a
// window's update area, FindWindowToPaint lets the message queue find such a window, and
// BeginPaint turns the area into a clip, empties it and has the background erased. Update areas
// are kept relative to their window and shifted to the screen only for clipping. Each DC lent must
// come back through EndPaint or ReleaseDC, or it goes on using up one of the few places.
constexpr size_t kMaxWindowDCs = 5;

struct HeldDC {
    HDC hdc;
    HWND hwnd;
};

struct PaintData {
    std::vector<HeldDC> held;
};

PaintData& Paint() {
    static PaintData data;
    return data;
}

// A DC of the window for GetDC, GetWindowDC and BeginPaint; `extraClip` in screen coordinates.
HDC TakeDC(HWND hwnd, const Region* extraClip) {
    PaintData& p = Paint();
    // The limit is shared by all windows and by GetDC and BeginPaint alike: with five out, a sixth
    // request gets 0 until one is returned.
    if (p.held.size() >= kMaxWindowDCs)
        return 0;
    if (hwnd != 0 && !Lookup(hwnd))
        return 0;
    HDC hdc = internal::CreateWindowDC(hwnd, extraClip);
    if (hdc)
        p.held.push_back(HeldDC{hdc, hwnd});
    return hdc;
}

bool GiveBackDC(HWND hwnd, HDC hdc) {
    PaintData& p = Paint();
    // Both handles must match the loan. A DC returned twice, or for the wrong window, is refused
    // and not deleted.
    auto it = std::find_if(p.held.begin(), p.held.end(),
                           [&](const HeldDC& d) { return d.hdc == hdc && d.hwnd == hwnd; });
    if (it == p.held.end())
        return false;
    p.held.erase(it);
    internal::DeleteWindowDC(hdc);
    return true;
}

// The window's update area on the screen.
Region UpdateOnScreen(const Window& w) {
    int32_t x, y;
    ScreenOrigin(w, &x, &y);
    return Offset(w.update, x, y);
}

// Sends WM_ERASEBKGND with a DC clipped to the update area; true when the window erased.
bool Erase(HWND hwnd, HDC hdc) {
    Window* w = Lookup(hwnd);
    if (!w)
        return false;
    // Cleared before sending, so that a new erase request made by the handler survives.
    w->erasePending = false;
    return Send(hwnd, WM_ERASEBKGND, hdc, 0) != 0;
}

void Validate(Window& w) {
    w.update = Region{};
    w.erasePending = false;
    // Tells DispatchMessage and UpdateWindow that the procedure dealt with its paint message.
    ++w.paintSerial;
}

// Depth first, each parent before its children. A hidden window hides its whole subtree from the
// search, while one that merely fails the filter is still searched below.
HWND SearchPaint(const std::vector<HWND>& list, HWND filter) {
    for (HWND h : list) {
        const Window* w = Lookup(h);
        if (!w || !(w->style & WS_VISIBLE))
            continue;
        if (!w->update.Empty() && (filter == 0 || filter == h))
            return h;
        if (HWND c = SearchPaint(w->children, filter))
            return c;
    }
    return 0;
}

RECT ToRect(const IRect& r) {
    return RECT{static_cast<int16_t>(r.left), static_cast<int16_t>(r.top),
                static_cast<int16_t>(r.right), static_cast<int16_t>(r.bottom)};
}

IRect ClientBounds(const Window& w) {
    return IRect{0, 0, w.width, w.height};
}

// A null rectangle stands for the whole client area; any other is cut down to it.
Region AreaOf(const Window& w, const RECT* rect) {
    Region area;
    area.Add(
        rect ? Intersect(IRect{rect->left, rect->top, rect->right, rect->bottom}, ClientBounds(w))
             : ClientBounds(w));
    return area;
}

void ResetPaint(const SystemConfig&) {
    Paint() = PaintData{};
}

internal::ResetRegistration reg{40, &ResetPaint};

}  // namespace

void InvalidateArea(Window& w, const Region& area, bool erase) {
    Region inside = area;
    inside.IntersectWith(ClientBounds(w));
    if (inside.Empty())
        return;
    for (const IRect& r : inside.rects)
        w.update.Add(r);
    // Only ever set here: a later call without erase does not cancel an earlier request.
    if (erase)
        w.erasePending = true;
    User().paintMaybePending = true;
    if (w.style & WS_CLIPCHILDREN)
        return;
    // The parent's painting may draw over children it does not clip out; they repaint after it.
    for (HWND ch : w.children) {
        Window* c = Lookup(ch);
        if (c && (c->style & WS_VISIBLE))
            InvalidateArea(*c, Offset(inside, -c->x, -c->y), erase);
    }
}

void InvalidateWhole(Window& w, bool erase) {
    Region all;
    all.Add(ClientBounds(w));
    InvalidateArea(w, all, erase);
}

HWND FindWindowToPaint(HWND filter) {
    UserData& u = User();
    if (!u.paintMaybePending)
        return 0;
    HWND h = SearchPaint(u.topLevel, filter);
    // The flag saves walking the window tree on each look at the queue. Only an unfiltered search
    // that finds nothing may clear it; a filtered one says nothing about other windows.
    if (!h && filter == 0)
        u.paintMaybePending = false;
    return h;
}

}  // namespace win16::user

namespace win16 {

int WindowDCsInUse() {
    return static_cast<int>(user::Paint().held.size());
}

}  // namespace win16

using namespace win16;
using namespace win16::user;

void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (rect) {
        WIN16_TRACE("InvalidateRect", "%u, {%d, %d, %d, %d}, %d", static_cast<unsigned>(hwnd),
                    rect->left, rect->top, rect->right, rect->bottom, erase);
    } else {
        WIN16_TRACE("InvalidateRect", "%u, NULL, %d", static_cast<unsigned>(hwnd), erase);
    }
    if (hwnd == 0) {
        // Handle 0 invalidates every window in full and ignores the rectangle.
        User().windows.ForEach([&](HWND, Window& w) { InvalidateWhole(w, erase != FALSE); });
        return;
    }
    Window* w = Lookup(hwnd);
    if (!w)
        return;
    InvalidateArea(*w, AreaOf(*w, rect), erase != FALSE);
}

void ValidateRect(HWND hwnd, const RECT* rect) {
    if (rect) {
        WIN16_TRACE("ValidateRect", "%u, {%d, %d, %d, %d}", static_cast<unsigned>(hwnd), rect->left,
                    rect->top, rect->right, rect->bottom);
    } else {
        WIN16_TRACE("ValidateRect", "%u, NULL", static_cast<unsigned>(hwnd));
    }
    Window* w = Lookup(hwnd);
    if (!w)
        return;
    if (!rect) {
        Validate(*w);
        return;
    }
    w->update.Subtract(IRect{rect->left, rect->top, rect->right, rect->bottom});
    // A partial validation keeps the erase request as long as some area remains, but the serial
    // moves on either way.
    if (w->update.Empty())
        w->erasePending = false;
    ++w->paintSerial;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase) {
    WIN16_TRACE("GetUpdateRect", "%u, %d", static_cast<unsigned>(hwnd), erase);
    Window* w = Lookup(hwnd);
    if (!w) {
        if (rect)
            *rect = RECT{};
        return FALSE;
    }
    // Taken before the erase, whose handler may change the area or destroy the window. The area
    // itself is not validated here.
    const IRect bounds = w->update.Bounds();
    if (erase && w->erasePending && !w->update.Empty()) {
        Region clip = UpdateOnScreen(*w);
        // With no DC to be had, the erase stays pending for a later BeginPaint.
        if (HDC hdc = TakeDC(hwnd, &clip)) {
            Erase(hwnd, hdc);
            GiveBackDC(hwnd, hdc);
        }
    }
    if (rect)
        *rect = ToRect(bounds);
    return bounds.Empty() ? FALSE : TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    WIN16_TRACE("BeginPaint", "%u", static_cast<unsigned>(hwnd));
    Window* w = Lookup(hwnd);
    if (!w || !ps)
        return 0;
    Region clip = UpdateOnScreen(*w);
    // Bounds and erase request are saved now because Validate wipes both.
    const IRect bounds = w->update.Bounds();
    const bool erase = w->erasePending;
    HDC hdc = TakeDC(hwnd, &clip);
    // Returns before validation, so the update area is still intact when no DC was available.
    if (!hdc)
        return 0;
    *ps = PAINTSTRUCT{};
    ps->hdc = hdc;
    ps->rcPaint = ToRect(bounds);
    // Validated before the erase, so that what WM_ERASEBKGND invalidates stays for later.
    Validate(*w);
    // TRUE only when an erase was due and the window did not do it, which leaves the background to
    // the caller.
    ps->fErase = erase && !Erase(hwnd, hdc) ? TRUE : FALSE;
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    WIN16_TRACE("EndPaint", "%u", static_cast<unsigned>(hwnd));
    if (!ps)
        return FALSE;
    return GiveBackDC(hwnd, ps->hdc) ? TRUE : FALSE;
}

void UpdateWindow(HWND hwnd) {
    WIN16_TRACE("UpdateWindow", "%u", static_cast<unsigned>(hwnd));
    Window* w = Lookup(hwnd);
    if (!w || w->update.Empty() || !IsShown(*w))
        return;
    // Same check as in DispatchMessage: an unchanged serial means the procedure never validated,
    // so the area is emptied for it.
    const uint32_t serial = w->paintSerial;
    Send(hwnd, WM_PAINT, 0, 0);
    w = Lookup(hwnd);
    if (w && w->paintSerial == serial)
        Validate(*w);
}

int16_t FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    if (!rect)
        return 0;
    WIN16_TRACE("FillRect", "%u, {%d, %d, %d, %d}, %u", static_cast<unsigned>(hdc), rect->left,
                rect->top, rect->right, rect->bottom, static_cast<unsigned>(brush));
    // Right and bottom are exclusive: {10, 10, 30, 15} fills 20 by 5 pixels, and an empty or
    // inverted rectangle fills nothing.
    if (rect->right <= rect->left || rect->bottom <= rect->top)
        return 0;
    HGDIOBJ old = SelectObject(hdc, brush);
    if (!old)
        return 0;
    // PATCOPY draws with the selected brush alone, so no source DC is needed.
    BitBlt(hdc, rect->left, rect->top, static_cast<int16_t>(rect->right - rect->left),
           static_cast<int16_t>(rect->bottom - rect->top), 0, 0, 0, PATCOPY);
    // Puts the caller's brush back, leaving the DC's selection as it was.
    SelectObject(hdc, old);
    return 1;
}

HDC GetDC(HWND hwnd) {
    WIN16_TRACE("GetDC", "%u", static_cast<unsigned>(hwnd));
    return TakeDC(hwnd, nullptr);
}

HDC GetWindowDC(HWND hwnd) {
    WIN16_TRACE("GetWindowDC", "%u", static_cast<unsigned>(hwnd));
    return TakeDC(hwnd, nullptr);
}

int16_t ReleaseDC(HWND hwnd, HDC hdc) {
    WIN16_TRACE("ReleaseDC", "%u, %u", static_cast<unsigned>(hwnd), static_cast<unsigned>(hdc));
    return GiveBackDC(hwnd, hdc) ? 1 : 0;
}
