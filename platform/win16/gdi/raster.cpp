// Span painting through a DC's clip, the DC's pen and brush as pixel values, and single pixels.
#include "platform/win16/gdi/raster.h"

#include <algorithm>
#include <cstring>

#include "platform/win16/system.h"

namespace win16::gdi {

// Bounds start as the clip's bounding box in DC coordinates. The address of the pixels is taken
// once here, so the surface must not be resized while the painter lives.
SpanPainter::SpanPainter(const Target& target, uint32_t value)
    : target_(target),
      bounds_(target.clipBounds),
      value_(value),
      pixels_(target.surface->pixels.data()),
      stride_(static_cast<size_t>(target.surface->stride)),
      bytesPerPixel_(Surface::BytesPerPixel(target.surface->bitsPerPixel)),
      singleRect_(target.clipCount == 1),
      direct_(singleRect_) {
    // A shape left pending is painted now, before the caller's drawing takes the scratch space
    // that painting it takes too; a pending fill waits for the first span.
    if (target.surface->HasPendingShape())
        target.surface->Settle();
}

// The surface is told of the painting once, as a single rectangle, so it must outlive the painter.
SpanPainter::~SpanPainter() {
    target_.surface->MarkChanged(painted_.left, painted_.top, painted_.right, painted_.bottom);
}

void SpanPainter::Restrict(const IRect& r) {
    bounds_ = Intersect(bounds_, r);
}

// Both ends must already fit 32 bits, as the casts check nothing. A sink gets them in DC
// coordinates, without the origin added.
void SpanPainter::SpanElsewhere(int32_t y, int64_t x0, int64_t x1) {
    if (sink_)
        sink_->Add(y, static_cast<int32_t>(x0), static_cast<int32_t>(x1));
    else
        SpanThroughClip(y, x0, x1);
}

// The clip's rectangles are in surface coordinates, so the origin is added first. With originX 10,
// the span [5, 20) becomes [15, 30); clip rectangles [0, 18) and [25, 40) on that row then give
// the fills [15, 18) and [25, 30).
void SpanPainter::SpanThroughClip(int32_t y, int64_t x0, int64_t x1) {
    const int32_t sy = y + target_.originY;
    const int32_t sx0 = static_cast<int32_t>(x0) + target_.originX;
    const int32_t sx1 = static_cast<int32_t>(x1) + target_.originX;
    for (size_t i = 0; i < target_.clipCount; ++i) {
        const IRect& c = target_.clip[i];
        if (sy < c.top || sy >= c.bottom)
            continue;
        const int32_t a = std::max(sx0, c.left), b = std::min(sx1, c.right);
        if (a < b)
            Fill(sy, a, b);
    }
}

// sx0 counts pixels, not bytes, hence the cast before it is added. Any depth but two bytes is
// filled as one byte per pixel.
void SpanPainter::FillNarrow(uint8_t* row, int32_t sx0, size_t n) {
    if (bytesPerPixel_ == 2) {
        uint16_t* p = reinterpret_cast<uint16_t*>(row) + sx0;
        std::fill(p, p + n, static_cast<uint16_t>(value_));
    } else {
        std::memset(row + sx0, static_cast<int>(value_ & 0xFF), n);
    }
}

// The painter's constructor reads a surface and a clip even when nothing is to be painted, so all
// sinks share one 1x1 surface. `bounds` may lie far outside it: the spans have to be diverted to a
// sink.
Target SinkTarget(const IRect& bounds) {
    static Surface unused;
    static const IRect whole{0, 0, 1, 1};
    if (unused.width == 0)
        unused.Resize(1, 1, 8);
    Target t;
    t.surface = &unused;
    t.clip = &whole;
    t.clipCount = 1;
    t.clipBounds = bounds;
    return t;
}

// One bit per pixel, each row in whole words: a box 100 wide takes (100 + 63) / 64 = 2. An empty
// box has no words, which Add and PaintInto both turn away. words_ must be declared before bits_,
// whose size depends on it.
CoverageMask::CoverageMask(const IRect& box)
    : box_(box),
      words_(box.Empty() ? 0 : static_cast<size_t>(box.right - box.left + 63) / 64),
      bits_(box.Empty() ? 0 : words_ * static_cast<size_t>(box.bottom - box.top), 0),
      full_(box.Empty() ? 0 : static_cast<size_t>(box.bottom - box.top), 0) {}

void CoverageMask::Add(int32_t y, int32_t x0, int32_t x1) {
    if (words_ == 0 || y < box_.top || y >= box_.bottom)
        return;
    const size_t rowIndex = static_cast<size_t>(y - box_.top);
    if (full_[rowIndex])
        return;
    // Only a single span over the whole width marks a row full; pieces that add up to it do not.
    // The early return above keeps a row from being counted twice. The bits are still set below,
    // since PaintInto reads nothing else.
    if (x0 <= box_.left && x1 >= box_.right) {
        full_[rowIndex] = 1;
        ++fullRows_;
    }
    x0 = std::max(x0, box_.left);
    x1 = std::min(x1, box_.right);
    if (x0 >= x1)
        return;
    uint64_t* row = bits_.data() + rowIndex * words_;
    const size_t a = static_cast<size_t>(x0 - box_.left), b = static_cast<size_t>(x1 - box_.left);
    const size_t wa = a >> 6, wb = (b - 1) >> 6;
    // With the box's left at 10, the span [70, 150) gives a = 60 and b = 140: bits 60 to 63 of
    // word 0, all of word 1 and bits 0 to 11 of word 2. Working from b - 1 keeps the shift below
    // 64 when b is a multiple of 64.
    const uint64_t first = ~uint64_t{0} << (a & 63);
    const uint64_t last = ~uint64_t{0} >> (63 - ((b - 1) & 63));
    // Within one word the two masks must be combined, or bits outside the span would be set too.
    if (wa == wb) {
        row[wa] |= first & last;
        return;
    }
    row[wa] |= first;
    for (size_t w = wa + 1; w < wb; ++w)
        row[w] = ~uint64_t{0};
    row[wb] |= last;
}

// Each run of set bits becomes one span, so overlapping strokes are painted once. The painter must
// no longer be diverted to this mask.
void CoverageMask::PaintInto(SpanPainter& p) const {
    if (box_.Empty())
        return;
    for (int32_t y = box_.top; y < box_.bottom; ++y) {
        const uint64_t* row = bits_.data() + static_cast<size_t>(y - box_.top) * words_;
        size_t x = 0;
        const size_t width = static_cast<size_t>(box_.right - box_.left);
        while (x < width) {
            // The next set bit, then the next clear one after it.
            size_t w = x >> 6;
            uint64_t v = row[w] & (~uint64_t{0} << (x & 63));
            while (v == 0 && ++w < words_)
                v = row[w];
            if (v == 0)
                break;
            const size_t start = (w << 6) + static_cast<size_t>(__builtin_ctzll(v));
            // For bits 60 to 139, start is 60, words 0 and 1 have no clear bit from there on, and
            // word 2 has its first at 12, so end is 140. A run to the end of the last word finds
            // none and ends at the width.
            uint64_t u = ~row[w] & (~uint64_t{0} << (start & 63));
            while (u == 0 && ++w < words_)
                u = ~row[w];
            const size_t end =
                u == 0 ? width
                       : std::min(width, (w << 6) + static_cast<size_t>(__builtin_ctzll(u)));
            p.Span(y, box_.left + static_cast<int64_t>(start),
                   box_.left + static_cast<int64_t>(end));
            x = end;
        }
    }
}

// The pixel values are made for this target's depth and do not suit a surface of another one.
PenBrush ResolvePenBrush(const DcData& dc, const Target& target) {
    PenBrush pb;
    const int32_t bits = target.surface->bitsPerPixel;
    if (const Slot* pen = Lookup(dc.pen, ObjectType::Pen); pen && pen->style != PS_NULL) {
        pb.hasPen = true;
        pb.insideFrame = pen->style == PS_INSIDEFRAME;
        pb.penWidth = pen->width;
        pb.pen = ColorToPixel(dc, bits, pen->color);
    }
    if (const Slot* brush = Lookup(dc.brush, ObjectType::Brush);
        brush && brush->style != static_cast<int16_t>(BS_NULL)) {
        pb.hasBrush = true;
        pb.brush = ColorToPixel(dc, bits, brush->color);
    }
    return pb;
}

// The three spans adjoin without overlapping. The painter's value is left at the last colour used.
void PaintFramedRow(SpanPainter& painter, const PenBrush& pb, int32_t y, int64_t outerLeft,
                    int64_t innerLeft, int64_t innerRight, int64_t outerRight) {
    if (pb.hasBrush) {
        painter.SetValue(pb.brush);
        painter.Span(y, innerLeft, innerRight);
    }
    if (pb.hasPen) {
        painter.SetValue(pb.pen);
        painter.Span(y, outerLeft, innerLeft);
        painter.Span(y, innerRight, outerRight);
    }
}

// Needs a pen: hasPen is not looked at. A stroke is taken to cover the offsets [lo, hi) about its
// line. With w = 5 these are [-2, 3), so l = 10 and r = 30 leave [13, 27) to the brush.
void PaintWideFrame(SpanPainter& painter, const PenBrush& pb, int64_t l, int64_t t, int64_t r,
                    int64_t b) {
    const int32_t w = pb.penWidth;
    const int64_t lo = -(w / 2), hi = (w + 1) / 2;
    if (pb.hasBrush) {
        painter.SetValue(pb.brush);
        // Clamped to the bounds, so that a huge rectangle costs no rows outside them.
        const int64_t y0 = std::max<int64_t>(t + hi, painter.Bounds().top);
        const int64_t y1 = std::min<int64_t>(b - 1 + lo, painter.Bounds().bottom);
        for (int64_t y = y0; y < y1; ++y)
            painter.Span(static_cast<int32_t>(y), l + hi, r - 1 + lo);
    }
    painter.SetValue(pb.pen);
    // r and b are exclusive, so the strokes run through r - 1 and b - 1; the index & 3 closes the
    // outline.
    const int32_t xs[4] = {static_cast<int32_t>(l), static_cast<int32_t>(r - 1),
                           static_cast<int32_t>(r - 1), static_cast<int32_t>(l)};
    const int32_t ys[4] = {static_cast<int32_t>(t), static_cast<int32_t>(t),
                           static_cast<int32_t>(b - 1), static_cast<int32_t>(b - 1)};
    for (int i = 0; i < 4; ++i)
        RasterWideLine(painter, xs[i], ys[i], xs[(i + 1) & 3], ys[(i + 1) & 3], w);
}

// The caller must know that its shape covers the whole clip, as PolygonCovers establishes for
// Polygon. On false nothing has been done and the caller paints as usual.
bool DeferCoveringFill(const Target& t, uint32_t value) {
    if (t.clipCount != 1 || t.surface == nullptr)
        return false;
    t.surface->DeferFill(t.clip[0], value);
    return true;
}

namespace {

// The pixel at (x, y) of the DC, in surface coordinates, when drawing may land there.
bool PixelInClip(const Target& t, int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    *sx = x + t.originX;
    *sy = y + t.originY;
    // The rectangles are tested one by one because their bounding box may hold gaps.
    for (size_t i = 0; i < t.clipCount; ++i) {
        const IRect& c = t.clip[i];
        if (*sx >= c.left && *sx < c.right && *sy >= c.top && *sy < c.bottom)
            return true;
    }
    return false;
}

}  // namespace

}  // namespace win16::gdi

