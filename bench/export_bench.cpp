// The cost of `klavox render` per frame on the bundled demo at 640 x 480, in one run: the
// playback tick alone; the tick and reading the frame off the screen; the tick, the reading and
// the GIF writer; the tick and a PNG file per frame. The encoder libraries' own share is timed on
// its own: giflib writing frames already mapped to colour indexes, and libpng writing rows
// already in its byte order. Last the whole GIF export as a user runs it, the klavox program from
// its start to its end. The run ends with a table of what each step adds to the tick, and the
// whole export's speed against the demo's own length.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/demo_player.h"
#include "platform/win16/gdi.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/nmz/nmz_loader.h"
#include "player/playback/playback_tick.h"
#include "tests/tools/child_process.h"
#include "tools/klavox/outputs/gif_writer.h"
#include "tools/klavox/shared/nmz_file_blocks.h"

namespace {

constexpr int16_t kWidth = 640;
constexpr int16_t kHeight = 480;
constexpr int kGifDelay = 2;

std::string TempPath(const char* what) {
    return "/tmp/klavox_export_bench_" + std::to_string(::getpid()) + what;
}

// Starts the demo; the window's area on the screen, or an empty one when it does not load.
win16::IRect StartDemo() {
    return bench::StartDemo(kWidth, kHeight);
}

void Ticks(benchmark::State& state) {
    if (StartDemo().Empty()) {
        state.SkipWithError("the demo did not load");
        return;
    }
    for (auto _ : state)
        PlaybackTick(player.pluginWindow);
}

void TicksAndReading(benchmark::State& state) {
    const win16::IRect area = StartDemo();
    if (area.Empty()) {
        state.SkipWithError("the demo did not load");
        return;
    }
    win16::FrameReader reader;
    for (auto _ : state) {
        PlaybackTick(player.pluginWindow);
        benchmark::DoNotOptimize(reader.Read(win16::ScreenSurface(), area).data());
    }
}

void TicksAndGif(benchmark::State& state) {
    const win16::IRect area = StartDemo();
    if (area.Empty()) {
        state.SkipWithError("the demo did not load");
        return;
    }
    const std::string path = TempPath(".gif");
    GifWriter gif;
    std::string error;
    if (!gif.Open(path, kWidth, kHeight, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    win16::FrameReader reader;
    for (auto _ : state) {
        PlaybackTick(player.pluginWindow);
        // As klavox render hands it over: with the part the reader brought up to date.
        const std::vector<uint32_t>& frame = reader.Read(win16::ScreenSurface(), area);
        const win16::IRect u = reader.Updated();
        const GifBox changed{u.left, u.top, u.right, u.bottom};
        if (!gif.AddFrame(frame, kGifDelay, error, &changed)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    gif.Close(error);
    std::remove(path.c_str());
}

void TicksAndPng(benchmark::State& state) {
    const win16::IRect area = StartDemo();
    if (area.Empty()) {
        state.SkipWithError("the demo did not load");
        return;
    }
    const std::string path = TempPath(".png");
    for (auto _ : state) {
        PlaybackTick(player.pluginWindow);
        if (!win16::SaveSurfacePng(win16::ScreenSurface(), &area, path.c_str())) {
            state.SkipWithError("cannot write the PNG file");
            break;
        }
    }
    std::remove(path.c_str());
}

// ---- The encoder libraries alone ----------------------------------------------------------------

// The demo's frames after each of `count` ticks.
std::vector<std::vector<uint32_t>> DemoFrames(int count) {
    const win16::IRect area = StartDemo();
    std::vector<std::vector<uint32_t>> frames;
    if (area.Empty())
        return frames;
    for (int k = 0; k < count; ++k) {
        PlaybackTick(player.pluginWindow);
        frames.push_back(win16::SurfaceToRgb(win16::ScreenSurface(), area));
    }
    return frames;
}

// A GIF frame as giflib takes it: the changed rectangle and its rows of colour indexes.
struct MappedFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<GifPixelType> indexes;
};

// Each frame's changed rectangle against the one before (the whole first frame), mapped to
// indexes of one colour list of all the frames' colours (at most 256 in the demo).
std::vector<MappedFrame> MapFrames(const std::vector<std::vector<uint32_t>>& frames,
                                   std::vector<uint32_t>* colours) {
    std::map<uint32_t, GifPixelType> index;
    for (const auto& f : frames)
        for (uint32_t c : f)
            index.emplace(c, 0);
    GifPixelType next = 0;
    for (auto& [colour, i] : index) {
        i = next++;
        colours->push_back(colour);
        if (next == 0)
            break;  // more than 256: the rest map to the last entry
    }
    std::vector<MappedFrame> out;
    for (size_t k = 0; k < frames.size(); ++k) {
        int left = kWidth, top = kHeight, right = 0, bottom = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const size_t p = static_cast<size_t>(y) * kWidth + x;
                if (k == 0 || frames[k][p] != frames[k - 1][p]) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
            }
        if (right <= left) {
            left = top = 0;
            right = bottom = 1;
        }
        MappedFrame m{left, top, right - left, bottom - top, {}};
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                auto it = index.find(frames[k][static_cast<size_t>(y) * kWidth + x]);
                m.indexes.push_back(it == index.end() ? GifPixelType{255} : it->second);
            }
        out.push_back(std::move(m));
    }
    return out;
}

void GifLibraryAlone(benchmark::State& state) {
    static const std::vector<std::vector<uint32_t>> frames = DemoFrames(100);
    if (frames.empty()) {
        state.SkipWithError("the demo did not load");
        return;
    }
    std::vector<uint32_t> colours;
    const std::vector<MappedFrame> mapped = MapFrames(frames, &colours);
    std::vector<GifColorType> entries(256, GifColorType{0, 0, 0});
    for (size_t i = 0; i < colours.size() && i < 256; ++i)
        entries[i] = GifColorType{static_cast<GifByteType>(colours[i] >> 16),
                                  static_cast<GifByteType>(colours[i] >> 8),
                                  static_cast<GifByteType>(colours[i])};
    const std::string path = TempPath("-lib.gif");
    int code = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &code);
    ColorMapObject* map = GifMakeMapObject(256, entries.data());
    if (!gif || !map || EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map) == GIF_ERROR) {
        state.SkipWithError("giflib cannot start the file");
        return;
    }
    size_t k = 0;
    for (auto _ : state) {
        const MappedFrame& m = mapped[k++ % mapped.size()];
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.DelayTime = kGifDelay;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const size_t size = EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(size), extension);
        EGifPutImageDesc(gif, m.left, m.top, m.width, m.height, false, nullptr);
        for (int y = 0; y < m.height; ++y)
            EGifPutLine(gif, const_cast<GifPixelType*>(m.indexes.data()) + y * m.width, m.width);
    }
    EGifCloseFile(gif, &code);
    GifFreeMapObject(map);
    std::remove(path.c_str());
}

