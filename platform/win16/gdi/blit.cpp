// BitBlt between any two DCs: whole rows at a time, clipped on both sides.
//
// The destination is clipped to its DC's clip; the source to its surface (a window DC reads the
// screen at the window's place, whatever is visible). Destination pixels whose source lies
// outside the source surface are left as they are. Between surfaces of different formats each
// pixel is converted: a monochrome source draws its black pixels in the destination's text
// colour and its white ones in its background colour; a monochrome destination takes white
// where the source has the source DC's background colour and black elsewhere.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win16/gdi/raster.h"
#include "platform/win16/system.h"

namespace win16::gdi {

namespace {

// Converts raw pixels of one format into another, as the two DCs see them.
class PixelConverter {
public:
    PixelConverter(const DcData& srcDc, const Surface& src, const DcData& dstDc, const Surface& dst)
        : src_(src), dstBits_(dst.bitsPerPixel) {
        if (src.bitsPerPixel == 1) {
            mono_[0] = ColorToPixel(dstDc, dstBits_, dstDc.textColor);
            mono_[1] = ColorToPixel(dstDc, dstBits_, dstDc.bkColor);
        }
        if (dstBits_ == 1)
            srcBackground_ = ColorToPixel(srcDc, src.bitsPerPixel, srcDc.bkColor);
    }

    uint32_t operator()(uint32_t v) {
        if (src_.bitsPerPixel == 1)
            return mono_[v & 1];
        if (dstBits_ == 1)
            return v == srcBackground_ ? 1u : 0u;
        if (v != lastIn_ || !haveLast_) {
            haveLast_ = true;
            lastIn_ = v;
            lastOut_ = RgbToPixel(dstBits_, win16::PixelToColor(src_, v));
        }
        return lastOut_;
    }

private:
    const Surface& src_;
    int32_t dstBits_;
    uint32_t mono_[2] = {0, 0};
    uint32_t srcBackground_ = 0;
    bool haveLast_ = false;
    uint32_t lastIn_ = 0;
    uint32_t lastOut_ = 0;
};

std::vector<uint8_t>& CopyScratch() {
    static std::vector<uint8_t> scratch;
    return scratch;
}

std::vector<uint32_t>& RowScratch() {
    static std::vector<uint32_t> row;
    return row;
}

BOOL CopyFrom(DcData& dst, const Target& dt, int32_t x, int32_t y, int32_t w, int32_t h,
              DcData& src, int32_t sx, int32_t sy) {
    Target st;
    if (!ReadTarget(src, &st))
        return TRUE;
    // The destination area whose source lies on the source surface.
    const int32_t shiftX = x - sx, shiftY = y - sy;
    IRect area{x, y, x + w, y + h};
    const IRect& sb = st.clipBounds;
    area = Intersect(
        area, IRect{sb.left + shiftX, sb.top + shiftY, sb.right + shiftX, sb.bottom + shiftY});
    if (area.Empty())
        return TRUE;

    const Surface& from = *st.surface;
    Surface& to = *dt.surface;
    // Source surface coordinates = destination surface coordinates + (dx, dy).
    const int32_t dx = st.originX - shiftX - dt.originX;
    const int32_t dy = st.originY - shiftY - dt.originY;
    const int32_t bpp = Surface::BytesPerPixel(to.bitsPerPixel);

    if (&from != &to && from.bitsPerPixel == to.bitsPerPixel) {
        // A source area under a fill still pending reads one value throughout: the copy is a
        // fill of it, and the source stays pending.
        const IRect srcArea{area.left + st.originX - shiftX, area.top + st.originY - shiftY,
                            area.right + st.originX - shiftX, area.bottom + st.originY - shiftY};
        uint32_t value = 0;
        const bool oneValue = from.PendingFillOver(srcArea, &value);
        if (dt.clipCount == 1) {
            // One rectangle of the destination takes every pixel: what it has pending there
            // needs no painting, and the copy itself is left pending, to be made when its
            // pixels are needed (drawing that covers them all first replaces it).
            const IRect written =
                Intersect(IRect{area.left + dt.originX, area.top + dt.originY,
                                area.right + dt.originX, area.bottom + dt.originY},
                          dt.clip[0]);
            if (written.Empty())
                return TRUE;
            if (!oneValue) {
                to.DeferCopy(written, from, dx, dy);
                return TRUE;
            }
            to.SettleOutside(written);
            to.Fill(written, value);
            return TRUE;
        }
        if (!oneValue)
            from.Settle();
        to.Settle();
        if (oneValue) {
            ForEachClippedRect(dt, area, [&](const IRect& piece) { to.Fill(piece, value); });
            return TRUE;
        }
    }
    from.Settle();
    to.Settle();
    if (from.bitsPerPixel == to.bitsPerPixel) {
        const uint8_t* base = from.pixels.data();
        int32_t baseStride = from.stride;
        int32_t baseLeft = 0, baseTop = 0;
        if (&from == &to) {
            // Reading and writing one surface: take the source area aside first, so that no
            // clip piece reads what another has already written.
            const IRect srcArea{area.left + st.originX - shiftX, area.top + st.originY - shiftY,
                                area.right + st.originX - shiftX,
                                area.bottom + st.originY - shiftY};
            std::vector<uint8_t>& scratch = CopyScratch();
            baseStride = (srcArea.right - srcArea.left) * bpp;
            scratch.resize(static_cast<size_t>(baseStride) * (srcArea.bottom - srcArea.top));
            for (int32_t row = srcArea.top; row < srcArea.bottom; ++row)
                std::memcpy(scratch.data() + static_cast<size_t>(row - srcArea.top) * baseStride,
                            from.Row(row) + static_cast<size_t>(srcArea.left) * bpp,
                            static_cast<size_t>(baseStride));
            base = scratch.data();
            baseLeft = srcArea.left;
            baseTop = srcArea.top;
        }
        ForEachClipped(dt, area, [&](int32_t ry, int32_t x0, int32_t x1) {
            const uint8_t* s = base + static_cast<size_t>(ry + dy - baseTop) * baseStride +
                               static_cast<size_t>(x0 + dx - baseLeft) * bpp;
            to.MarkChanged(x0, ry, x1, ry + 1);
            std::memcpy(to.Row(ry) + static_cast<size_t>(x0) * bpp, s,
                        static_cast<size_t>(x1 - x0) * bpp);
        });
        return TRUE;
    }
    PixelConverter convert(src, from, dst, to);
    std::vector<uint32_t>& row = RowScratch();
    ForEachClipped(dt, area, [&](int32_t ry, int32_t x0, int32_t x1) {
        const int32_t n = x1 - x0;
        row.resize(static_cast<size_t>(n));
        from.ReadSpan(x0 + dx, ry + dy, n, row.data());
        for (uint32_t& v : row)
            v = convert(v);
        to.WriteSpan(x0, ry, n, row.data());
    });
    return TRUE;
}

void Invert(const Target& t, const IRect& area) {
    Surface& s = *t.surface;
    const uint32_t mask = s.bitsPerPixel == 1    ? 1u
                          : s.bitsPerPixel == 8  ? 0xFFu
                          : s.bitsPerPixel == 16 ? 0xFFFFu
                                                 : 0xFFFFFFu;
    std::vector<uint32_t>& row = RowScratch();
    ForEachClipped(t, area, [&](int32_t y, int32_t x0, int32_t x1) {
        const int32_t n = x1 - x0;
        row.resize(static_cast<size_t>(n));
        s.ReadSpan(x0, y, n, row.data());
        for (uint32_t& v : row)
            v ^= mask;
        s.WriteSpan(x0, y, n, row.data());
    });
}

}  // namespace

}  // namespace win16::gdi

