// The rasterisers shared by the drawing calls. Each one turns a shape into horizontal spans in
// the DC's coordinates and hands them to a SpanPainter, which clips them to the DC's clip and
// writes them into the surface. A rasteriser visits only the rows inside the painter's bounds
// and computes each row's span directly, so no argument costs more than the surface's height
// in rows.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win16/gdi/objects.h"

namespace win16::gdi {

// Where a painter's spans go instead of the surface, clipped to the painter's bounds.
class SpanSink {
public:
    virtual void Add(int32_t y, int32_t x0, int32_t x1) = 0;

protected:
    ~SpanSink() = default;
};

class SpanPainter {
public:
    SpanPainter(const Target& target, uint32_t value);
    // Marks what it painted as changed on the surface.
    ~SpanPainter();
    SpanPainter(const SpanPainter&) = delete;
    SpanPainter& operator=(const SpanPainter&) = delete;

    // Rows and columns, in DC coordinates, where anything may land.
    const IRect& Bounds() const { return bounds_; }
    bool Empty() const { return bounds_.Empty(); }
    // Further limits painting to `r` (DC coordinates).
    void Restrict(const IRect& r);
    void SetValue(uint32_t value) { value_ = value; }
    // Sends the spans to `sink` instead of painting them, until diverted to null again.
    void Divert(SpanSink* sink) {
        sink_ = sink;
        direct_ = singleRect_ && sink == nullptr;
    }
    // Paints row `y` from `x0` up to, not including, `x1` (DC coordinates).
    __attribute__((always_inline)) void Span(int32_t y, int64_t x0, int64_t x1) {
        if (y < bounds_.top || y >= bounds_.bottom)
            return;
        if (x0 < bounds_.left)
            x0 = bounds_.left;
        if (x1 > bounds_.right)
            x1 = bounds_.right;
        if (x0 >= x1)
            return;
        if (direct_)
            Fill(y + target_.originY, static_cast<int32_t>(x0) + target_.originX,
                 static_cast<int32_t>(x1) + target_.originX);
        else
            SpanElsewhere(y, x0, x1);
    }

    // Paints row `y` from xs[0] to xs[1], xs[2] to xs[3], ... (ascending, DC coordinates);
    // `count` values, a last odd one ignored.
    void SpanPairs(int32_t y, const int32_t* xs, size_t count) {
        if (y < bounds_.top || y >= bounds_.bottom || count < 2)
            return;
        if (!direct_ || bytesPerPixel_ != 4) {
            for (size_t i = 0; i + 1 < count; i += 2)
                Span(y, xs[i], xs[i + 1]);
            return;
        }
        if (!settled_)
            SettleSurface();
        // The bounds and value are read once: the stores below could alias them.
        const int32_t sy = y + target_.originY;
        uint32_t* const row =
            reinterpret_cast<uint32_t*>(pixels_ + static_cast<size_t>(sy) * stride_) +
            target_.originX;
        const int32_t left = bounds_.left, right = bounds_.right;
        const uint32_t value = value_;
        int32_t first = INT32_MAX, last = INT32_MIN;
        for (size_t i = 0; i + 1 < count; i += 2) {
            const int32_t x0 = xs[i] < left ? left : xs[i];
            const int32_t x1 = xs[i + 1] > right ? right : xs[i + 1];
            if (x0 >= x1)
                continue;
            first = x0 < first ? x0 : first;
            last = x1;
            Fill32(row + x0, static_cast<size_t>(x1 - x0), value);
        }
        if (first < last) {
            painted_.left = std::min(painted_.left, first + target_.originX);
            painted_.right = std::max(painted_.right, last + target_.originX);
            painted_.top = std::min(painted_.top, sy);
            painted_.bottom = std::max(painted_.bottom, sy + 1);
        }
    }

private:
    // A span to the sink, or through a clip of several rectangles.
    void SpanElsewhere(int32_t y, int64_t x0, int64_t x1);
    void SpanThroughClip(int32_t y, int64_t x0, int64_t x1);
    // Row `sy` from `sx0` to `sx1` (surface coordinates, inside the surface and the clip).
    __attribute__((always_inline)) void Fill(int32_t sy, int32_t sx0, int32_t sx1) {
        if (!settled_)
            SettleSurface();
        painted_.left = sx0 < painted_.left ? sx0 : painted_.left;
        painted_.right = sx1 > painted_.right ? sx1 : painted_.right;
        painted_.top = sy < painted_.top ? sy : painted_.top;
        painted_.bottom = sy + 1 > painted_.bottom ? sy + 1 : painted_.bottom;
        uint8_t* row = pixels_ + static_cast<size_t>(sy) * stride_;
        const size_t n = static_cast<size_t>(sx1 - sx0);
        if (bytesPerPixel_ == 4)
            Fill32(reinterpret_cast<uint32_t*>(row) + sx0, n, value_);
        else
            FillNarrow(row, sx0, n);
    }
    // n 32-bit pixels of value v. Up to sixteen pixels take four 16-byte stores whatever n is,
    // the later ones pulled back to end at the last pixel, so that spans of any length take no
    // loop of their own; longer spans store 64 bytes a step before their last sixteen pixels.
    static void Fill32(uint32_t* p, size_t n, uint32_t v) {
        typedef uint32_t Quad __attribute__((vector_size(16)));
        const Quad q = {v, v, v, v};
        if (n >= 4) {
            size_t i = 0;
            for (; i + 16 < n; i += 16) {
                std::memcpy(p + i, &q, sizeof q);
                std::memcpy(p + i + 4, &q, sizeof q);
                std::memcpy(p + i + 8, &q, sizeof q);
                std::memcpy(p + i + 12, &q, sizeof q);
            }
            const size_t end = n - 4;
            std::memcpy(p + std::min(i, end), &q, sizeof q);
            std::memcpy(p + std::min(i + 4, end), &q, sizeof q);
            std::memcpy(p + std::min(i + 8, end), &q, sizeof q);
            std::memcpy(p + end, &q, sizeof q);
            return;
        }
        // One to three pixels: the first, the last and the middle one.
        if (n > 0) {
            p[0] = v;
            p[n - 1] = v;
            p[n >> 1] = v;
        }
    }
    void FillNarrow(uint8_t* row, int32_t sx0, size_t n);
    // Paints the surface's pending fill before the first span lands on it: only drawing that
    // paints something makes it paint.
    void SettleSurface() {
        target_.surface->Settle();
        settled_ = true;
    }

