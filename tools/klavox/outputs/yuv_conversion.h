// RGB pictures turned into yuv420p planes with libswscale, for the lossy video codecs: limited-
// range BT.601 from 0x00RRGGBB pixels, bilinear chroma from the full-width input.
//
// An animation's frames change in a few places at a time, so the picture is converted in bands
// of kBandRows rows, and of a band only the columns that changed: each band remembers the span
// of columns marked changed in it since its last conversion, and the other bands and columns
// keep their planes from the frame before. A band's span is converted together with kBandMargin
// rows above and below it and kColumnMargin columns on either side, as far as the picture
// reaches, and only the rows of the band and the columns that the changes reach are kept: the
// chroma filter reaches less than the margins, so every plane comes out exactly as a conversion
// of the whole picture would give it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SwsContext;

class RgbToYuv420 {
public:
    static constexpr int32_t kBandRows = 32;
    static constexpr int32_t kBandMargin = 4;
    static constexpr int32_t kColumnMargin = 8;
    // Widths converted are a multiple of this (or the whole width), so that few converters are
    // made.
    static constexpr int32_t kColumnStep = 64;

    RgbToYuv420() = default;
    RgbToYuv420(const RgbToYuv420&) = delete;
    RgbToYuv420& operator=(const RgbToYuv420&) = delete;
    ~RgbToYuv420();

    // For pictures of width x height pixels, both even. False with a message when libswscale
    // cannot convert them.
    bool Open(int32_t width, int32_t height, std::string& error);
    // Marks the pixels [left, right) of the rows [top, bottom) as changed since the last
    // conversion, in the bands whose chroma they reach. All of the picture is marked at the
    // start.
    void MarkChanged(int32_t top, int32_t bottom, int32_t left, int32_t right);
    // Converts what is marked of `rgb` (width x height pixels, `rgbStride` pixels a row) into
    // the planes Y, U and V (`strides` bytes a row), which keep what was not marked, and clears
    // the marks.
    bool Convert(const uint32_t* rgb, int32_t rgbStride, uint8_t* const planes[3],
                 const int strides[3], std::string& error);

    // The same picture converted whole, in one pass: what every band must equal.
    static bool ConvertWhole(const uint32_t* rgb, int32_t width, int32_t height, int32_t rgbStride,
                             uint8_t* const planes[3], const int strides[3]);

private:
    struct Span {
        int32_t left, right;  // empty when left >= right
    };
    struct Converter {
        int32_t width, rows;
        SwsContext* context;
    };
    // The converter for slabs of width x rows, made the first time it is asked for.
    SwsContext* ConverterFor(int32_t width, int32_t rows);

    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<Span> changed_;  // per band
    std::vector<Converter> converters_;
    std::vector<uint8_t> slab_;  // one slab's Y, U and V rows
};
