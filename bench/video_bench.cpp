// Encoding speed of `klavox render --video` for each kind of file, on the first five seconds of
// the bundled demo at 640 x 480 (the picture after each playback tick, captured once before the
// timing), four ways:
//   writer   the whole video writer with its sound track (silent, as the demo's), as a render
//            runs it
//   music    the same with the example site's music as the sound track, synthesized once before
//            the timing: the sound encoder's share
//   encoder  libavcodec's video encoder alone, with the writer's options, on frames already in
//            its pixel format, fed as the writer feeds them (a frame the same as the one before
//            left out), its packets dropped
//   ffmpeg   the ffmpeg program (when installed) on the same RGB frames through a pipe, with the
//            same encoder, options, colour conversion and frames left out, writing the same kind
//            of file
// Each is run five times, all of them in a random order, and the run ends with a table of
// each one's median speed as a multiple of real time and the writer's against the others, and a
// table of the lossy files' size and PSNR at each --quality against the lossless frames (through
// ffmpeg's PSNR filter), unless --no_quality_table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bench/demo_player.h"
#include "platform/win16/audio.h"
#include "platform/win16/clock.h"
#include "platform/win16/gdi.h"
#include "platform/win16/mmsystem.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/nmz/nmz_loader.h"
#include "player/playback/playback_tick.h"
#include "tests/support/media_fixtures.h"
#include "tools/klavox/outputs/video_writer.h"
#include "tools/klavox/outputs/yuv_conversion.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int kFrames = 250;
constexpr double kSeconds = kFrames / 50.0;

// Frames of one size, kept as the rows that differ from the frame before, so that seconds of
// frames take little memory; played back into one picture. A row is `rowWords` 32-bit words: an
// RGB row, or a stretch of other pixel data.
class FrameClip {
public:
    explicit FrameClip(size_t rowWords) : rowWords_(rowWords) {}

    void Add(std::span<const uint32_t> frame) {
        if (last_.empty())
            last_.assign(frame.size(), ~0u);
        for (size_t at = 0; at + rowWords_ <= frame.size(); at += rowWords_) {
            if (std::memcmp(frame.data() + at, last_.data() + at, rowWords_ * 4) == 0)
                continue;
            rows_.push_back(Row{at, words_.size()});
            words_.insert(words_.end(), frame.begin() + static_cast<ptrdiff_t>(at),
                          frame.begin() + static_cast<ptrdiff_t>(at + rowWords_));
        }
        last_.assign(frame.begin(), frame.end());
        ends_.push_back(rows_.size());
    }
    bool Empty() const { return ends_.empty(); }

    // Calls `f` with every frame in turn and whether it is the same as the one before, until
    // it returns false.
    template <typename F>
    bool Play(F&& f) const {
        std::vector<uint32_t> picture(last_.size(), 0);
        size_t row = 0;
        for (const size_t end : ends_) {
            const bool same = row == end && row != 0;
            for (; row < end; ++row)
                std::memcpy(picture.data() + rows_[row].to, words_.data() + rows_[row].from,
                            rowWords_ * 4);
            if (!f(std::span<const uint32_t>(picture), same))
                return false;
        }
        return true;
    }

private:
    struct Row {
        size_t to;    // in the picture
        size_t from;  // in words_
    };
    size_t rowWords_;
    std::vector<uint32_t> last_, words_;
    std::vector<Row> rows_;
    std::vector<size_t> ends_;
};

