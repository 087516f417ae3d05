// Polygon fills by scanline, SetPolyFillMode and Polygon.
//
// Pixel centres lie at integer coordinates. Each non-horizontal edge crosses the rows y with
// y0 <= y < y1 between its end points (the upper end in, the lower one out). Where an edge crosses
// row y at x, the first pixel on or to its right is ceil(x); a span runs from one crossing's pixel
// up to, not including, the next one's, so a centre on a left edge is in and one on a right edge
// is out. The crossing is tracked exactly, as a quotient and remainder stepped once per row, and
// only from the first row inside the clip, so no coordinate costs rows outside the surface. The
// edges are kept in the order of their crossings from row to row, so that the spans come out in
// order without sorting them; on rows where so many edges cross each other that this costs too
// much, the crossings are counted into the clip's columns instead, at a cost that follows the
// crossings and the clip's width in words.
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

// The edges crossing the current row. Each lives in a slot, its fields a slot to an array so
// that four edges step at once; their crossings lie between their 16-bit end points and their
// heights are below 2^16, so 32 bits hold every field.
//
// `order` lists the live slots in the order of their crossings on the row before. From row to
// row that order changes only where two edges cross between the rows or an edge begins, so
// restoring it costs little more than a look at each edge, and the crossings then come out in
// order without sorting them.
struct ActiveEdges {
    std::vector<int32_t> q, r, d, qs, rs, yEnd, dir, column;  // per slot
    std::vector<uint32_t> order;                              // the live slots
    std::vector<int32_t> columns;  // their columns, in the order of `order`, once ordered
    std::vector<uint32_t> unused;  // slots free for new edges
    size_t slots = 0;              // slots in use or freed
    size_t size = 0;               // live edges

    void Clear() {
        size = slots = 0;
        unused.clear();
    }
    void Add(const Edge& e) {
        uint32_t slot;
        if (!unused.empty()) {
            slot = unused.back();
            unused.pop_back();
        } else {
            if (q.size() < slots + 4)
                for (std::vector<int32_t>* v : {&q, &r, &d, &qs, &rs, &yEnd, &dir, &column})
                    v->resize(2 * slots + 8);
            slot = static_cast<uint32_t>(slots++);
        }
        if (order.size() <= size) {
            order.resize(2 * size + 8);
            columns.resize(2 * size + 8);
        }
        q[slot] = static_cast<int32_t>(e.q);
        r[slot] = static_cast<int32_t>(e.r);
        d[slot] = static_cast<int32_t>(e.d);
        qs[slot] = static_cast<int32_t>(e.qs);
        rs[slot] = static_cast<int32_t>(e.rs);
        yEnd[slot] = e.yEnd;
        dir[slot] = e.dir;
        order[size++] = slot;
    }

    // Each slot's first pixel on or right of its crossing, clamped to [left, right], into
    // `column`; then every slot stepped on to the next row. Free slots step too, standing still.
    void CrossAndStep(int32_t left, int32_t right) {
        typedef int32_t Four __attribute__((vector_size(16)));
        int32_t* const pq = q.data();
        int32_t* const pr = r.data();
        const int32_t* const pd = d.data();
        const int32_t* const pqs = qs.data();
        const int32_t* const prs = rs.data();
        int32_t* const pcolumn = column.data();
        const Four lo = {left, left, left, left}, hi = {right, right, right, right};
        const Four zero = {0, 0, 0, 0};
        size_t i = 0;
        for (; i + 4 <= slots; i += 4) {
            Four vq, vr, vd, vqs, vrs;
            std::memcpy(&vq, pq + i, 16);
            std::memcpy(&vr, pr + i, 16);
            std::memcpy(&vd, pd + i, 16);
            std::memcpy(&vqs, pqs + i, 16);
            std::memcpy(&vrs, prs + i, 16);
            Four x = vq - (vr > zero);  // a true comparison is -1
            Four below = x<lo, above = x> hi;
            x = (x & ~below) | (lo & below);
            x = (x & ~above) | (hi & above);
            vr += vrs;
            const Four carry = vr >= vd;
            vr -= vd & carry;
            vq += vqs - carry;
            std::memcpy(pcolumn + i, &x, 16);
            std::memcpy(pr + i, &vr, 16);
            std::memcpy(pq + i, &vq, 16);
        }
        for (; i < slots; ++i) {
            pcolumn[i] = std::clamp(pq[i] + (pr[i] > 0 ? 1 : 0), left, right);
            pr[i] += prs[i];
            const int32_t carry = pr[i] >= pd[i] ? 1 : 0;
            pr[i] -= pd[i] & -carry;
            pq[i] += pqs[i] + carry;
        }
    }

