// The player's own work per timer tick: the bundled demo played tick by tick (tweening, drawing
// every object through the rasteriser, the dirty-rectangle copies and erases), at the demo's
// design size and at a large window.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/demo_player.h"
#include "player/core/player_state.h"
#include "player/nmz/nmz_loader.h"
#include "player/playback/playback_tick.h"

namespace {

void BM_PlaybackTick(benchmark::State& state) {
    const auto width = static_cast<int16_t>(state.range(0));
    const auto height = static_cast<int16_t>(state.range(1));
    if (bench::StartDemo(width, height).Empty()) {
        state.SkipWithError("the demo did not load");
        return;
    }
    for (auto _ : state)
        PlaybackTick(player.pluginWindow);
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
}
BENCHMARK(BM_PlaybackTick)->Args({640, 480})->Args({1600, 1000})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
