// The benchmarks' player: the demo animation loaded into a started player, as the playback tick
// then plays it.
#pragma once

#include <string>

#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/nmz/nmz_loader.h"
#include "tests/support/player_harness.h"

namespace bench {

// Starts a player of `width` x `height` with the demo; the plug-in window's area on the screen,
// or an empty one when the demo does not load.
inline win16::IRect StartDemo(int16_t width, int16_t height) {
    testing_support::PlayerHarness& harness = testing_support::StartPlayer(width, height);
    const std::string demo = std::string(KLX_SOURCE_DIR) + "/examples/demo.nmz";
    if (LoadNmzFile(player.pluginWindow, demo.c_str()) != 0)
        return {};
    player.animationLoaded = 1;
    RECT r{};
    GetWindowRect(harness.plugin, &r);
    return win16::IRect{r.left, r.top, r.left + width, r.top + height};
}

}  // namespace bench