using namespace win16::gdi;

BOOL BitBlt(HDC dst, int16_t x, int16_t y, int16_t width, int16_t height, HDC src, int16_t srcX,
            int16_t srcY, DWORD rop) {
    WIN16_TRACE("BitBlt", "%u, %d, %d, %d, %d, %u, %d, %d, 0x%08X", dst, x, y, width, height, src,
                srcX, srcY, rop);
    DcData* d = LookupDC(dst);
    if (!d)
        return FALSE;
    DcData* s = nullptr;
    if (rop == SRCCOPY) {
        s = LookupDC(src);
        if (!s)
            return FALSE;
    } else if (rop != PATCOPY && rop != DSTINVERT && rop != BLACKNESS && rop != WHITENESS) {
        return FALSE;
    }
    if (width <= 0 || height <= 0)
        return TRUE;
    Target t;
    if (!DrawTarget(*d, &t))
        return TRUE;
    const win16::IRect area{x, y, int32_t{x} + width, int32_t{y} + height};
    switch (rop) {
        case SRCCOPY:
            return CopyFrom(*d, t, x, y, width, height, *s, srcX, srcY);
        case DSTINVERT:
            Invert(t, area);
            return TRUE;
        default: {
            uint32_t value;
            if (rop == PATCOPY) {
                const PenBrush pb = ResolvePenBrush(*d, t);
                if (!pb.hasBrush)
                    return TRUE;
                value = pb.brush;
            } else {
                value = RgbToPixel(t.surface->bitsPerPixel,
                                   rop == BLACKNESS ? RGB(0, 0, 0) : RGB(255, 255, 255));
            }
            SpanPainter painter(t, value);
            painter.Restrict(area);
            for (int32_t row = painter.Bounds().top; row < painter.Bounds().bottom; ++row)
                painter.Span(row, area.left, area.right);
            return TRUE;
        }
    }
}
