// Reader of X11 bitmap fonts in the Portable Compiled Format (PCF), for the characters 0-255.
//
// The bytes come from outside (a font file), so every offset and count is checked against the
// data before it is used; a malformed file gives false and a message, never a read outside.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace win16::gdi {

struct PcfGlyph {
    int16_t leftBearing = 0;  // from the pen position to the first column
    int16_t advance = 0;      // pen movement
    int16_t width = 0;        // columns of the bitmap
    int16_t ascent = 0;       // rows above the baseline
    int16_t descent = 0;      // rows below it
    // (ascent + descent) rows of (width + 7) / 8 bytes, most significant bit leftmost.
    std::vector<uint8_t> rows;
};

struct PcfFont {
    int16_t ascent = 0;
    int16_t descent = 0;
    int32_t defaultChar = -1;  // the character drawn for one without a glyph; -1 none
    std::array<bool, 256> present{};
    std::array<PcfGlyph, 256> glyphs;
};

bool ParsePcf(const uint8_t* data, size_t size, PcfFont* out, std::string* error);

}  // namespace win16::gdi
