// Device bitmaps: CreateDIBitmap and CreateCompatibleBitmap.
//
// A bitmap made from a device-independent description is a device bitmap in the display's
// format; with CBM_INIT its bottom-up rows (each padded to 32 bits) are converted into it. The
// header usually comes from a caller's memory block, so every field is checked before use, and
// sizes are capped so that no header makes us allocate absurd amounts.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "platform/win16/gdi/objects.h"
#include "platform/win16/system.h"

namespace win16::gdi {

namespace {

constexpr int32_t kMaxSide = 8192;
constexpr int64_t kMaxPixels = int64_t{16} * 1024 * 1024;
constexpr DWORD kMaxHeaderSize = 124;

bool SizeAllowed(int64_t w, int64_t h) {
    return w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// The number of rows a header describes: a negative height gives top-down rows.
int64_t RowsOf(const BITMAPINFOHEADER& h) {
    return h.biHeight < 0 ? -int64_t{h.biHeight} : int64_t{h.biHeight};
}

// A header with a zero side describes no pixels; it still makes a bitmap (see CreateDIBitmap).
bool EmptyHeader(const BITMAPINFOHEADER& h) {
    return h.biWidth == 0 || h.biHeight == 0;
}

bool HeaderAllowed(const BITMAPINFOHEADER& h) {
    // The header and its later, longer versions; the colour table follows it.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > kMaxHeaderSize)
        return false;
    if (h.biWidth < 0 || (!EmptyHeader(h) && !SizeAllowed(h.biWidth, RowsOf(h))))
        return false;
    if (h.biPlanes != 1 || h.biCompression != BI_RGB)
        return false;
    switch (h.biBitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return true;
        default:
            return false;
    }
}

HBITMAP NewBitmap(int32_t w, int32_t h, int32_t bits) {
    HGDIOBJ handle = AllocateSlot(ObjectType::Bitmap);
    if (handle == 0)
        return 0;
    try {
        auto data = std::make_unique<BitmapData>();
        data->surface.Resize(w, h, bits);
        State().slots[handle].bitmap = std::move(data);
    } catch (const std::bad_alloc&) {
        FreeSlot(handle);
        return 0;
    }
    return handle;
}

// The pixels of a DIB as device values of a surface of `outBits`, through `dc`'s colours: the
// colour table's entries as PALETTEINDEX values (DIB_PAL_COLORS) or as colours matched to the
// DC's palette (DIB_RGB_COLORS), and so the pixels of DIBs without a table.
class DibConverter {
public:
    DibConverter(const DcData& dc, int32_t outBits, const BITMAPINFO& info, UINT usage)
        : dc_(dc), outBits_(outBits), bpp_(info.bmiHeader.biBitCount) {
        const BITMAPINFOHEADER& h = info.bmiHeader;
        if (bpp_ > 8)
            return;
        colors_ = h.biClrUsed != 0 ? h.biClrUsed : (size_t{1} << bpp_);
        const uint8_t* entries = reinterpret_cast<const uint8_t*>(&info) + h.biSize;
        for (size_t i = 0; i < colors_; ++i) {
            COLORREF c;
            if (usage == DIB_PAL_COLORS) {
                WORD index;
                std::memcpy(&index, entries + 2 * i, 2);
                c = PALETTEINDEX(index);
            } else {
                RGBQUAD q;
                std::memcpy(&q, entries + 4 * i, 4);
                c = PALETTERGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
            }
            table_[i] = ColorToPixel(dc, outBits, c);
        }
    }

    // Converts `n` pixels of a DIB row from column `x`; the row holds them all.
    void Convert(const uint8_t* src, int32_t x, int32_t n, uint32_t* out) {
        for (int32_t i = 0; i < n; ++i, ++x) {
            if (bpp_ <= 8) {
                size_t index;
                if (bpp_ == 8)
                    index = src[x];
                else if (bpp_ == 4)
                    index = (src[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
                else
                    index = (src[x / 8] >> (7 - x % 8)) & 1;
                out[i] = table_[index < colors_ ? index : 0];
                continue;
            }
            COLORREF rgb;
            if (bpp_ == 16) {
                uint16_t v;
                std::memcpy(&v, src + 2 * x, 2);
                const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                rgb = RGB(static_cast<BYTE>((r << 3) | (r >> 2)),
                          static_cast<BYTE>((g << 3) | (g >> 2)),
                          static_cast<BYTE>((b << 3) | (b >> 2)));
            } else {
                const uint8_t* p = src + static_cast<size_t>(x) * (bpp_ / 8);
                rgb = RGB(p[2], p[1], p[0]);
            }
            if (rgb != lastRgb_) {
                lastRgb_ = rgb;
                lastValue_ = ColorToPixel(dc_, outBits_, 0x02000000u | rgb);  // PALETTERGB
            }
            out[i] = lastValue_;
        }
    }

private:
    const DcData& dc_;
    int32_t outBits_;
    int32_t bpp_;
    uint32_t table_[256] = {};
    size_t colors_ = 0;
    COLORREF lastRgb_ = 0xFFFFFFFF;
    uint32_t lastValue_ = 0;
};

size_t DibStride(const BITMAPINFOHEADER& h) {
    return (static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
}

// Converts the DIB rows (bottom-up, or top-down for a negative height) into the device bitmap
// through `dc`'s colours.
void ConvertDib(Surface& out, const DcData& dc, const BITMAPINFO& info, const uint8_t* bits,
                UINT usage) {
    const BITMAPINFOHEADER& h = info.bmiHeader;
    const int32_t w = std::min<int32_t>(h.biWidth, out.width);
    const int32_t rows = static_cast<int32_t>(RowsOf(h));
    const bool topDown = h.biHeight < 0;
    const size_t stride = DibStride(h);
    DibConverter convert(dc, out.bitsPerPixel, info, usage);
    std::vector<uint32_t> line(static_cast<size_t>(w));
    for (int32_t row = 0; row < rows; ++row) {
        const int32_t y = topDown ? row : rows - 1 - row;
        if (y >= out.height)
            continue;
        convert.Convert(bits + stride * static_cast<size_t>(row), 0, w, line.data());
        out.WriteSpan(0, y, w, line.data());
    }
}

// The checks shared by the calls that read DIB bits through a header of the caller's.
bool DibAllowed(const BITMAPINFO* info, UINT usage) {
    if (!info || !HeaderAllowed(info->bmiHeader))
        return false;
    if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)
        return false;
    const BITMAPINFOHEADER& ih = info->bmiHeader;
    return ih.biBitCount > 8 || ih.biClrUsed <= (DWORD{1} << ih.biBitCount);
}

}  // namespace

}  // namespace win16::gdi

namespace win16 {

const Surface* SurfaceOfBitmap(HBITMAP bitmap) {
    gdi::Slot* s = gdi::Lookup(bitmap, gdi::ObjectType::Bitmap);
    return s ? &s->bitmap->surface : nullptr;
}

}  // namespace win16

using namespace win16::gdi;

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
    WIN16_TRACE("CreateDIBitmap", "%u, %s, 0x%X, %s, %s, %u", hdc, header ? "header" : "NULL", init,
                bits ? "bits" : "NULL", info ? "info" : "NULL", usage);
    if (win16::ShouldFail(win16::FaultPoint::CreateDIBitmap))
        return 0;
    if (!header || !HeaderAllowed(*header))
        return 0;
    const bool initialise = (init & CBM_INIT) != 0;
    if (initialise && (!bits || !DibAllowed(info, usage)))
        return 0;
    // The DC gives the device and the palette; 0 is the display with the default palette.
    DcData display;
    const DcData* dc = &display;
    if (hdc != 0) {
        dc = LookupDC(hdc);
        if (!dc)
            return 0;
    } else {
        display.deviceBits = State().displayBits;
        display.palette = State().stock[DEFAULT_PALETTE];
    }
    // A zero side gives a 1x1 monochrome bitmap, as a zero-size compatible bitmap does.
    if (EmptyHeader(*header))
        return NewBitmap(1, 1, 1);
    HBITMAP h = NewBitmap(header->biWidth, static_cast<int32_t>(RowsOf(*header)), dc->deviceBits);
    if (h == 0 || !initialise)
        return h;
    ConvertDib(State().slots[h].bitmap->surface, *dc, *info, static_cast<const uint8_t*>(bits),
               usage);
    return h;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int16_t width, int16_t height) {
    WIN16_TRACE("CreateCompatibleBitmap", "%u, %d, %d", hdc, width, height);
    int32_t bits = State().displayBits;
    if (hdc != 0) {
        DcData* dc = LookupDC(hdc);
        if (!dc)
            return 0;
        bits = dc->deviceBits;
        if (dc->kind == DcKind::Memory) {
            const Slot* b = Lookup(dc->bitmap, ObjectType::Bitmap);
            if (b)
                bits = b->bitmap->surface.bitsPerPixel;
        }
    }
    if (width < 0 || height < 0)
        return 0;
    if (width == 0 || height == 0)
        return NewBitmap(1, 1, 1);
    if (!SizeAllowed(width, height))
        return 0;
    return NewBitmap(width, height, bits);
}

HBITMAP win16::CreateBitmapFromRgb(HDC hdc, int32_t width, int32_t height, const uint32_t* rgb) {
    if (width <= 0 || height <= 0 || rgb == nullptr)
        return 0;
    // A bottom-up 32-bit DIB: rows from the last to the first, each word blue, green, red, unused
    // in memory, which is 0x00RRGGBB read as a little-endian word.
    const size_t w = static_cast<size_t>(width);
    std::vector<uint32_t> bits(w * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(rgb + static_cast<size_t>(y) * w, w,
                    bits.begin() + static_cast<ptrdiff_t>((height - 1 - y) * w));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBitmap(hdc, &info.bmiHeader, CBM_INIT, bits.data(), &info, DIB_RGB_COLORS);
}

int16_t SetDIBitsToDevice(HDC hdc, int16_t x, int16_t y, int16_t width, int16_t height,
                          int16_t srcX, int16_t srcY, UINT startScan, UINT scanLines,
                          const void* bits, const BITMAPINFO* info, UINT usage) {
    WIN16_TRACE("SetDIBitsToDevice", "%u, %d, %d, %d, %d, %d, %d, %u, %u, %s, %s, %u", hdc, x, y,
                width, height, srcX, srcY, startScan, scanLines, bits ? "bits" : "NULL",
                info ? "info" : "NULL", usage);
    DcData* dc = LookupDC(hdc);
    if (!dc || !bits || !DibAllowed(info, usage) || EmptyHeader(info->bmiHeader))
        return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const int64_t rows = RowsOf(h);
    if (width <= 0 || height <= 0 || scanLines == 0 || startScan >= rows)
        return 0;
    const auto lines = static_cast<int16_t>(std::min<int64_t>(scanLines, rows - startScan));
    Target t;
    if (!DrawTarget(*dc, &t))
        return lines;
    // The source columns that lie inside the DIB, and where they land.
    const int32_t first = std::max<int32_t>(srcX, 0);
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{srcX} + width, h.biWidth));
    if (first >= end)
        return lines;
    const int32_t left = x + (first - srcX);
    const win16::IRect area{left, y, left + (end - first), int32_t{y} + height};
    const bool topDown = h.biHeight < 0;
    const size_t stride = DibStride(h);
    const auto* base = static_cast<const uint8_t*>(bits);
    DibConverter convert(*dc, t.surface->bitsPerPixel, *info, usage);
    std::vector<uint32_t> line;
    win16::Surface& surface = *t.surface;
    ForEachClipped(t, area, [&](int32_t sy, int32_t sx0, int32_t sx1) {
        // The destination's rows run down the source rectangle: from its top row, which is the
        // last one counted from the bottom of a bottom-up DIB.
        const int64_t down = int64_t{sy} - t.originY - y;
        const int64_t row = topDown ? srcY + down : int64_t{srcY} + height - 1 - down;
        const int64_t band = row - startScan;
        if (row < 0 || row >= rows || band < 0 || band >= lines)
            return;
        const int32_t n = sx1 - sx0;
        line.resize(static_cast<size_t>(n));
        const int32_t column = first + (sx0 - t.originX - left);
        convert.Convert(base + stride * static_cast<size_t>(band), column, n, line.data());
        surface.WriteSpan(sx0, sy, n, line.data());
    });
    return lines;
}
