// Where windows are seen on the screen: their rectangles, the parts of them that are visible,
// where their DCs draw, and what a change of layout uncovers or newly shows.

#include <algorithm>
#include <cstring>

#include "platform/win16/system.h"
#include "platform/win16/user/user_internal.h"

namespace win16::user {

// Used to turn screen areas into client areas and back. Shifting keeps disjoint rectangles
// disjoint, so they are copied over without being merged again.
Region Offset(const Region& r, int32_t dx, int32_t dy) {
    Region out;
    out.rects.reserve(r.rects.size());
    for (const IRect& x : r.rects) {
        out.rects.push_back(IRect{x.left + dx, x.top + dy, x.right + dx, x.bottom + dy});
    }
    return out;
}

void SubtractRegion(Region& from, const Region& cut) {
    for (const IRect& r : cut.rects) {
        if (from.Empty())
            return;
        from.Subtract(r);
    }
}

// Intersects every pair of rectangles. Each input must itself be free of overlaps, or the result
// would hold the same pixels twice.
Region IntersectRegions(const Region& a, const Region& b) {
    Region out;
    for (const IRect& x : a.rects) {
        for (const IRect& y : b.rects) {
            IRect i = Intersect(x, y);
            if (!i.Empty())
                out.rects.push_back(i);  // pieces of disjoint sets stay disjoint
        }
    }
    return out;
}

// Adds up positions from the window to its top-level ancestor. Owners play no part, since the
// position of an owned window is already on the screen.
void ScreenOrigin(const Window& w, int32_t* x, int32_t* y) {
    int32_t ox = w.x, oy = w.y;
    for (const Window* p = Lookup(w.parent); p; p = Lookup(p->parent)) {
        ox += p->x;
        oy += p->y;
        if (!p->parent)
            break;
    }
    *x = ox;
    *y = oy;
}

IRect ScreenRect(const Window& w) {
    int32_t x, y;
    ScreenOrigin(w, &x, &y);
    return IRect{x, y, x + w.width, y + w.height};
}

bool IsShown(const Window& w) {
    for (const Window* c = &w; c; c = Lookup(c->parent)) {
        if (!(c->style & WS_VISIBLE))
            return false;
        if (!c->parent)
            break;
    }
    return true;
}

// Starts with the window's rectangle on the screen, then climbs: at each level it cuts away the
// siblings above and clips to the parent. A window spanning 0 to 100 under a sibling covering 60
// to 100 keeps 0 to 60.
Region VisibleArea(const Window& w) {
    Region r;
    if (!IsShown(w))
        return r;
    r.Add(Intersect(ScreenRect(w), ScreenSurface().Bounds()));
    for (const Window* c = &w; c && !r.Empty(); c = Lookup(c->parent)) {
        // Siblings are listed topmost first, so those before the window itself are the ones that
        // can cover it.
        for (HWND s : Siblings(*c)) {
            if (s == c->handle)
                break;
            const Window* above = Lookup(s);
            // The sibling's own style is enough here, because IsShown has already found the
            // ancestors they share to be visible.
            if (above && (above->style & WS_VISIBLE))
                r.Subtract(ScreenRect(*above));
        }
        if (!c->parent)
            break;
        if (const Window* p = Lookup(c->parent))
            r.IntersectWith(ScreenRect(*p));
    }
    return r;
}

// Own areas of different windows never overlap: a covered pixel belongs to the window on top, and
// a child's pixel to the child. ApplyLayoutChange relies on this to give each screen pixel one
// window to care for it.
Region OwnArea(const Window& w) {
    Region r = VisibleArea(w);
    for (HWND ch : w.children) {
        if (r.Empty())
            break;
        const Window* c = Lookup(ch);
        if (c && (c->style & WS_VISIBLE))
            r.Subtract(ScreenRect(*c));
    }
    return r;
}

Region DrawingArea(const Window& w) {
    return (w.style & WS_CLIPCHILDREN) ? OwnArea(w) : VisibleArea(w);
}

bool GetWindowTarget(HWND hwnd, internal::WindowTarget* out) {
    // Handle 0 stands for the whole screen: origin (0, 0), clipped only by the screen's bounds.
    if (hwnd == 0) {
        out->originX = 0;
        out->originY = 0;
        out->clip = Region{};
        out->clip.Add(ScreenSurface().Bounds());
        return true;
    }
    const Window* w = Lookup(hwnd);
    if (!w)
        return false;
    ScreenOrigin(*w, &out->originX, &out->originY);
    out->clip = DrawingArea(*w);
    return true;
}

uint32_t LayoutGeneration() {
    return User().layoutGeneration;
}

// Entries hold handles and copies of areas, not window pointers, so a snapshot stays usable after
// windows are destroyed. Windows that are not shown have no entry, which later makes a newly shown
// one count as wholly new.
LayoutSnapshot TakeLayout() {
    LayoutSnapshot snap;
    User().windows.ForEach([&](HWND h, const Window& w) {
        if (!IsShown(w))
            return;
        LayoutEntry e{h, 0, 0, OwnArea(w)};
        ScreenOrigin(w, &e.originX, &e.originY);
        snap.push_back(std::move(e));
    });
    return snap;
}

namespace {

struct PixelMove {
    IRect from;  // screen rectangle to read
    int32_t dx;
    int32_t dy;
};

// Copies screen rectangles by their offsets, reading every source before writing any target, so
// that windows moving over each other's old places take their own pixels.
void MovePixels(const std::vector<PixelMove>& moves) {
    // Nothing is clipped here: each rectangle must lie on the screen both where it is read and
    // where it is written.
    Surface& s = ScreenSurface();
    const size_t bpp = static_cast<size_t>(Surface::BytesPerPixel(s.bitsPerPixel));
    std::vector<std::vector<uint8_t>> saved;
    saved.reserve(moves.size());
    for (const PixelMove& m : moves) {
        std::vector<uint8_t> bytes;
        // Saved rows are packed end to end with no padding, so a rectangle 30 wide at 1 byte per
        // pixel uses 30 bytes a row whatever the screen's own row length.
        const size_t row = static_cast<size_t>(m.from.right - m.from.left) * bpp;
        bytes.resize(row * static_cast<size_t>(m.from.bottom - m.from.top));
        for (int32_t y = m.from.top; y < m.from.bottom; ++y) {
            std::memcpy(bytes.data() + row * static_cast<size_t>(y - m.from.top),
                        s.Row(y) + static_cast<size_t>(m.from.left) * bpp, row);
        }
        saved.push_back(std::move(bytes));
    }
    for (size_t i = 0; i < moves.size(); ++i) {
        const PixelMove& m = moves[i];
        const size_t row = static_cast<size_t>(m.from.right - m.from.left) * bpp;
        s.MarkChanged(m.from.left + m.dx, m.from.top + m.dy, m.from.right + m.dx,
                      m.from.bottom + m.dy);
        for (int32_t y = m.from.top; y < m.from.bottom; ++y) {
            std::memcpy(s.Row(y + m.dy) + static_cast<size_t>(m.from.left + m.dx) * bpp,
                        saved[i].data() + row * static_cast<size_t>(y - m.from.top), row);
        }
    }
}

}  // namespace

// Call this after the window fields have changed, with a snapshot taken before. It compares own
// areas window by window, moves the pixels that can be kept and records the rest as needing
// repaint. It sends no messages; painting comes later.
void ApplyLayoutChange(const LayoutSnapshot& before, bool redraw, bool copyBits) {
    UserData& u = User();
    // Counted before the redraw test, because where DCs may draw has changed even when no
    // repainting is wanted.
    ++u.layoutGeneration;
    if (!redraw)
        return;
    LayoutSnapshot after = TakeLayout();
    std::vector<PixelMove> moves;
    std::vector<std::pair<HWND, Region>> exposed;
    for (const LayoutEntry& now : after) {
        // Areas are compared in client coordinates, so a window that only moved has the same old
        // and new area.
        Region fresh = Offset(now.own, -now.originX, -now.originY);
        auto was = std::find_if(before.begin(), before.end(),
                                [&](const LayoutEntry& e) { return e.hwnd == now.hwnd; });
        // A window missing from the old snapshot was created or shown since, and keeps its whole
        // area in `fresh`.
        if (was != before.end()) {
            Region old = Offset(was->own, -was->originX, -was->originY);
            const int32_t dx = now.originX - was->originX, dy = now.originY - was->originY;
            if (copyBits && (dx != 0 || dy != 0)) {
                // Both places lie on the screen: they are parts of what the window showed
                // before and shows now.
                for (const IRect& r : IntersectRegions(old, fresh).rects) {
                    moves.push_back(
                        PixelMove{IRect{r.left + was->originX, r.top + was->originY,
                                        r.right + was->originX, r.bottom + was->originY},
                                  dx, dy});
                }
                SubtractRegion(fresh, old);
            } else if (dx == 0 && dy == 0) {
                // The window stayed put, so pixels it showed before are still right on the screen.
                // A window that moved without `copyBits` takes neither branch and is repainted
                // whole.
                SubtractRegion(fresh, old);
            }
        }
        if (!fresh.Empty())
            exposed.emplace_back(now.hwnd, std::move(fresh));
    }
    // All moves are collected first and done in one call, since one window's target may be
    // another's source.
    MovePixels(moves);
    for (auto& [hwnd, area] : exposed) {
        if (Window* w = Lookup(hwnd)) {
            // Only the window's own pixels: its children take care of theirs.
            w->update.rects.reserve(w->update.rects.size() + area.rects.size());
            for (const IRect& r : area.rects)
                w->update.Add(r);
            // The exposed pixels still show whatever was there before, so the background must be
            // erased as well.
            w->erasePending = true;
            // Tells the search for windows to paint that there may be work again.
            u.paintMaybePending = true;
        }
    }
}

}  // namespace win16::user
