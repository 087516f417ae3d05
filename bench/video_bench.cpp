// Encoding speed of `klavox render --video` for each kind of file, on the first five seconds of
// the bundled demo at 640 x 480 (the picture after each playback tick, captured once before the
// timing): the whole writer with its sound track, as a render runs it. The run ends with a table
// of each file's speed as a multiple of real time, and of the lossy files' size and PSNR at each
// --quality against the lossless frames (through the ffmpeg program, when it is installed).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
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
constexpr int kFrames = 250;
constexpr double kSeconds = kFrames / 50.0;

// Frames of one size, kept as the rows that differ from the frame before, so that seconds of
// frames take little memory; played back into one picture.
class FrameClip {
public:
    void Add(const std::vector<uint32_t>& frame) {
        if (last_.empty())
            last_.assign(frame.size(), ~0u);
        for (int32_t y = 0; y < kHeight; ++y) {
            const size_t at = static_cast<size_t>(y) * kWidth;
            if (std::memcmp(frame.data() + at, last_.data() + at, kWidth * 4) == 0)
                continue;
            rows_.push_back(Row{y, pixels_.size()});
            pixels_.insert(pixels_.end(), frame.begin() + static_cast<ptrdiff_t>(at),
                           frame.begin() + static_cast<ptrdiff_t>(at + kWidth));
        }
        last_ = frame;
        ends_.push_back(rows_.size());
    }
    size_t Count() const { return ends_.size(); }
    bool Empty() const { return ends_.empty(); }

    // Calls `f` with every frame in turn.
    template <typename F>
    bool Play(F&& f) const {
        std::vector<uint32_t> picture(static_cast<size_t>(kWidth) * kHeight, 0);
        size_t row = 0;
        for (const size_t end : ends_) {
            for (; row < end; ++row)
                std::memcpy(picture.data() + static_cast<size_t>(rows_[row].y) * kWidth,
                            pixels_.data() + rows_[row].at, kWidth * 4);
            if (!f(picture))
                return false;
        }
        return true;
    }

private:
    struct Row {
        int32_t y;
        size_t at;
    };
    std::vector<uint32_t> last_, pixels_;
    std::vector<Row> rows_;
    std::vector<size_t> ends_;
};

const FrameClip& DemoClip() {
    static const FrameClip clip = [] {
        FrameClip c;
        const win16::IRect area = bench::StartDemo(kWidth, kHeight);
        if (area.Empty())
            return c;
        for (int k = 0; k < kFrames; ++k) {
            PlaybackTick(player.pluginWindow);
            c.Add(win16::SurfaceToRgb(win16::ScreenSurface(), area));
        }
        return c;
    }();
    return clip;
}

std::string TempPath(const std::string& what) {
    return "/tmp/klavox_video_bench_" + std::to_string(::getpid()) + "_" + what;
}

VideoSettings SettingsFor(VideoContainer container, VideoQuality quality) {
    VideoSettings s;
    s.container = container;
    s.width = kWidth;
    s.height = kHeight;
    s.crf = VideoCrfFor(container, quality);
    s.padColour = 0xC0C0C0;
    s.sound = true;
    return s;
}

// The clip through the writer, with a silent sound track as a render of the demo has.
bool WriteClip(const std::string& path, const VideoSettings& settings, std::string& error) {
    VideoWriter writer;
    const std::vector<int16_t> silence(882 * 2, 0);
    return writer.Open(path, settings, error) && DemoClip().Play([&](const auto& frame) {
        return writer.AddFrame(frame, error) && writer.AddSound(silence, error);
    }) && writer.Close(error);
}

void BM_Writer(benchmark::State& state) {
    const auto container = static_cast<VideoContainer>(state.range(0));
    if (DemoClip().Empty()) {
        state.SkipWithError("the demo did not load");
        return;
    }
    const std::string path =
        TempPath(std::string("ours") + std::string(VideoContainerExtension(container)));
    for (auto _ : state) {
        std::string error;
        if (!WriteClip(path, SettingsFor(container, VideoQuality::High), error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::remove(path.c_str());
    state.counters["x_real_time"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(std::string(VideoContainerExtension(container)) + " 640x480, " +
                   std::to_string(kFrames) + " frames");
}
BENCHMARK(BM_Writer)
    ->Name("writer")
    ->Arg(static_cast<int>(VideoContainer::Mp4))
    ->Arg(static_cast<int>(VideoContainer::WebM))
    ->Arg(static_cast<int>(VideoContainer::Matroska))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// ---- Size and quality ----------------------------------------------------------------------

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

bool HaveFfmpeg() {
    return Run("ffmpeg -version 2>/dev/null").find("ffmpeg version") != std::string::npos;
}

// The mean PSNR over R, G and B of every frame of `path` against `reference`, by ffmpeg's
// filter; NaN without ffmpeg.
double Psnr(const std::string& path, const std::string& reference) {
    const std::string out =
        Run("ffmpeg -nostdin -v info -i '" + path + "' -i '" + reference +
            "' -lavfi '[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr' -f null - 2>&1");
    const size_t at = out.find("average:");
    return at == std::string::npos ? std::nan("") : std::atof(out.c_str() + at + 8);
}

std::vector<char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes each lossy file at each --quality, twice, and prints its size, whether both runs
// gave the same bytes and its PSNR against the lossless file of the same frames.
void PrintQualityTable() {
    if (DemoClip().Empty())
        return;
    std::string error;
    const std::string lossless = TempPath("lossless.mkv");
    if (!WriteClip(lossless, SettingsFor(VideoContainer::Matroska, VideoQuality::High), error)) {
        std::printf("cannot write the lossless file: %s\n", error.c_str());
        return;
    }
    const bool ffmpeg = HaveFfmpeg();
    std::printf("\n%d frames of the demo at 640x480%s\n", kFrames,
                ffmpeg ? "" : " (no ffmpeg program: no PSNR)");
    std::printf("%-6s %-8s %10s %10s %10s\n", "file", "quality", "bytes", "PSNR dB", "same bytes");
    std::printf("%-6s %-8s %10zu %10s %10s\n", ".mkv", "lossless", Bytes(lossless).size(), "inf",
                "-");
    const char* names[] = {"low", "medium", "high"};
    for (const VideoContainer c : {VideoContainer::Mp4, VideoContainer::WebM}) {
        for (const VideoQuality q : {VideoQuality::Low, VideoQuality::Medium, VideoQuality::High}) {
            const std::string ext(VideoContainerExtension(c));
            const std::string a = TempPath(std::string("a") + ext), b = TempPath("b" + ext);
            if (!WriteClip(a, SettingsFor(c, q), error) ||
                !WriteClip(b, SettingsFor(c, q), error)) {
                std::printf("%s: %s\n", ext.c_str(), error.c_str());
                continue;
            }
            const std::vector<char> bytes = Bytes(a);
            std::printf("%-6s %-8s %10zu %10.3f %10s\n", ext.c_str(), names[static_cast<int>(q)],
                        bytes.size(), ffmpeg ? Psnr(a, lossless) : std::nan(""),
                        bytes == Bytes(b) ? "yes" : "NO");
            std::remove(a.c_str());
            std::remove(b.c_str());
        }
    }
    std::remove(lossless.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintQualityTable();
    benchmark::Shutdown();
    return 0;
}
