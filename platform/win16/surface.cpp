/*
 * Holds pixels in memory and puts drawing off until it is needed. A surface can have one pending
 * base (a fill, a shape or a copy from another surface) with overlays on top; painting applies the
 * base first and the overlays in order, while drawing that covers everything pending lets it be
 * dropped unpainted. A pending copy links both surfaces, the reader through pendingSource_ and the
 * source through lentTo_, and the link must be undone before the source's pixels change or go
 * away. Region, beside this, keeps an area as rectangles that do not overlap.
 */
#include "platform/win16/surface.h"

#include <algorithm>
#include <cstring>

namespace win16 {

// Appends only the parts of `r` not yet covered, which keeps the rectangles disjoint. With
// {0,0,10,10} present, adding {5,0,15,10} appends {10,0,15,10}.
void Region::Add(const IRect& r) {
    if (r.Empty())
        return;
    Region piece;
    piece.rects.push_back(r);
    for (const IRect& have : rects)
        piece.Subtract(have);
    rects.insert(rects.end(), piece.rects.begin(), piece.rects.end());
}

// Replaces each rectangle that `cut` touches by what is left around it. Cutting {3,3,6,6} from
// {0,0,10,10} leaves {0,0,10,3}, {0,6,10,10}, {0,3,3,6} and {6,3,10,6}; the side pieces span only
// the overlap's height, so no two pieces overlap.
void Region::Subtract(const IRect& cut) {
    if (cut.Empty())
        return;
    std::vector<IRect> out;
    out.reserve(rects.size() + 4);
    for (const IRect& r : rects) {
        IRect overlap = Intersect(r, cut);
        if (overlap.Empty()) {
            out.push_back(r);
            continue;
        }
        // Up to four pieces remain: the bands above and below, and the parts left and right.
        if (r.top < overlap.top)
            out.push_back(IRect{r.left, r.top, r.right, overlap.top});
        if (overlap.bottom < r.bottom)
            out.push_back(IRect{r.left, overlap.bottom, r.right, r.bottom});
        if (r.left < overlap.left)
            out.push_back(IRect{r.left, overlap.top, overlap.left, overlap.bottom});
        if (overlap.right < r.right)
            out.push_back(IRect{overlap.right, overlap.top, r.right, overlap.bottom});
    }
    rects.swap(out);
}

void Region::IntersectWith(const IRect& clip) {
    std::vector<IRect> out;
    for (const IRect& r : rects) {
        IRect i = Intersect(r, clip);
        if (!i.Empty())
            out.push_back(i);
    }
    rects.swap(out);
}

IRect Region::Bounds() const {
    return BoundsOf(rects);
}

IRect BoundsOf(std::span<const IRect> rects) {
    if (rects.empty())
        return IRect{};
    // Starts from a real rectangle, not an empty one at the origin, which would pull the bounds to
    // 0,0.
    IRect b = rects.front();
    for (const IRect& r : rects) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

Surface::Surface(const Surface& other) {
    *this = other;
}

Surface& Surface::operator=(const Surface& other) {
    // Without this test, assigning a surface to itself would throw away its own pending drawing.
    if (this != &other) {
        TakeFormatOf(other);
        pixels = other.pixels;
    }
    return *this;
}

Surface::Surface(Surface&& other) noexcept {
    *this = std::move(other);
}

// The source keeps its width, height and stride though its pixels are taken, so give it a new size
// or value before using it again.
Surface& Surface::operator=(Surface&& other) noexcept {
    if (this != &other) {
        TakeFormatOf(other);
        pixels = std::move(other.pixels);
    }
    return *this;
}

// The order matters. A surface that still has to copy from this one gets its pixels first; what is
// pending here can then go, as all pixels are about to be replaced; last, `other` paints what it
// has pending, so that the pixels the caller takes are complete.
void Surface::TakeFormatOf(const Surface& other) {
    PayBackLoan();
    DropPending();
    other.Settle();
    width = other.width;
    height = other.height;
    bitsPerPixel = other.bitsPerPixel;
    stride = other.stride;
    changed = other.changed;
}

// A borrower must not be left reading freed pixels, and a source must not keep a pointer to this
// surface.
Surface::~Surface() {
    PayBackLoan();
    DropPending();
}

// 24-bit pixels take 4 bytes, like 32-bit ones; depths not listed, 8 and below among them, take a
// whole byte a pixel.
int32_t Surface::BytesPerPixel(int32_t bpp) {
    switch (bpp) {
        case 16:
            return 2;
        case 24:
        case 32:
            return 4;
        default:
            return 1;
    }
}

// Old contents are lost and all pixels become 0. Rows have no padding: 100 x 50 at 16 bits has a
// stride of 200 and 10,000 bytes. Negative sizes count as 0.
void Surface::Resize(int32_t w, int32_t h, int32_t bpp) {
    PayBackLoan();
    DropPending();
    width = std::max<int32_t>(w, 0);
    height = std::max<int32_t>(h, 0);
    bitsPerPixel = bpp;
    stride = width * BytesPerPixel(bpp);
    pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    changed = Bounds();
}

// Clears the way for a new base and clips `area` to the surface; false, with `area` unchanged,
// when nothing of it is visible. Older pending drawing inside the new area is dropped unpainted,
// so what the caller defers must cover every pixel of that area.
bool Surface::MakePendingRoom(IRect* area) {
    const IRect r = Intersect(*area, Bounds());
    if (r.Empty())
        return false;
    PayBackLoan();
    if (!PendingWithin(r))
        PaintPending();
    DropPending();
    *area = r;
    return true;
}

// True when drawing over all of `r` would hide the pending base and each overlay. An empty base
// passes, since overlays can be pending alone.
bool Surface::PendingWithin(const IRect& r) const {
    const auto within = [&r](const IRect& p) {
        return p.Empty() ||
               (p.left >= r.left && p.top >= r.top && p.right <= r.right && p.bottom <= r.bottom);
    };
    if (!within(pendingArea_))
        return false;
    for (size_t i = 0; i < overlayCount_; ++i) {
        if (!within(overlays_[i].area))
            return false;
    }
    return true;
}

// For a caller about to overwrite all of `r`: pending drawing that lies wholly inside is dropped,
// but if any part reaches outside, all of it is painted.
void Surface::SettleOutside(const IRect& r) {
    PayBackLoan();
    if (!HasPending())
        return;
    if (PendingWithin(r)) {
        DropPending();
        return;
    }
    PaintPending();
}

void Surface::DeferFill(const IRect& area, uint32_t value) {
    IRect r = area;
    if (!MakePendingRoom(&r))
        return;
    pendingArea_ = r;
    pendingValue_ = value;
}

// The shape is kept as raw bytes, so it must be trivially copyable, and whatever it points to must
// live until it is painted. One larger than kPendingShapeBytes is not deferred, and the caller is
// not told.
void Surface::DeferShape(const IRect& area, ShapePainter paint, const void* shape, size_t size) {
    IRect r = area;
    if (size > kPendingShapeBytes || !MakePendingRoom(&r))
        return;
    pendingArea_ = r;
    pendingPaint_ = paint;
    std::memcpy(pendingShape_, shape, size);
}

// Pixel (x, y) will come from (x + dx, y + dy) of `source`. Only the target is clipped, so the
// shifted area must lie inside the source, and both surfaces must use the same bytes per pixel.
void Surface::DeferCopy(const IRect& area, const Surface& source, int32_t dx, int32_t dy) {
    // The source as it reads now: nothing of its own pending, and no other copy reading it.
    source.Settle();
    IRect r = area;
    if (!MakePendingRoom(&r))
        return;
    pendingArea_ = r;
    pendingSource_ = &source;
    sourceDx_ = dx;
    sourceDy_ = dy;
    // A single pointer, so a source has at most one borrower at a time; through it the source can
    // find the copy to finish before it changes.
    source.lentTo_ = this;
}

// Adds to what is pending instead of replacing it, so unlike a deferred base an overlay need not
// cover its area.
void Surface::DeferOverlay(const IRect& area, ShapePainter paint, const void* shape, size_t size) {
    const IRect r = Intersect(area, Bounds());
    if (r.Empty() || size > kPendingShapeBytes)
        return;
    PayBackLoan();
    // Painting empties the list, which keeps the index below within the array.
    if (overlayCount_ == kMaxOverlays)
        PaintPending();
    Overlay& o = overlays_[overlayCount_++];
    o.area = r;
    o.paint = paint;
    std::memcpy(o.shape, shape, size);
}

void Surface::DropPending() const {
    pendingArea_ = IRect{};
    pendingPaint_ = nullptr;
    overlayCount_ = 0;
    // Unlinks the source too, or it would go on treating this surface as its borrower.
    if (pendingSource_ != nullptr) {
        pendingSource_->lentTo_ = nullptr;
        pendingSource_ = nullptr;
    }
}

void Surface::SettleLinks() const {
    // A lent surface has nothing pending of its own: it was settled when it was lent, and
    // whatever would change it since paid the loan back first.
    PayBackLoan();
    if (HasPending())
        PaintPending();
}

void Surface::PaintPending() const {
    // The surface itself is never const: only its readers see it so. What is pending is taken
    // off first, so that its painting paints.
    Surface& self = const_cast<Surface&>(*this);
    // The count is taken and cleared before the base is painted, so drawing done by the painters
    // does not find these overlays still pending.
    const size_t overlays = overlayCount_;
    overlayCount_ = 0;
    PaintBase(self);
    // The overlays in turn, each from a copy, as painting one may defer nothing but reads the
    // list no more.
    for (size_t i = 0; i < overlays; ++i) {
        // Aligned to 8 so that a painter can read its own structure from the bytes.
        alignas(8) unsigned char shape[kPendingShapeBytes];
        std::memcpy(shape, overlays_[i].shape, sizeof shape);
        overlays_[i].paint(self, shape);
    }
}

// Paints the one base: a copy if there is a source, else a shape if there is a painter, else a
// fill. Each is taken off the pending state before it is drawn.
void Surface::PaintBase(Surface& self) const {
    const IRect r = pendingArea_;
    pendingArea_ = IRect{};
    if (pendingSource_ != nullptr) {
        const Surface& from = *pendingSource_;
        pendingSource_->lentTo_ = nullptr;
        pendingSource_ = nullptr;
        if (r.Empty())
            return;
        // Works for any depth by copying bytes: at 16 bits, a row 10 pixels wide is 20 bytes. With
        // sourceDx_ at -20, column 30 reads column 10 of the source.
        const size_t bpp = static_cast<size_t>(BytesPerPixel(bitsPerPixel));
        const size_t n = static_cast<size_t>(r.right - r.left) * bpp;
        for (int32_t y = r.top; y < r.bottom; ++y)
            std::memcpy(self.pixels.data() + static_cast<size_t>(y) * stride +
                            static_cast<size_t>(r.left) * bpp,
                        from.pixels.data() + static_cast<size_t>(y + sourceDy_) * from.stride +
                            static_cast<size_t>(r.left + sourceDx_) * bpp,
                        n);
        self.MarkChanged(r.left, r.top, r.right, r.bottom);
        return;
    }
    if (r.Empty())
        return;
    // No painter means a fill; DropPending resets the pointer, so a fill deferred after a shape is
    // not taken for one.
    if (pendingPaint_ == nullptr) {
        self.Fill(r, pendingValue_);
        return;
    }
    alignas(8) unsigned char shape[kPendingShapeBytes];
    std::memcpy(shape, pendingShape_, sizeof shape);
    const ShapePainter paint = pendingPaint_;
    pendingPaint_ = nullptr;
    paint(self, shape);
}

// The coordinates are not clipped here, so they must lie inside the surface. The value is the
// stored pixel, widened to 32 bits.
uint32_t Surface::Get(int32_t x, int32_t y) const {
    const uint8_t* p = Row(y);
    switch (BytesPerPixel(bitsPerPixel)) {
        case 2: {
            uint16_t v;
            std::memcpy(&v, p + x * 2, 2);
            return v;
        }
        case 4: {
            uint32_t v;
            std::memcpy(&v, p + x * 4, 4);
            return v;
        }
        default:
            return p[x];
    }
}

// Stores only the low bits that fit: 0x12345 becomes 0x2345 at 16 bits. The position is not
// clipped here.
void Surface::Set(int32_t x, int32_t y, uint32_t value) {
    MarkChanged(x, y, x + 1, y + 1);
    uint8_t* p = Row(y);
    switch (BytesPerPixel(bitsPerPixel)) {
        case 2: {
            uint16_t v = static_cast<uint16_t>(value);
            std::memcpy(p + x * 2, &v, 2);
            break;
        }
        case 4:
            std::memcpy(p + x * 4, &value, 4);
            break;
        default:
            p[x] = static_cast<uint8_t>(value);
    }
}

void Surface::Fill(const IRect& area, uint32_t value) {
    // Clipped, unlike Set and WriteSpan, so any rectangle may be passed.
    IRect r = Intersect(area, Bounds());
    if (r.Empty())
        return;
    MarkChanged(r.left, r.top, r.right, r.bottom);
    const int32_t n = r.right - r.left;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* p = Row(y);
        switch (BytesPerPixel(bitsPerPixel)) {
            case 2: {
                uint16_t* row = reinterpret_cast<uint16_t*>(p) + r.left;
                std::fill(row, row + n, static_cast<uint16_t>(value));
                break;
            }
            case 4: {
                uint32_t* row = reinterpret_cast<uint32_t*>(p) + r.left;
                std::fill(row, row + n, value);
                break;
            }
            default:
                std::memset(p + r.left, static_cast<int>(value & 0xFF), static_cast<size_t>(n));
        }
    }
}

// Gives one 32-bit value a pixel at every depth, so `out` needs room for `n` values. The span must
// lie within the row.
void Surface::ReadSpan(int32_t x, int32_t y, int32_t n, uint32_t* out) const {
    const uint8_t* p = Row(y);
    switch (BytesPerPixel(bitsPerPixel)) {
        case 2: {
            const uint16_t* row = reinterpret_cast<const uint16_t*>(p) + x;
            std::copy(row, row + n, out);
            break;
        }
        case 4:
            std::memcpy(out, p + static_cast<size_t>(x) * 4, static_cast<size_t>(n) * 4);
            break;
        default:
            std::copy(p + x, p + x + n, out);
    }
}

// The counterpart of ReadSpan: values are cut to the pixel size, and the caller must keep the span
// inside the row.
void Surface::WriteSpan(int32_t x, int32_t y, int32_t n, const uint32_t* values) {
    MarkChanged(x, y, x + n, y + 1);
    uint8_t* p = Row(y);
    switch (BytesPerPixel(bitsPerPixel)) {
        case 2: {
            uint16_t* row = reinterpret_cast<uint16_t*>(p) + x;
            for (int32_t i = 0; i < n; ++i)
                row[i] = static_cast<uint16_t>(values[i]);
            break;
        }
        case 4:
            std::memcpy(p + static_cast<size_t>(x) * 4, values, static_cast<size_t>(n) * 4);
            break;
        default:
            for (int32_t i = 0; i < n; ++i)
                p[x + i] = static_cast<uint8_t>(values[i]);
    }
}

}  // namespace win16