const FrameClip& DemoClip() {
    static const FrameClip clip = [] {
        FrameClip c(kWidth);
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

// The sound of the clip's length: silence, as the demo has, or the example site's music.
enum class Sound { Silence, Music };

// The example site's first music synthesized by the system's mixer, 882 stereo samples a tick
// for the clip's frames; empty when it does not play.
const std::vector<int16_t>& Music() {
    static const std::vector<int16_t> music = [] {
        std::vector<int16_t> samples;
        std::ifstream in(std::string(KLX_SOURCE_DIR) + "/examples/pages/star.mid",
                         std::ios::binary);
        const std::string midi =
            testing_support::WriteMediaFile("music.mid", {std::istreambuf_iterator<char>(in), {}});
        win16::AudioSettings settings;
        settings.output = win16::AudioOutput::Sink;
        settings.sink = [&](const float* s, size_t frames) {
            for (size_t i = 0; i < frames * 2; ++i)
                samples.push_back(static_cast<int16_t>(std::lround(s[i] * 32767)));
        };
        std::string error;
        if (!win16::StartAudioOutput(settings, &error) ||
            mciSendString(("open " + midi + " alias music").c_str(), nullptr, 0, 0) != 0 ||
            mciSendString("play music from 0", nullptr, 0, 0) != 0) {
            return samples;
        }
        while (samples.size() < static_cast<size_t>(kFrames) * win16::kAudioFramesPerTick * 2) {
            win16::WaitUntilMilliseconds(win16::ClockMilliseconds() + 20);
            win16::AudioCatchUp();
        }
        mciSendString("close music", nullptr, 0, 0);
        win16::StopAudioOutput();
        testing_support::RemoveMediaFiles();
        samples.resize(static_cast<size_t>(kFrames) * win16::kAudioFramesPerTick * 2);
        // Music, not near silence: a root mean square of at least 1 % of full scale.
        double sum = 0;
        for (const int16_t v : samples)
            sum += static_cast<double>(v) * v;
        if (std::sqrt(sum / static_cast<double>(samples.size())) < 327)
            samples.clear();
        return samples;
    }();
    return music;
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

// The clip through the writer, with a sound track: silent as a render of the demo has, or music.
bool WriteClip(const std::string& path, const VideoSettings& settings, std::string& error,
               Sound sound = Sound::Silence) {
    VideoWriter writer;
    const std::vector<int16_t> silence(static_cast<size_t>(win16::kAudioFramesPerTick) * 2, 0);
    size_t tick = 0;
    return writer.Open(path, settings, error) &&
           DemoClip().Play([&](std::span<const uint32_t> frame, bool) {
               std::span<const int16_t> samples(silence);
               if (sound == Sound::Music)
                   samples = std::span<const int16_t>(Music()).subspan(tick++ * silence.size(),
                                                                       silence.size());
               return writer.AddFrame(frame, error) && writer.AddSound(samples, error);
           }) &&
           writer.Close(error);
}

void WriterWith(benchmark::State& state, Sound sound) {
    const auto container = static_cast<VideoContainer>(state.range(0));
    if (DemoClip().Empty() || (sound == Sound::Music && Music().empty())) {
        state.SkipWithError(DemoClip().Empty() ? "the demo did not load" : "no music plays");
        return;
    }
    const std::string path =
        TempPath(std::string("ours") + std::string(VideoContainerExtension(container)));
    for (auto _ : state) {
        std::string error;
        if (!WriteClip(path, SettingsFor(container, VideoQuality::High), error, sound)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::remove(path.c_str());
    state.counters["x_real_time"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Writer(benchmark::State& state) {
    WriterWith(state, Sound::Silence);
}

// The same with the example site's music as the sound track: the sound encoder's share.
void BM_WriterWithMusic(benchmark::State& state) {
    WriterWith(state, Sound::Music);
}

// ---- The encoder alone and the ffmpeg program ---------------------------------------------------

// The clip in the encoder's pixel format: yuv420p planes, one after the other, or the RGB words.
const FrameClip& EncoderClip(VideoContainer container) {
    static const FrameClip yuv = [] {
        FrameClip c(kWidth / 8);  // stretches of 32 bytes of Y, then of U and V
        std::vector<uint32_t> words(static_cast<size_t>(kWidth) * kHeight * 3 / 8);
        uint8_t* const planes = reinterpret_cast<uint8_t*>(words.data());
        uint8_t* const to[3] = {planes, planes + kWidth * kHeight,
                                planes + kWidth * kHeight * 5 / 4};
        const int strides[3] = {kWidth, kWidth / 2, kWidth / 2};
        DemoClip().Play([&](std::span<const uint32_t> frame, bool) {
            RgbToYuv420::ConvertWhole(frame.data(), kWidth, kHeight, kWidth, to, strides);
            c.Add(words);
            return true;
        });
        return c;
    }();
    return container == VideoContainer::Matroska ? DemoClip() : yuv;
}

// libavcodec's encoder as the writer opens it, fed the clip's frames as the writer feeds them
// (each frame the same as the one before left out, the one before shown longer); false with a
// message.
bool EncodeAlone(VideoContainer container, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(VideoEncoderName(container).data());
    AVCodecContext* c = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = c != nullptr && frame != nullptr && packet != nullptr;
    const bool yuv = container != VideoContainer::Matroska;
    if (ok) {
        c->width = kWidth;
        c->height = kHeight;
        c->time_base = AVRational{1, 50};
        c->framerate = AVRational{50, 1};
        c->pix_fmt = yuv ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_0RGB32;
        if (yuv) {
            c->color_range = AVCOL_RANGE_MPEG;
            c->colorspace = AVCOL_SPC_SMPTE170M;
        }
        AVDictionary* options = nullptr;
        for (const VideoEncoderOption& o :
             VideoEncoderOptions(container, VideoCrfFor(container, VideoQuality::High), 50)) {
            av_dict_set(&options, o.name.c_str(), o.value.c_str(), 0);
        }
        ok = avcodec_open2(c, codec, &options) >= 0;
        av_dict_free(&options);
        frame->format = c->pix_fmt;
        frame->width = kWidth;
        frame->height = kHeight;
        ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    }
    const auto encode = [&](AVFrame* f) {
        if (avcodec_send_frame(c, f) < 0)
            return false;
        int r = 0;
        while ((r = avcodec_receive_packet(c, packet)) == 0)
            av_packet_unref(packet);
        return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
    };
    int64_t pts = -1;
    ok = ok && EncoderClip(container).Play([&](std::span<const uint32_t> words, bool same) {
        ++pts;
        if (same)
            return true;
        if (av_frame_make_writable(frame) < 0)
            return false;
        // The planes row by row into the frame's own strides.
        const uint8_t* from = reinterpret_cast<const uint8_t*>(words.data());
        const int planes = yuv ? 3 : 1;
        for (int p = 0; p < planes; ++p) {
            const int rowBytes = yuv ? (p == 0 ? kWidth : kWidth / 2) : kWidth * 4;
            const int rows = yuv && p > 0 ? kHeight / 2 : kHeight;
            for (int y = 0; y < rows; ++y, from += rowBytes)
                std::memcpy(frame->data[p] + static_cast<ptrdiff_t>(y) * frame->linesize[p], from,
                            static_cast<size_t>(rowBytes));
        }
        frame->pts = pts;
        return encode(frame);
    }) && encode(nullptr);
    if (!ok)
        error = "the encoder failed";
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return ok;
}

void BM_Encoder(benchmark::State& state) {
    const auto container = static_cast<VideoContainer>(state.range(0));
    if (DemoClip().Empty()) {
        state.SkipWithError("the demo did not load");
        return;
    }
    EncoderClip(container);  // converted before the timing
    for (auto _ : state) {
        std::string error;
        if (!EncodeAlone(container, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.counters["x_real_time"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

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
    static const bool have =
        Run("ffmpeg -version 2>/dev/null").find("ffmpeg version") != std::string::npos;
    return have;
}

// The ffmpeg program writing the clip's kind of file from its RGB frames on standard input.
bool FfmpegProgram(VideoContainer container, const std::string& path) {
    const bool yuv = container != VideoContainer::Matroska;
    std::string command =
        "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr0 -s 640x480 -r 50 -i - "
        // A frame the same as the one before left out, as the writer does.
        "-vf mpdecimate=hi=0:lo=0:frac=0 -fps_mode vfr ";
    if (yuv)
        command +=
            "-sws_flags bilinear+accurate_rnd+bitexact+full_chroma_inp -pix_fmt yuv420p "
            "-color_range tv -colorspace smpte170m ";
    command += "-c:v " + std::string(VideoEncoderName(container));
    for (const VideoEncoderOption& o :
         VideoEncoderOptions(container, VideoCrfFor(container, VideoQuality::High), 50)) {
        command += " -" + o.name + " " + o.value;
    }
    command += " '" + path + "'";
    FILE* p = ::popen(command.c_str(), "w");
    if (p == nullptr)
        return false;
    const bool sent = DemoClip().Play([&](std::span<const uint32_t> frame, bool) {
        return std::fwrite(frame.data(), 4, frame.size(), p) == frame.size();
    });
    return ::pclose(p) == 0 && sent;
}

void BM_Ffmpeg(benchmark::State& state) {
    const auto container = static_cast<VideoContainer>(state.range(0));
    if (DemoClip().Empty() || !HaveFfmpeg()) {
        state.SkipWithError(DemoClip().Empty() ? "the demo did not load"
                                               : "no ffmpeg program (apt-get install ffmpeg)");
        return;
    }
    const std::string path =
        TempPath(std::string("ffmpeg") + std::string(VideoContainerExtension(container)));
    for (auto _ : state) {
        if (!FfmpegProgram(container, path)) {
            state.SkipWithError("the ffmpeg program failed");
            break;
        }
    }
    std::remove(path.c_str());
    state.counters["x_real_time"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void Register(const char* name, void (*fn)(benchmark::State&)) {
    for (const VideoContainer c :
         {VideoContainer::Mp4, VideoContainer::WebM, VideoContainer::Matroska}) {
        benchmark::RegisterBenchmark(
            (std::string(name) + "/" + std::string(VideoContainerExtension(c)).substr(1)).c_str(),
            fn)
            ->Arg(static_cast<int>(c))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
}

// Keeps each benchmark's median time, to print the speeds side by side at the end.
class SpeedReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.aggregate_name == "median" && !r.error_occurred)
                seconds_[r.run_name.function_name] = r.GetAdjustedRealTime() / 1000.0;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintSpeeds() const {
        std::printf("\nspeed as a multiple of real time, %d frames of 640x480 (medians)\n",
                    kFrames);
        std::printf("%-6s %9s %11s %9s %9s %16s %16s\n", "file", "writer", "with music", "encoder",
                    "ffmpeg", "writer/encoder", "writer/ffmpeg");
        for (const char* ext : {"mp4", "webm", "mkv"}) {
            const double w = Speed("writer/", ext), m = Speed("music/", ext),
                         e = Speed("encoder/", ext), f = Speed("ffmpeg/", ext);
            std::printf(".%-5s %9.1f %11.1f %9.1f %9.1f %16.2f %16.2f\n", ext, w, m, e, f, w / e,
                        w / f);
        }
    }

private:
    double Speed(const char* name, const char* ext) const {
        const auto it = seconds_.find(std::string(name) + ext);
        return it == seconds_.end() ? std::nan("") : kSeconds / it->second;
    }
    std::map<std::string, double> seconds_;
};

// ---- Size and quality ----------------------------------------------------------------------

// The mean PSNR over R, G and B of every frame period of `path` against `reference` (a picture
// shown for several periods counts for each), by ffmpeg's filter; NaN without ffmpeg.
double Psnr(const std::string& path, const std::string& reference) {
    // Both from their first picture (the WebM's is later by the sound codec's delay), a picture
    // for each period.
    const char* periods = "setpts=PTS-STARTPTS,fps=50,format=rgb24";
    const std::string out =
        Run("ffmpeg -nostdin -v info -i '" + path + "' -i '" + reference + "' -lavfi '[0:v]" +
            periods + "[a];[1:v]" + periods + "[b];[a][b]psnr' -f null - 2>&1");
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
    // --no_quality_table: the speeds alone, as when profiling the writer.
    bool table = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no_quality_table") == 0) {
            table = false;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    }
    // The runs of the four ways and three files in a random order, so that a machine whose
    // load changes during the run slows each of them alike and the ratios between them stay
    // meaningful; a flag given on the command line comes after and wins.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Register("writer", BM_Writer);
    Register("music", BM_WriterWithMusic);
    Register("encoder", BM_Encoder);
    Register("ffmpeg", BM_Ffmpeg);
    SpeedReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSpeeds();
    if (table)
        PrintQualityTable();
    benchmark::Shutdown();
    return 0;
}