using namespace win16::gdi;

// Answers the colour the stored pixel value stands for, which may differ from the one asked for.
COLORREF SetPixel(HDC hdc, int16_t x, int16_t y, COLORREF color) {
    WIN16_TRACE("SetPixel", "%u, %d, %d, 0x%08X", hdc, x, y, color);
    DcData* dc = LookupDC(hdc);
    Target t;
    if (!dc || !DrawTarget(*dc, &t))
        return CLR_INVALID;
    int32_t sx, sy;
    if (!PixelInClip(t, x, y, &sx, &sy))
        return CLR_INVALID;
    uint32_t value = ColorToPixel(*dc, t.surface->bitsPerPixel, color);
    t.surface->Set(sx, sy, value);
    return win16::PixelToColor(*t.surface, value);
}

// Only the surface's extent limits reading, so a pixel outside the clip can still be read.
COLORREF GetPixel(HDC hdc, int16_t x, int16_t y) {
    WIN16_TRACE("GetPixel", "%u, %d, %d", hdc, x, y);
    DcData* dc = LookupDC(hdc);
    Target t;
    if (!dc || !ReadTarget(*dc, &t))
        return CLR_INVALID;
    const int32_t sx = x + t.originX, sy = y + t.originY;
    if (sx < 0 || sy < 0 || sx >= t.surface->width || sy >= t.surface->height)
        return CLR_INVALID;
    return win16::PixelToColor(*t.surface, t.surface->Get(sx, sy));
}
