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
#include <vector>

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

// A wide pen along a closed path of points, as the strokes between each point and the next.
// A wide pen's pieces overlap almost wholly from step to step, so they are gathered in a mask
// of the clip's part within the loop's reach and painted once.
void StrokeLoop(SpanPainter& painter, const std::vector<IPoint>& loop, int32_t width) {
    const IRect& b = painter.Bounds();
    const int32_t reach = width + 2;
    const IRect box = WithinReach(
        b, loop.size(), [&loop](size_t i) { return loop[i]; }, reach);
    if (box.Empty())
        return;
    const bool gather = width >= kGatheredPenWidth;
    CoverageMask mask(gather ? box : win16::IRect{});
    if (gather)
        painter.Divert(&mask);
    for (size_t i = 0; i < loop.size(); ++i) {
        const IPoint& p = loop[i];
        const IPoint& q = loop[i + 1 < loop.size() ? i + 1 : 0];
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
    if (gather) {
        painter.Divert(nullptr);
        mask.PaintInto(painter);
    }
}

std::vector<IPoint>& LoopScratch() {
    static std::vector<IPoint> loop;
    return loop;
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
    int64_t l = std::min(left, right), r = std::max(left, right);
    int64_t tp = std::min(top, bottom), bt = std::max(top, bottom);
    const PenBrush pb = ResolvePenBrush(*dc, t);
    SpanPainter painter(t, 0);
    if (painter.Empty() || (!pb.hasPen && !pb.hasBrush))
        return TRUE;
    const int64_t w = pb.hasPen ? pb.penWidth : 0;
    if (w > 1 && pb.insideFrame) {
        // The frame's outer edge on the box: the outline moves in by the pen's half widths.
        l += w / 2;
        tp += w / 2;
        r += 1 - (w + 1) / 2;
        bt += 1 - (w + 1) / 2;
    }
    // Nothing of the ellipse reaches the clip.
    const win16::IRect& clip = painter.Bounds();
    if (r + w < clip.left || l - w >= clip.right || bt + w < clip.top || tp - w >= clip.bottom)
        return TRUE;
    const int64_t bw = r - l, bh = bt - tp;
    if (bw <= 0 || bh <= 0)
        return TRUE;
    if (bw <= 2 || bh <= 2) {
        if (!pb.hasPen) {
            painter.SetValue(pb.brush);
            PaintBox(painter, l, tp, r - 1, bt - 1);
        } else if (w > 1) {
            PaintWideFrame(painter, pb, l, tp, r, bt);
        } else if (bw * bh > 1) {
            painter.SetValue(pb.pen);
            PaintBox(painter, l, tp, r, bt);
        }
        return TRUE;
    }
    QuadrantRows& q = RowsScratch();
    TraceRows(bw - 1, bh - 1, &q);
    // Doubled centre.
    const int64_t cx2 = l + r - 1, cy2 = tp + bt - 1;
    const int64_t y0 = std::max<int64_t>(tp, clip.top);
    const int64_t y1 = std::min<int64_t>(bt, clip.bottom);
    const bool thinPen = pb.hasPen && w <= 1;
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
        return TRUE;
    // A wide pen strokes the one-pixel outline point by point, all the way round.
    std::vector<IPoint>& loop = LoopScratch();
    loop.clear();
    auto add = [&loop](int64_t x2, int64_t y2) {
        const IPoint p{static_cast<int32_t>(x2 / 2), static_cast<int32_t>(y2 / 2)};
        if (loop.empty() || loop.back().x != p.x || loop.back().y != p.y)
            loop.push_back(p);
    };
    const std::vector<DoubledPoint>& pts = q.points;
    for (size_t i = 0; i < pts.size(); ++i)
        add(cx2 + pts[i].x2, cy2 - pts[i].y2);
    for (size_t i = pts.size(); i-- > 0;)
        add(cx2 - pts[i].x2, cy2 - pts[i].y2);
    for (size_t i = 0; i < pts.size(); ++i)
        add(cx2 - pts[i].x2, cy2 + pts[i].y2);
    for (size_t i = pts.size(); i-- > 0;)
        add(cx2 + pts[i].x2, cy2 + pts[i].y2);
    if (loop.size() > 1 && loop.front().x == loop.back().x && loop.front().y == loop.back().y)
        loop.pop_back();
    painter.SetValue(pb.pen);
    StrokeLoop(painter, loop, static_cast<int32_t>(w));
    return TRUE;
}