// A 640 x 480 RGB file of `rows` through libpng, compressed as the project writes them.
bool WritePngRows(const std::string& path, const png_byte* rows) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y)
        png_write_row(png, rows + static_cast<size_t>(y) * kWidth * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

void PngLibraryAlone(benchmark::State& state) {
    static const std::vector<std::vector<uint32_t>> frames = DemoFrames(100);
    if (frames.empty()) {
        state.SkipWithError("the demo did not load");
        return;
    }
    // The frames as libpng's rows of R, G, B bytes.
    std::vector<std::vector<png_byte>> bytes;
    for (const auto& f : frames) {
        std::vector<png_byte> b(f.size() * 3);
        for (size_t i = 0; i < f.size(); ++i) {
            b[3 * i] = static_cast<png_byte>(f[i] >> 16);
            b[3 * i + 1] = static_cast<png_byte>(f[i] >> 8);
            b[3 * i + 2] = static_cast<png_byte>(f[i]);
        }
        bytes.push_back(std::move(b));
    }
    const std::string path = TempPath("-lib.png");
    size_t k = 0;
    for (auto _ : state) {
        if (!WritePngRows(path, bytes[k++ % bytes.size()].data())) {
            state.SkipWithError("libpng cannot write the file");
            break;
        }
    }
    std::remove(path.c_str());
}

// ---- The whole export -------------------------------------------------------------------------

const std::string kDemo = std::string(KLX_SOURCE_DIR) + "/examples/demo.nmz";

// `klavox render` of the whole demo into a GIF, as a process of its own: its start (loading its
// libraries), the page and the player set up, every frame, the file closed.
void RenderGif(benchmark::State& state) {
    const std::string path = TempPath("-render.gif");
    for (auto _ : state) {
        const pid_t pid = klavox_test::Spawn(
            KLAVOX_PROGRAM, {"render", kDemo, "--size", "640x480", "-y", "--gif", path}, {},
            "/dev/null");
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("klavox render failed");
            break;
        }
    }
    std::remove(path.c_str());
}

