/*
 * Keeps yuv420p planes in step with an RGB picture by converting only what was marked as changed.
 * Open marks every band, MarkChanged widens the spans of the bands a change touches, and Convert
 * runs each marked band through a scratch slab, copies the wanted part into the caller's planes
 * and empties the span. The caller must therefore pass planes that still hold the previous result.
 * Converters are cached by slab size and live until the object is destroyed.
 */
#include "tools/klavox/outputs/yuv_conversion.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// A converter of pictures `width` pixels wide and `rows` high; null when libswscale refuses.
SwsContext* MakeContext(int32_t width, int32_t rows) {
    // Input and output sizes are equal, so only the pixel format changes and the chroma is halved.
    // The flags ask for exact rounding and for chroma taken from every input column.
    SwsContext* c =
        sws_getContext(width, rows, AV_PIX_FMT_0RGB32, width, rows, AV_PIX_FMT_YUV420P,
                       SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INP, nullptr,
                       nullptr, nullptr);
    if (c != nullptr) {
        // From full-range sRGB pixels into limited-range BT.601.
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        // The 1 and the first 0 select full range in and limited range out; then come brightness 0
        // and contrast and saturation of 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(c, bt601, 1, bt601, 0, 0, 1 << 16, 1 << 16);
    }
    return c;
}

bool Scale(SwsContext* c, const uint32_t* rgb, int32_t rgbStride, int32_t rows,
           uint8_t* const planes[3], const int strides[3]) {
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(rgb)};
    // libswscale counts strides in bytes, and a pixel takes four.
    const int inStride[1] = {rgbStride * 4};
    return sws_scale(c, in, inStride, 0, rows, planes, strides) == rows;
}

}  // namespace

RgbToYuv420::~RgbToYuv420() {
    for (const Converter& c : converters_)
        sws_freeContext(c.context);
}

bool RgbToYuv420::Open(int32_t width, int32_t height, std::string& error) {
    if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0) {
        error = "yuv420p pictures have even sides";
        return false;
    }
    width_ = width;
    height_ = height;
    // Rounded up, so a height of 100 gives four bands, the last of 4 rows. Full spans make the
    // first Convert fill the planes completely.
    changed_.assign(static_cast<size_t>((height + kBandRows - 1) / kBandRows), Span{0, width});
    // The largest slab: a band with its margins on both sides, all of the width.
    const int32_t rows = std::min(height, kBandRows + 2 * kBandMargin);
    // Y takes a byte a pixel, U and V a quarter each: 640 x 40 pixels need 38,400 bytes.
    slab_.resize(static_cast<size_t>(width) * rows * 3 / 2);
    // Made now, at the height of the top band's slab, so that a refusal shows up here rather than
    // at the first frame.
    if (ConverterFor(width, std::min(height, kBandRows + kBandMargin)) == nullptr) {
        error = "cannot convert RGB to YUV";
        return false;
    }
    return true;
}

SwsContext* RgbToYuv420::ConverterFor(int32_t width, int32_t rows) {
    for (const Converter& c : converters_) {
        if (c.width == width && c.rows == rows)
            return c.context;
    }
    SwsContext* c = MakeContext(width, rows);
    if (c != nullptr)
        converters_.push_back(Converter{width, rows, c});
    return c;
}

void RgbToYuv420::MarkChanged(int32_t top, int32_t bottom, int32_t left, int32_t right) {
    left = std::max(left, 0);
    right = std::min(right, width_);
    if (top >= bottom || left >= right)
        return;
    // A changed row reaches the chroma of rows up to the margin away, across a band's edge.
    top = std::max(top - kBandMargin, 0);
    // For example, a change in row 30 alone becomes rows 26 to 34 and marks bands 0 and 1.
    bottom = std::min(bottom + kBandMargin, height_);
    if (top >= bottom)
        return;
    for (int32_t b = top / kBandRows; b <= (bottom - 1) / kBandRows; ++b) {
        Span& span = changed_[static_cast<size_t>(b)];
        if (span.left >= span.right) {
            span = Span{left, right};
        } else {
            // A band holds one span, so columns 10 to 20 and 600 to 610 merge into 10 to 610.
            span.left = std::min(span.left, left);
            span.right = std::max(span.right, right);
        }
    }
}

