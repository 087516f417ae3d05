#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win16/audio.h"
#include "platform/win16/clock.h"
#include "platform/win16/gdi.h"
#include "platform/win16/mmsystem.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "tests/support/media_fixtures.h"
#include "tests/tools/klavox_test_support.h"
#include "tests/tools/video_decoder.h"
#include "tools/klavox/klavox_cli.h"
#include "tools/klavox/outputs/video_writer.h"
#include "tools/klavox/render/sound_capture.h"
#include "tools/klavox/shared/progress_bar.h"
#include "tools/nmzwriter/nmz_writer.h"

namespace {

using klavox_test::DecodedVideo;
using klavox_test::DecodeVideo;
using klavox_test::Frame;
using klavox_test::FramesEachPeriod;
using klavox_test::Klavox;
using klavox_test::Outcome;
using klavox_test::TempFile;
using klavox_test::TempFolder;

constexpr uint32_t kPageGrey = 0xC0C0C0;

// A design of 63 x 47 (odd both ways) with a red square and a green bar that move right over
// 40 steps: colours and edges that a lossy codec must keep apart.
nmzwriter::File MovingShapes() {
    nmzwriter::File f;
    f.designWidth = 63;
    f.designHeight = 47;
    f.palette[1] = nmzwriter::Colour{255, 0, 0, 0};
    f.palette[2] = nmzwriter::Colour{0, 160, 0, 0};
    nmzwriter::DrawFunction square;
    square.lineColour = 1;
    square.fillColour = 1;
    square.points = {{4, 14}, {18, 14}, {18, 28}, {4, 28}};
    nmzwriter::DrawFunction bar;
    bar.lineColour = 2;
    bar.fillColour = 2;
    bar.points = {{4, 34}, {24, 34}, {24, 40}, {4, 40}};
    f.objects.push_back(nmzwriter::Object{{square, bar}});
    nmzwriter::Record move;
    move.moveXFrom = 0;
    move.moveXTo = 36;
    move.steps = 40;
    f.records.push_back(move);
    return f;
}

std::vector<Frame> ReadPngFrames(const std::string& dir) {
    std::vector<Frame> frames;
    for (int k = 0;; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%04d.png", k);
        Frame f;
        if (!win16::LoadPngRgb((dir + name).c_str(), &f.width, &f.height, &f.rgb))
            return frames;
        frames.push_back(std::move(f));
    }
}

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// `f` enlarged `scale` times by repeating pixels, on a canvas of width x height filled with
// `pad`.
Frame Enlarged(const Frame& f, int32_t scale, int32_t width, int32_t height, uint32_t pad) {
    Frame big{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, pad)};
    for (int32_t y = 0; y < f.height * scale; ++y) {
        for (int32_t x = 0; x < f.width * scale; ++x)
            big.rgb[static_cast<size_t>(y) * width + x] = f.rgb[(y / scale) * f.width + x / scale];
    }
    return big;
}

// The mean difference per colour channel of two pictures of one size, over [x0, x1) x [y0, y1).
double MeanDifference(const Frame& a, const Frame& b, int32_t x0, int32_t y0, int32_t x1,
                      int32_t y1) {
    double sum = 0;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            const uint32_t p = a.rgb[static_cast<size_t>(y) * a.width + x];
            const uint32_t q = b.rgb[static_cast<size_t>(y) * b.width + x];
            for (const int shift : {0, 8, 16})
                sum += std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                static_cast<int>((q >> shift) & 0xFF));
        }
    }
    return sum / (3.0 * (x1 - x0) * (y1 - y0));
}

// ---- The lossless video --------------------------------------------------------------------

struct LosslessCase {
    const char* name;
    std::vector<std::string> options;
    int32_t ticksPerFrame;
    int32_t scale;
};
// The test list and failures show the case by its name.
void PrintTo(const LosslessCase& c, std::ostream* os) {
    *os << c.name;
}

