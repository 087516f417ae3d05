// What the player's fuzz targets share: a player started once, with its work buffers and bitmaps,
// and each input handed to the loader as a file, as a stream delivers it.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts the player once (a plug-in window of `width` × `height`) and loads `data` as an ".nmz"
// file. Returns the loader's result.
int16_t LoadFuzzInput(const uint8_t* data, size_t size, int16_t width, int16_t height);
