// A fresh system and player for one test: a page window with a plug-in window on it, the work
// buffers taken and the bitmaps laid out, and every banner message recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win16/system.h"
#include "platform/win16/types.h"

namespace testing_support {

struct PlayerHarness {
    HWND page = 0;
    HWND plugin = 0;
    std::vector<std::string> banners;  // messages shown by the error banner, in order
};

// Starts the system (24 bits unless `bitsPerPixel` says otherwise) and the player afresh, and
// makes a page window with a plug-in window of `width` × `height` at (10, 10) on it. With
// `allocate`, the work buffers are taken and the first layout is done, as the first stream does,
// and the window is shown again.
PlayerHarness& StartPlayer(int16_t width = 320, int16_t height = 240, bool allocate = true,
                           int32_t bitsPerPixel = 24);
// The same on a machine of the given configuration (its drives, its Windows directory); the
// screen is 800 x 600.
PlayerHarness& StartPlayerOn(win16::SystemConfig config, int16_t width = 320, int16_t height = 240,
                             bool allocate = true);

// Hands `size` bytes to the loader as the local file a stream delivers (a file of this process's
// own, removed again afterwards). Returns LoadNmzFile's result.
int16_t LoadAnimationBytes(const uint8_t* data, size_t size);

// The messages the banner showed since the last call, and forgets them.
std::vector<std::string> TakeBanners();

}  // namespace testing_support