    const Target& target_;
    IRect bounds_;
    uint32_t value_;
    uint8_t* pixels_;
    size_t stride_;
    int32_t bytesPerPixel_;
    bool singleRect_;  // the clip is one rectangle: bounds_ lies inside it
    SpanSink* sink_ = nullptr;
    bool direct_;           // spans go straight to the surface: one clip rectangle, no sink
    bool settled_ = false;  // the surface's pending fill is painted
    IRect painted_{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};  // surface coordinates
};

// A target for a painter whose spans all go to a sink (SpanPainter::Divert): clipped to `bounds`
// (DC coordinates), over a surface that is never written.
Target SinkTarget(const IRect& bounds);

// Sends the spans `draw(painter)` paints, clipped to `bounds`, to `sink` alone: for measuring a
// shape's pixels.
template <typename Draw>
void DrawIntoSink(SpanSink& sink, const IRect& bounds, Draw draw) {
    const Target target = SinkTarget(bounds);
    SpanPainter painter(target, 0);
    painter.Divert(&sink);
    draw(painter);
}

// The union of spans over a box, a bit a pixel, painted once at the end: for a shape made of
// many overlapping pieces of one colour (a wide pen stepped along an outline), whose cost then
// follows the pieces' rows in words, not their pixels.
class CoverageMask final : public SpanSink {
public:
    explicit CoverageMask(const IRect& box);
    void Add(int32_t y, int32_t x0, int32_t x1) override;
    // Whether every pixel of the box is covered: nothing added later can change it.
    bool Full() const { return fullRows_ == full_.size(); }
    // Paints every run of covered pixels through `p` (which must not be diverted here).
    void PaintInto(SpanPainter& p) const;

private:
    IRect box_;
    size_t words_;  // per row
    std::vector<uint64_t> bits_;
    std::vector<uint8_t> full_;  // rows covered by one span from edge to edge
    size_t fullRows_ = 0;
};

// Pens this wide or wider are gathered in a coverage mask along an outline; a narrower pen's
// steps overlap little and cost less painted straight away.
constexpr int32_t kGatheredPenWidth = 8;

// The part of `bounds` within `reach` pixels of any of the `count` points (x, y) that `at(i)`
// gives: where a wide pen stroked through them can land.
template <typename PointAt>
IRect WithinReach(const IRect& bounds, size_t count, PointAt at, int32_t reach) {
    int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
    for (size_t i = 0; i < count; ++i) {
        const auto p = at(i);
        l = std::min<int64_t>(l, int64_t{p.x} - reach);
        t = std::min<int64_t>(t, int64_t{p.y} - reach);
        r = std::max<int64_t>(r, int64_t{p.x} + reach + 1);
        b = std::max<int64_t>(b, int64_t{p.y} + reach + 1);
    }
    if (count == 0)
        return IRect{};
    return IRect{static_cast<int32_t>(std::max<int64_t>(l, bounds.left)),
                 static_cast<int32_t>(std::max<int64_t>(t, bounds.top)),
                 static_cast<int32_t>(std::min<int64_t>(r, bounds.right)),
                 static_cast<int32_t>(std::min<int64_t>(b, bounds.bottom))};
}

enum class FillRule { Alternate, Winding };

// Leaves a fill of the target's whole clip with `value` pending on its surface instead of
// painting it (Surface::DeferFill): for drawing whose shape covers every pixel of the clip in one
// value, so that a run of such shapes one over another paints only the last. Only for a clip of
// one rectangle: false, with nothing done, for any other.
bool DeferCoveringFill(const Target& t, uint32_t value);

// The pen's shape: for each of its `width` rows from width / 2 above the point, the columns
// [left, right) relative to the point.
struct PenRows {
    int32_t width = 0;
    std::vector<int32_t> left, right;
    // The rows widen to the middle and narrow after it, none empty: the rows between two rows
    // are at least as wide as the narrower of them.
    bool convex = false;
    // Every pixel nearer the point than innerRadius is in the shape; nothing a stroke of the
    // pen paints about a point (its shape, and its body to a neighbour) lies `reach` or farther.
    double innerRadius = 0;
    double reach = 0;
};
// The shape of a pen `width` (1 or more) wide: the ellipse of a box `width` pixels square, traced
// like Ellipse's. Valid until it is asked for another width.
const PenRows& PenShapeOf(int32_t width);

// Whether the pen's shape at (x, y), as RasterPenShape paints it, covers every pixel of `r`.
bool PenShapeCovers(int32_t x, int32_t y, int32_t width, const IRect& r);
// Whether a stroke of a pen `width` (2 or more) pixels wide from (x0, y0) to (x1, y1), as
// RasterWideLine paints it, covers every pixel of `r` (DC coordinates): one of its pen ends or its
// body does. A few rows are looked at whatever the sizes, as each piece is convex.
bool WideLineCovers(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, const IRect& r);

// Whether the fill of the closed polygon by `rule`, as RasterPolygon paints it, covers every
// pixel of `r`: no edge comes near r's pixel centres, so all of them are inside or all outside,
// and the first is inside. Costs a look at each edge.
bool PolygonCovers(const POINT* points, int32_t count, FillRule rule, const IRect& r);

// A one-pixel line from (x0, y0) to (x1, y1) that leaves out its last pixel.
void RasterThinLine(SpanPainter& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// A stroke of a pen `width` (2 or more) pixels wide: the pen's own shape (the ellipse of a box
// `width` pixels square whose top-left corner lies width / 2 above and left of the point) at
// both end points, joined by the four-cornered polygon whose corners lie off the end points by
// the pen's half width across the segment, rounded outward on the side toward +x and to the
// nearest pixel on the other one.
void RasterWideLine(SpanPainter& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width);
// The pen's shape at (x, y) alone, and the polygon between two points alone.
void RasterPenShape(SpanPainter& p, int32_t x, int32_t y, int32_t width);
void RasterStrokeBody(SpanPainter& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      int32_t width);
// The pen's shape at (x, y) and the body of the stroke to its neighbour (x + dx, y + dy), dx and
// dy in -1..1: the step of a wide pen along a traced outline.
void RasterStrokeStep(SpanPainter& p, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t width);
// Either of the two, by the pen's width.
void RasterSegment(SpanPainter& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   int32_t penWidth);

// One quadrant of the outline of the ellipse through the centres of the outer pixels of a box
// of a + 1 by b + 1 pixels (a, b >= 2), in the order traced from the side (x2 = a) toward the
// top: doubled offsets from the centre, x2 of the parity of a, y2 of the parity of b.
struct IPoint {
    int32_t x, y;
};
struct DoubledPoint {
    int32_t x2, y2;
};
void TraceEllipseQuadrant(int64_t a, int64_t b, std::vector<DoubledPoint>* points);

// The interior of the closed polygon by the fill rule: a pixel is in when its centre is, a
// centre on a left or top edge is in, on a right or bottom edge out.
void RasterPolygon(SpanPainter& p, const POINT* points, int32_t count, FillRule rule);

// The pen and brush of a DC as raw pixel values for `target`; `has...` false for null ones.
struct PenBrush {
    bool hasPen = false;
    bool hasBrush = false;
    bool insideFrame = false;  // PS_INSIDEFRAME: a wide pen stays inside a shape's box
    int32_t penWidth = 1;
    uint32_t pen = 0;
    uint32_t brush = 0;
};
PenBrush ResolvePenBrush(const DcData& dc, const Target& target);

// One row through the inside of a framed shape (a rectangle or an ellipse): the brush between the
// inner edges, the pen from each outer edge to the inner one.
void PaintFramedRow(SpanPainter& painter, const PenBrush& pb, int32_t y, int64_t outerLeft,
                    int64_t innerLeft, int64_t innerRight, int64_t outerRight);

// The box [l, r) x [t, b) framed by a wide pen centred on its outer pixels: the brush inside the
// frame, then the pen stroked from corner to corner, with its own round shape at the corners.
void PaintWideFrame(SpanPainter& painter, const PenBrush& pb, int64_t l, int64_t t, int64_t r,
                    int64_t b);

}  // namespace win16::gdi
