#include "fuzz/fuzz_player.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/player_state.h"
#include "nmz/nmz_loader.h"
#include "tests/support/player_harness.h"

namespace {

// One file per fuzzing process, rewritten for every input.
const std::string& InputPath() {
    static const std::string path = [] {
        char name[] = "/tmp/klx_fuzz_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

int16_t LoadFuzzInput(const uint8_t* data, size_t size, int16_t width, int16_t height) {
    static bool started = false;
    if (!started) {
        testing_support::StartPlayer(width, height);
        started = true;
    }
    testing_support::TakeBanners();
    FILE* f = std::fopen(InputPath().c_str(), "wb");
    if (f == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    return LoadNmzFile(player.pluginWindow, InputPath().c_str());
}
