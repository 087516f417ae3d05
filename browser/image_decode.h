// Images of pages: GIF (giflib) and JPEG (libjpeg-turbo) files decoded into 0x00RRGGBB pixels.
// Transparent GIF pixels take the colour they are shown on.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/win16/types.h"

namespace browser {

constexpr int32_t kMaxImageSide = 4096;

struct DecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> rgb;  // row by row, top row first
};

// Decodes the first image of a GIF or a baseline or progressive JPEG, chosen by the file's
// signature. False for anything else, a damaged file or a side beyond kMaxImageSide.
bool DecodeImage(std::span<const uint8_t> bytes, COLORREF transparentAs, DecodedImage* out);

}  // namespace browser