    // Restores the order after CrossAndStep, moving each edge left past the ones it has crossed,
    // and fills `columns`. Gives up, leaving `order` in some order, once more than `budget`
    // edges have had to move.
    bool Reorder(size_t budget) {
        uint32_t* const o = order.data();
        int32_t* const xs = columns.data();
        const int32_t* const pcolumn = column.data();
        size_t moves = 0;
        int32_t last = INT32_MIN;
        for (size_t k = 0; k < size; ++k) {
            const uint32_t slot = o[k];
            const int32_t c = pcolumn[slot];
            if (c >= last) {
                xs[k] = last = c;
                continue;
            }
            size_t j = k;
            do {
                xs[j] = xs[j - 1];
                o[j] = o[j - 1];
                --j;
            } while (j > 0 && xs[j - 1] > c);
            xs[j] = c;
            o[j] = slot;
            moves += k - j;
            if (moves > budget)
                return false;
        }
        return true;
    }

    // Puts `order` in the order of the columns, whatever order it is in, and fills `columns`.
    void SortByColumn(std::vector<uint64_t>* keys) {
        keys->resize(size);
        for (size_t k = 0; k < size; ++k)
            (*keys)[k] =
                uint64_t{static_cast<uint32_t>(column[order[k]]) ^ 0x80000000u} << 32 | order[k];
        std::sort(keys->begin(), keys->end());
        for (size_t k = 0; k < size; ++k) {
            order[k] = static_cast<uint32_t>((*keys)[k]);
            columns[k] = column[order[k]];
        }
    }

