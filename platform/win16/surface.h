// Pixel storage shared by the window system and GDI: the screen and every bitmap is a Surface.
//
// This is the seam between USER and GDI. USER owns windows and decides where a window's device
// context may draw (a surface, an origin and a clip region); GDI owns device contexts and draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace win16 {

// A rectangle in surface pixels, right and bottom exclusive, wide enough that no sum of 16-bit
// coordinates overflows.
struct IRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool Empty() const { return right <= left || bottom <= top; }
};

inline IRect Intersect(const IRect& a, const IRect& b) {
    const IRect r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
                  a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    return r.Empty() ? IRect{} : r;
}
// The smallest rectangle holding every one of `rects`; empty for none.
IRect BoundsOf(std::span<const IRect> rects);

// A set of disjoint rectangles; empty means nothing may be drawn.
struct Region {
    std::vector<IRect> rects;

    bool Empty() const { return rects.empty(); }
    // Adds the part of `r` not yet covered, keeping the rectangles disjoint.
    void Add(const IRect& r);
    // Removes `r` from every rectangle.
    void Subtract(const IRect& r);
    // Keeps only what lies inside `r`.
    void IntersectWith(const IRect& r);
    IRect Bounds() const;
};

// Pixel formats by depth:
//   1 bit:   one byte per pixel, 0 (black) or 1 (white)
//   8 bits:  one byte per pixel, an index into the system palette
//   16 bits: one 16-bit word per pixel, RGB 5-6-5
//   24 bits: one 32-bit word per pixel, 0x00RRGGBB
struct Surface {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 24;
    int32_t stride = 0;  // bytes per row
    std::vector<uint8_t> pixels;

    Surface() = default;
    // A copy holds the pixels as they read, with nothing pending; whatever is pending on either
    // side is painted first, so no pending copy reads a surface that is gone or changed.
    Surface(const Surface& other);
    Surface& operator=(const Surface& other);
    Surface(Surface&& other) noexcept;
    Surface& operator=(Surface&& other) noexcept;
    ~Surface();

    static int32_t BytesPerPixel(int32_t bitsPerPixel);
    void Resize(int32_t w, int32_t h, int32_t bpp);
    IRect Bounds() const { return IRect{0, 0, width, height}; }
    uint8_t* Row(int32_t y) {
        Settle();
        return pixels.data() + static_cast<size_t>(y) * stride;
    }
    const uint8_t* Row(int32_t y) const {
        Settle();
        return pixels.data() + static_cast<size_t>(y) * stride;
    }
    // Raw pixel value in the surface's own format; (x, y) must lie inside the surface.
    uint32_t Get(int32_t x, int32_t y) const;
    void Set(int32_t x, int32_t y, uint32_t value);
    // Fills the part of `r` inside the surface with a raw pixel value.
    void Fill(const IRect& r, uint32_t value);
    // Raw pixel values of `n` pixels of row `y` from column `x`, which must lie inside.
    void ReadSpan(int32_t x, int32_t y, int32_t n, uint32_t* out) const;
    void WriteSpan(int32_t x, int32_t y, int32_t n, const uint32_t* values);

    // The bounds of every pixel written since the last TakeChanged(): whatever writes into
    // `pixels` marks what it wrote, so that a reader of frames converts only that.
    IRect changed;
    void MarkChanged(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        if (right <= left || bottom <= top)
            return;
        if (changed.Empty()) {
            changed = IRect{left, top, right, bottom};
            return;
        }
        changed.left = left < changed.left ? left : changed.left;
        changed.top = top < changed.top ? top : changed.top;
        changed.right = right > changed.right ? right : changed.right;
        changed.bottom = bottom > changed.bottom ? bottom : changed.bottom;
    }
    IRect TakeChanged() {
        Settle();
        const IRect r = changed;
        changed = IRect{};
        return r;
    }

