#include "platform/win16/gdi/pen_sweep.h"

#include <algorithm>
#include <array>
#include <climits>

namespace win16::gdi {

namespace {

// One edge of the pen's shape, as the term of a minimum: its value on each row of the shape,
// and its lower convex hull there as num / den.
struct Edge {
    std::vector<int32_t> value;
    std::vector<int64_t> num, den;
};

// Fills the edge's hull; false unless the edge is the ceiling of its hull on every row (each
// value less than one above it), which the envelope's exactness needs.
bool HullOf(Edge& e) {
    const std::vector<int32_t>& v = e.value;
    const int64_t n = static_cast<int64_t>(v.size());
    std::vector<int64_t> hull;  // rows of the hull's corners
    for (int64_t i = 0; i < n; ++i) {
        // The last corner goes while it does not lie below the line from the one before to i.
        while (hull.size() >= 2) {
            const int64_t a = hull[hull.size() - 2], b = hull.back();
            if ((int64_t{v[b]} - v[a]) * (i - a) < (int64_t{v[i]} - v[a]) * (b - a))
                break;
            hull.pop_back();
        }
        hull.push_back(i);
    }
    e.num.resize(v.size());
    e.den.resize(v.size());
    size_t j = 0;
    for (int64_t i = 0; i < n; ++i) {
        while (j + 1 < hull.size() && hull[j + 1] <= i)
            ++j;
        int64_t num = v[i], den = 1;
        if (hull[j] != i) {
            const int64_t a = hull[j], b = hull[j + 1];
            den = b - a;
            num = int64_t{v[a]} * den + (int64_t{v[b]} - v[a]) * (i - a);
        }
        if (!((int64_t{v[i]} - 1) * den < num && num <= int64_t{v[i]} * den))
            return false;
        e.num[i] = num;
        e.den[i] = den;
    }
    return true;
}

}  // namespace

// What the sweep needs of a pen's shape, made once per width.
struct PenProfile {
    int32_t width = 0;
    bool usable = false;
    int32_t firstRow = 0;  // of the shape, from its point
    Edge edges[2];         // left[k], and -right[k] (both ends as minima)
    int32_t minLeft = 0, maxRight = 0;
    // Per step direction ((dy + 1) * 3 + dx + 1): the runs of the step's body beyond the
    // shapes at both its ends, rows relative to the step's first point.
    std::array<std::vector<RowRun>, 9> extraRuns;
    std::array<std::vector<int32_t>, 9> extraRows;
};

namespace {

// Spans gathered row by row and merged: rows relative to a first one.
struct RowSet final : SpanSink {
    int32_t first = 0;
    std::vector<std::vector<RowRun>> rows;
    RowSet(int32_t top, int32_t count) : first(top), rows(static_cast<size_t>(count)) {}
    void Add(int32_t y, int32_t x0, int32_t x1) override {
        std::vector<RowRun>& row = rows[static_cast<size_t>(y - first)];
        row.push_back({x0, x1});
        std::sort(row.begin(), row.end(), [](RowRun a, RowRun b) { return a.x0 < b.x0; });
        std::vector<RowRun> merged;
        for (const RowRun& r : row) {
            if (!merged.empty() && r.x0 <= merged.back().x1)
                merged.back().x1 = std::max(merged.back().x1, r.x1);
            else
                merged.push_back(r);
        }
        row.swap(merged);
    }
};

// The parts of `a`'s runs outside `b`'s (both ascending and apart).
std::vector<RowRun> Without(const std::vector<RowRun>& a, const std::vector<RowRun>& b) {
    std::vector<RowRun> out;
    for (RowRun r : a) {
        int32_t x = r.x0;
        for (const RowRun& c : b) {
            if (c.x1 <= x || c.x0 >= r.x1)
                continue;
            if (c.x0 > x)
                out.push_back({x, c.x0});
            x = std::max(x, c.x1);
        }
        if (x < r.x1)
            out.push_back({x, r.x1});
    }
    return out;
}

void BuildProfile(int32_t width, PenProfile* p) {
    p->width = width;
    p->usable = false;
    p->firstRow = -(width / 2);
    const PenRows& shape = PenShapeOf(width);
    Edge& left = p->edges[0];
    Edge& right = p->edges[1];
    left.value.resize(static_cast<size_t>(width));
    right.value.resize(static_cast<size_t>(width));
    p->minLeft = INT32_MAX;
    p->maxRight = INT32_MIN;
    for (size_t k = 0; k < static_cast<size_t>(width); ++k) {
        // Every row holds the point's own column: the shapes of touching points overlap.
        if (shape.left[k] > 0 || shape.right[k] <= 0)
            return;
        left.value[k] = shape.left[k];
        right.value[k] = -shape.right[k];
        p->minLeft = std::min(p->minLeft, shape.left[k]);
        p->maxRight = std::max(p->maxRight, shape.right[k]);
    }
    if (!HullOf(left) || !HullOf(right))
        return;
    // Each step's body against the shapes at its two ends.
    const int32_t reach = width + 3;
    const IRect box{-reach, -reach, reach, reach};
    for (int32_t d = 0; d < 9; ++d) {
        p->extraRuns[static_cast<size_t>(d)].clear();
        p->extraRows[static_cast<size_t>(d)].clear();
        const int32_t dx = d % 3 - 1, dy = d / 3 - 1;
        if (dx == 0 && dy == 0)
            continue;
        RowSet body(-reach, 2 * reach), ends(-reach, 2 * reach);
        DrawIntoSink(body, box,
                     [&](SpanPainter& painter) { RasterStrokeBody(painter, 0, 0, dx, dy, width); });
        DrawIntoSink(ends, box, [&](SpanPainter& painter) {
            RasterPenShape(painter, 0, 0, width);
            RasterPenShape(painter, dx, dy, width);
        });
        for (size_t i = 0; i < body.rows.size(); ++i) {
            for (const RowRun& r : Without(body.rows[i], ends.rows[i])) {
                p->extraRuns[static_cast<size_t>(d)].push_back(r);
                p->extraRows[static_cast<size_t>(d)].push_back(static_cast<int32_t>(i) - reach);
            }
        }
    }
    p->usable = true;
}

const PenProfile& ProfileOf(int32_t width) {
    // A few widths, as an object's draw functions may take turns with theirs.
    static std::array<PenProfile, 4> cache;
    static size_t next = 0;
    for (const PenProfile& p : cache) {
        if (p.width == width)
            return p;
    }
    PenProfile& p = cache[next];
    next = (next + 1) % cache.size();
    BuildProfile(width, &p);
    return p;
}

// For sites i = 0, 1, ..., n - 1 on rows firstRow + i with values off[i]: on each row y of
// [top, bottom), the least off[i] + edge(y - firstRow - i - shapeRow) over the sites whose shape
// reaches row y, into out[y - top]; INT32_MAX where none does.
//
// As the edge is the ceiling of its hull, that least value is the ceiling of the least
// off[i] + hull(...), and the site giving the latter gives the former. Two sites' hull copies
// cross once (a later site's copy minus an earlier one's only falls, the hull being convex), so
// their lower envelope is kept on a stack as it is in a distance transform: each site, in
// order, takes over the rows from where it falls below the envelope's last piece, removing the
// pieces it is below from their first row. The crossing is found by galloping from that row.
void LowerEnvelope(const Edge& edge, int32_t shapeRow, int32_t firstRow, const int32_t* off,
                   size_t n, int32_t top, int32_t bottom, int32_t* out) {
    struct Piece {
        int64_t site, start;  // the site, and the first row where it is the least
    };
    static std::vector<Piece> stack;
    stack.clear();
    const int64_t width = static_cast<int64_t>(edge.value.size());
    const int64_t base = int64_t{firstRow} + shapeRow;  // site i's shape begins on row base + i
    const int64_t* num = edge.num.data();
    const int64_t* den = edge.den.data();
    // Whether site b, after site a, is at or below it on row y.
    const auto below = [&](int64_t a, int64_t b, int64_t y) {
        const int64_t tb = y - base - b;
        if (tb < 0)
            return false;
        const int64_t ta = y - base - a;
        if (ta >= width)
            return true;
        const int64_t da = den[ta], db = den[tb];
        return (int64_t{off[b]} - off[a]) * da * db + num[tb] * da <= num[ta] * db;
    };
    for (int64_t b = 0; b < static_cast<int64_t>(n); ++b) {
        int64_t start = base + b;
        while (!stack.empty()) {
            const Piece& last = stack.back();
            if (below(last.site, b, last.start)) {
                stack.pop_back();
                continue;
            }
            const int64_t end = base + last.site + width;  // the first row past last's shape
            if (start <= end) {
                // below() is false at last.start and true at end.
                int64_t lo = last.start, hi = end;
                for (int64_t step = 1; lo + step < hi; step *= 2) {
                    if (below(last.site, b, lo + step)) {
                        hi = lo + step;
                        break;
                    }
                    lo += step;
                }
                while (hi - lo > 1) {
                    const int64_t mid = lo + (hi - lo) / 2;
                    if (below(last.site, b, mid))
                        hi = mid;
                    else
                        lo = mid;
                }
                start = hi;
            }
            break;
        }
        stack.push_back({b, start});
    }
    size_t i = 0;
    for (int64_t y = top; y < bottom; ++y) {
        while (i + 1 < stack.size() && stack[i + 1].start <= y)
            ++i;
        const Piece& p = stack[i];
        const int64_t t = y - base - p.site;
        out[y - top] = y < p.start || t >= width ? INT32_MAX : off[p.site] + edge.value[t];
    }
}

}  // namespace

bool PenSweep::Start(int32_t width, const IRect& bounds) {
    profile_ = &ProfileOf(width);
    width_ = width;
    bounds_ = bounds;
    pieces_.clear();
    runs_.clear();
    rowStart_.assign(1, 0);
    coveredRows_ = 0;
    return profile_->usable;
}

int32_t PenSweep::ReachTop() const {
    return static_cast<int32_t>(int64_t{bounds_.top} - (profile_->firstRow + width_ - 1));
}

int32_t PenSweep::ReachBottom() const {
    return static_cast<int32_t>(int64_t{bounds_.bottom} - profile_->firstRow);
}

void PenSweep::Add(int32_t y, int32_t x0, int32_t x1) {
    x0 = std::max(x0, bounds_.left);
    x1 = std::min(x1, bounds_.right);
    if (x0 < x1)
        pieces_.push_back({y, x0, x1});
}

void PenSweep::AddChain(int32_t firstRow, const int32_t* x0, const int32_t* x1, size_t rows) {
    const PenProfile& p = *profile_;
    const int64_t shapeTop = p.firstRow, shapeBottom = int64_t{p.firstRow} + width_;
    // The chain's rows whose shape reaches a row of the bounds.
    const int64_t s0 = std::max<int64_t>(firstRow, bounds_.top - shapeBottom + 1);
    const int64_t s1 = std::min<int64_t>(int64_t{firstRow} + static_cast<int64_t>(rows),
                                         bounds_.bottom - shapeTop);
    if (s0 >= s1 || bounds_.Empty())
        return;
    const size_t i0 = static_cast<size_t>(s0 - firstRow), n = static_cast<size_t>(s1 - s0);
    // x runs one way along the chain: its extent is that of its end rows.
    const int64_t lo = std::min(x0[i0], x0[i0 + n - 1]);
    const int64_t hi = std::max(x1[i0], x1[i0 + n - 1]);
    if (hi + p.maxRight <= bounds_.left || lo + p.minLeft >= bounds_.right)
        return;
    const int32_t top = static_cast<int32_t>(std::max<int64_t>(bounds_.top, s0 + shapeTop));
    const int32_t bottom =
        static_cast<int32_t>(std::min<int64_t>(bounds_.bottom, s1 - 1 + shapeBottom));
    if (top >= bottom)
        return;
    const size_t count = static_cast<size_t>(bottom - top);
    ends_[0].resize(count);
    ends_[1].resize(count);
    offsets_.resize(n);
    for (size_t i = 0; i < n; ++i)
        offsets_[i] = -x1[i0 + i];
    LowerEnvelope(p.edges[0], p.firstRow, static_cast<int32_t>(s0), x0 + i0, n, top, bottom,
                  ends_[0].data());
    LowerEnvelope(p.edges[1], p.firstRow, static_cast<int32_t>(s0), offsets_.data(), n, top, bottom,
                  ends_[1].data());
    for (size_t i = 0; i < count; ++i) {
        if (ends_[0][i] != INT32_MAX)
            Add(top + static_cast<int32_t>(i), ends_[0][i], -ends_[1][i]);
    }
}

void PenSweep::AddStep(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    const PenProfile& p = *profile_;
    const size_t d = static_cast<size_t>((dy + 1) * 3 + dx + 1);
    const std::vector<RowRun>& runs = p.extraRuns[d];
    const std::vector<int32_t>& rows = p.extraRows[d];
    for (size_t i = 0; i < runs.size(); ++i) {
        const int64_t row = int64_t{y} + rows[i];
        if (row >= bounds_.top && row < bounds_.bottom)
            Add(static_cast<int32_t>(row), x + runs[i].x0, x + runs[i].x1);
    }
}

void PenSweep::Finish() {
    const size_t rowCount = bounds_.Empty() ? 0 : static_cast<size_t>(bounds_.bottom - bounds_.top);
    // The pieces in row order (counting them per row first), then each row's merged.
    std::vector<uint32_t>& start = rowStart_;
    start.assign(rowCount + 1, 0);
    for (const Piece& q : pieces_)
        ++start[static_cast<size_t>(q.y - bounds_.top) + 1];
    for (size_t i = 0; i < rowCount; ++i)
        start[i + 1] += start[i];
    sorted_.resize(pieces_.size());
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (const Piece& q : pieces_)
            sorted_[fill[static_cast<size_t>(q.y - bounds_.top)]++] = q;
    }
    runs_.clear();
    coveredRows_ = 0;
    uint32_t from = 0;
    for (size_t i = 0; i < rowCount; ++i) {
        Piece* first = sorted_.data() + from;
        Piece* last = sorted_.data() + start[i + 1];
        from = start[i + 1];
        std::sort(first, last, [](const Piece& a, const Piece& b) { return a.x0 < b.x0; });
        const size_t rowBegin = runs_.size();
        for (Piece* q = first; q != last; ++q) {
            if (runs_.size() > rowBegin && q->x0 <= runs_.back().x1)
                runs_.back().x1 = std::max(runs_.back().x1, q->x1);
            else
                runs_.push_back({q->x0, q->x1});
        }
        start[i] = static_cast<uint32_t>(rowBegin);
        if (runs_.size() == rowBegin + 1 && runs_.back().x0 == bounds_.left &&
            runs_.back().x1 == bounds_.right)
            ++coveredRows_;
    }
    start[rowCount] = static_cast<uint32_t>(runs_.size());
}

std::span<const RowRun> PenSweep::Row(int32_t y) const {
    const size_t i = static_cast<size_t>(y - bounds_.top);
    return {runs_.data() + rowStart_[i], runs_.data() + rowStart_[i + 1]};
}

}  // namespace win16::gdi
