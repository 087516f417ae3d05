// Runs the renderer over arbitrary files: every input is loaded as an ".nmz" file and then played
// for 20 frames the way the playback tick steps through the records, so that whatever the loader
// lets through is drawn, copied and erased. A failed load leaves what the earlier inputs loaded,
// as it does in the player.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_player.h"
#include "player/core/player_state.h"
#include "player/render/frame_renderer.h"
#include "player/render/presentation.h"
#include "tests/support/player_harness.h"

namespace {

constexpr int kFramesPerInput = 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LoadFuzzInput(data, size, 64, 48);
    PresentView(player.pluginWindow);

    for (int frame = 0; frame < kFramesPerInput; ++frame) {
        RenderFrame(player.recordIndex, player.pluginWindow);
        player.firstFrame = 0;
        if (player.stepIndex == 0)
            ++player.recordIndex;
        // The tick plays the record index equal to the record count too before it wraps.
        if (player.recordIndex > player.lastRecordIndex)
            player.recordIndex = 0;
    }
    testing_support::TakeBanners();
    return 0;
}
