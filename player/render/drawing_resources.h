// The drawing resources' operations: the work buffers, the bitmap header, the palette and the
// window-sized bitmaps are taken, laid out for a window and released here alone.
#pragma once

#include <cstdint>

#include "platform/win16/types.h"
#include "player/core/drawing_state.h"

int16_t AllocateWorkBuffers();
void UpdateLayout(HWND window, int16_t left, int16_t top, int16_t width, int16_t height);
int16_t BuildBitmaps(HWND window);
void SetPaletteRowEnds();
void CreateDefaultPalette(HWND window);
void ReleaseDrawingResources();