    // Drawing left pending instead of painted, over one rectangle: a fill with one raw value,
    // a shape that paints every pixel of the rectangle whatever they held, or a copy of another
    // surface's pixels. Drawing that would paint the whole of its clip leaves itself here, and
    // the next such drawing over the same rectangle or more replaces it, so that of many one
    // over another only the last is painted. Everything that reads or writes the pixels (Row,
    // Get, Set, Fill, the spans, TakeChanged) paints it first; whoever takes `pixels` itself
    // calls Settle first.
    void DeferFill(const IRect& r, uint32_t value);
    // `paint(surface, shape)` paints the shape when the pixels are needed, from a copy of the
    // `size` bytes at `shape` (trivially copyable, at most kPendingShapeBytes); it must paint
    // without leaving anything pending.
    using ShapePainter = void (*)(Surface& surface, const void* shape);
    static constexpr size_t kPendingShapeBytes = 96;
    void DeferShape(const IRect& r, ShapePainter paint, const void* shape, size_t size);
    // The pixels of `source` (another surface of this one's depth) at r + (dx, dy), which must
    // lie inside it, copied to `r` when they are needed. Until then the source is lent: reading
    // or writing it (its Settle) first paints the copy here, so the copy reads what the source
    // held when it was made. A surface is lent to one copy at a time.
    void DeferCopy(const IRect& r, const Surface& source, int32_t dx, int32_t dy);
    // A shape that paints some of the pixels of `r` and leaves the others, left pending over
    // what is there (pending or not) as DeferShape leaves one: painted after it, in turn with
    // the overlays before it, when the pixels are needed, and dropped with it by drawing that
    // covers `r` and more. A few are kept; one more first paints them all.
    void DeferOverlay(const IRect& r, ShapePainter paint, const void* shape, size_t size);
    void Settle() const {
        if (!pendingArea_.Empty() || overlayCount_ != 0 || lentTo_ != nullptr)
            SettleLinks();
    }
    bool HasPending() const { return !pendingArea_.Empty() || overlayCount_ != 0; }
    // Whether a fill or a shape over a whole rectangle is pending (not a copy, nor overlays).
    bool HasPendingCover() const { return !pendingArea_.Empty() && pendingSource_ == nullptr; }
    bool HasPendingShape() const {
        return (!pendingArea_.Empty() && pendingPaint_ != nullptr) || overlayCount_ != 0;
    }
    // Whether a pending fill covers all of `r` (non-empty): then every pixel there reads
    // `*value`, painted or not.
    bool PendingFillOver(const IRect& r, uint32_t* value = nullptr) const {
        const IRect& p = pendingArea_;
        if (p.Empty() || pendingPaint_ != nullptr || pendingSource_ != nullptr ||
            overlayCount_ != 0 || r.Empty() || r.left < p.left || r.top < p.top ||
            r.right > p.right || r.bottom > p.bottom)
            return false;
        if (value)
            *value = pendingValue_;
        return true;
    }
    // For drawing that is about to write every pixel of `r` whatever they held: what is
    // pending wholly inside `r` is dropped unpainted, anything else pending is painted now.
    void SettleOutside(const IRect& r);

private:
    // Makes room for what is deferred over `r`: what is pending and not wholly inside it is
    // painted now, as the new drawing leaves its pixels outside `r`, and what is wholly inside
    // is dropped. False for an empty `r`.
    bool MakePendingRoom(IRect* r);
    // Before this surface's pixels change: a copy that reads them is painted first.
    void PayBackLoan() const {
        if (lentTo_ != nullptr)
            lentTo_->PaintPending();
    }
    // Before taking another surface's pixels: this one's loan paid back and its pending
    // dropped, the other's settled, its size and format taken.
    void TakeFormatOf(const Surface& other);
    void SettleLinks() const;
    void PaintPending() const;
    void PaintBase(Surface& self) const;
    // Forgets what is pending without painting it.
    void DropPending() const;
    // Whether everything pending lies inside `r`.
    bool PendingWithin(const IRect& r) const;
    mutable IRect pendingArea_;  // empty: nothing pending
    mutable uint32_t pendingValue_ = 0;
    mutable ShapePainter pendingPaint_ = nullptr;     // null: a fill with pendingValue_, or a copy
    mutable const Surface* pendingSource_ = nullptr;  // a copy's source
    mutable int32_t sourceDx_ = 0, sourceDy_ = 0;     // where the copy reads it, less `r`
    mutable const Surface* lentTo_ = nullptr;         // the surface whose pending copy reads this
    alignas(8) mutable unsigned char pendingShape_[kPendingShapeBytes] = {};
    struct Overlay {
        IRect area;
        ShapePainter paint;
        alignas(8) unsigned char shape[kPendingShapeBytes];
    };
    static constexpr size_t kMaxOverlays = 8;
    mutable size_t overlayCount_ = 0;
    mutable Overlay overlays_[kMaxOverlays];
};

}  // namespace win16
