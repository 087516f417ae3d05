// A video file written frame by frame with ffmpeg's libraries: libavcodec encodes, libavformat
// writes the container, libswscale turns RGB into the codec's YUV and libswresample turns the
// sound into the codec's sample format and rate.
//
// The file name's extension chooses the container and its codecs:
//   .mp4   H.264 (libx264) in yuv420p, with AAC sound: plays almost everywhere
//   .webm  VP9 (libvpx) in yuv420p, with Opus sound (resampled to 48 kHz): for web pages
//   .mkv   FFV1 on the RGB pixels as they are, with 16-bit PCM: lossless, for archiving and
//          for comparing frames and samples exactly
//
// Frames come in as 0x00RRGGBB pixels, all of one size. Each frame is enlarged `scale` times by
// repeating pixels (nearest neighbour, so edges stay sharp); a width or height that the codec
// cannot take (odd, for yuv420p) gets one more column or row in the padding colour, so nothing
// is cropped or stretched. Sound comes in as 44,100 Hz stereo 16-bit samples, interleaved.
//
// Every codec runs on a fixed number of threads with its bit-exact flags, and the container is
// written without version strings, random identifiers or dates, so the same frames and samples
// give the same bytes on every machine: always for .mkv, and for .mp4 and .webm as long as the
// same encoder libraries run. The sound is encoded on a thread of its own while the pictures
// are, and its packets are written at the same points of the calls on every run.
//
// An animation changes a few rows a frame, and often none: only the rows that differ from the
// frame before are enlarged and converted again, and a frame the same as the one before is not
// encoded at all: the picture before is shown a frame period longer (the file's frame rate is
// then variable, every picture still at the moment of its own frame).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class VideoContainer { Mp4, WebM, Matroska };

// The container a file name asks for, by its extension (".mp4", ".webm", ".mkv", in any case).
std::optional<VideoContainer> VideoContainerForPath(std::string_view path);

// The extension of a container, with its dot.
std::string_view VideoContainerExtension(VideoContainer container);

// How much detail the lossy codecs keep, as a constant rate factor: smaller is better and
// larger. The lossless container has none.
struct CrfRange {
    int lowest, highest;
};
CrfRange VideoCrfRange(VideoContainer container);
// The rate factor for --quality low, medium or high (the default).
enum class VideoQuality { Low, Medium, High };
int VideoCrfFor(VideoContainer container, VideoQuality quality);

struct VideoSettings {
    VideoContainer container = VideoContainer::Matroska;
    int32_t width = 0;  // the frames as they are added
    int32_t height = 0;
    int32_t scale = 1;  // each pixel becomes scale x scale pixels
    int32_t framesPerSecond = 50;
    int crf = 0;             // for .mp4 and .webm; see VideoCrfRange
    uint32_t padColour = 0;  // 0x00RRGGBB
    bool sound = false;      // a stereo 44,100 Hz track beside the picture
    // When the first picture is shown, in frame periods after the sound's start.
    int32_t firstPicturePeriod = 0;
};

// One option of a video encoder as libavcodec names it; the ffmpeg program takes the same names
// with a dash before them.
struct VideoEncoderOption {
    std::string name;
    std::string value;
};
// The libavcodec encoder of a container's video.
std::string_view VideoEncoderName(VideoContainer container);
// Threads each video encoder runs on: a fixed number, whatever the machine, as the encoders'
// bytes depend on it.
constexpr int kVideoEncoderThreads = 2;
// The video encoder's options for a rate factor and a frame rate: its preset, keyframe interval,
// thread count and bit-exact flags.
std::vector<VideoEncoderOption> VideoEncoderOptions(VideoContainer container, int crf,
                                                    int32_t framesPerSecond);

// The picture's size in the file: the frame size times the scale, padded to what the codec
// takes.
int32_t VideoEncodedSide(VideoContainer container, int32_t side, int32_t scale);

constexpr int32_t kVideoSampleRate = 44100;
// Largest side of the picture in the file.
constexpr int32_t kMaxVideoSide = 8192;

class VideoWriter {
public:
    VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;
    // Frees everything; a file not closed stays as far as it was written (callers write under a
    // temporary name and remove it).
    ~VideoWriter();

    // Creates (or replaces) `path` and writes the container's header. On failure `error` says
    // why, in words for the user.
    bool Open(const std::string& path, const VideoSettings& settings, std::string& error);
    // Adds a frame of width x height pixels, shown for 1/framesPerSecond of a second.
    bool AddFrame(std::span<const uint32_t> rgb, std::string& error);
    // Adds sound: left and right samples in turn. Only with settings.sound.
    bool AddSound(std::span<const int16_t> stereo, std::string& error);
    // Drains the encoders and ends the file. A video without a frame fails.
    bool Close(std::string& error);

private:
    struct State;
    std::unique_ptr<State> state_;
};