    // Frees the slots of the edges that end before row y, keeping the order of the others;
    // answers the first row past the end of any edge left.
    int32_t DropEndingBefore(int32_t y) {
        int32_t firstEnd = INT32_MAX;
        size_t kept = 0;
        for (size_t k = 0; k < size; ++k) {
            const uint32_t slot = order[k];
            if (yEnd[slot] > y) {
                firstEnd = std::min(firstEnd, yEnd[slot]);
                order[kept++] = slot;
            } else {
                qs[slot] = rs[slot] = 0;
                unused.push_back(slot);
            }
        }
        size = kept;
        return firstEnd;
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
    std::vector<uint64_t> keys;    // for sorting the active edges
};
Scratch& Buffers() {
    static Scratch s;
    return s;
}

// Paints row y from the active edges in any order: their crossings are counted into the
// columns of the clip, [left, right] (a crossing left of the clip at its left edge, one right of
// it at its right edge), and the marked columns walked in order give the places where the
// rule's count changes, without sorting. The counts are cleared on the way for the next row.
void PaintCountedRow(SpanPainter& p, int32_t y, const ActiveEdges& active, FillRule rule,
                     Scratch& s) {
    const int32_t left = p.Bounds().left;
    int32_t* const sums = s.sums.data();
    uint64_t* const marks = s.marks.data();
    for (size_t k = 0; k < active.size; ++k) {
        const uint32_t slot = active.order[k];
        const size_t column = static_cast<size_t>(active.column[slot] - left);
        sums[column] += active.dir[slot];
        marks[column >> 6] |= uint64_t{1} << (column & 63);
    }
    const int32_t mask = rule == FillRule::Winding ? -1 : 1;
    int32_t crossed = 0;
    int32_t inside = 0;
    size_t changes = 0;
    int32_t* const edgesAt = s.changes.data();
    for (size_t w = 0; w < s.marks.size(); ++w) {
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

    const int32_t left = b.left, right = b.right;
    s.sums.assign(static_cast<size_t>(right - left + 1), 0);
    s.marks.assign(static_cast<size_t>(right - left + 64) / 64, 0);
    ActiveEdges& active = s.active;
    active.Clear();
    // A row changes the inside at most once per edge.
    s.changes.resize(edges.size() + 1);
    int32_t* edgesAt = s.changes.data();
    size_t next = 0;
    int32_t firstEnd = INT32_MAX;  // the first row past an active edge's last
    bool inOrder = true;           // the active edges are in the order of the row before
    int32_t retryAt = 0, retryRows = 16;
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
        // This row's crossings, then every edge stepped on to the next row. Where edges cross
        // so often that keeping them in order costs more than counting the crossings into the
        // columns, the order is given up, and tried again from scratch after a number of rows
        // that doubles each time.
        active.CrossAndStep(left, right);
        bool ordered = false;
        if (inOrder) {
            ordered = active.Reorder(4 * active.size + 64);
            if (!ordered) {
                inOrder = false;
                retryAt = y + retryRows;
                retryRows = std::min(retryRows * 2, 1024);
            }
        } else if (y >= retryAt) {
            active.SortByColumn(&s.keys);
            ordered = inOrder = true;
        }
        if (ordered && rule == FillRule::Alternate) {
            // Every crossing changes the inside; crossings in one column give empty spans.
            p.SpanPairs(y, active.columns.data(), active.size);
        } else if (ordered) {
            // The columns where the winding count turns zero or nonzero, without branches.
            int32_t crossed = 0;
            int32_t inside = 0;
            size_t changes = 0;
            for (size_t k = 0; k < active.size; ++k) {
                crossed += active.dir[active.order[k]];
                const int32_t now = crossed != 0 ? 1 : 0;
                edgesAt[changes] = active.columns[k];
                changes += static_cast<size_t>(now ^ inside);
                inside = now;
            }
            p.SpanPairs(y, edgesAt, changes);
        } else {
            PaintCountedRow(p, y, active, rule, s);
        }
        // Drop the edges that end here, on the rows where any does.
        if (y + 1 >= firstEnd)
            firstEnd = active.DropEndingBefore(y + 1);
    }
}

namespace {

// Whether the segment from a to c meets the closed box [l, r] x [t, b]: their bounding boxes
// overlap and the box's corners do not all lie strictly on one side of the segment's line.
bool SegmentMeetsBox(const POINT& a, const POINT& c, int64_t l, int64_t t, int64_t r, int64_t b) {
    if (std::max(a.x, c.x) < l || std::min(a.x, c.x) > r || std::max(a.y, c.y) < t ||
        std::min(a.y, c.y) > b) {
        return false;
    }
    const int64_t dx = int64_t{c.x} - a.x, dy = int64_t{c.y} - a.y;
    int sides = 0;
    for (const int64_t x : {l, r}) {
        for (const int64_t y : {t, b}) {
            const int64_t cross = dx * (y - a.y) - dy * (x - a.x);
            sides |= cross > 0 ? 1 : cross < 0 ? 2 : 3;
        }
    }
    return sides == 3;
}

// Counts the length of the spans it is given.
struct CoveredLength final : SpanSink {
    int64_t length = 0;
    void Add(int32_t, int32_t x0, int32_t x1) override { length += x1 - x0; }
};

}  // namespace

bool PolygonCovers(const POINT* points, int32_t count, FillRule rule, const IRect& r) {
    if (r.Empty() || count < 3)
        return false;
    // No edge near a pixel centre of r: they are all inside, or all outside, as the fill rule
    // counts the edges crossed on the way from outside to a point.
    for (int32_t i = 0; i < count; ++i) {
        if (SegmentMeetsBox(points[i], points[i + 1 < count ? i + 1 : 0], r.left, r.top,
                            int64_t{r.right} - 1, int64_t{r.bottom} - 1)) {
            return false;
        }
    }
    // The first row of r as the rasteriser paints it, into a count instead of a surface.
    CoveredLength covered;
    DrawIntoSink(covered, IRect{r.left, r.top, r.right, r.top + 1},
                 [&](SpanPainter& painter) { RasterPolygon(painter, points, count, rule); });
    return covered.length == int64_t{r.right} - r.left;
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

namespace {

// Whether an outline of a pen `width` pixels wide through the points could paint within `r`.
bool OutlineReaches(const POINT* points, int32_t count, int32_t width, const win16::IRect& r) {
    const int64_t reach = int64_t{width} + 2;
    for (int32_t i = 0; i < count; ++i) {
        const POINT& a = points[i];
        const POINT& c = points[i + 1 < count ? i + 1 : 0];
        if (std::max(a.x, c.x) + reach >= r.left && std::min(a.x, c.x) - reach < r.right &&
            std::max(a.y, c.y) + reach >= r.top && std::min(a.y, c.y) - reach < r.bottom) {
            return true;
        }
    }
    return false;
}

}  // namespace

BOOL Polygon(HDC hdc, const POINT* points, int16_t count) {
    WIN16_TRACE("Polygon", "%u, %d", hdc, count);
    DcData* dc = LookupDC(hdc);
    if (!dc || !points || count < 2)
        return FALSE;
    Target t;
    if (!DrawTarget(*dc, &t))
        return TRUE;
    PenBrush pb = ResolvePenBrush(*dc, t);
    const FillRule rule = dc->polyFillMode == WINDING ? FillRule::Winding : FillRule::Alternate;
    // A fill over the whole clip with no outline reaching it is one fill of the clip, left
    // pending for the next one to replace.
    if (pb.hasBrush && PolygonCovers(points, count, rule, t.clipBounds) &&
        (!pb.hasPen || !OutlineReaches(points, count, pb.penWidth, t.clipBounds)) &&
        DeferCoveringFill(t, pb.brush)) {
        return TRUE;
    }
    if (pb.hasBrush) {
        SpanPainter fill(t, pb.brush);
        RasterPolygon(fill, points, count, rule);
    }
    if (pb.hasPen) {
        SpanPainter outline(t, pb.pen);
        // A wide pen's strokes overlap at every corner, and a long outline may cross the view
        // many times: they are gathered in a mask and painted once.
        const bool wide = pb.penWidth >= kGatheredPenWidth;
        const win16::IRect box =
            wide ? WithinReach(
                       outline.Bounds(), static_cast<size_t>(count),
                       [points](size_t i) { return points[i]; }, pb.penWidth + 2)
                 : win16::IRect{};
        CoverageMask mask(box);
        if (wide)
            outline.Divert(&mask);
        for (int32_t i = 0; i < count; ++i) {
            const POINT& a = points[i];
            const POINT& c = points[i + 1 < count ? i + 1 : 0];
            RasterSegment(outline, a.x, a.y, c.x, c.y, pb.penWidth);
            if (wide && mask.Full())
                break;
        }
        if (wide) {
            outline.Divert(nullptr);
            mask.PaintInto(outline);
        }
    }
    return TRUE;
}