class LosslessVideo : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessVideo, HoldsThePngFramesExactlyAndTheSameBytesEveryRun) {
    const LosslessCase& c = GetParam();
    const TempFile file("lossless.nmz", MovingShapes());
    const TempFolder folder("lossless");
    std::filesystem::create_directory(folder.path);
    const std::string png = folder.path + "/png";
    std::vector<std::string> args = {"render", file.path, "--frames", "30",
                                     "--out",  png,       "--video",  folder.path + "/a.mkv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome r = Klavox(args);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const int32_t videoFrames = 30 / c.ticksPerFrame;
    const int32_t fps = 50 / c.ticksPerFrame;
    EXPECT_NE(r.out.find(folder.path + "/a.mkv: " + std::to_string(videoFrames) + " frames of " +
                         std::to_string(63 * c.scale) + " x " + std::to_string(47 * c.scale) +
                         " at " + std::to_string(fps) + " a second, 0.60 seconds\n"),
              std::string::npos)
        << r.out;
    // Only the finished files: nothing under a temporary name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 2);

    // --scale enlarges the PNG frames as it enlarges the video.
    const std::vector<Frame> pngs = ReadPngFrames(png);
    ASSERT_EQ(pngs.size(), 30u);
    EXPECT_EQ(pngs[0].width, 63 * c.scale);
    EXPECT_EQ(pngs[0].height, 47 * c.scale);
    DecodedVideo video;
    std::string error;
    ASSERT_TRUE(DecodeVideo(folder.path + "/a.mkv", video, error)) << error;
    EXPECT_EQ(video.videoCodec, "ffv1");
    // FFV1 takes any size: no padding.
    EXPECT_EQ(video.width, 63 * c.scale);
    EXPECT_EQ(video.height, 47 * c.scale);
    EXPECT_EQ(video.framesPerSecondNum * 1.0 / video.framesPerSecondDen, fps);
    // The sound from the run's start and each picture at the tick that drew it: the first at
    // one tick, the last shown for a video frame's period.
    EXPECT_NEAR(video.seconds, 0.6 + 0.02 * c.ticksPerFrame, 1e-6);
    // The run's sound: 882 frames a tick.
    EXPECT_EQ(video.soundCodec, "pcm_s16le");
    EXPECT_EQ(video.pcm.size(), 31u * 882 * 2);
    EXPECT_NEAR(video.frameStarts.front(), 1.0 / fps, 1e-6);
    // A picture the same as the one before is not stored again: the one before stays longer
    // (the last may come again at the end, where the video ends).
    for (size_t i = 1; i + 1 < video.frames.size(); ++i)
        EXPECT_FALSE(video.frames[i] == video.frames[i - 1]) << "picture " << i;
    const std::vector<Frame> shown = FramesEachPeriod(video, fps);
    ASSERT_EQ(shown.size(), static_cast<size_t>(videoFrames));
    for (int32_t j = 0; j < videoFrames; ++j) {
        const Frame expected = Enlarged(pngs[static_cast<size_t>((j + 1) * c.ticksPerFrame - 1)], 1,
                                        video.width, video.height, 0);
        EXPECT_TRUE(shown[static_cast<size_t>(j)] == expected) << "frame " << j;
    }

    // A second run writes the same bytes, also without the PNG frames beside the video (the
    // video then reads each frame from the screen on its own, every second tick at 25 a
    // second).
    args[7] = folder.path + "/b.mkv";
    args.erase(args.begin() + 4, args.begin() + 6);
    ASSERT_EQ(Klavox(args).status, kExitOk);
    EXPECT_EQ(Bytes(folder.path + "/a.mkv"), Bytes(folder.path + "/b.mkv"));
}

INSTANTIATE_TEST_SUITE_P(
    KlavoxVideo, LosslessVideo,
    ::testing::Values(LosslessCase{"EveryTick", {}, 1, 1},
                      LosslessCase{
                          "EverySecondTickEnlarged", {"--fps", "25", "--scale", "3"}, 2, 3}),
    [](const ::testing::TestParamInfo<LosslessCase>& c) { return c.param.name; });

// ---- The lossy videos ----------------------------------------------------------------------

struct LossyCase {
    const char* name;
    const char* extension;
    std::vector<std::string> options;
    const char* codec;
    int32_t ticksPerFrame;
    int32_t scale;
    const char* soundCodec;
};
void PrintTo(const LossyCase& c, std::ostream* os) {
    *os << c.name;
}

class LossyVideo : public ::testing::TestWithParam<LossyCase> {};

TEST_P(LossyVideo, DecodesWithItsLengthSizeAndRateAndOddSidesPaddedInThePageColour) {
    const LossyCase& c = GetParam();
    const TempFile file("lossy.nmz", MovingShapes());
    const TempFolder folder("lossy");
    std::filesystem::create_directory(folder.path);
    const std::string png = folder.path + "/png";
    const std::string path = folder.path + "/v" + c.extension;
    std::vector<std::string> args = {"render", file.path, "--frames", "40",
                                     "--out",  png,       "--video",  path};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome r = Klavox(args);
    ASSERT_EQ(r.status, kExitOk) << r.err;

    DecodedVideo video;
    std::string error;
    ASSERT_TRUE(DecodeVideo(path, video, error)) << error;
    EXPECT_EQ(video.videoCodec, c.codec);
    EXPECT_EQ(video.pixelFormat, "yuv420p");
    // 63 x 47 times the scale, made even by one column and one row.
    const int32_t width = 63 * c.scale + (c.scale % 2);
    const int32_t height = 47 * c.scale + (c.scale % 2);
    EXPECT_EQ(video.width, width);
    EXPECT_EQ(video.height, height);
    const int32_t fps = 50 / c.ticksPerFrame;
    EXPECT_EQ(video.framesPerSecondNum * 1.0 / video.framesPerSecondDen, fps);
    EXPECT_NEAR(video.seconds, 0.8 + 0.02 * c.ticksPerFrame, 0.5 / fps);
    const int32_t videoFrames = 40 / c.ticksPerFrame;
    const std::vector<Frame> shown = FramesEachPeriod(video, fps);
    ASSERT_EQ(shown.size(), static_cast<size_t>(videoFrames));
    EXPECT_EQ(video.soundCodec, c.soundCodec);
    EXPECT_EQ(video.channels, 2);
    EXPECT_NEAR(static_cast<double>(video.samples.size()) / 2 / video.sampleRate, 0.82, 0.03);

    // Each picture is close to its frame (enlarged as the video is), and the padding shows the
    // page.
    const std::vector<Frame> pngs = ReadPngFrames(png);
    ASSERT_EQ(pngs.size(), 40u);
    for (int32_t j = 0; j < videoFrames; ++j) {
        SCOPED_TRACE("frame " + std::to_string(j));
        const Frame expected = Enlarged(pngs[static_cast<size_t>((j + 1) * c.ticksPerFrame - 1)], 1,
                                        width, height, kPageGrey);
        const Frame& got = shown[static_cast<size_t>(j)];
        EXPECT_LT(MeanDifference(got, expected, 0, 0, width, height), 5.0);
        if (c.scale % 2 == 1) {
            EXPECT_LT(MeanDifference(got, expected, width - 1, 0, width, height), 4.0);
            EXPECT_LT(MeanDifference(got, expected, 0, height - 1, width, height), 4.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    KlavoxVideo, LossyVideo,
    ::testing::Values(LossyCase{"Mp4", ".mp4", {}, "h264", 1, 1, "aac"},
                      LossyCase{"Mp4EverySecondTickEnlarged",
                                ".mp4",
                                {"--fps", "25", "--scale", "2", "--quality", "medium"},
                                "h264",
                                2,
                                2,
                                "aac"},
                      LossyCase{"WebM", ".webm", {"--crf", "20"}, "vp9", 1, 1, "opus"},
                      LossyCase{"WebMEverySecondTickEnlarged",
                                ".webm",
                                {"--fps", "25", "--scale", "3"},
                                "vp9",
                                2,
                                3,
                                "opus"}),
    [](const ::testing::TestParamInfo<LossyCase>& c) { return c.param.name; });

// A fixed number of threads and the bit-exact flags: the lossy encoders too give the same bytes
// every run.
TEST(KlavoxVideo, LossyVideosAreTheSameBytesEveryRun) {
    const TempFile file("same-lossy.nmz", MovingShapes());
    const TempFolder folder("same-lossy");
    std::filesystem::create_directory(folder.path);
    for (const std::string extension : {".mp4", ".webm"}) {
        for (const char* name : {"/a", "/b"}) {
            const Outcome r = Klavox(
                {"render", file.path, "--frames", "20", "--video", folder.path + name + extension});
            ASSERT_EQ(r.status, kExitOk) << r.err;
        }
        EXPECT_EQ(Bytes(folder.path + "/a" + extension), Bytes(folder.path + "/b" + extension))
            << extension;
    }
}

// ---- The sound track -----------------------------------------------------------------------

struct SoundCase {
    const char* name;
    VideoContainer container;
    const char* codec;
    int sampleRate;
};
void PrintTo(const SoundCase& c, std::ostream* os) {
    *os << c.name;
}

class VideoSound : public ::testing::TestWithParam<SoundCase> {};

// Half a second of silence, then half a second of a 440 Hz tone, beside 50 frames: the sound
// starts where it starts in the input, and the lossless track holds every sample.
TEST_P(VideoSound, KeepsTheSoundInStepWithThePicture) {
    const SoundCase& c = GetParam();
    const TempFolder folder("sound");
    std::filesystem::create_directory(folder.path);
    const std::string path = folder.path + "/s" + std::string(VideoContainerExtension(c.container));
    VideoSettings settings;
    settings.container = c.container;
    settings.width = 16;
    settings.height = 16;
    settings.crf = VideoCrfFor(c.container, VideoQuality::High);
    settings.sound = true;
    VideoWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, settings, error)) << error;
    std::vector<int16_t> all;
    const std::vector<uint32_t> picture(16 * 16, 0x336699);
    for (int tick = 0; tick < 50; ++tick) {
        std::vector<int16_t> block(882 * 2, 0);
        for (int i = 0; tick >= 25 && i < 882; ++i) {
            const double t = (tick * 882 + i) / double{kVideoSampleRate};
            block[2 * i] = static_cast<int16_t>(10000 * std::sin(2 * 3.14159265358979 * 440 * t));
            block[2 * i + 1] = static_cast<int16_t>(-block[2 * i]);
        }
        all.insert(all.end(), block.begin(), block.end());
        ASSERT_TRUE(writer.AddFrame(picture, error)) << error;
        ASSERT_TRUE(writer.AddSound(block, error)) << error;
    }
    ASSERT_TRUE(writer.Close(error)) << error;

    DecodedVideo video;
    ASSERT_TRUE(DecodeVideo(path, video, error)) << error;
    // One picture, shown for the whole second: Matroska, which keeps when a picture begins and
    // not how long it lasts, has it again at the last period, where the video ends.
    EXPECT_EQ(video.frames.size(), c.container == VideoContainer::Mp4 ? 1u : 2u);
    EXPECT_EQ(FramesEachPeriod(video, 50).size(), 50u);
    EXPECT_NEAR(video.seconds, 1.0, 0.03);
    EXPECT_EQ(video.soundCodec, c.codec);
    EXPECT_EQ(video.sampleRate, c.sampleRate);
    EXPECT_EQ(video.channels, 2);
    const double frames = static_cast<double>(video.samples.size()) / 2 / c.sampleRate;
    EXPECT_NEAR(frames, 1.0, 0.03);
    // The tone's level is 10000 / 32768 / sqrt(2).
    EXPECT_LT(klavox_test::SoundLevel(video, 0.0, 0.48), 0.005);
    EXPECT_NEAR(klavox_test::SoundLevel(video, 0.52, 0.98), 0.216, 0.02);
    if (c.container == VideoContainer::Matroska) {
        EXPECT_EQ(video.pcm, all);
    }
}

INSTANTIATE_TEST_SUITE_P(
    KlavoxVideo, VideoSound,
    ::testing::Values(SoundCase{"Mp4Aac", VideoContainer::Mp4, "aac", 44100},
                      SoundCase{"WebMOpus", VideoContainer::WebM, "opus", 48000},
                      SoundCase{"MkvPcm", VideoContainer::Matroska, "pcm_s16le", 44100}),
    [](const ::testing::TestParamInfo<SoundCase>& c) { return c.param.name; });

// ---- The run's sound -----------------------------------------------------------------------

// Left and right samples of a 16-bit WAV file, or nothing when it is not one.
std::vector<int16_t> ReadWav(const std::string& path, int& rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t got = sf_read_short(file, samples.data(), info.frames * info.channels);
    sf_close(file);
    rate = info.channels == 2 && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16
               ? info.samplerate
               : 0;
    samples.resize(static_cast<size_t>(std::max<sf_count_t>(got, 0)));
    return samples;
}

// The sound starts with the run: a wave started at its very start is heard from the first
// sample, one started by the tick at 200 ms from the 200 ms sample on, and not a sample before.
TEST(SoundCapture, HoldsEverySampleFromTheStartOfTheRun) {
    for (const DWORD startTick : {0u, 10u}) {
        SCOPED_TRACE("started at tick " + std::to_string(startTick));
        win16::SystemStart();
        const std::string wave = testing_support::WriteMediaFile(
            "capture.wav",
            testing_support::WaveFileBytes(testing_support::kWavePcm, 2, 44100, 16,
                                           testing_support::SinePcm16(44100, 44100, 441, 2, 0.5)));
        const DWORD start = GetTickCount();
        SoundCapture capture;
        std::string error;
        ASSERT_TRUE(capture.Start(start, 21 * 882, error)) << error;
        std::vector<int16_t> all;
        for (DWORD tick = 0; tick <= 21; ++tick) {
            win16::RunMessagesUntil(start + 20 * tick);
            if (tick == startTick) {
                ASSERT_EQ(mciSendString(("open " + wave + " alias w").c_str(), nullptr, 0, 0), 0u);
                ASSERT_EQ(mciSendString("play w", nullptr, 0, 0), 0u);
            }
            const std::vector<int16_t>& samples = capture.Take();
            all.insert(all.end(), samples.begin(), samples.end());
        }
        ASSERT_TRUE(capture.Stop(error)) << error;
        const std::vector<int16_t>& rest = capture.Take();
        all.insert(all.end(), rest.begin(), rest.end());
        mciSendString("close w", nullptr, 0, 0);
        testing_support::RemoveMediaFiles();

        ASSERT_EQ(all.size(), 21u * 882 * 2);
        EXPECT_EQ(capture.FramesTaken(), 21 * 882);
        const size_t from = startTick * 882;
        // A 441 Hz sine at half scale: its first sample is 0, the next ones rise, and its first
        // peak comes 25 frames in.
        for (size_t i = 0; i < from * 2; ++i)
            ASSERT_EQ(all[i], 0) << "sample " << i / 2;
        EXPECT_GT(all[(from + 1) * 2], 0);
        int peak = 0;
        for (size_t i = from * 2; i < (from + 30) * 2; ++i)
            peak = std::max(peak, std::abs(int{all[i]}));
        EXPECT_GT(peak, 16000);
    }
}

TEST(KlavoxVideo, TheLosslessVideoHoldsTheSamplesOfTheWavFile) {
    const TempFile file("sound.nmz", MovingShapes());
    const TempFolder folder("sound-run");
    std::filesystem::create_directory(folder.path);
    const std::string mkv = folder.path + "/v.mkv";
    const std::string wav = folder.path + "/s.wav";
    const Outcome r =
        Klavox({"render", file.path, "--frames", "25", "--video", mkv, "--audio", wav});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    // The sound of the run from its start: 25 ticks, and the tick the last frame is shown for.
    EXPECT_NE(r.out.find(wav + ": 22932 frames of 44,100 Hz stereo, 0.52 seconds\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 2);

    int rate = 0;
    const std::vector<int16_t> samples = ReadWav(wav, rate);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(samples.size(), 26u * 882 * 2);
    DecodedVideo video;
    std::string error;
    ASSERT_TRUE(DecodeVideo(mkv, video, error)) << error;
    EXPECT_EQ(video.soundCodec, "pcm_s16le");
    EXPECT_EQ(video.sampleRate, 44100);
    EXPECT_EQ(video.pcm, samples);
    EXPECT_EQ(FramesEachPeriod(video, 50).size(), 25u);
    EXPECT_NEAR(video.seconds, 0.52, 1e-6);

    // The sound alone, and again the same.
    const std::string alone = folder.path + "/alone.wav";
    ASSERT_EQ(Klavox({"render", file.path, "--frames", "25", "--audio", alone}).status, kExitOk);
    EXPECT_EQ(Bytes(alone), Bytes(wav));
}

// A bare wave file is played as the page is shown, at the run's very start: the sound file
// holds it from its first sample.
TEST(KlavoxVideo, ASoundStartedWithThePageKeepsItsFirstSamples) {
    const TempFolder folder("sound-at-start");
    std::filesystem::create_directory(folder.path);
    const std::vector<uint8_t> pcm = testing_support::SinePcm16(44100, 44100, 441, 2, 0.5);
    const std::string tone = folder.path + "/tone.wav";
    {
        const std::vector<uint8_t> bytes =
            testing_support::WaveFileBytes(testing_support::kWavePcm, 2, 44100, 16, pcm);
        std::ofstream(tone, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    const std::string wav = folder.path + "/s.wav";
    const Outcome r = Klavox({"render", tone, "--frames", "10", "--audio", wav});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    int rate = 0;
    const std::vector<int16_t> samples = ReadWav(wav, rate);
    ASSERT_EQ(samples.size(), 11u * 882 * 2);
    for (size_t i = 0; i < 3 * 882 * 2; ++i) {
        const int16_t given = static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
        ASSERT_NEAR(samples[i], given, 1) << "sample " << i / 2;
    }
}

// ---- Music in a page ----------------------------------------------------------------------

struct MusicCase {
    const char* name;
    const char* extension;
    const char* soundCodec;
};
void PrintTo(const MusicCase& c, std::ostream* os) {
    *os << c.name;
}

class MusicInAPage : public ::testing::TestWithParam<MusicCase> {};

// The example site's first page asks for its music on a right click, at one second: the video's
// sound is quiet until then and rises with the music. The lossless video holds the same samples
// as the sound file of the same run.
TEST_P(MusicInAPage, TheSoundRisesWhereTheMusicStarts) {
    const MusicCase& c = GetParam();
    const TempFolder folder("music");
    std::filesystem::create_directory(folder.path);
    const std::string path = folder.path + "/v" + c.extension;
    const std::string wav = folder.path + "/s.wav";
    const Outcome r =
        Klavox({"render", std::string(KLX_SOURCE_DIR) + "/examples/pages/index.html", "--seconds",
                "2", "--right-click-at", "1", "--video", path, "--audio", wav});
    ASSERT_EQ(r.status, kExitOk) << r.err;

    DecodedVideo video;
    std::string error;
    ASSERT_TRUE(DecodeVideo(path, video, error)) << error;
    EXPECT_EQ(video.soundCodec, c.soundCodec);
    EXPECT_EQ(FramesEachPeriod(video, 50).size(), 100u);
    EXPECT_NEAR(video.seconds, 2.0, 0.03);
    // The frame drawn by the tick at one second is shown from 1.00 s on, with the sound of then.
    const double before = klavox_test::SoundLevel(video, 0.0, 0.9);
    const double after = klavox_test::SoundLevel(video, 1.1, 2.0);
    EXPECT_LT(before, 0.001);
    EXPECT_GT(after, 0.01);

    int rate = 0;
    const std::vector<int16_t> samples = ReadWav(wav, rate);
    EXPECT_EQ(samples.size(), 101u * 882 * 2);
    if (std::string(c.extension) == ".mkv") {
        EXPECT_EQ(video.pcm, samples);
    }
}

INSTANTIATE_TEST_SUITE_P(KlavoxVideo, MusicInAPage,
                         ::testing::Values(MusicCase{"Mp4", ".mp4", "aac"},
                                           MusicCase{"WebM", ".webm", "opus"},
                                           MusicCase{"Mkv", ".mkv", "pcm_s16le"}),
                         [](const ::testing::TestParamInfo<MusicCase>& c) { return c.param.name; });

// ---- Mistakes and failures -----------------------------------------------------------------

TEST(KlavoxVideo, VideoOptionMistakesAreUsageErrors) {
    const TempFile file("video-args.nmz", MovingShapes());
    const TempFolder out("video-args");
    const std::string& f = file.path;
    const std::string mp4 = out.path + "/v.mp4";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"render", f, "--video", out.path + "/v.avi"},
         "give a file ending in .mp4 (H.264 and AAC), .webm (VP9 and Opus) or .mkv"},
        {{"render", f, "--video", out.path + ".d/v"}, "give a file ending in .mp4"},
        {{"render", f, "--video", mp4, "--fps", "30"}, "--fps '30': give 50 (every tick) or 25"},
        {{"render", f, "--video", mp4, "--scale", "0"}, "--scale '0': give a whole number"},
        {{"render", f, "--video", mp4, "--scale", "17"}, "--scale '17': give a whole number"},
        {{"render", f, "--video", mp4, "--quality", "best"},
         "--quality 'best': give low, medium or high"},
        {{"render", f, "--video", mp4, "--crf", "52"},
         "--crf '52': give a whole number from 0 to 51 for .mp4"},
        {{"render", f, "--video", out.path + "/v.webm", "--crf", "-1"}, "--crf '-1'"},
        {{"render", f, "--video", mp4, "--crf", "20", "--quality", "low"},
         "give --quality or --crf, not both"},
        {{"render", f, "--video", out.path + "/v.mkv", "--crf", "20"},
         "--crf: the .mkv video is lossless"},
        {{"render", f, "--audio", out.path + "/s.mp3"}, "s.mp3': give a file ending in .wav"},
        {{"render", f, "--audio", out.path + "/s.wav", "--fps", "25"},
         "--fps sets how the video is made"},
        {{"render", f, "--out", out.path, "--fps", "25"}, "--fps sets how the video is made"},
        // Known only once the size is: 4096 x 3 is 12,288 pixels wide.
        {{"render", f, "--video", mp4, "--size", "4096x10", "--scale", "3"},
         "--scale 3 makes the frames 12288 x 30 pixels; at most 8192 each way"},
        {{"render", f, "--gif", out.path + ".gif", "--size", "4000x10", "--scale", "3"},
         "--scale 3 makes the frames 12000 x 30 pixels; at most 8192 each way"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome r = Klavox(c.args);
        EXPECT_EQ(r.status, kExitUsage);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("klavox render: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'klavox render --help'."), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out.path));
    }
}

TEST(KlavoxVideo, AVideoThatCannotBeWrittenFailsBeforeTheRun) {
    const TempFile file("video-unwritable.nmz", MovingShapes());
    const TempFolder out("video-unwritable");
    for (const char* extension : {".mp4", ".webm", ".mkv", ".wav"}) {
        const std::string video = out.path + "-missing/v" + extension;
        const Outcome r = Klavox({"render", file.path, "--frames", "5", "--out", out.path,
                                  std::string(extension) == ".wav" ? "--audio" : "--video", video});
        EXPECT_EQ(r.status, kExitFailure);
        EXPECT_EQ(r.err, "klavox render: cannot create " + video + ": No such file or directory\n");
        EXPECT_EQ(r.out, "");
        // The folder made for the frames is gone again.
        EXPECT_FALSE(std::filesystem::exists(out.path));
    }
}

std::unique_ptr<win16::MidiSynthesizer> NoSynthesizer(const std::string&, std::string* error) {
    *error = "the soundfont cannot be read";
    return nullptr;
}

TEST(KlavoxVideo, SoundThatCannotPlayFailsBeforeTheRunAndLeavesNothing) {
    const TempFile file("quiet.nmz", MovingShapes());
    const TempFolder out("no-sound");
    win16::SetSynthesizerFactory(&NoSynthesizer);
    const Outcome r = Klavox({"render", file.path, "--frames", "5", "--out", out.path, "--video",
                              out.path + ".mkv", "--audio", out.path + ".wav"});
    win16::SetSynthesizerFactory(nullptr);
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, "klavox render: cannot play the sound: the soundfont cannot be read\n");
    EXPECT_FALSE(std::filesystem::exists(out.path));
    const std::string folder = std::filesystem::path(out.path).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(out.path), std::string::npos) << entry.path();
}

