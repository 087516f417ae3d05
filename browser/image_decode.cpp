#include "browser/image_decode.h"

#include <gif_lib.h>
// jpeglib.h needs FILE and size_t declared before it.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace browser {

namespace {

uint32_t Pixel(uint8_t r, uint8_t g, uint8_t b) {
    return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

struct GifSource {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

int ReadGif(GifFileType* gif, GifByteType* out, int n) {
    auto* src = static_cast<GifSource*>(gif->UserData);
    const size_t take = std::min(static_cast<size_t>(n < 0 ? 0 : n), src->bytes.size() - src->at);
    std::memcpy(out, src->bytes.data() + src->at, take);
    src->at += take;
    return static_cast<int>(take);
}

bool DecodeGif(std::span<const uint8_t> bytes, COLORREF transparentAs, DecodedImage* out) {
    GifSource src{bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, &ReadGif, &error);
    if (!gif)
        return false;
    bool ok = false;
    if (gif->SWidth > 0 && gif->SHeight > 0 && gif->SWidth <= kMaxImageSide &&
        gif->SHeight <= kMaxImageSide && DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        const GifImageDesc& d = image.ImageDesc;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, 0, &gcb);
        if (map && image.RasterBits && d.Width > 0 && d.Height > 0) {
            const uint32_t backdrop =
                Pixel(GetRValue(transparentAs), GetGValue(transparentAs), GetBValue(transparentAs));
            out->width = gif->SWidth;
            out->height = gif->SHeight;
            out->rgb.assign(static_cast<size_t>(out->width) * out->height, backdrop);
            for (int y = 0; y < d.Height; ++y) {
                const int py = d.Top + y;
                if (py < 0 || py >= out->height)
                    continue;
                for (int x = 0; x < d.Width; ++x) {
                    const int px = d.Left + x;
                    if (px < 0 || px >= out->width)
                        continue;
                    const int index = image.RasterBits[static_cast<size_t>(y) * d.Width + x];
                    if (index == gcb.TransparentColor || index >= map->ColorCount)
                        continue;
                    const GifColorType& c = map->Colors[index];
                    out->rgb[static_cast<size_t>(py) * out->width + px] =
                        Pixel(c.Red, c.Green, c.Blue);
                }
            }
            ok = true;
        }
    }
    DGifCloseFile(gif, &error);
    return ok;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void JpegFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void JpegQuiet(j_common_ptr, int) {}

bool DecodeJpeg(std::span<const uint8_t> bytes, DecodedImage* out) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = &JpegFail;
    error.manager.emit_message = &JpegQuiet;
    // Nothing with a destructor lives between setjmp and a longjmp back to it.
    std::vector<uint8_t>* row = new std::vector<uint8_t>();
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        delete row;
        out->rgb.clear();
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxImageSide ||
        info.image_height > kMaxImageSide) {
        jpeg_destroy_decompress(&info);
        delete row;
        return false;
    }
    jpeg_start_decompress(&info);
    out->width = static_cast<int32_t>(info.output_width);
    out->height = static_cast<int32_t>(info.output_height);
    out->rgb.assign(static_cast<size_t>(out->width) * out->height, 0);
    row->resize(static_cast<size_t>(info.output_width) * info.output_components);
    while (info.output_scanline < info.output_height) {
        const JDIMENSION y = info.output_scanline;
        JSAMPROW rows[1] = {row->data()};
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            break;
        for (JDIMENSION x = 0; x < info.output_width; ++x) {
            const uint8_t* p = row->data() + static_cast<size_t>(x) * info.output_components;
            out->rgb[static_cast<size_t>(y) * out->width + x] =
                info.output_components >= 3 ? Pixel(p[0], p[1], p[2]) : Pixel(p[0], p[0], p[0]);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    delete row;
    return true;
}

}  // namespace

bool DecodeImage(std::span<const uint8_t> bytes, COLORREF transparentAs, DecodedImage* out) {
    *out = DecodedImage{};
    if (bytes.size() >= 6 && std::memcmp(bytes.data(), "GIF8", 4) == 0)
        return DecodeGif(bytes, transparentAs, out);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return DecodeJpeg(bytes, out);
    return false;
}

}  // namespace browser
