// Ellipse: the ellipse inscribed in a box whose right and bottom edges are left out.
//
// A pixel belongs to the ellipse when its centre lies inside it. The outline is what lies inside
// the ellipse of the box but outside the ellipse of the box shrunk by the pen's width on every
// side, so that a wide pen stays inside the box; the brush fills the inner ellipse (the whole
// one without a pen). Each row's span is found exactly, in integers, from the row alone.
#include <algorithm>
#include <cmath>

#include "platform/win16/gdi/raster.h"
#include "platform/win16/system.h"

namespace win16::gdi {

namespace {

uint64_t ISqrt(uint64_t v) {
    uint64_t s = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
    while (s > 0 && s * s > v)
        --s;
    while ((s + 1) * (s + 1) <= v)
        ++s;
    return s;
}

int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The columns [*x0, *x1) of row `y` inside the ellipse of the box; false when none.
bool EllipseRow(int64_t l, int64_t t, int64_t r, int64_t b, int64_t y, int64_t* x0, int64_t* x1) {
    const int64_t a2 = r - l, b2 = b - t;  // the doubled semi-axes
    if (a2 <= 0 || b2 <= 0 || y < t || y >= b)
        return false;
    // Doubled offsets from the centre: X = 2x + 1 - (l + r), Y = 2y + 1 - (t + b).
    // Inside: X^2 b2^2 + Y^2 a2^2 <= a2^2 b2^2, so X^2 <= a2^2 (b2^2 - Y^2) / b2^2.
    const int64_t yy = 2 * y + 1 - (t + b);
    const uint64_t A = static_cast<uint64_t>(a2), B = static_cast<uint64_t>(b2);
    const uint64_t Y = static_cast<uint64_t>(yy < 0 ? -yy : yy);
    const uint64_t limit = (A * A) * (B * B - Y * Y) / (B * B);
    const int64_t xMax = static_cast<int64_t>(ISqrt(limit));
    const int64_t first = -FloorDiv(xMax - (l + r) + 1, 2);  // ceil((-xMax + l + r - 1) / 2)
    const int64_t last = FloorDiv(xMax + l + r - 1, 2);
    if (first > last)
        return false;
    *x0 = first;
    *x1 = last + 1;
    return true;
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
    const int64_t l = std::min(left, right), r = std::max(left, right);
    const int64_t tp = std::min(top, bottom), bt = std::max(top, bottom);
    const PenBrush pb = ResolvePenBrush(*dc, t);
    SpanPainter painter(t, 0);
    const int64_t w = pb.hasPen ? pb.penWidth : 0;
    const int64_t y0 = std::max<int64_t>(tp, painter.Bounds().top);
    const int64_t y1 = std::min<int64_t>(bt, painter.Bounds().bottom);
    for (int64_t y = y0; y < y1; ++y) {
        int64_t o0, o1;
        if (!EllipseRow(l, tp, r, bt, y, &o0, &o1))
            continue;
        int64_t i0 = 0, i1 = 0;
        const bool inner = EllipseRow(l + w, tp + w, r - w, bt - w, y, &i0, &i1);
        const int32_t row = static_cast<int32_t>(y);
        if (!inner) {
            if (pb.hasPen) {
                painter.SetValue(pb.pen);
                painter.Span(row, o0, o1);
            } else if (pb.hasBrush) {
                painter.SetValue(pb.brush);
                painter.Span(row, o0, o1);
            }
            continue;
        }
        PaintFramedRow(painter, pb, row, o0, i0, i1, o1);
    }
    return TRUE;
}