bool RgbToYuv420::Convert(const uint32_t* rgb, int32_t rgbStride, uint8_t* const planes[3],
                          const int strides[3], std::string& error) {
    for (size_t b = 0; b < changed_.size(); ++b) {
        const Span span = changed_[b];
        if (span.left >= span.right)
            continue;
        changed_[b] = Span{0, 0};
        const int32_t top = static_cast<int32_t>(b) * kBandRows;
        const int32_t bottom = std::min(top + kBandRows, height_);
        // Even rows all, so that the chroma rows of the slab are the picture's.
        const int32_t from = std::max(top - kBandMargin, 0);
        const int32_t to = std::min(bottom + kBandMargin, height_);
        const int32_t rows = to - from;
        // The columns kept: what the changed pixels reach through the chroma filter, at even
        // columns so that chroma columns are whole; and those converted: the margin beyond,
        // widened to a multiple of the step.
        const int32_t keepLeft = std::max((span.left - kColumnMargin / 2) & ~1, 0);
        const int32_t keepRight = std::min((span.right + kColumnMargin / 2 + 1) & ~1, width_);
        int32_t left = std::max(keepLeft - kColumnMargin, 0);
        const int32_t needed = std::min(keepRight + kColumnMargin, width_) - left;
        const int32_t width =
            std::min((needed + kColumnStep - 1) / kColumnStep * kColumnStep, width_);
        // Near the right edge the widened slab moves left to stay inside the picture: for columns
        // [630, 640) of 640 it starts at 576, not 618. The start stays even, which the chroma
        // offset below relies on.
        left = std::min(left, width_ - width);
        SwsContext* c = ConverterFor(width, rows);
        const size_t w = static_cast<size_t>(width);
        // The three planes lie one after another without gaps, packed for this slab's own width
        // and rows.
        uint8_t* const slab[3] = {slab_.data(), slab_.data() + w * rows,
                                  slab_.data() + w * rows + w / 2 * static_cast<size_t>(rows / 2)};
        const int slabStrides[3] = {width, width / 2, width / 2};
        if (c == nullptr || !Scale(c, rgb + static_cast<ptrdiff_t>(from) * rgbStride + left,
                                   rgbStride, rows, slab, slabStrides)) {
            error = "cannot convert RGB to YUV";
            return false;
        }
        const size_t lumaBytes = static_cast<size_t>(keepRight - keepLeft);
        for (int32_t y = top; y < bottom; ++y) {
            std::memcpy(planes[0] + static_cast<ptrdiff_t>(y) * strides[0] + keepLeft,
                        slab[0] + static_cast<size_t>(y - from) * w + (keepLeft - left), lumaBytes);
        }
        for (int32_t y = top / 2; y < bottom / 2; ++y) {
            // Chroma has half the rows and columns, so every offset is halved; this is exact
            // because the slab's first row and column are even.
            const size_t at = static_cast<size_t>(y - from / 2) * (w / 2) + (keepLeft - left) / 2;
            for (int p = 1; p < 3; ++p) {
                std::memcpy(planes[p] + static_cast<ptrdiff_t>(y) * strides[p] + keepLeft / 2,
                            slab[p] + at, lumaBytes / 2);
            }
        }
    }
    return true;
}

bool RgbToYuv420::ConvertWhole(const uint32_t* rgb, int32_t width, int32_t height,
                               int32_t rgbStride, uint8_t* const planes[3], const int strides[3]) {
    // Uses a converter of its own and neither reads nor clears any marks, so it can check the
    // banded result independently.
    SwsContext* c = MakeContext(width, height);
    const bool ok = c != nullptr && Scale(c, rgb, rgbStride, height, planes, strides);
    sws_freeContext(c);
    return ok;
}
