/*
 * Builds the page's palette and turns page colours and pixels into entries of it.
 * CreatePagePalette lays the cube down first, in the order red * 36 + green * 6 + blue, and
 * DitherToCube counts in the same order, so its result serves directly as a palette index; the two
 * must change together. A palette handle of 0 means no palette, and PageColour and
 * RealizePagePalette both accept it.
 */
#include "browser/page_palette.h"

#include <cstring>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/user.h"

namespace browser {

namespace {

constexpr int kLevels = 6;
constexpr int kStep = 255 / (kLevels - 1);  // 51
constexpr int kStaticCount = 20;

// The 8x8 ordered-dithering matrix: thresholds 0..63 spread so that neighbours differ most.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// The cube level of one channel: the level below, or the one above where the channel's part of
// the way between them passes the pixel's threshold.
int Level(uint32_t value, uint8_t threshold) {
    // For 128, below is 2 and rest 26: 26 * 128 = 3328 passes threshold 32 (65 * 51 = 3315) but
    // not 33 (3417), so about half of the matrix goes up to level 3. 255 has rest 0 and stays at
    // 5, the cube's top level.
    const int below = static_cast<int>(value) / kStep;
    const int rest = static_cast<int>(value) - below * kStep;  // 0..50
    // Up when rest / 51 > (threshold + 0.5) / 64.
    return below + (rest * 128 > (2 * threshold + 1) * kStep ? 1 : 0);
}

}  // namespace

HPALETTE CreatePagePalette() {
    const HDC screen = GetDC(0);
    if (screen == 0)
        return 0;
    const bool palette = (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0;
    PALETTEENTRY statics[kStaticCount]{};
    if (palette) {
        // The static colours sit at both ends of the system palette's 256 entries: 0 to 9 and 246
        // to 255.
        GetSystemPaletteEntries(screen, 0, 10, statics);
        GetSystemPaletteEntries(screen, 246, 10, statics + 10);
    }
    ReleaseDC(0, screen);
    if (!palette)
        return 0;
    // A LOGPALETTE block: the version and count, then the entries.
    const int count = kCubeEntries + kStaticCount;
    std::vector<uint8_t> block(4 + 4 * static_cast<size_t>(count));
    const WORD version = 0x300, entries = static_cast<WORD>(count);
    std::memcpy(block.data(), &version, 2);
    std::memcpy(block.data() + 2, &entries, 2);
    auto* out = reinterpret_cast<PALETTEENTRY*>(block.data() + 4);
    for (int i = 0; i < kCubeEntries; ++i) {
        // Entry 123 has the levels 3, 2 and 3, which is the colour (153, 102, 153).
        out[i] =
            PALETTEENTRY{static_cast<BYTE>(i / 36 * kStep), static_cast<BYTE>(i / 6 % 6 * kStep),
                         static_cast<BYTE>(i % 6 * kStep), 0};
    }
    for (int i = 0; i < kStaticCount; ++i)
        out[kCubeEntries + i] =
            PALETTEENTRY{statics[i].peRed, statics[i].peGreen, statics[i].peBlue, 0};
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(block.data()));
}

uint8_t DitherToCube(uint32_t rgb, int32_t x, int32_t y) {
    const uint8_t t = kBayer[y & 7][x & 7];
    const int r = Level((rgb >> 16) & 0xFF, t);
    const int g = Level((rgb >> 8) & 0xFF, t);
    const int b = Level(rgb & 0xFF, t);
    return static_cast<uint8_t>(r * 36 + g * 6 + b);
}

COLORREF PageColour(HPALETTE palette, COLORREF rgb) {
    return palette != 0 ? PALETTERGB(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)) : rgb;
}

UINT RealizePagePalette(HDC dc, HPALETTE palette) {
    if (palette == 0 || dc == 0)
        return 0;
    // TRUE keeps the palette in the background. It is selected first because RealizePalette maps
    // whatever palette the device context holds.
    SelectPalette(dc, palette, TRUE);
    return RealizePalette(dc);
}

}  // namespace browser
