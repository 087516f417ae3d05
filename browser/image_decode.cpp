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

std::string SideProblem(int64_t width, int64_t height) {
    return "its size " + std::to_string(width) + "x" + std::to_string(height) + " is past " +
           std::to_string(kMaxImageSide) + "x" + std::to_string(kMaxImageSide);
}

// False (with the problem) when an image of this size may not be decoded at all.
bool SizeAllowed(int64_t width, int64_t height, const ImageBudget& budget, DecodedImage* out) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        out->problem = SideProblem(width, height);
        return false;
    }
    if (width * height > budget.pixels) {
        out->problem = "its " + std::to_string(width * height) + " pixels are past the " +
                       std::to_string(budget.pixels) + " left";
        return false;
    }
    return true;
}

// ---- GIF ----------------------------------------------------------------------------------------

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

// The frame row that the `k`th row read stands for: in order, or in the four passes of an
// interlaced frame (every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1).
int FrameRow(int k, int height, bool interlaced) {
    if (!interlaced)
        return k;
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const int rows =
            height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (k < rows)
            return kStart[pass] + k * kStep[pass];
        k -= rows;
    }
    return height;
}

// Reads the records up to the first frame (keeping its graphic control block) and decodes it
// row by row, each row clipped to the screen; rows read after the last one the screen shows are
// not read at all.
bool DecodeGifFrame(GifFileType* gif, COLORREF transparentAs, const ImageBudget& budget,
                    DecodedImage* out) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            out->problem = "a damaged GIF";
            return false;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            out->problem = "a GIF without a frame";
            return false;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                out->problem = "a damaged GIF";
                return false;
            }
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr)
                DGifExtensionToGCB(block[0], block + 1, &gcb);
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    out->problem = "a damaged GIF";
                    return false;
                }
            }
            continue;
        }
        if (type == IMAGE_DESC_RECORD_TYPE)
            break;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        out->problem = "a damaged GIF";
        return false;
    }
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || d.Width <= 0 || d.Height <= 0) {
        out->problem = "a GIF frame without colours or pixels";
        return false;
    }
    const uint32_t backdrop =
        Pixel(GetRValue(transparentAs), GetGValue(transparentAs), GetBValue(transparentAs));
    out->width = gif->SWidth;
    out->height = gif->SHeight;
    out->rgb.assign(static_cast<size_t>(out->width) * out->height, backdrop);
    // The last row read that lands on the screen: nothing after it is read. A frame wholly
    // outside the screen leaves the screen's backdrop.
    int last = -1;
    for (int k = 0; k < d.Height && d.Left < out->width; ++k) {
        if (d.Top + FrameRow(k, d.Height, d.Interlace) < out->height)
            last = k;
    }
    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    int rows = 0;
    for (int k = 0; k <= last; ++k) {
        if (out->work + d.Width > budget.work) {
            out->problem = "decoding stopped at row " + std::to_string(rows) + " of " +
                           std::to_string(d.Height) + ", past the work allowed";
            break;
        }
        if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
            out->problem = "damaged after row " + std::to_string(rows);
            break;
        }
        out->work += d.Width;
        ++rows;
        const int py = d.Top + FrameRow(k, d.Height, d.Interlace);
        if (py >= out->height)
            continue;
        uint32_t* row = out->rgb.data() + static_cast<size_t>(py) * out->width;
        for (int x = 0; x < d.Width && d.Left + x < out->width; ++x) {
            const int index = line[static_cast<size_t>(x)];
            if (index == gcb.TransparentColor || index >= map->ColorCount)
                continue;
            const GifColorType& c = map->Colors[index];
            row[d.Left + x] = Pixel(c.Red, c.Green, c.Blue);
        }
    }
    if (rows == 0 && last >= 0) {
        out->rgb.clear();
        out->width = out->height = 0;
        return false;
    }
    return true;
}

bool DecodeGif(std::span<const uint8_t> bytes, COLORREF transparentAs, const ImageBudget& budget,
               DecodedImage* out) {
    GifSource src{bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, &ReadGif, &error);
    if (!gif) {
        out->problem = "a damaged GIF";
        return false;
    }
    const bool ok = SizeAllowed(gif->SWidth, gif->SHeight, budget, out) &&
                    DecodeGifFrame(gif, transparentAs, budget, out);
    DGifCloseFile(gif, &error);
    return ok;
}

// ---- JPEG ---------------------------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void JpegFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void JpegQuiet(j_common_ptr, int) {}

// Called between the rows and scans libjpeg reads: once the scan after the last one allowed has
// begun, the input is made to end there, so that the image is what the scans before left.
struct JpegProgress {
    jpeg_progress_mgr manager;
    int maxScans = 0;
    bool cut = false;
};

void JpegMonitor(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto* progress = reinterpret_cast<JpegProgress*>(common->progress);
    if (!progress->cut && info->input_scan_number > progress->maxScans) {
        progress->cut = true;
        // libjpeg's memory source answers the next read with an end-of-image marker.
        info->src->bytes_in_buffer = 0;
    }
}

bool DecodeJpeg(std::span<const uint8_t> bytes, const ImageBudget& budget, DecodedImage* out) {
    jpeg_decompress_struct info{};
    JpegError error{};
    JpegProgress progress{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = &JpegFail;
    error.manager.emit_message = &JpegQuiet;
    // Nothing with a destructor lives between setjmp and a longjmp back to it.
    std::vector<uint8_t>* row = new std::vector<uint8_t>();
    if (setjmp(error.jump)) {
        char text[JMSG_LENGTH_MAX] = {};
        error.manager.format_message(reinterpret_cast<j_common_ptr>(&info), text);
        jpeg_destroy_decompress(&info);
        delete row;
        out->rgb.clear();
        out->width = out->height = 0;
        out->problem = std::string("a damaged JPEG: ") + text;
        return false;
    }
    jpeg_create_decompress(&info);
    // A file's coefficients and rows beyond this are refused, not swapped to a file.
    info.mem->max_memory_to_use = 192L << 20;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    const int64_t pixels = int64_t{info.image_width} * info.image_height;
    if (!SizeAllowed(info.image_width, info.image_height, budget, out)) {
        jpeg_destroy_decompress(&info);
        delete row;
        return false;
    }
    progress.manager.progress_monitor = &JpegMonitor;
    progress.maxScans = static_cast<int>(std::min<int64_t>(
        kMaxJpegScans,
        std::min<int64_t>(budget.work, int64_t{1} << 40) * kJpegScanPixelsPerWork / pixels));
    if (progress.maxScans < 1) {
        out->problem = "no work left to decode its " + std::to_string(pixels) + " pixels";
        jpeg_destroy_decompress(&info);
        delete row;
        return false;
    }
    info.progress = &progress.manager;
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
    const int scans = std::min(std::max(info.input_scan_number, 1), progress.maxScans);
    out->work = (pixels * scans + kJpegScanPixelsPerWork - 1) / kJpegScanPixelsPerWork;
    if (progress.cut) {
        out->problem = "shown after its first " + std::to_string(progress.maxScans) +
                       " scans: the rest were not read";
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    delete row;
    return true;
}

}  // namespace

bool DecodeImage(std::span<const uint8_t> bytes, COLORREF transparentAs, DecodedImage* out,
                 const ImageBudget& budget) {
    *out = DecodedImage{};
    if (bytes.size() >= 6 && std::memcmp(bytes.data(), "GIF8", 4) == 0)
        return DecodeGif(bytes, transparentAs, budget, out);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return DecodeJpeg(bytes, budget, out);
    out->problem = "neither a GIF nor a JPEG";
    return false;
}

}  // namespace browser
