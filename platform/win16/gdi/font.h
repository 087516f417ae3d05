// The system font: a bitmap font embedded at build time from a PCF font file (see
// font_embed.cpp), for the characters 0-255.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win16::gdi {

struct FontGlyph {
    bool present;
    int8_t leftBearing;  // from the pen position to the first column
    int8_t advance;      // pen movement
    uint8_t width;       // columns of the bitmap
    int8_t ascent;       // rows above the baseline
    int8_t descent;      // rows below it
    uint32_t offset;     // into FontData::bits: (ascent + descent) rows of (width + 7) / 8 bytes
};

struct FontData {
    int16_t ascent;
    int16_t descent;
    int16_t defaultChar;  // -1 when the font has none
    FontGlyph glyphs[256];
    const uint8_t* bits;
    size_t bitsSize;
};

// Generated into the build folder by font_embed.
extern const FontData kSystemFont;

}  // namespace win16::gdi