// ---- The progress bar ----------------------------------------------------------------------

TEST(ProgressBar, ShowsTheFramesDoneTheSpeedAndTheTimeLeft) {
    struct Case {
        int64_t done, total;
        double elapsed;
        const char* line;
    };
    const Case cases[] = {
        {0, 3000, 0.0, "[..........] 0/3000 frames"},
        {750, 3000, 10.0, "[##........] 750/3000 frames  75.0 fps  0:30 left"},
        {1, 90000, 2.0, "[..........] 1/90000 frames  0.5 fps  49:59:58 left"},
        {3000, 3000, 65.0, "[##########] 3000/3000 frames  46.2 fps  1:05 taken"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressBar::Line(c.done, c.total, c.elapsed, 10), c.line);

    // Away from a terminal nothing is drawn.
    std::ostringstream quiet;
    ProgressBar off(quiet, 10, false);
    off.Update(10);
    off.Finish();
    EXPECT_EQ(quiet.str(), "");
    std::ostringstream shown;
    ProgressBar on(shown, 10, true);
    on.Update(10);
    on.Finish();
    EXPECT_EQ(shown.str().substr(0, 1), "\r");
    EXPECT_NE(shown.str().find("10/10 frames"), std::string::npos);
    EXPECT_EQ(shown.str().back(), '\n');
}

}  // namespace
