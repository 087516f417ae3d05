// Polygon fills by scanline, SetPolyFillMode and Polygon.
//
// Pixel centres lie at integer coordinates. Each non-horizontal edge crosses the rows y with
// y0 <= y < y1 between its end points (the upper end in, the lower one out). Where an edge crosses
// row y at x, the first pixel on or to its right is ceil(x); a span runs from one crossing's pixel
// up to, not including, the next one's, so a centre on a left edge is in and one on a right edge
// is out. The crossing is tracked exactly, as a quotient and remainder stepped once per row, and
// only from the first row inside the clip, so no coordinate costs rows outside the surface. A
// row's crossings are counted into its columns, so the spans come out in order without sorting
// them, at a cost that follows the crossings and the clip's width in words.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/win16/gdi/raster.h"
#include "platform/win16/system.h"

namespace win16::gdi {

namespace {

struct Edge {
    int32_t yStart;  // first row crossed (clipped)
    int32_t yEnd;    // one past the last row crossed (clipped)
    int32_t dir;     // +1 downward, -1 upward in the outline's order
    // The crossing at row yStart is ceil(N / d) with N = q * d + r, 0 <= r < d; each row adds
    // qs * d + rs to N.
    int64_t q, r, d, qs, rs;
};

// The edges crossing the current row, stepped from row to row, a field to an array so that
// four edges step at once. Their crossings lie between their 16-bit end points and their heights
// are below 2^16, so 32 bits hold every field.
struct ActiveEdges {
    std::vector<int32_t> q, r, d, qs, rs, yEnd, dir, column;
    size_t size = 0;

