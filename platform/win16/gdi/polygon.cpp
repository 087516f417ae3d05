// Polygon fills by scanline, SetPolyFillMode and Polygon.
//
// Pixel centres lie at integer coordinates. Each non-horizontal edge crosses the rows y with
// y0 <= y < y1 between its end points (the upper end in, the lower one out). Where an edge crosses
// row y at x, the first pixel on or to its right is ceil(x); a span runs from one crossing's pixel
// up to, not including, the next one's, so a centre on a left edge is in and one on a right edge
// is out. The crossing is tracked exactly, as a quotient and remainder stepped once per row, and
// only from the first row inside the clip, so no coordinate costs rows outside the surface.
#include <algorithm>
#include <vector>

#include "platform/win16/gdi/raster.h"
#include "platform/win16/system.h"

namespace win16::gdi {

namespace {

struct Edge {
    int32_t yStart;  // first row crossed (clipped)
    int32_t yEnd;    // one past the last row crossed (clipped)
    int32_t dir;     // +1 downward, -1 upward in the outline's order
    // The crossing's first pixel is ceil(N / d) with N = q * d + r, 0 <= r < d; each row adds
    // qs * d + rs to N.
    int64_t q, r, d, qs, rs;
};

int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Scratch space kept from call to call, so that a polygon of any size allocates only until
// the largest one seen.
std::vector<Edge>& EdgeScratch() {
    static std::vector<Edge> edges;
    return edges;
}
std::vector<int64_t>& KeyScratch() {
    static std::vector<int64_t> keys;
    return keys;
}

// Sorts nearly sorted keys in place; gives up (leaving a permutation) after `budget` moves.
bool InsertionSort(int64_t* a, size_t n, size_t budget) {
    for (size_t i = 1; i < n; ++i) {
        const int64_t v = a[i];
        size_t j = i;
        while (j > 0 && a[j - 1] > v) {
            a[j] = a[j - 1];
            --j;
            if (--budget == 0) {
                a[j] = v;
                return false;
            }
        }
        a[j] = v;
    }
    return true;
}

}  // namespace

void RasterPolygon(SpanPainter& p, const POINT* points, int32_t count, FillRule rule) {
    const IRect& b = p.Bounds();
    if (b.Empty() || count < 3)
        return;
    std::vector<Edge>& edges = EdgeScratch();
    edges.clear();
    for (int32_t i = 0; i < count; ++i) {
        const POINT& a = points[i];
        const POINT& c = points[i + 1 < count ? i + 1 : 0];
        if (a.y == c.y)
            continue;
        const bool down = a.y < c.y;
        const int64_t x0 = down ? a.x : c.x, y0 = down ? a.y : c.y;
        const int64_t x1 = down ? c.x : a.x, y1 = down ? c.y : a.y;
        const int32_t ys = static_cast<int32_t>(std::max<int64_t>(y0, b.top));
        const int32_t ye = static_cast<int32_t>(std::min<int64_t>(y1, b.bottom));
        if (ys >= ye)
            continue;
        const int64_t dy = y1 - y0, dx = x1 - x0;
        Edge e;
        e.yStart = ys;
        e.yEnd = ye;
        e.dir = down ? 1 : -1;
        e.d = dy;
        // x at row y, times dy: dy x0 + (y - y0) dx.
        const int64_t n = dy * x0 + (int64_t{ys} - y0) * dx;
        e.q = FloorDiv(n, e.d);
        e.r = n - e.q * e.d;
        e.qs = FloorDiv(dx, e.d);
        e.rs = dx - e.qs * e.d;
        edges.push_back(e);
    }
    if (edges.empty())
        return;
    std::sort(edges.begin(), edges.end(),
              [](const Edge& l, const Edge& r) { return l.yStart < r.yStart; });

    // The crossings of a row as sort keys: the clamped pixel above, the edge's index below.
    // Kept in the previous row's order, they are nearly sorted already.
    std::vector<int64_t>& keys = KeyScratch();
    keys.clear();
    const int64_t base = int64_t{b.left} - 2;
    size_t next = 0;
    for (int32_t y = edges.front().yStart; y < b.bottom; ++y) {
        size_t kept = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
            const size_t index = static_cast<size_t>(keys[i] & 0xFFFF);
            if (edges[index].yEnd > y)
                keys[kept++] = static_cast<int64_t>(index);
        }
        keys.resize(kept);
        while (next < edges.size() && edges[next].yStart == y)
            keys.push_back(static_cast<int64_t>(next++));
        if (keys.empty()) {
            if (next == edges.size())
                break;
            y = edges[next].yStart - 1;
            continue;
        }
        for (int64_t& key : keys) {
            Edge& e = edges[static_cast<size_t>(key)];
            int64_t x = e.q + (e.r > 0 ? 1 : 0);
            // Far crossings count only for the rule; clamp them next to the clip.
            x = std::clamp<int64_t>(x, int64_t{b.left} - 1, int64_t{b.right} + 1);
            key = ((x - base) << 16) | key;
            e.q += e.qs;
            e.r += e.rs;
            if (e.r >= e.d) {
                e.r -= e.d;
                ++e.q;
            }
        }
        if (!InsertionSort(keys.data(), keys.size(), 4 * keys.size() + 16))
            std::sort(keys.begin(), keys.end());
        auto xOf = [base](int64_t key) { return (key >> 16) + base; };
        if (rule == FillRule::Alternate) {
            for (size_t i = 0; i + 1 < keys.size(); i += 2)
                p.Span(y, xOf(keys[i]), xOf(keys[i + 1]));
        } else {
            int32_t winding = 0;
            int64_t start = 0;
            for (int64_t key : keys) {
                const int32_t before = winding;
                winding += edges[static_cast<size_t>(key & 0xFFFF)].dir;
                if (before == 0 && winding != 0)
                    start = xOf(key);
                if (before != 0 && winding == 0)
                    p.Span(y, start, xOf(key));
            }
        }
    }
}

}  // namespace win16::gdi

using namespace win16::gdi;

int16_t SetPolyFillMode(HDC hdc, int16_t mode) {
    WIN16_TRACE("SetPolyFillMode", "%u, %d", hdc, mode);
    DcData* dc = LookupDC(hdc);
    if (!dc || (mode != ALTERNATE && mode != WINDING))
        return 0;
    int16_t previous = dc->polyFillMode;
    dc->polyFillMode = mode;
    return previous;
}

int16_t GetPolyFillMode(HDC hdc) {
    WIN16_TRACE("GetPolyFillMode", "%u", hdc);
    DcData* dc = LookupDC(hdc);
    return dc ? dc->polyFillMode : int16_t{0};
}

BOOL Polygon(HDC hdc, const POINT* points, int16_t count) {
    WIN16_TRACE("Polygon", "%u, %d", hdc, count);
    DcData* dc = LookupDC(hdc);
    if (!dc || !points || count < 2)
        return FALSE;
    Target t;
    if (!DrawTarget(*dc, &t))
        return TRUE;
    PenBrush pb = ResolvePenBrush(*dc, t);
    if (pb.hasBrush) {
        SpanPainter fill(t, pb.brush);
        RasterPolygon(fill, points, count,
                      dc->polyFillMode == WINDING ? FillRule::Winding : FillRule::Alternate);
    }
    if (pb.hasPen) {
        SpanPainter outline(t, pb.pen);
        for (int32_t i = 0; i < count; ++i) {
            const POINT& a = points[i];
            const POINT& c = points[i + 1 < count ? i + 1 : 0];
            RasterSegment(outline, a.x, a.y, c.x, c.y, pb.penWidth);
        }
    }
    return TRUE;
}
