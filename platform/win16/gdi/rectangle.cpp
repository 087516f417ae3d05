// Rectangle: a box whose right and bottom edges are left out. A one-pixel pen frames it on its
// outer pixels and the brush fills the inside; a wide pen is centred on those pixels and reaches
// half its width outside the box (PS_INSIDEFRAME keeps it inside); without a pen, the brush
// fills the box one pixel short at the right and bottom.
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
    const PenBrush pb = ResolvePenBrush(*dc, t);
    SpanPainter painter(t, 0);
    if (painter.Empty())
        return TRUE;
    if (pb.hasPen && pb.penWidth > 1 && !pb.insideFrame) {
        const int32_t l = std::min(left, right), r = std::max(left, right);
        const int32_t tp = std::min(top, bottom), bt = std::max(top, bottom);
        if (l < r && tp < bt)
            PaintWideFrame(painter, pb, l, tp, r, bt);
        return TRUE;
    }
    const int32_t l = std::min(left, right), tp = std::min(top, bottom);
    // Without a pen the brush stops one pixel short of the right and bottom edges; with a pen, a
    // one-pixel box draws nothing.
    const int32_t shrink = pb.hasPen ? 0 : 1;
    const int32_t r = std::max(left, right) - shrink, bt = std::max(top, bottom) - shrink;
    if (l >= r || tp >= bt || (pb.hasPen && r - l == 1 && bt - tp == 1))
        return TRUE;
    painter.Restrict(win16::IRect{l, tp, r, bt});
    // A one-pixel pen, or an inside-frame pen, framing the box from within.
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
