// Surfaces as RGB and as PNG files (libpng), for tests, golden images and front ends.
#include <png.h>

#include <cstdio>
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

// Writes the rows [top, top + h) of width w that `row(y, out)` gives as 0x00RRGGBB words,
// each converted and handed to libpng as it comes.
template <typename RowSource>
bool WriteRgbPng(const char* path, int32_t w, int32_t h, RowSource row) {
    if (!path || w <= 0 || h <= 0)
        return false;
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
    std::vector<uint32_t> words(static_cast<size_t>(w));
    std::vector<png_byte> bytes(static_cast<size_t>(w) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Screens and frames are flat areas of few colours: the fastest compression keeps such
    // files almost as small as the default and writes them several times faster.
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int32_t y = 0; y < h; ++y) {
        row(y, words.data());
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = words[static_cast<size_t>(x)];
            bytes[3 * x] = static_cast<png_byte>(v >> 16);
            bytes[3 * x + 1] = static_cast<png_byte>(v >> 8);
            bytes[3 * x + 2] = static_cast<png_byte>(v);
        }
        png_write_row(png, bytes.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fflush(f.get()) == 0;
}

}  // namespace

bool SaveSurfacePng(const Surface& surface, const IRect* part, const char* path) {
    const IRect r = Intersect(part ? *part : surface.Bounds(), surface.Bounds());
    if (r.Empty())
        return false;
    const SurfaceRgbReader reader(surface);
    return WriteRgbPng(path, r.right - r.left, r.bottom - r.top, [&](int32_t y, uint32_t* out) {
        reader.Row(r.top + y, r.left, r.right, out);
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
