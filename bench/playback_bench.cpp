// The player's own work per timer tick: the bundled demo played tick by tick (tweening, drawing
// every object through the rasteriser, the dirty-rectangle copies and erases), at the demo's
// design size and at a large window; and the costliest frames a valid file can ask for, at
// 640 x 480. The run ends with each costly frame's time as a multiple of the demo's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/demo_player.h"
#include "player/core/player_state.h"
#include "player/nmz/nmz_loader.h"
#include "player/playback/playback_tick.h"
#include "tests/support/animation_files.h"
#include "tests/support/player_harness.h"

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
BENCHMARK(BM_PlaybackTick)
    ->Name("demo")
    ->Args({640, 480})
    ->Args({1600, 1000})
    ->Unit(benchmark::kMicrosecond);

void BM_CostlyFrame(benchmark::State& state) {
    const auto shape = static_cast<testing_support::CostlyShape>(state.range(0));
    testing_support::StartPlayer(640, 480);
    const std::vector<uint8_t> bytes = nmzwriter::Build(testing_support::CostlyAnimation(shape));
    if (testing_support::LoadAnimationBytes(bytes.data(), bytes.size()) != 0) {
        state.SkipWithError("the animation did not load");
        return;
    }
    player.animationLoaded = 1;
    for (int k = 0; k < 3; ++k)  // the re-layout and the first frame
        PlaybackTick(player.pluginWindow);
    for (auto _ : state)
        PlaybackTick(player.pluginWindow);
}
BENCHMARK(BM_CostlyFrame)
    ->Name("costly")
    ->Arg(static_cast<int>(testing_support::CostlyShape::WidePenSegments))
    ->Arg(static_cast<int>(testing_support::CostlyShape::WidePenEllipses))
    ->Arg(static_cast<int>(testing_support::CostlyShape::CoveringPolygons))
    ->Arg(static_cast<int>(testing_support::CostlyShape::CrossingEllipses))
    ->Arg(static_cast<int>(testing_support::CostlyShape::PartialEllipses))
    ->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per tick, to print the costly frames against the demo's.
class CostReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                ms_[r.benchmark_name()] =
                    r.GetAdjustedRealTime() / (r.time_unit == benchmark::kMicrosecond ? 1000 : 1);
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintCosts() const {
        const auto demo = ms_.find("demo/640/480");
        if (demo == ms_.end())
            return;
        std::printf("\nframe cost at 640x480 against the demo's (%.3f ms)\n", demo->second);
        const char* names[] = {"wide-pen segments", "wide-pen ellipses", "covering polygons",
                               "crossing ellipses", "partial ellipses"};
        for (int i = 0; i < 5; ++i) {
            const auto it = ms_.find("costly/" + std::to_string(i));
            if (it != ms_.end())
                std::printf("%-20s %10.3f ms %10.1fx\n", names[i], it->second,
                            it->second / demo->second);
        }
    }

private:
    std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CostReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintCosts();
    benchmark::Shutdown();
    return 0;
}
