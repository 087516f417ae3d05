// The page's colours on an 8-bit display. The browser draws pages through a palette of its own:
// a 6x6x6 colour cube (each channel 0, 51, 102, 153, 204 or 255) and the twenty static colours.
// A page's colours take the nearest entry, its pictures are dithered onto the cube with an
// ordered (Bayer) matrix, and the palette is realized in the background: a plug-in whose
// palette is in the foreground keeps all of its colours and the page takes what is left, or the
// nearest colours there are. On other displays there is no palette and colours are drawn as
// they are.
#pragma once

#include <cstdint>

#include "platform/win16/types.h"

namespace browser {

constexpr int kCubeEntries = 216;  // the cube's entries come first in the palette

// The page palette when the screen is a palette display; 0 otherwise (or when it cannot be made).
HPALETTE CreatePagePalette();

// The cube entry that the 0x00RRGGBB pixel at (x, y) of a picture is dithered to.
uint8_t DitherToCube(uint32_t rgb, int32_t x, int32_t y);

// The colour to draw `rgb` with through `palette`: its nearest entry, or `rgb` itself without a
// palette.
COLORREF PageColour(HPALETTE palette, COLORREF rgb);

// Selects `palette` into `dc` as a background palette and realizes it; the number of system
// palette entries that changed. Nothing happens without a palette.
UINT RealizePagePalette(HDC dc, HPALETTE palette);

}  // namespace browser