    void Clear() { size = 0; }
    void Add(const Edge& e) {
        if (q.size() <= size + 4)
            for (std::vector<int32_t>* v : {&q, &r, &d, &qs, &rs, &yEnd, &dir, &column})
                v->resize(2 * size + 8);
        q[size] = static_cast<int32_t>(e.q);
        r[size] = static_cast<int32_t>(e.r);
        d[size] = static_cast<int32_t>(e.d);
        qs[size] = static_cast<int32_t>(e.qs);
        rs[size] = static_cast<int32_t>(e.rs);
        yEnd[size] = e.yEnd;
        dir[size] = e.dir;
        ++size;
    }
    void Move(size_t from, size_t to) {
        q[to] = q[from];
        r[to] = r[from];
        d[to] = d[from];
        qs[to] = qs[from];
        rs[to] = rs[from];
        yEnd[to] = yEnd[from];
        dir[to] = dir[from];
    }
    // Each edge's first pixel on or right of its crossing, clamped to [left, right], into
    // `column` (relative to left); then every edge stepped on to the next row.
    void CrossAndStep(int32_t left, int32_t right) {
        typedef int32_t Four __attribute__((vector_size(16)));
        const Four lo = {left, left, left, left}, hi = {right, right, right, right};
        const Four zero = {0, 0, 0, 0};
        size_t i = 0;
        for (; i + 4 <= size; i += 4) {
            Four vq, vr, vd, vqs, vrs;
            std::memcpy(&vq, &q[i], 16);
            std::memcpy(&vr, &r[i], 16);
            std::memcpy(&vd, &d[i], 16);
            std::memcpy(&vqs, &qs[i], 16);
            std::memcpy(&vrs, &rs[i], 16);
            Four x = vq - (vr > zero);  // a true comparison is -1
            Four below = x<lo, above = x> hi;
            x = (x & ~below) | (lo & below);
            x = (x & ~above) | (hi & above);
            x -= lo;
            vr += vrs;
            const Four carry = vr >= vd;
            vr -= vd & carry;
            vq += vqs - carry;
            std::memcpy(&column[i], &x, 16);
            std::memcpy(&r[i], &vr, 16);
            std::memcpy(&q[i], &vq, 16);
        }
        for (; i < size; ++i) {
            column[i] = std::clamp(q[i] + (r[i] > 0 ? 1 : 0), left, right) - left;
            r[i] += rs[i];
            const int32_t carry = r[i] >= d[i] ? 1 : 0;
            r[i] -= d[i] & -carry;
            q[i] += qs[i] + carry;
        }
    }
};

int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Scratch space kept from call to call, so that a polygon of any size allocates only until
// the largest one seen.
struct Scratch {
    std::vector<Edge> edges;
    ActiveEdges active;
    std::vector<int32_t> sums;     // per column of the clip: the crossings' directions there
    std::vector<uint64_t> marks;   // per column: whether any crossing lies there
    std::vector<int32_t> changes;  // the columns where a row's inside changes
};
Scratch& Buffers() {
    static Scratch s;
    return s;
}

}  // namespace

void RasterPolygon(SpanPainter& p, const POINT* points, int32_t count, FillRule rule) {
    const IRect& b = p.Bounds();
    if (b.Empty() || count < 3)
        return;
    Scratch& s = Buffers();
    std::vector<Edge>& edges = s.edges;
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

    // Each row's crossings are counted into the columns of the clip, [left, right]: a crossing
    // left of the clip counts at its left edge, one right of it at its right edge. Walking the
    // marked columns in order then gives the spans without sorting the crossings.
    const int32_t width = b.right - b.left + 1;
    s.sums.assign(static_cast<size_t>(width), 0);
    s.marks.assign(static_cast<size_t>(width + 63) / 64, 0);
    int32_t* sums = s.sums.data();
    uint64_t* marks = s.marks.data();
    const size_t words = s.marks.size();
    const int32_t left = b.left, right = b.right;
    ActiveEdges& active = s.active;
    active.Clear();
    // A row changes the inside at most once per edge.
    s.changes.resize(edges.size() + 1);
    int32_t* edgesAt = s.changes.data();
    size_t next = 0;
    int32_t firstEnd = INT32_MAX;  // the first row past an active edge's last
    for (int32_t y = edges.front().yStart; y < b.bottom; ++y) {
        while (next < edges.size() && edges[next].yStart == y) {
            const Edge& e = edges[next++];
            firstEnd = std::min(firstEnd, e.yEnd);
            active.Add(e);
        }
        if (active.size == 0) {
            if (next == edges.size())
                break;
            y = edges[next].yStart - 1;
            continue;
        }
        // Count this row's crossings and step the edges on to the next row.
        active.CrossAndStep(left, right);
        for (size_t i = 0; i < active.size; ++i) {
            const size_t column = static_cast<size_t>(active.column[i]);
            sums[column] += active.dir[i];
            marks[column >> 6] |= uint64_t{1} << (column & 63);
        }
        // Drop the edges that end here, on the rows where any does.
        if (y + 1 >= firstEnd) {
            size_t kept = 0;
            firstEnd = INT32_MAX;
            for (size_t i = 0; i < active.size; ++i) {
                if (active.yEnd[i] > y + 1) {
                    firstEnd = std::min(firstEnd, active.yEnd[i]);
                    if (kept != i)
                        active.Move(i, kept);
                    ++kept;
                }
            }
            active.size = kept;
        }
        // The columns where the inside changes, in order, clearing the counts for the next row:
        // where a column's crossings change the rule's count. Collected without branches, then
        // painted in pairs.
        int32_t crossed = 0;
        int32_t inside = 0;
        size_t changes = 0;
        const int32_t mask = rule == FillRule::Winding ? -1 : 1;
        for (size_t w = 0; w < words; ++w) {
            uint64_t bits = marks[w];
            marks[w] = 0;
            while (bits) {
                const size_t column = (w << 6) + static_cast<size_t>(__builtin_ctzll(bits));
                bits &= bits - 1;
                crossed += sums[column];
                sums[column] = 0;
                const int32_t now = (crossed & mask) != 0 ? 1 : 0;
                edgesAt[changes] = left + static_cast<int32_t>(column);
                changes += static_cast<size_t>(now ^ inside);
                inside = now;
            }
        }
        p.SpanPairs(y, edgesAt, changes);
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
