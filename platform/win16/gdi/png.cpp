// Surfaces as PNG files (libpng), for tests, golden images and front ends, and PNG files read back
// as RGB.
#include <png.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/win16/gdi/objects.h"

namespace win16 {

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

constexpr int32_t kMaxPngSide = 8192;

// libpng reports through these; failures come back as a false result, not as printed text.
void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// The pixels 0x00RRGGBB as the bytes R, G, B, four pixels as three 32-bit stores; `out` has room
// for a multiple of four pixels.
void PackRgb(const uint32_t* words, size_t n, png_byte* out) {
    static_assert(std::endian::native == std::endian::little);
    const auto rgb = [](uint32_t v) {  // R, G, B, 0 in memory
        return (v >> 16 & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16;
    };
    for (size_t i = 0; i < n; i += 4, out += 12) {
        const uint32_t a = rgb(words[i]);
        const uint32_t b = i + 1 < n ? rgb(words[i + 1]) : 0;
        const uint32_t c = i + 2 < n ? rgb(words[i + 2]) : 0;
        const uint32_t d = i + 3 < n ? rgb(words[i + 3]) : 0;
        const uint32_t three[3] = {a | b << 24, b >> 8 | c << 16, c >> 16 | d << 8};
        std::memcpy(out, three, sizeof three);
    }
}

// The colours of a picture of at most 256 of them, each with its index in the order they first
// appear: a small open-addressed table, a run of one colour looked up once.
class Palette {
public:
    Palette() { keys_.fill(kEmpty); }

    // Adds the row's colours; false once the picture has more than 256.
    bool AddRow(const uint32_t* words, size_t n) {
        uint32_t last = kEmpty;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t c = words[i] & 0xFFFFFF;
            if (c == last)
                continue;
            last = c;
            size_t slot = Slot(c);
            if (keys_[slot] == c)
                continue;
            if (colours_.size() == 256)
                return false;
            keys_[slot] = c;
            indexes_[slot] = static_cast<png_byte>(colours_.size());
            colours_.push_back(c);
        }
        return true;
    }
    // The row as indexes of its colours, all of them added before.
    void Map(const uint32_t* words, size_t n, png_byte* out) const {
        uint32_t last = kEmpty;
        png_byte index = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t c = words[i] & 0xFFFFFF;
            if (c != last) {
                last = c;
                index = indexes_[Slot(c)];
            }
            out[i] = index;
        }
    }
    std::vector<png_color> Entries() const {
        std::vector<png_color> entries;
        for (const uint32_t c : colours_)
            entries.push_back(png_color{static_cast<png_byte>(c >> 16),
                                        static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
        return entries;
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no colour has the top byte set
    static constexpr size_t kSlots = 1024;           // at most a quarter full

    size_t Slot(uint32_t c) const {
        size_t i = (c * 0x9E3779B1u) >> 22;
        while (keys_[i] != kEmpty && keys_[i] != c)
            i = (i + 1) & (kSlots - 1);
        return i;
    }

    std::array<uint32_t, kSlots> keys_;
    std::array<png_byte, kSlots> indexes_{};
    std::vector<uint32_t> colours_;
};

// Writes the rows [0, h) of width w that `row(y, scratch)` gives as 0x00RRGGBB words (in
// `scratch` or where they are). A picture of at most 256 colours becomes an indexed PNG (a
// third of the bytes to compress, and a smaller file), any other an RGB one; both hold the same
// pixels.
template <typename RowSource>
bool WritePng(const char* path, int32_t w, int32_t h, int compression, RowSource row) {
    if (!path || w <= 0 || h <= 0 || compression < kMinPngCompression ||
        compression > kMaxPngCompression) {
        return false;
    }
    const size_t width = static_cast<size_t>(w);
    std::vector<uint32_t> words(width);
    Palette palette;
    bool indexed = true;
    for (int32_t y = 0; y < h && indexed; ++y)
        indexed = palette.AddRow(row(y, words.data()), width);

    File f(std::fopen(path, "wb"));
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_byte> bytes(indexed ? width : (width + 3) / 4 * 12);
    const std::vector<png_color> entries = indexed ? palette.Entries() : std::vector<png_color>{};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed)
        png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
    // Screens and frames are flat areas of few colours. libpng's adaptive row filters cost
    // several times the compression itself and make such files larger, not smaller: the rows go
    // unfiltered.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, compression);
    png_write_info(png, info);
    for (int32_t y = 0; y < h; ++y) {
        if (indexed)
            palette.Map(row(y, words.data()), width, bytes.data());
        else
            PackRgb(row(y, words.data()), width, bytes.data());
        png_write_row(png, bytes.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fflush(f.get()) == 0;
}

}  // namespace

bool SaveSurfacePng(const Surface& surface, const IRect* part, const char* path, int compression) {
    const IRect r = Intersect(part ? *part : surface.Bounds(), surface.Bounds());
    if (r.Empty())
        return false;
    const SurfaceRgbReader reader(surface);
    const bool words = surface.bitsPerPixel == 24;  // 0x00RRGGBB already
    return WritePng(path, r.right - r.left, r.bottom - r.top, compression,
                    [&](int32_t y, uint32_t* scratch) -> const uint32_t* {
                        if (words)
                            return reinterpret_cast<const uint32_t*>(surface.Row(r.top + y)) +
                                   r.left;
                        reader.Row(r.top + y, r.left, r.right, scratch);
                        return scratch;
                    });
}

bool SaveBitmapPng(HBITMAP bitmap, const char* path) {
    const Surface* s = SurfaceOfBitmap(bitmap);
    return s && SaveSurfacePng(*s, nullptr, path);
}

bool SaveDcPng(HDC hdc, const RECT* part, const char* path) {
    gdi::DcData* dc = gdi::LookupDC(hdc);
    if (!dc)
        return false;
    gdi::Target read;
    if (!gdi::ReadTarget(*dc, &read))
        return false;
    IRect area = read.clipBounds;
    if (part) {
        area = Intersect(area, IRect{part->left, part->top, part->right, part->bottom});
    } else if (dc->kind == gdi::DcKind::Window) {
        // What the window shows: the visible part of it.
        gdi::Target draw;
        if (!gdi::DrawTarget(*dc, &draw))
            return false;
        area = draw.clipBounds;
    }
    const IRect onSurface{area.left + read.originX, area.top + read.originY,
                          area.right + read.originX, area.bottom + read.originY};
    return SaveSurfacePng(*read.surface, &onSurface, path);
}

bool LoadPngRgb(const char* path, int32_t* width, int32_t* height, std::vector<uint32_t>* rgb) {
    if (!path || !width || !height || !rgb)
        return false;
    File f(std::fopen(path, "rb"));
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    std::vector<png_byte> image;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f.get());
    png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
    png_read_info(png, info);
    // Whatever the file holds becomes 8-bit RGB.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != size_t{w} * 3)
        png_error(png, "unexpected row size");
    image.resize(size_t{w} * h * 3);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = image.data() + size_t{y} * w * 3;
    png_read_image(png, rows.data());
    rgb->assign(size_t{w} * h, 0);
    for (size_t i = 0; i < size_t{w} * h; ++i)
        (*rgb)[i] =
            (uint32_t{image[3 * i]} << 16) | (uint32_t{image[3 * i + 1]} << 8) | image[3 * i + 2];
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
}

}  // namespace win16
