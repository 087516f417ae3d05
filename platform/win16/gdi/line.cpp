// Lines: one-pixel lines in the platform's rasterisation, wide strokes with the pen's round
// ends, and MoveToEx / LineTo.
//
// A one-pixel line steps along its major axis from the start point and leaves out the end
// point. At each step the minor coordinate is the ideal one rounded to the nearest pixel, a
// tie going to the smaller coordinate whichever way the line runs (up for lines that are wider
// than tall, left for the others). The pixels of a
// row (or column) are computed in closed form, so only the rows inside the clip are visited.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "platform/win16/gdi/raster.h"
#include "platform/win16/system.h"

namespace win16::gdi {

namespace {

// floor(a / b) and ceil(a / b) for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t CeilDiv(int64_t a, int64_t b) {
    return -FloorDiv(-a, b);
}

// The rows [k0, k1] of the steps 0..n along one direction that lie in [lo, hi), for a line
// starting at `start` and moving by `step` (+1 or -1) per row.
bool RowRange(int64_t start, int64_t step, int64_t rows, int64_t lo, int64_t hi, int64_t* k0,
              int64_t* k1) {
    int64_t a, b;
    if (step > 0) {
        a = lo - start;
        b = hi - 1 - start;
    } else {
        a = start - (hi - 1);
        b = start - lo;
    }
    *k0 = std::max<int64_t>(a, 0);
    *k1 = std::min<int64_t>(b, rows);
    return *k0 <= *k1;
}

// The pen's inner radius (the nearest pixel outside its shape) and its reach (beyond its
// farthest pixel, and beyond the corners of a body, which lie half the width across a segment
// rounded outward, a pixel along it).
void MeasureRadii(PenRows* pen) {
    const int32_t width = pen->width, half = width / 2;
    int64_t inner = int64_t{half + 1} * (half + 1);  // the rows above and below the shape
    inner = std::min(inner, int64_t{width - half} * (width - half));
    int64_t outer = 0;
    for (int32_t k = 0; k < width; ++k) {
        const int64_t dy = k - half;
        const int64_t l = pen->left[static_cast<size_t>(k)], r = pen->right[static_cast<size_t>(k)];
        if (l >= r) {
            inner = std::min(inner, dy * dy);
            continue;
        }
        inner = std::min({inner, dy * dy + (l - 1) * (l - 1), dy * dy + r * r});
        outer = std::max({outer, dy * dy + l * l, dy * dy + (r - 1) * (r - 1)});
    }
    pen->innerRadius = std::sqrt(static_cast<double>(inner));
    pen->reach = std::max(std::sqrt(static_cast<double>(outer)), width / 2.0 + 3);
}

}  // namespace

const PenRows& PenShapeOf(int32_t width) {
    static PenRows cache;
    if (cache.width == width)
        return cache;
    cache.width = width;
    const int32_t half = width / 2;
    if (width <= 2) {
        cache.left.assign(static_cast<size_t>(width), -half);
        cache.right.assign(static_cast<size_t>(width), width - half);
        cache.convex = true;
        MeasureRadii(&cache);
        return cache;
    }
    // The ellipse of the square box [-half, width - half), traced like Ellipse's.
    static std::vector<DoubledPoint> quadrant;
    TraceEllipseQuadrant(width - 1, width - 1, &quadrant);
    cache.left.assign(static_cast<size_t>(width), 0);
    cache.right.assign(static_cast<size_t>(width), 0);
    // Doubled centre of the box: 2 * (-half) + width - 1.
    const int32_t c2 = width - 1 - 2 * half;
    std::vector<int32_t> outer(static_cast<size_t>(width / 2 + 1), -1);
    for (const DoubledPoint& pt : quadrant)
        outer[static_cast<size_t>(pt.y2 / 2)] =
            std::max(outer[static_cast<size_t>(pt.y2 / 2)], pt.x2);
    for (int32_t row = 0; row < width; ++row) {
        const int32_t dy2 = 2 * row - (width - 1);
        const int32_t o = outer[static_cast<size_t>((dy2 < 0 ? -dy2 : dy2) / 2)];
        if (o < 0)
            continue;
        cache.left[static_cast<size_t>(row)] = (c2 - o) / 2;
        cache.right[static_cast<size_t>(row)] = (c2 + o) / 2 + 1;
    }
    cache.convex = true;
    const size_t middle = static_cast<size_t>(width / 2);
    for (size_t k = 0; k < static_cast<size_t>(width); ++k) {
        const size_t toward = k < middle ? k + 1 : k - 1;  // the neighbour nearer the middle
        if (cache.left[k] >= cache.right[k] ||
            (k != middle &&
             (cache.left[toward] > cache.left[k] || cache.right[toward] < cache.right[k]))) {
            cache.convex = false;
        }
    }
    MeasureRadii(&cache);
    return cache;
}

