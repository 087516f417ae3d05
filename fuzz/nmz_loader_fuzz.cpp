// Runs the .nmz loader over arbitrary bytes: every input is written to a file and loaded into a
// player whose work buffers and bitmaps exist, as they do when a stream arrives.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/player_state.h"
#include "nmz/nmz_loader.h"
#include "tests/support/player_harness.h"

namespace {

std::string InputPath() {
    static const std::string path = [] {
        char name[] = "/tmp/klx_fuzz_nmz_XXXXXX";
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
        testing_support::StartPlayer(160, 120);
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
    testing_support::TakeBanners();
    return 0;
}
