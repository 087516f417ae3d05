// Ellipse: the ellipse whose outline runs through the centres of the outer pixels of a box whose
// right and bottom edges are left out.
//
// The outline is traced in one quadrant with the platform's incremental rule, in doubled offsets
// from the centre (so that boxes of even and odd sizes share one arithmetic). The trace starts at
// the side and steps one row at a time while the curve is steep, keeping or narrowing the width
// by one pixel a row; from where it flattens (and always for the top row) it steps one column at
// a time toward the middle, keeping or raising the row by one. Every visited point is a pixel of
// a one-pixel pen; the filled shape is everything between the outermost points of each row. A
// trace that runs out of columns before it reaches the top leaves the end rows of a narrow, tall
// ellipse empty, as the platform does.
//
// Boxes of two pixels or less across either way are plain rectangles: the whole box with a pen,
// one pixel short at the right and bottom without one (so nothing for a one-pixel box).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "platform/win16/gdi/pen_sweep.h"
#include "platform/win16/gdi/raster.h"
#include "platform/win16/system.h"

namespace win16::gdi {

__extension__ typedef __int128 Int128;

void TraceEllipseQuadrant(int64_t a, int64_t b, std::vector<DoubledPoint>* points) {
    points->clear();
    const Int128 aa = Int128{a} * a, bb = Int128{b} * b, aabb = aa * bb;
    // 16 times the ellipse's implicit function at a doubled offset (x2, y2).
    auto f = [&](int64_t x2, int64_t y2) { return bb * x2 * x2 + aa * y2 * y2 - aabb; };
    auto plot = [points](int64_t x2, int64_t y2) {
        points->push_back(DoubledPoint{static_cast<int32_t>(x2), static_cast<int32_t>(y2)});
    };
    int64_t x2 = a, y2 = b & 1;
    // Steep part, a row at a time: the width narrows by a pixel when the midpoint between this
    // column and the next one in lies outside the curve by more than the rule's margin.
    for (;;) {
        if (y2 > 1 && !(f(x2 - 1, y2) < -bb))
            x2 -= 2;
        if (x2 < 0)
            return;
        plot(x2, y2);
        if (bb * x2 <= aa * (y2 + 1) || y2 + 2 >= b)
            break;
        y2 += 2;
    }
    // Flat part, a column at a time toward the middle, the row rising by at most one a column.
    for (int64_t g2 = x2 - 2; g2 >= 0; g2 -= 2) {
        if (y2 + 2 <= b && f(g2, y2 + 1) <= -aa)
            y2 += 2;
        plot(g2, y2);
    }
}

namespace {

// The rows of an ellipse's quadrant: row k lies at the doubled offset y2 = (b & 1) + 2k from the
// centre; its outline points run from inner[k] to outer[k], and outer[k] < 0 marks a row
// outside the ellipse.
struct QuadrantRows {
    std::vector<DoubledPoint> points;
    std::vector<int32_t> outer, inner;
};

void TraceRows(int64_t a, int64_t b, QuadrantRows* q) {
    TraceEllipseQuadrant(a, b, &q->points);
    const size_t rows = static_cast<size_t>(b / 2 + 1);
    q->outer.assign(rows, -1);
    q->inner.assign(rows, INT32_MAX);
    for (const DoubledPoint& pt : q->points) {
        const size_t k = static_cast<size_t>(pt.y2 / 2);
        q->outer[k] = std::max(q->outer[k], pt.x2);
        q->inner[k] = std::min(q->inner[k], pt.x2);
    }
}

QuadrantRows& RowsScratch() {
    static QuadrantRows q;
    return q;
}

// Rows [y0, y1) of the rectangle [l, r), clipped to the painter.
void PaintBox(SpanPainter& painter, int64_t l, int64_t t, int64_t r, int64_t b) {
    const int64_t y0 = std::max<int64_t>(t, painter.Bounds().top);
    const int64_t y1 = std::min<int64_t>(b, painter.Bounds().bottom);
    for (int64_t y = y0; y < y1; ++y)
        painter.Span(static_cast<int32_t>(y), l, r);
}

// The outline's points in the order they are stroked, or those of them near the clip: a step
// starts a new run where points were left out before it, and the outline is closed (its last
// point stroked to its first) when the points at both ends of the whole outline were taken.
struct Outline {
    std::vector<IPoint> points;
    std::vector<uint8_t> startsRun;
    bool closed = false;
};

// A wide pen along the outline, as the strokes between each point and the next.
void StrokeOutline(SpanPainter& painter, const Outline& outline, int32_t width) {
    const IRect& b = painter.Bounds();
    const int32_t reach = width + 2;
    const std::vector<IPoint>& loop = outline.points;
    for (size_t i = 0; i < loop.size(); ++i) {
        const size_t next = i + 1 < loop.size() ? i + 1 : 0;
        if (next == 0 ? !outline.closed : outline.startsRun[next] != 0)
            continue;
        const IPoint& p = loop[i];
        const IPoint& q = loop[next];
        if (std::max(p.x, q.x) + reach < b.left || std::min(p.x, q.x) - reach >= b.right ||
            std::max(p.y, q.y) + reach < b.top || std::min(p.y, q.y) - reach >= b.bottom)
            continue;
        const int32_t dx = q.x - p.x, dy = q.y - p.y;
        if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) {
            RasterStrokeStep(painter, p.x, p.y, dx, dy, width);
        } else {
            RasterPenShape(painter, p.x, p.y, width);
            RasterStrokeBody(painter, p.x, p.y, q.x, q.y, width);
        }
    }
}

// For a monotone sequence v(0), ..., v(n - 1): the indices [first, last) with lo <= v < hi.
template <typename Value>
std::pair<size_t, size_t> MonotoneRange(size_t n, Value v, int64_t lo, int64_t hi) {
    if (n == 0)
        return {0, 0};
    auto firstWhere = [n](auto holds) {
        size_t l = 0, r = n;
        while (l < r) {
            const size_t m = l + (r - l) / 2;
            if (holds(m))
                r = m;
            else
                l = m + 1;
        }
        return l;
    };
    size_t first, last;
    if (v(0) <= v(n - 1)) {
        first = firstWhere([&](size_t j) { return v(j) >= lo; });
        last = firstWhere([&](size_t j) { return v(j) >= hi; });
    } else {
        first = firstWhere([&](size_t j) { return v(j) < hi; });
        last = firstWhere([&](size_t j) { return v(j) < lo; });
    }
    return {first, std::max(first, last)};
}

// The outline through the four quadrants of the trace `pts` about the doubled centre
// (cx2, cy2), as the pen strokes it: from the right side up over the top, down the left side and
// back along the bottom, a pixel repeated in a row kept once. Only the points within `margin` of
// `near` are taken: in each quadrant the points run monotone in x and in y, so those are one
// stretch found by halving. A point left out lies farther than the pen reaches, and so does
// every stroke to or from it, as the steps between points are a pixel at most.
void BuildOutline(const std::vector<DoubledPoint>& pts, int64_t cx2, int64_t cy2, const IRect& near,
                  int64_t margin, Outline* outline) {
    outline->points.clear();
    outline->startsRun.clear();
    const size_t n = pts.size();
    const int64_t x0 = int64_t{near.left} - margin, x1 = int64_t{near.right} + margin;
    const int64_t y0 = int64_t{near.top} - margin, y1 = int64_t{near.bottom} + margin;
    // Quadrants in stroke order: the sign of x2 and y2, and whether the trace runs backward.
    struct Quadrant {
        int64_t sx, sy;
        bool backward;
    };
    static constexpr Quadrant kQuadrants[4] = {
        {1, -1, false}, {-1, -1, true}, {-1, 1, false}, {1, 1, true}};
    int64_t firstPosition = -1, lastPosition = -2;  // where the first and last points taken
                                                    // stood in the whole outline
    for (size_t k = 0; k < 4; ++k) {
        const Quadrant& qd = kQuadrants[k];
        auto at = [&](size_t j) {
            const DoubledPoint& d = pts[qd.backward ? n - 1 - j : j];
            return IPoint{static_cast<int32_t>((cx2 + qd.sx * d.x2) / 2),
                          static_cast<int32_t>((cy2 + qd.sy * d.y2) / 2)};
        };
        const auto [ax, bx] = MonotoneRange(
            n, [&](size_t j) { return int64_t{at(j).x}; }, x0, x1);
        const auto [ay, by] = MonotoneRange(
            n, [&](size_t j) { return int64_t{at(j).y}; }, y0, y1);
        const size_t from = std::max(ax, ay), to = std::min(bx, by);
        for (size_t j = from; j < to; ++j) {
            const IPoint p = at(j);
            const int64_t position = static_cast<int64_t>(k * n + j);
            const bool follows = position == lastPosition + 1;
            if (lastPosition < 0)
                firstPosition = position;
            lastPosition = position;
            std::vector<IPoint>& points = outline->points;
            if (follows && !points.empty() && points.back().x == p.x && points.back().y == p.y)
                continue;
            points.push_back(p);
            outline->startsRun.push_back(follows ? 0 : 1);
        }
    }
    // The last point is stroked to the first when both ends of the outline were taken.
    std::vector<IPoint>& points = outline->points;
    outline->closed = firstPosition == 0 && lastPosition == static_cast<int64_t>(4 * n) - 1;
    // A last point on the first is dropped; if it stood alone after a gap, the point before it
    // is not its neighbour, and nothing is stroked to the first point.
    if (outline->closed && points.size() > 1 && points.front().x == points.back().x &&
        points.front().y == points.back().y) {
        outline->closed = outline->startsRun.back() == 0;
        points.pop_back();
        outline->startsRun.pop_back();
    }
}

Outline& OutlineScratch() {
    static Outline outline;
    return outline;
}

// A wide pen along the outline into `sweep`: the quadrants of the trace `q` about the doubled
// centre (cx2, cy2) as its chains, those rows of them near the bounds, and the outline's steps.
// False when a step joins points that do not touch (the sweep takes no such step).
bool SweepOutline(PenSweep& sweep, const QuadrantRows& q, int64_t cx2, int64_t cy2, int64_t b,
                  const Outline& outline) {
    // Rows 0 .. rows - 1 of each quadrant hold points (a narrow ellipse's trace may stop short).
    size_t rows = 0;
    while (rows < q.outer.size() && q.outer[rows] >= 0)
        ++rows;
    for (size_t k = rows; k < q.outer.size(); ++k) {
        if (q.outer[k] >= 0)
            return false;
    }
    static std::vector<int32_t> x0, x1;
    const int64_t reachTop = sweep.ReachTop(), reachBottom = sweep.ReachBottom();
    for (const int64_t sy : {int64_t{-1}, int64_t{1}}) {
        // Row k lies at y = y0 + sy * k.
        const int64_t y0 = (cy2 + sy * (b & 1)) / 2;
        const int64_t first = sy > 0 ? std::max<int64_t>(0, reachTop - y0)
                                     : std::max<int64_t>(0, y0 - reachBottom + 1);
        const int64_t last = std::min<int64_t>(static_cast<int64_t>(rows),
                                               sy > 0 ? reachBottom - y0 : y0 - reachTop + 1);
        if (first >= last)
            continue;
        const size_t n = static_cast<size_t>(last - first);
        x0.resize(n);
        x1.resize(n);
        for (const int64_t sx : {int64_t{-1}, int64_t{1}}) {
            for (size_t i = 0; i < n; ++i) {
                // Ascending rows: from row `first` down for the lower half, up for the upper.
                const size_t k = static_cast<size_t>(sy > 0 ? first + static_cast<int64_t>(i)
                                                            : last - 1 - static_cast<int64_t>(i));
                const int64_t a = (cx2 + sx * q.inner[k]) / 2, c = (cx2 + sx * q.outer[k]) / 2;
                x0[i] = static_cast<int32_t>(std::min(a, c));
                x1[i] = static_cast<int32_t>(std::max(a, c));
            }
            const int64_t top = sy > 0 ? y0 + first : y0 - (last - 1);
            sweep.AddChain(static_cast<int32_t>(top), x0.data(), x1.data(), n);
        }
    }
    const std::vector<IPoint>& loop = outline.points;
    for (size_t i = 0; i < loop.size(); ++i) {
        const size_t next = i + 1 < loop.size() ? i + 1 : 0;
        if (next == 0 ? !outline.closed : outline.startsRun[next] != 0)
            continue;
        const int32_t dx = loop[next].x - loop[i].x, dy = loop[next].y - loop[i].y;
        if (dx < -1 || dx > 1 || dy < -1 || dy > 1)
            return false;
        sweep.AddStep(loop[i].x, loop[i].y, dx, dy);
    }
    return true;
}

PenSweep& SweepScratch() {
    static PenSweep sweep;
    return sweep;
}

// An ellipse to paint: its box, after an inside-frame pen has moved it in, and its pen and brush.
struct EllipseShape {
    int64_t l, tp, r, bt;
    PenBrush pb;
};

// What an ellipse does to every pixel of the rectangle `clip` (DC coordinates), when its corners
// alone tell: leaves them (they lie in the ellipse beyond the pen's reach, and there is no
// brush), fills them with the brush (the same with a brush), or covers them with the brush and
// the pen together (they lie within the pen's reach of the ellipse, which is filled). The traced
// outline and its fill stay within a pixel of the ellipse through the outer pixels' centres
// (the trace of a narrow ellipse, which may stop short of its ends, is not judged), so
// distances from that ellipse with a few pixels to spare decide. The sets tested are convex,
// so holding the corners they hold the rectangle: the ellipse shrunk toward its centre by a
// factor s lies (1 - s) times its smaller semi-axis or more inside it, and the ellipse with
// both semi-axes longer by rho lies within rho of it.
enum class ClipCover { Unknown, Left, Brush, BrushAndPen };

ClipCover CoverOfClip(const EllipseShape& e, const IRect& clip) {
    const int64_t bw = e.r - e.l, bh = e.bt - e.tp;
    const int64_t a = bw - 1, b = bh - 1;  // doubled semi-axes
    if (bw < 16 || bh < 16 || a * a < 4 * b || b * b < 4 * a || clip.Empty())
        return ClipCover::Unknown;
    const double cx = static_cast<double>(e.l + e.r - 1) / 2,
                 cy = static_cast<double>(e.tp + e.bt - 1) / 2;
    const double ax = static_cast<double>(a) / 2, by = static_cast<double>(b) / 2;
    const double xs[2] = {clip.left - cx, clip.right - 1 - cx};
    const double ys[2] = {clip.top - cy, clip.bottom - 1 - cy};
    const bool widePen = e.pb.hasPen && e.pb.penWidth >= 2;
    const PenRows* pen = widePen ? &PenShapeOf(e.pb.penWidth) : nullptr;
    // Inside, beyond the outline and whatever the pen reaches from it.
    double s = 0;
    for (const double x : xs)
        for (const double y : ys)
            s = std::max(s, (x / ax) * (x / ax) + (y / by) * (y / by));
    const double margin = (widePen ? pen->reach : 1.0) + 3;
    if ((1 - std::sqrt(s)) * std::min(ax, by) >= margin)
        return e.pb.hasBrush ? ClipCover::Brush : ClipCover::Left;
    // Within the pen's reach of the filled ellipse.
    if (!widePen || !e.pb.hasBrush)
        return ClipCover::Unknown;
    const double rho = pen->innerRadius - 4;
    if (rho < 4)
        return ClipCover::Unknown;
    for (const double x : xs)
        for (const double y : ys)
            if ((x / (ax + rho)) * (x / (ax + rho)) + (y / (by + rho)) * (y / (by + rho)) > 1)
                return ClipCover::Unknown;
    return ClipCover::BrushAndPen;
}

// Whether the pen along the outline may reach every corner of `clip`: false when a corner lies
// farther from the ellipse through the outer pixels' centres than the pen reaches with a few
// pixels to spare, inside the ellipse shrunk or outside it grown by that distance (which the
// ellipse scaled by 1 -+ distance / smaller semi-axis bound, as the pen's disc lies within that
// scale of the ellipse). Judged as CoverOfClip judges, and true where it cannot tell.
bool PenMayReachCorners(const EllipseShape& e, const IRect& clip) {
    const int64_t bw = e.r - e.l, bh = e.bt - e.tp;
    const int64_t a = bw - 1, b = bh - 1;
    if (bw < 16 || bh < 16 || a * a < 4 * b || b * b < 4 * a || clip.Empty() || !e.pb.hasPen ||
        e.pb.penWidth < 2)
        return true;
    const double cx = static_cast<double>(e.l + e.r - 1) / 2,
                 cy = static_cast<double>(e.tp + e.bt - 1) / 2;
    const double ax = static_cast<double>(a) / 2, by = static_cast<double>(b) / 2;
    const double spread = (PenShapeOf(e.pb.penWidth).reach + 3) / std::min(ax, by);
    for (const double x : {clip.left - cx, clip.right - 1 - cx}) {
        for (const double y : {clip.top - cy, clip.bottom - 1 - cy}) {
            const double rho = std::sqrt((x / ax) * (x / ax) + (y / by) * (y / by));
            if (rho > 1 + spread || rho < 1 - spread)
                return false;
        }
    }
    return true;
}

void PaintEllipse(const Target& t, const EllipseShape& e, bool mayDefer);

// An ellipse over the whole of a one-rectangle clip, left pending on the surface.
struct PendingEllipse {
    IRect clip;  // surface coordinates
    int32_t originX, originY;
    EllipseShape shape;
};
static_assert(sizeof(PendingEllipse) <= Surface::kPendingShapeBytes);

void PaintPendingEllipse(Surface& surface, const void* bytes) {
    PendingEllipse e;
    std::memcpy(&e, bytes, sizeof e);
    Target t;
    t.surface = &surface;
    t.originX = e.originX;
    t.originY = e.originY;
    t.clip = &e.clip;
    t.clipCount = 1;
    t.clipBounds = IRect{e.clip.left - e.originX, e.clip.top - e.originY, e.clip.right - e.originX,
                         e.clip.bottom - e.originY};
    PaintEllipse(t, e.shape, false);
}

// Paints the ellipse; with `mayDefer`, one that covers all of a one-rectangle clip is left
// pending instead.
void PaintEllipse(const Target& t, const EllipseShape& e, bool mayDefer) {
    const PenBrush& pb = e.pb;
    const int64_t l = e.l, tp = e.tp, r = e.r, bt = e.bt;
    const int64_t w = pb.hasPen ? pb.penWidth : 0;
    // Nothing of the ellipse reaches the clip.
    const win16::IRect clip = t.clipBounds;
    if (r + w < clip.left || l - w >= clip.right || bt + w < clip.top || tp - w >= clip.bottom)
        return;
    const int64_t bw = r - l, bh = bt - tp;
    if (bw <= 0 || bh <= 0)
        return;
    if (bw <= 2 || bh <= 2) {
        SpanPainter painter(t, 0);
        if (!pb.hasPen) {
            painter.SetValue(pb.brush);
            PaintBox(painter, l, tp, r - 1, bt - 1);
        } else if (w > 1) {
            PaintWideFrame(painter, pb, l, tp, r, bt);
        } else if (bw * bh > 1) {
            painter.SetValue(pb.pen);
            PaintBox(painter, l, tp, r, bt);
        }
        return;
    }
    if (mayDefer && t.clipCount == 1) {
        switch (CoverOfClip(e, clip)) {
            case ClipCover::Left:
                return;
            case ClipCover::Brush:
                DeferCoveringFill(t, pb.brush);
                return;
            case ClipCover::BrushAndPen:
                if (pb.pen == pb.brush) {
                    DeferCoveringFill(t, pb.pen);
                } else {
                    const PendingEllipse pending{t.clip[0], t.originX, t.originY, e};
                    t.surface->DeferShape(t.clip[0], &PaintPendingEllipse, &pending,
                                          sizeof pending);
                }
                return;
            case ClipCover::Unknown:
                break;
        }
    }
    // Doubled centre.
    const int64_t cx2 = l + r - 1, cy2 = tp + bt - 1;
    // The pen's stroke starts at the outline's right end, (r - 1, (cy2 - ((bh - 1) & 1)) / 2),
    // and paints the pen's shape there over the brush: when that shape alone covers the clip,
    // the ellipse is one fill of the clip with the pen, left pending for the next one to
    // replace, and nothing needs tracing.
    if (mayDefer && w >= 2 &&
        PenShapeCovers(static_cast<int32_t>(r - 1),
                       static_cast<int32_t>((cy2 - ((bh - 1) & 1)) / 2), static_cast<int32_t>(w),
                       clip) &&
        DeferCoveringFill(t, pb.pen)) {
        return;
    }
    if (mayDefer && w >= kGatheredPenWidth && t.clipCount == 1) {
        // A wide pen's ellipse over part of a one-rectangle clip is swept before anything is
        // painted: when its pen covers the clip, it is a pending fill with the pen; any other
        // is left pending over what is there, to be painted in turn when the pixels are needed,
        // unless drawing that covers the clip first replaces it with the rest. A pen that
        // cannot reach a corner of the clip needs no sweep to tell.
        const PendingEllipse pending{t.clip[0], t.originX, t.originY, e};
        if (!PenMayReachCorners(e, clip)) {
            t.surface->DeferOverlay(t.clip[0], &PaintPendingEllipse, &pending, sizeof pending);
            return;
        }
        QuadrantRows& q = RowsScratch();
        TraceRows(bw - 1, bh - 1, &q);
        Outline& outline = OutlineScratch();
        PenSweep& sweep = SweepScratch();
        BuildOutline(q.points, cx2, cy2, clip, int64_t{w} + 4, &outline);
        if (sweep.Start(static_cast<int32_t>(w), clip) &&
            SweepOutline(sweep, q, cx2, cy2, bh - 1, outline)) {
            sweep.Finish();
            if (sweep.CoversBounds()) {
                DeferCoveringFill(t, pb.pen);
            } else {
                t.surface->DeferOverlay(t.clip[0], &PaintPendingEllipse, &pending, sizeof pending);
            }
            return;
        }
        PaintEllipse(t, e, false);
        return;
    }
    // The painter first: it paints a shape left pending on the surface, whose painting takes the
    // scratch space below.
    SpanPainter painter(t, 0);
    QuadrantRows& q = RowsScratch();
    TraceRows(bw - 1, bh - 1, &q);
    const int64_t y0 = std::max<int64_t>(tp, clip.top);
    const int64_t y1 = std::min<int64_t>(bt, clip.bottom);
    const bool thinPen = pb.hasPen && w <= 1;
    // A wide pen strokes the one-pixel outline point by point, all the way round, over the
    // brush. A pen of kGatheredPenWidth or more is swept along it row by row: when it covers
    // the whole clip, nothing of the brush shows, and the ellipse is one fill of the clip with
    // the pen, left pending for the next one to replace.
    Outline& outline = OutlineScratch();
    PenSweep& sweep = SweepScratch();
    bool swept = false;
    if (pb.hasPen && !thinPen) {
        BuildOutline(q.points, cx2, cy2, clip, int64_t{w} + 4, &outline);
        swept = w >= kGatheredPenWidth && sweep.Start(static_cast<int32_t>(w), clip) &&
                SweepOutline(sweep, q, cx2, cy2, bh - 1, outline);
        if (swept) {
            sweep.Finish();
            if (mayDefer && sweep.CoversBounds() && DeferCoveringFill(t, pb.pen))
                return;
        }
    }
    if (swept) {
        // Row by row: the brush where the pen leaves it, then the pen.
        for (int32_t row = clip.top; row < clip.bottom; ++row) {
            const std::span<const RowRun> pen = sweep.Row(row);
            const int64_t dy2 = 2 * int64_t{row} - cy2;
            const size_t k = static_cast<size_t>((dy2 < 0 ? -dy2 : dy2) / 2);
            if (pb.hasBrush && row >= tp && row < bt && q.outer[k] >= 0) {
                painter.SetValue(pb.brush);
                int64_t x = (cx2 - q.outer[k]) / 2;
                const int64_t end = (cx2 + q.outer[k]) / 2 + 1;
                for (const RowRun& run : pen) {
                    if (run.x0 > x)
                        painter.Span(row, x, std::min<int64_t>(run.x0, end));
                    x = std::max<int64_t>(x, run.x1);
                }
                if (x < end)
                    painter.Span(row, x, end);
            }
            painter.SetValue(pb.pen);
            for (const RowRun& run : pen)
                painter.Span(row, run.x0, run.x1);
        }
        return;
    }
    for (int64_t y = y0; y < y1; ++y) {
        const int64_t dy2 = 2 * y - cy2;
        const size_t k = static_cast<size_t>((dy2 < 0 ? -dy2 : dy2) / 2);
        const int64_t outer = q.outer[k];
        if (outer < 0)
            continue;
        const int32_t row = static_cast<int32_t>(y);
        const int64_t outerLeft = (cx2 - outer) / 2, outerRight = (cx2 + outer) / 2 + 1;
        if (!thinPen) {
            if (pb.hasBrush) {
                painter.SetValue(pb.brush);
                painter.Span(row, outerLeft, outerRight);
            }
            continue;
        }
        const int64_t inner = q.inner[k];
        PaintFramedRow(painter, pb, row, outerLeft, (cx2 - inner) / 2 + 1, (cx2 + inner) / 2,
                       outerRight);
    }
    if (!pb.hasPen || thinPen)
        return;
    painter.SetValue(pb.pen);
    StrokeOutline(painter, outline, static_cast<int32_t>(w));
    return;
}

}  // namespace

}  // namespace win16::gdi

using namespace win16::gdi;

BOOL Ellipse(HDC hdc, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    WIN16_TRACE("Ellipse", "%u, %d, %d, %d, %d", hdc, left, top, right, bottom);
    DcData* dc = LookupDC(hdc);
    if (!dc)
        return FALSE;
    Target t;
    if (!DrawTarget(*dc, &t))
        return TRUE;
    EllipseShape e{std::min(left, right), std::min(top, bottom), std::max(left, right),
                   std::max(top, bottom), ResolvePenBrush(*dc, t)};
    const PenBrush& pb = e.pb;
    if (t.clipBounds.Empty() || (!pb.hasPen && !pb.hasBrush))
        return TRUE;
    const int64_t w = pb.hasPen ? pb.penWidth : 0;
    if (w > 1 && pb.insideFrame) {
        // The frame's outer edge on the box: the outline moves in by the pen's half widths.
        e.l += w / 2;
        e.tp += w / 2;
        e.r += 1 - (w + 1) / 2;
        e.bt += 1 - (w + 1) / 2;
    }
    PaintEllipse(t, e, true);
    return TRUE;
}