bool PenShapeCovers(int32_t x, int32_t y, int32_t width, const IRect& r) {
    const PenRows& pen = PenShapeOf(width);
    const int64_t first = int64_t{y} - width / 2;
    if (r.Empty() || r.top < first || r.bottom > first + width)
        return false;
    const auto covers = [&](int64_t row) {
        const size_t k = static_cast<size_t>(row - first);
        return int64_t{x} + pen.left[k] <= r.left && int64_t{x} + pen.right[k] >= r.right;
    };
    if (pen.convex)
        return covers(r.top) && covers(int64_t{r.bottom} - 1);
    for (int64_t row = r.top; row < r.bottom; ++row) {
        if (!covers(row))
            return false;
    }
    return true;
}

namespace {

// The spans of a convex four-cornered polygon by the polygon fill rule: row y runs from the
// first pixel on or right of its left crossing up to, not including, that of its right one.
// Each edge's crossing is stepped exactly from row to row, from the first row inside the clip.
void RasterQuad(SpanPainter& p, const int64_t (&x)[4], const int64_t (&y)[4]) {
    const IRect& b = p.Bounds();
    const int64_t top = std::max<int64_t>(std::min({y[0], y[1], y[2], y[3]}), b.top);
    const int64_t bottom = std::min<int64_t>(std::max({y[0], y[1], y[2], y[3]}), b.bottom);
    if (top >= bottom)
        return;
    struct Side {
        int64_t yStart, yEnd, q, r, d, qs, rs;
    } sides[4];
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        int64_t xa = x[i], ya = y[i], xb = x[(i + 1) & 3], yb = y[(i + 1) & 3];
        if (ya == yb)
            continue;
        if (ya > yb) {
            std::swap(xa, xb);
            std::swap(ya, yb);
        }
        Side& e = sides[count++];
        e.yStart = std::max(ya, top);
        e.yEnd = std::min(yb, bottom);
        e.d = yb - ya;
        const int64_t n = xa * e.d + (e.yStart - ya) * (xb - xa);
        e.q = FloorDiv(n, e.d);
        e.r = n - e.q * e.d;
        e.qs = FloorDiv(xb - xa, e.d);
        e.rs = (xb - xa) - e.qs * e.d;
    }
    for (int64_t row = top; row < bottom; ++row) {
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (int i = 0; i < count; ++i) {
            Side& e = sides[i];
            if (row < e.yStart || row >= e.yEnd)
                continue;
            const int64_t c = e.q + (e.r > 0 ? 1 : 0);
            lo = std::min(lo, c);
            hi = std::max(hi, c);
            e.q += e.qs;
            e.r += e.rs;
            if (e.r >= e.d) {
                e.r -= e.d;
                ++e.q;
            }
        }
        if (lo < hi)
            p.Span(static_cast<int32_t>(row), lo, hi);
    }
}

// The span of RasterQuad's polygon on `row`, as [lo, hi); false when no edge crosses the row.
bool QuadRowSpan(const int64_t (&x)[4], const int64_t (&y)[4], int64_t row, int64_t* lo,
                 int64_t* hi) {
    *lo = INT64_MAX;
    *hi = INT64_MIN;
    for (int i = 0; i < 4; ++i) {
        int64_t xa = x[i], ya = y[i], xb = x[(i + 1) & 3], yb = y[(i + 1) & 3];
        if (ya > yb) {
            std::swap(xa, xb);
            std::swap(ya, yb);
        }
        if (row < ya || row >= yb)
            continue;
        // The first pixel on or right of the crossing, as RasterQuad steps it.
        const int64_t d = yb - ya;
        const int64_t c = CeilDiv(xa * d + (row - ya) * (xb - xa), d);
        *lo = std::min(*lo, c);
        *hi = std::max(*hi, c);
    }
    return *lo != INT64_MAX;
}

