// Rectangle: a box whose right and bottom edges are left out, framed by the pen inside the box
// and filled by the brush within the frame (the whole box without a pen).
#include <algorithm>

#include "platform/win16/gdi/raster.h"
#include "platform/win16/system.h"

using namespace win16::gdi;

BOOL Rectangle(HDC hdc, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    WIN16_TRACE("Rectangle", "%u, %d, %d, %d, %d", hdc, left, top, right, bottom);
    DcData* dc = LookupDC(hdc);
    if (!dc)
        return FALSE;
    Target t;
    if (!DrawTarget(*dc, &t))
        return TRUE;
    const int32_t l = std::min(left, right), r = std::max(left, right);
    const int32_t tp = std::min(top, bottom), bt = std::max(top, bottom);
    if (l == r || tp == bt)
        return TRUE;
    const PenBrush pb = ResolvePenBrush(*dc, t);
    SpanPainter painter(t, 0);
    painter.Restrict(win16::IRect{l, tp, r, bt});
    const int32_t w = pb.hasPen ? pb.penWidth : 0;
    // The frame's inner edges, never crossing over each other.
    const int32_t il = std::min(l + w, r), ir = std::max(r - w, il);
    const int32_t it = std::min(tp + w, bt), ib = std::max(bt - w, it);
    const int32_t y0 = std::max(tp, painter.Bounds().top);
    const int32_t y1 = std::min(bt, painter.Bounds().bottom);
    for (int32_t y = y0; y < y1; ++y) {
        if (y < it || y >= ib) {
            painter.SetValue(pb.pen);
            if (pb.hasPen)
                painter.Span(y, l, r);
            continue;
        }
        PaintFramedRow(painter, pb, y, l, il, ir, r);
    }
    return TRUE;
}
