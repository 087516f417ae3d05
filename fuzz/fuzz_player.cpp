/*
 * Feeds each input to one player, started on the first call; later calls' width and height go
 * unused.
 */
#include "fuzz/fuzz_player.h"

#include "tests/support/player_harness.h"

int16_t LoadFuzzInput(const uint8_t* data, size_t size, int16_t width, int16_t height) {
    static bool started = false;
    if (!started) {
        testing_support::StartPlayer(width, height);
        started = true;
    }
    testing_support::TakeBanners();
    return testing_support::LoadAnimationBytes(data, size);
}