// The four corners of a stroke's body, as RasterStrokeBody paints it; false for a stroke of no
// length.
bool StrokeBodyCorners(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width,
                       int64_t (&qx)[4], int64_t (&qy)[4]);

}  // namespace

void RasterThinLine(SpanPainter& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    if (adx == 0 && ady == 0)
        return;
    const IRect& b = p.Bounds();
    if (b.Empty())
        return;
    // Every pixel lies between the end points' columns: a line beside the clip paints nothing,
    // however many of its rows lie across it (the edge of a shape larger than the view).
    if (std::max(x0, x1) < b.left || std::min(x0, x1) >= b.right)
        return;
    if (adx >= ady) {
        // One run of pixels per row; steps i = 0 .. adx - 1.
        if (ady == 0) {
            if (sx > 0)
                p.Span(y0, x0, int64_t{x0} + adx);
            else
                p.Span(y0, int64_t{x0} - adx + 1, int64_t{x0} + 1);
            return;
        }
        int64_t k0, k1;
        if (!RowRange(y0, sy, ady, b.top, b.bottom, &k0, &k1))
            return;
        // First step of row k: the least i whose row offset, i * ady / adx rounded with ties
        // toward the smaller y, reaches k. Going down, ties round down (the offset must exceed
        // k - 1/2); going up, they round up (it may equal k - 1/2).
        const int64_t strict = sy > 0 ? 1 : 0;
        auto firstStep = [&](int64_t k) {
            return std::max<int64_t>(0, CeilDiv(2 * adx * k - adx + strict, 2 * ady));
        };
        for (int64_t k = k0; k <= k1; ++k) {
            const int64_t ia = firstStep(k);
            const int64_t ib = std::min<int64_t>(adx, firstStep(k + 1));
            if (ia >= ib)
                continue;
            const int32_t y = static_cast<int32_t>(y0 + sy * k);
            if (sx > 0)
                p.Span(y, x0 + ia, x0 + ib);
            else
                p.Span(y, x0 - ib + 1, x0 - ia + 1);
        }
    } else {
        // One pixel per row; steps j = 0 .. ady - 1.
        int64_t k0, k1;
        if (!RowRange(y0, sy, ady - 1, b.top, b.bottom, &k0, &k1))
            return;
        // The column offset j * adx / ady rounded with ties toward the smaller x.
        const int64_t bias = sx > 0 ? ady - 1 : ady;
        for (int64_t j = k0; j <= k1; ++j) {
            const int64_t off = FloorDiv(2 * j * adx + bias, 2 * ady);
            const int64_t x = x0 + sx * off;
            p.Span(static_cast<int32_t>(y0 + sy * j), x, x + 1);
        }
    }
}

void RasterPenShape(SpanPainter& p, int32_t x, int32_t y, int32_t width) {
    const PenRows& pen = PenShapeOf(width);
    const IRect& b = p.Bounds();
    const int64_t first = int64_t{y} - width / 2;
    const int64_t r0 = std::max<int64_t>(0, b.top - first);
    const int64_t r1 = std::min<int64_t>(width, b.bottom - first);
    for (int64_t r = r0; r < r1; ++r) {
        const size_t k = static_cast<size_t>(r);
        if (pen.left[k] < pen.right[k])
            p.Span(static_cast<int32_t>(first + r), int64_t{x} + pen.left[k],
                   int64_t{x} + pen.right[k]);
    }
}

