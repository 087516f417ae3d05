// Encoding speed of `klavox render --video` for each kind of file: 50 frames of the bundled demo
// at 640 x 480 (the picture after each playback tick), encoded again and again; the player's own
// work is done once, before the timing. Each run writes a file in the temp folder and removes it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/demo_player.h"
#include "platform/win16/gdi.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/nmz/nmz_loader.h"
#include "player/playback/playback_tick.h"
#include "tools/klavox/video_writer.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// The window's pictures after each of `count` ticks, or nothing when the demo does not load.
std::vector<std::vector<uint32_t>> DemoFrames(int count) {
    const win16::IRect area = bench::StartDemo(kWidth, kHeight);
    if (area.Empty())
        return {};
    std::vector<std::vector<uint32_t>> frames;
    for (int k = 0; k < count; ++k) {
        PlaybackTick(player.pluginWindow);
        frames.push_back(win16::SurfaceToRgb(win16::ScreenSurface(), area));
    }
    return frames;
}

void BM_EncodeVideo(benchmark::State& state) {
    const auto container = static_cast<VideoContainer>(state.range(0));
    static const std::vector<std::vector<uint32_t>> frames = DemoFrames(50);
    if (frames.empty()) {
        state.SkipWithError("the demo did not load");
        return;
    }
    const std::string path = "/tmp/klavox_video_bench_" + std::to_string(::getpid()) +
                             std::string(VideoContainerExtension(container));
    VideoSettings settings;
    settings.container = container;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.crf = VideoCrfFor(container, VideoQuality::High);
    settings.padColour = 0xC0C0C0;
    settings.sound = true;
    const std::vector<int16_t> silence(882 * 2, 0);
    for (auto _ : state) {
        VideoWriter writer;
        std::string error;
        bool ok = writer.Open(path, settings, error);
        for (size_t k = 0; ok && k < frames.size(); ++k)
            ok = writer.AddFrame(frames[k], error) && writer.AddSound(silence, error);
        if (!ok || !writer.Close(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(frames.size()));
    state.SetLabel(std::string(VideoContainerExtension(container)) + " 640x480, items = frames");
}
BENCHMARK(BM_EncodeVideo)
    ->Arg(static_cast<int>(VideoContainer::Mp4))
    ->Arg(static_cast<int>(VideoContainer::WebM))
    ->Arg(static_cast<int>(VideoContainer::Matroska))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
