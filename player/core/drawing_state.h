// The drawing resources' shared records: the memory blocks and GDI objects every frame is drawn
// from and into, and the view they are laid out for.
//
// Four work buffers hold the loaded animation and the renderer's scratch points; a bitmap header
// with its 256-entry colour table and a logical palette hold the colours; two bitmaps the size of
// the plug-in window hold the background and the frame being composed. They exist once per
// library and are shared by every plug-in instance. The loader fills them; only the drawing
// resources' operations take and release them.
#pragma once

#include <cstdint>
#include <span>

#include "platform/win16/gdi.h"
#include "player/core/global_block.h"

// Sizes of the blocks.
constexpr uint32_t kDrawFunctionBufferBytes = 65535;
constexpr uint32_t kObjectBufferBytes = 4096;
constexpr uint32_t kFillFunctionBufferBytes = 65535;
constexpr uint32_t kAnimationBufferBytes = 35200;
constexpr uint32_t kBitmapHeaderBytes = 40;
constexpr uint32_t kColorTableBytes = 256 * 4;
constexpr uint32_t kBitmapInfoBytes = kBitmapHeaderBytes + kColorTableBytes;  // 1,064
constexpr uint32_t kLogPaletteBytes = (256 + 1) * 4;                          // 1,028
static_assert(kBitmapInfoBytes == 1064);
static_assert(kLogPaletteBytes == 1028);

struct DrawingResources {
    // Work buffers, zero-filled when taken.
    GlobalBlock drawFunctionBuffer;
    GlobalBlock objectBuffer;
    GlobalBlock fillFunctionBuffer;
    GlobalBlock animationBuffer;
    // BITMAPINFOHEADER followed by the colour table (blue, green, red, reserved per entry).
    GlobalBlock bitmapInfo;
    // LOGPALETTE: version, entry count, then 256 entries of red, green, blue, flags.
    GlobalBlock logPalette;

    uint16_t buffersAllocated = 0;  // the four work buffers have been taken
    uint16_t bitmapsReady = 0;      // palette and bitmaps have been made once

    HPALETTE currentPalette = 0;
    HPALETTE savedPalette = 0;  // what the window's DC held before currentPalette
    HBITMAP backgroundBitmap = 0;
    HBITMAP bufferBitmap = 0;
    HDC windowDC = 0;  // a DC of the plug-in window while one is in use

    int32_t designWidth = 640;
    int32_t designHeight = 480;
    int32_t bitmapWidth = 640;
    int32_t bitmapHeight = 480;
    float viewScaleX = 1.0f;
    float viewScaleY = 1.0f;
    int16_t viewLeft = 0;
    int16_t viewTop = 1;
    int16_t viewWidth = 320;
    int16_t viewHeight = 240;
    int16_t layoutWidth = 0;
    int16_t layoutHeight = 0;
};

extern DrawingResources drawing;

// Puts the resources back to the values of a fresh library load (for tests); the handles it
// forgets belong to a system that is started afresh with them.
void ResetDrawingResources();

// The colour table inside `bitmapInfo`; empty while that block does not exist.
std::span<uint8_t> ColorTable();
// Entry `index` (red, green, blue, flags) of the logical palette; empty while that block does not
// exist or for an index outside 0-255.
std::span<uint8_t> LogPaletteEntry(int index);
// The logical palette as the record CreatePalette takes; null while that block does not exist.
const LOGPALETTE* LogPaletteRecord();
// Stores colour `index` into both the colour table and the logical palette, in their byte
// orders; a block that does not exist is skipped.
void SetPaletteColour(int index, uint8_t red, uint8_t green, uint8_t blue);

// The logical palette's layout: version, entry count, then the entries.
constexpr size_t kLogPaletteVersionOffset = 0;
constexpr size_t kLogPaletteCountOffset = 2;
constexpr size_t kLogPaletteEntriesOffset = 4;
constexpr uint16_t kLogPaletteVersion = 0x300;