namespace {

bool StrokeBodyCorners(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width,
                       int64_t (&qx)[4], int64_t (&qy)[4]) {
    const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
    if (dx == 0 && dy == 0)
        return false;
    // The half width across the segment, toward -dy, dx and toward dy, -dx.
    const double len = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    const double h = width / 2.0;
    const double nx = -static_cast<double>(dy) / len * h, ny = static_cast<double>(dx) / len * h;
    const bool axis = dx == 0 || dy == 0;
    // Outward rounding; a slanted stroke goes one past a whole number.
    auto outward = [axis](double v) -> int64_t {
        if (axis)
            return static_cast<int64_t>(v > 0 ? std::ceil(v) : std::floor(v));
        return static_cast<int64_t>(v > 0 ? std::floor(v) + 1 : std::ceil(v) - 1);
    };
    // Nearest; halves go up on an axis, away from zero on a slant.
    auto nearest = [axis](double v) -> int64_t {
        return static_cast<int64_t>(axis ? std::floor(v + 0.5) : std::round(v));
    };
    const bool firstOutward = nx > 0 || (nx == 0 && ny > 0);
    int64_t o[2][2];
    for (int side = 0; side < 2; ++side) {
        const double vx = side == 0 ? nx : -nx, vy = side == 0 ? ny : -ny;
        const bool out = (side == 0) == firstOutward;
        o[side][0] = out ? outward(vx) : nearest(vx);
        o[side][1] = out ? outward(vy) : nearest(vy);
    }
    const int64_t cx[4] = {x0 + o[0][0], x1 + o[0][0], x1 + o[1][0], x0 + o[1][0]};
    const int64_t cy[4] = {y0 + o[0][1], y1 + o[0][1], y1 + o[1][1], y0 + o[1][1]};
    std::copy_n(cx, 4, qx);
    std::copy_n(cy, 4, qy);
    return true;
}

// Whether the stroke's body covers every pixel of `r`: its rows at r's top and bottom do, as the
// body is a parallelogram, whose rows between two rows reach at least as far as theirs.
bool StrokeBodyCovers(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width,
                      const IRect& r) {
    int64_t qx[4], qy[4];
    if (r.Empty() || !StrokeBodyCorners(x0, y0, x1, y1, width, qx, qy))
        return false;
    for (const int64_t row : {int64_t{r.top}, int64_t{r.bottom} - 1}) {
        int64_t lo = 0, hi = 0;
        if (!QuadRowSpan(qx, qy, row, &lo, &hi) || lo > r.left || hi < r.right)
            return false;
    }
    return true;
}

}  // namespace

void RasterStrokeBody(SpanPainter& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      int32_t width) {
    int64_t qx[4], qy[4];
    if (!StrokeBodyCorners(x0, y0, x1, y1, width, qx, qy))
        return;
    RasterQuad(p, qx, qy);
}

namespace {

// The pixels of the pen's shape at a point together with the stroke's body to a neighbour
// (dx, dy in -1..1), as runs relative to the point, rows ascending: the two drawn as spans for
// each direction of the width last asked for, and their union taken row by row. It costs the
// pen's rows, whatever its width.
struct StepStamp {
    std::vector<int32_t> row, left, right;
};

struct SpanList final : SpanSink {
    struct Run {
        int32_t y, x0, x1;
    };
    std::vector<Run> runs;
    void Add(int32_t y, int32_t x0, int32_t x1) override { runs.push_back({y, x0, x1}); }
};

const StepStamp& StepStampOf(int32_t width, int32_t dx, int32_t dy) {
    static int32_t cachedWidth = 0;
    static StepStamp stamps[9];
    if (cachedWidth != width) {
        cachedWidth = width;
        const int32_t reach = width + 3;
        for (int32_t d = 0; d < 9; ++d) {
            SpanList list;
            DrawIntoSink(list, IRect{-reach, -reach, reach, reach}, [&](SpanPainter& painter) {
                RasterPenShape(painter, 0, 0, width);
                RasterStrokeBody(painter, 0, 0, d % 3 - 1, d / 3 - 1, width);
            });
            std::sort(list.runs.begin(), list.runs.end(),
                      [](const SpanList::Run& l, const SpanList::Run& r) {
                          return l.y != r.y ? l.y < r.y : l.x0 < r.x0;
                      });
            StepStamp& st = stamps[d];
            st.row.clear();
            st.left.clear();
            st.right.clear();
            for (const SpanList::Run& run : list.runs) {
                if (!st.row.empty() && st.row.back() == run.y && run.x0 <= st.right.back()) {
                    st.right.back() = std::max(st.right.back(), run.x1);
                    continue;
                }
                st.row.push_back(run.y);
                st.left.push_back(run.x0);
                st.right.push_back(run.x1);
            }
        }
    }
    return stamps[(dy + 1) * 3 + (dx + 1)];
}

}  // namespace

