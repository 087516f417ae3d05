// Images of pages: GIF (giflib) and JPEG (libjpeg-turbo) files decoded into 0x00RRGGBB pixels.
// Transparent GIF pixels take the colour they are shown on. What a file can cost is bounded: its
// sides, the pixels kept and the work of decoding it (see ImageBudget).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win16/types.h"

namespace browser {

constexpr int32_t kMaxImageSide = 4096;
// A progressive JPEG is shown as its first scans leave it; later scans are not read.
constexpr int kMaxJpegScans = 32;
// The work of decoding is counted in GIF pixels: every pixel of every frame row read, those
// outside the screen too; a JPEG costs an eighth of that for each scan over each of its pixels
// (it decodes about eight times as fast).
constexpr int64_t kJpegScanPixelsPerWork = 8;

// What decoding may cost; the defaults are what one page's images may cost in all: the pixels
// of one image of the largest size (64 MiB), and about a second's work.
struct ImageBudget {
    int64_t pixels = int64_t{kMaxImageSide} * kMaxImageSide;  // kept: width x height
    int64_t work = 4 * int64_t{kMaxImageSide} * kMaxImageSide;
};

struct DecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> rgb;  // row by row, top row first
    int64_t work = 0;           // the work it took, as ImageBudget counts it
    // Why the image could not be decoded, or, for one that was, what of it is missing (rows of a
    // damaged file, scans past the limit): empty when it was decoded whole.
    std::string problem;
};

// Decodes the first frame of a GIF (clipped to its screen: only what the page shows is decoded
// and kept) or a baseline or progressive JPEG, chosen by the file's signature. False (with
// `problem` set) for anything else, a file damaged before its first row, a side beyond
// kMaxImageSide, or more pixels than `budget.pixels`. Decoding stops when `budget.work` is spent
// or after kMaxJpegScans scans, and the image shows what was decoded until then.
bool DecodeImage(std::span<const uint8_t> bytes, COLORREF transparentAs, DecodedImage* out,
                 const ImageBudget& budget = ImageBudget{});

}  // namespace browser
