// Lines: one-pixel lines in the platform's rasterisation, wide strokes with round ends, and
// MoveToEx / LineTo.
//
// A one-pixel line steps along its major axis from the start point and leaves out the end
// point. At each step the minor coordinate is the ideal one rounded to the nearest pixel, a
// tie going back toward the start (the midpoint rule of Bresenham's algorithm). The pixels of a
// row (or column) are computed in closed form, so only the rows inside the clip are visited.
#include <algorithm>
#include <cmath>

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

__extension__ typedef __int128 Int128;

// Whether the pixel with doubled centre (px2, py2) lies within the stroke: doubled coordinates
// relative to the doubled start point A, D the doubled segment, w the width (the doubled
// radius).
bool InStroke(int64_t px, int64_t py, int64_t dx, int64_t dy, int64_t w) {
    const int64_t w2 = w * w;
    const int64_t t = px * dx + py * dy;
    const int64_t l2 = dx * dx + dy * dy;
    if (t <= 0)
        return px * px + py * py <= w2;
    if (t >= l2) {
        const int64_t ex = px - dx, ey = py - dy;
        return ex * ex + ey * ey <= w2;
    }
    const Int128 cross = Int128{px} * dy - Int128{py} * dx;
    return cross * cross <= Int128{w2} * l2;
}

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
        // First step of row k: the least i with round-half-down(i * ady / adx) >= k.
        auto firstStep = [&](int64_t k) {
            return std::max<int64_t>(0, CeilDiv(2 * adx * k - adx + 1, 2 * ady));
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
        for (int64_t j = k0; j <= k1; ++j) {
            const int64_t off = FloorDiv(2 * j * adx + ady - 1, 2 * ady);
            const int64_t x = x0 + sx * off;
            p.Span(static_cast<int32_t>(y0 + sy * j), x, x + 1);
        }
    }
}

void RasterWideLine(SpanPainter& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width) {
    const IRect& b = p.Bounds();
    if (b.Empty() || width < 1)
        return;
    // Doubled coordinates: the axis through pixel centres for odd widths, corners for even.
    const int64_t c = width & 1;
    const int64_t ax = 2 * int64_t{x0} + c, ay = 2 * int64_t{y0} + c;
    const int64_t dx = 2 * (int64_t{x1} - x0), dy = 2 * (int64_t{y1} - y0);
    const int64_t w = width;
    const double r = w / 2.0;
    // Real coordinates of the axis and the rows it may reach.
    const double axr = ax / 2.0, ayr = ay / 2.0, bxr = (ax + dx) / 2.0, byr = (ay + dy) / 2.0;
    const int64_t top =
        std::max<int64_t>(b.top, static_cast<int64_t>(std::floor(std::min(ayr, byr) - r)) - 1);
    const int64_t bottom = std::min<int64_t>(
        b.bottom - 1, static_cast<int64_t>(std::ceil(std::max(ayr, byr) + r)) + 1);
    const double lx = bxr - axr, ly = byr - ayr;
    const double len = std::sqrt(lx * lx + ly * ly);
    auto inside = [&](int64_t px, int64_t py) {
        return InStroke(2 * px + 1 - ax, 2 * py + 1 - ay, dx, dy, w);
    };
    for (int64_t py = top; py <= bottom; ++py) {
        const double yc = py + 0.5;
        double lo = INFINITY, hi = -INFINITY;
        auto disc = [&](double cx, double cy) {
            const double d = yc - cy;
            if (std::fabs(d) > r)
                return;
            const double half = std::sqrt(r * r - d * d);
            lo = std::min(lo, cx - half);
            hi = std::max(hi, cx + half);
        };
        disc(axr, ayr);
        disc(bxr, byr);
        if (len > 0) {
            // The band along the segment: 0 <= projection <= len^2 and |cross| <= r * len.
            double sLo = -INFINITY, sHi = INFINITY;
            auto within = [&](double coef, double constant, double min, double max) {
                // min <= coef * x + constant <= max
                if (coef == 0) {
                    if (constant < min || constant > max)
                        sLo = INFINITY;
                    return;
                }
                double u = (min - constant) / coef, v = (max - constant) / coef;
                if (u > v)
                    std::swap(u, v);
                sLo = std::max(sLo, u);
                sHi = std::min(sHi, v);
            };
            within(lx, ly * (yc - ayr) - lx * axr, 0, len * len);
            within(-ly, lx * (yc - ayr) + ly * axr, -r * len, r * len);
            if (sLo <= sHi) {
                lo = std::min(lo, sLo);
                hi = std::max(hi, sHi);
            }
        }
        if (!(lo <= hi))
            continue;
        // Pixel columns whose centres fall in [lo, hi], estimated, then settled exactly.
        int64_t left = static_cast<int64_t>(std::ceil(lo - 0.5 - 1e-7));
        int64_t right = static_cast<int64_t>(std::floor(hi - 0.5 + 1e-7));
        for (int i = 0; i < 3 && left <= right && !inside(left, py); ++i)
            ++left;
        for (int i = 0; i < 3 && inside(left - 1, py); ++i)
            --left;
        for (int i = 0; i < 3 && right >= left && !inside(right, py); ++i)
            --right;
        for (int i = 0; i < 3 && inside(right + 1, py); ++i)
            ++right;
        if (left > right)
            continue;
        p.Span(static_cast<int32_t>(py), left, right + 1);
    }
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
    SpanPainter painter(t, pb.pen);
    RasterSegment(painter, fromX, fromY, x, y, pb.penWidth);
    return TRUE;
}
