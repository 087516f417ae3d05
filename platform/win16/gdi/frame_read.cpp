// Surfaces read as 0x00RRGGBB pixels a row at a time, for front ends that turn the screen into
// frames: one call per row, the conversion done here, 8-bit pixels through a table of the
// system palette made once per reader.
#include <algorithm>
#include <cstring>

#include "platform/win16/gdi/objects.h"

namespace win16 {

// Turns surface pixels into 0x00RRGGBB values. The reader builds its colour table at construction
// for 1- and 8-bit surfaces, so a reader kept across a palette change would still give the old
// colours. ReadSurfaceRgb and FrameReader::Read therefore make a new one per call. The former
// converts a whole part, while the latter keeps a frame between calls and converts again just what
// changed.
SurfaceRgbReader::SurfaceRgbReader(const Surface& surface) : surface_(surface) {
    if (surface.bitsPerPixel == 8 || surface.bitsPerPixel == 1) {
        table_.resize(256);
        for (uint32_t v = 0; v < 256; ++v) {
            const COLORREF c = PixelToColor(surface, v);
            table_[v] =
                (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
        }
    }
}

// Output starts at the clamped x0: asked for columns -4 to 6, it writes six pixels from out[0]. A
// row or range outside the surface leaves `out` untouched.
void SurfaceRgbReader::Row(int32_t y, int32_t x0, int32_t x1, uint32_t* out) const {
    const Surface& s = surface_;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, s.width);
    if (y < 0 || y >= s.height || x0 >= x1)
        return;
    const uint8_t* row = s.Row(y);
    const size_t n = static_cast<size_t>(x1 - x0);
    switch (Surface::BytesPerPixel(s.bitsPerPixel)) {
        case 4: {
            const uint32_t* p = reinterpret_cast<const uint32_t*>(row) + x0;
            for (size_t i = 0; i < n; ++i)
                out[i] = p[i] & 0xFFFFFF;
            break;
        }
        case 2: {
            const uint16_t* p = reinterpret_cast<const uint16_t*>(row) + x0;
            for (size_t i = 0; i < n; ++i) {
                const uint32_t v = p[i];
                const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
                // The top bits are repeated in the low ones so that full intensity reaches 255:
                // red 31 gives 248 | 7, and red 16 gives 128 | 4 = 132.
                out[i] = (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) |
                         ((b << 3) | (b >> 2));
            }
            break;
        }
        default: {
            const uint8_t* p = row + x0;
            for (size_t i = 0; i < n; ++i)
                out[i] = table_[p[i]];
        }
    }
}

void ReadSurfaceRgb(const Surface& surface, const IRect& part, std::vector<uint32_t>* out) {
    const IRect r = Intersect(part, surface.Bounds());
    if (r.Empty()) {
        out->clear();
        return;
    }
    const size_t width = static_cast<size_t>(r.right - r.left);
    // Sized by the clipped part, so the caller may get fewer pixels than it asked for.
    out->resize(width * static_cast<size_t>(r.bottom - r.top));
    const SurfaceRgbReader reader(surface);
    for (int32_t y = r.top; y < r.bottom; ++y)
        reader.Row(y, r.left, r.right, out->data() + static_cast<size_t>(y - r.top) * width);
}

const std::vector<uint32_t>& FrameReader::Read(Surface& surface, const IRect& area) {
    const IRect r = Intersect(area, surface.Bounds());
    const SurfaceRgbReader reader(surface);
    IRect update = Intersect(surface.TakeChanged(), r);
    // A palette change alters colours without touching pixels, hence the table comparison; any
    // difference here means converting the whole area.
    if (surface_ != &surface || area_.left != r.left || area_.top != r.top ||
        area_.right != r.right || area_.bottom != r.bottom || reader.Table() != table_) {
        surface_ = &surface;
        area_ = r;
        table_ = reader.Table();
        frame_.assign(r.Empty() ? 0 : static_cast<size_t>(r.right - r.left) * (r.bottom - r.top),
                      0);
        update = r;
    }
    // Relative to the frame, not the surface: with the area starting at column 100, changed
    // columns 110 to 120 become 10 to 20.
    updated_ = update.Empty() ? IRect{}
                              : IRect{update.left - r.left, update.top - r.top,
                                      update.right - r.left, update.bottom - r.top};
    if (update.Empty())
        return frame_;
    const size_t width = static_cast<size_t>(r.right - r.left);
    // Rows are spaced by the area's width, not the update's, so pixels around the update keep
    // their earlier values.
    for (int32_t y = update.top; y < update.bottom; ++y)
        reader.Row(y, update.left, update.right,
                   frame_.data() + static_cast<size_t>(y - r.top) * width +
                       static_cast<size_t>(update.left - r.left));
    return frame_;
}

std::vector<uint32_t> SurfaceToRgb(const Surface& surface, const IRect& part) {
    std::vector<uint32_t> out;
    ReadSurfaceRgb(surface, part, &out);
    return out;
}

}  // namespace win16
