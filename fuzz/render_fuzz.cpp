// Runs the renderer over arbitrary files: every input is loaded as an ".nmz" file and then played
// for 50 frames the way the playback tick steps through the records, so that whatever the loader
// lets through is drawn, copied and erased. A failed load leaves what the earlier inputs loaded,
// as it does in the player.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/player_state.h"
#include "nmz/nmz_loader.h"
#include "render/frame_renderer.h"
#include "render/presentation.h"
#include "tests/support/player_harness.h"

namespace {

constexpr int kFramesPerInput = 50;

std::string InputPath() {
    static const std::string path = [] {
        char name[] = "/tmp/klx_fuzz_render_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        testing_support::StartPlayer(64, 48);
        started = true;
    }
    const std::string path = InputPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    LoadNmzFile(player.pluginWindow, path.c_str());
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