// The demo's length in seconds: one pass of its animation, 20 ms a frame.
double DemoSeconds() {
    NmzFileBlocks blocks;
    std::string why;
    if (!blocks.Read(kDemo, why))
        return -1.0;
    return TicksForOnePass(blocks, 3000) * 0.02;
}

// Keeps each run's time per frame, to print what each step adds at the end.
class ShareReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            if (r.run_type == Run::RT_Iteration)
                times_[r.benchmark_name()] = r.GetAdjustedRealTime();
            else if (r.aggregate_name == "median")
                times_[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintShares() const {
        auto t = [this](const char* name) {
            const auto it = times_.find(name);
            return it == times_.end() ? -1.0 : it->second;
        };
        const double ticks = t("ticks"), read = t("ticks+read"), gif = t("ticks+read+gif"),
                     png = t("ticks+png"), giflib = t("giflib"), libpng = t("libpng");
        if (ticks < 0 || read < 0 || gif < 0 || png < 0 || giflib < 0 || libpng < 0)
            return;
        std::printf("\nper frame, 640x480 demo (microseconds)\n");
        std::printf("%-34s %10.1f\n", "playback tick", ticks);
        std::printf("%-34s %10.1f  (%.2f of the tick)\n", "reading the frame", read - ticks,
                    (read - ticks) / ticks);
        std::printf("%-34s %10.1f\n", "GIF output (mapping, LZW, file)", gif - read);
        std::printf("%-34s %10.1f\n", "  giflib coding the same, alone", giflib);
        std::printf("%-34s %10.1f\n", "PNG output (reading + libpng)", png - ticks);
        std::printf("%-34s %10.1f\n", "  of which libpng", libpng);
        const double render = t("render --gif"), seconds = DemoSeconds();
        if (render <= 0 || seconds <= 0)
            return;
        std::printf("\nklavox render --gif, the whole demo (%.2f s): %.3f s, %.1fx real time\n",
                    seconds, render / 1000.0, seconds * 1000.0 / render);
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    const struct {
        const char* name;
        void (*fn)(benchmark::State&);
    } entries[] = {
        {"ticks", Ticks},
        {"ticks+read", TicksAndReading},
        {"ticks+read+gif", TicksAndGif},
        {"ticks+png", TicksAndPng},
        {"giflib", GifLibraryAlone},
        {"libpng", PngLibraryAlone},
    };
    for (const auto& e : entries)
        benchmark::RegisterBenchmark(e.name, e.fn)->Unit(benchmark::kMicrosecond);
    // A run takes a fraction of a second: five of them, their median.
    benchmark::RegisterBenchmark("render --gif", RenderGif)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintShares();
    benchmark::Shutdown();
    return 0;
}
