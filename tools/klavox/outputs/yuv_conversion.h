// RGB pictures turned into yuv420p planes with libswscale, for the lossy video codecs: limited-
// range BT.601 from 0x00RRGGBB pixels, bilinear chroma from the full-width input.
//
// An animation's frames change in a few rows at a time, so the picture is converted in bands of
// kBandRows rows and a band is converted again only when one of its rows was marked changed;
// the other bands keep their planes from the frame before. Each band is converted together with
// kBandMargin rows above and below it, as far as the picture reaches, and only its own rows are
// kept: the chroma filter reaches less than the margin across a band's edge, so every band comes
// out exactly as a conversion of the whole picture would give it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SwsContext;

class RgbToYuv420 {
public:
    static constexpr int32_t kBandRows = 32;
    static constexpr int32_t kBandMargin = 4;

    RgbToYuv420() = default;
    RgbToYuv420(const RgbToYuv420&) = delete;
    RgbToYuv420& operator=(const RgbToYuv420&) = delete;
    ~RgbToYuv420();

    // For pictures of width x height pixels, both even. False with a message when libswscale
    // cannot convert them.
    bool Open(int32_t width, int32_t height, std::string& error);
    // Marks the rows [top, bottom) as changed since the last conversion, with the bands whose
    // chroma they reach. Every band is marked at the start.
    void MarkChanged(int32_t top, int32_t bottom);
    // Converts the marked bands of `rgb` (width x height pixels, `rgbStride` pixels a row) into
    // the planes Y, U and V (`strides` bytes a row), which keep what the unmarked bands held,
    // and clears the marks.
    bool Convert(const uint32_t* rgb, int32_t rgbStride, uint8_t* const planes[3],
                 const int strides[3], std::string& error);

    // The same picture converted whole, in one pass: what every band must equal.
    static bool ConvertWhole(const uint32_t* rgb, int32_t width, int32_t height, int32_t rgbStride,
                             uint8_t* const planes[3], const int strides[3]);

private:
    // The converter for slabs of `rows` rows, made the first time it is asked for.
    SwsContext* ContextFor(int32_t rows);

    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint8_t> changed_;  // per band
    std::vector<std::pair<int32_t, SwsContext*>> contexts_;
    std::vector<uint8_t> slab_;  // one slab's Y, U and V rows
};