void RasterStrokeStep(SpanPainter& p, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t width) {
    // A step whose pen shape lies wholly outside the clip paints nothing: a wide pen stroked
    // along a long outline far off the view then costs one test a step, not its whole shape.
    const IRect& b = p.Bounds();
    if (p.Empty() || int64_t{x} + width + 2 < b.left || int64_t{x} - width - 2 >= b.right ||
        int64_t{y} + width + 2 < b.top || int64_t{y} - width - 2 >= b.bottom)
        return;
    // Only the stamp's rows inside the clip.
    const StepStamp& st = StepStampOf(width, dx, dy);
    const int64_t top = int64_t{b.top} - y, bottom = int64_t{b.bottom} - y;
    size_t i = static_cast<size_t>(
        std::lower_bound(st.row.begin(), st.row.end(), top,
                         [](int32_t row, int64_t value) { return row < value; }) -
        st.row.begin());
    for (; i < st.row.size() && st.row[i] < bottom; ++i)
        p.Span(y + st.row[i], int64_t{x} + st.left[i], int64_t{x} + st.right[i]);
}

void RasterWideLine(SpanPainter& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width) {
    if (p.Empty() || width < 1)
        return;
    // Nothing within reach of the clip.
    const IRect& b = p.Bounds();
    if (std::max(x0, x1) + width < b.left || std::min(x0, x1) - width >= b.right ||
        std::max(y0, y1) + width < b.top || std::min(y0, y1) - width >= b.bottom)
        return;
    RasterPenShape(p, x0, y0, width);
    RasterPenShape(p, x1, y1, width);
    RasterStrokeBody(p, x0, y0, x1, y1, width);
}

bool WideLineCovers(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, const IRect& r) {
    return width >= 2 && (PenShapeCovers(x0, y0, width, r) || PenShapeCovers(x1, y1, width, r) ||
                          StrokeBodyCovers(x0, y0, x1, y1, width, r));
}

void RasterSegment(SpanPainter& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   int32_t penWidth) {
    if (penWidth <= 1)
        RasterThinLine(p, x0, y0, x1, y1);
    else
        RasterWideLine(p, x0, y0, x1, y1, penWidth);
}

}  // namespace win16::gdi

using namespace win16::gdi;

BOOL MoveToEx(HDC hdc, int16_t x, int16_t y, POINT* old) {
    WIN16_TRACE("MoveToEx", "%u, %d, %d", hdc, x, y);
    DcData* dc = LookupDC(hdc);
    if (!dc)
        return FALSE;
    if (old)
        *old = POINT{static_cast<int16_t>(dc->posX), static_cast<int16_t>(dc->posY)};
    dc->posX = x;
    dc->posY = y;
    return TRUE;
}

BOOL LineTo(HDC hdc, int16_t x, int16_t y) {
    WIN16_TRACE("LineTo", "%u, %d, %d", hdc, x, y);
    DcData* dc = LookupDC(hdc);
    if (!dc)
        return FALSE;
    const int32_t fromX = dc->posX, fromY = dc->posY;
    dc->posX = x;
    dc->posY = y;
    Target t;
    if (!DrawTarget(*dc, &t))
        return TRUE;
    PenBrush pb = ResolvePenBrush(*dc, t);
    if (!pb.hasPen)
        return TRUE;
    // A stroke over the whole clip is one fill of it, left pending for the next one to replace.
    if (WideLineCovers(fromX, fromY, x, y, pb.penWidth, t.clipBounds) &&
        DeferCoveringFill(t, pb.pen)) {
        return TRUE;
    }
    SpanPainter painter(t, pb.pen);
    RasterSegment(painter, fromX, fromY, x, y, pb.penWidth);
    return TRUE;
}
