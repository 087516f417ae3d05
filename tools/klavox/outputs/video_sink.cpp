// --video FILE: a video of the frames with the run's sound, through ffmpeg's libraries.

#include <cstdio>

#include "tools/klavox/outputs/render_sink.h"
#include "tools/klavox/outputs/video_writer.h"

namespace {

class VideoSink : public RenderSink {
public:
    VideoSink(std::string path, const VideoOptions& options)
        : path_(std::move(path)), options_(options) {}

    int32_t TicksPerFrame() const override { return options_.TicksPerFrame(); }

    std::string Existing() const override { return ExistingFile(path_); }

    bool Check(const SinkSetup& setup, std::string& error) override {
        setup_ = setup;
        if (!VideoSettingsFor(options_, path_, setup.width, setup.height, setup.pageColour, true,
                              settings_, error))
            return false;
        // The sound starts with the run, the first frame comes a tick later: each picture is
        // shown at the moment of the tick that drew it, one video frame period after another.
        settings_.firstPicturePeriod = 1;
        return true;
    }

    bool Open(const SinkSetup& /*setup*/, OutputStaging& staging, std::string& error) override {
        if (!video_.Open(staging.StageFile(path_), settings_, error)) {
            error = "cannot create " + path_ + ": " + error;
            return false;
        }
        return true;
    }

    // Every frame of the video and all of the sound. At 25 a second the frames kept are those
    // drawn at the ticks that begin a video frame's period: every second one, from the second.
    bool Add(SinkFrame& frame, std::string& error) override {
        const bool videoFrame = frame.HasPicture() && (frame.Index() + 1) % TicksPerFrame() == 0;
        if ((videoFrame && !video_.AddFrame(frame.Pixels(), error)) ||
            !video_.AddSound(frame.Sound(), error)) {
            error = path_ + ": " + error;
            return false;
        }
        return true;
    }

    bool Close(std::string& error) override {
        if (!video_.Close(error)) {
            error = path_ + ": " + error;
            return false;
        }
        return true;
    }

    std::string Summary() const override {
        char summary[96];
        std::snprintf(
            summary, sizeof summary, "%d frames of %d x %d at %d a second, %.2f seconds",
            static_cast<int>(setup_.frames / TicksPerFrame()),
            static_cast<int>(VideoEncodedSide(settings_.container, setup_.width, settings_.scale)),
            static_cast<int>(VideoEncodedSide(settings_.container, setup_.height, settings_.scale)),
            static_cast<int>(settings_.framesPerSecond),
            static_cast<double>(int64_t{setup_.frames} * kTickMs) / 1000.0);
        return path_ + ": " + summary;
    }

private:
    std::string path_;
    VideoOptions options_;
    SinkSetup setup_;
    VideoSettings settings_;
    VideoWriter video_;
};

bool AcceptsVideo(const std::string& path, std::string& wanted) {
    wanted =
        "give a file ending in .mp4 (H.264 and AAC), .webm (VP9 and Opus) or .mkv (lossless "
        "FFV1 and PCM)";
    return VideoContainerForPath(path).has_value();
}

std::unique_ptr<RenderSink> MakeVideoSink(const std::string& path, const SinkOptions& options) {
    VideoOptions video = options.video;
    video.scale = options.scale;
    return std::make_unique<VideoSink>(path, video);
}

}  // namespace

const SinkKind kVideoSink = {
    "--video",
    "FILE",
    "  --video FILE        write a video with the run's sound; the extension chooses what\n"
    "                      kind:\n"
    "                        .mp4   H.264 (yuv420p) and AAC, plays almost everywhere\n"
    "                        .webm  VP9 (yuv420p) and Opus, for web pages\n"
    "                        .mkv   FFV1 and 16-bit PCM, lossless: the frames' exact\n"
    "                               pixels and the mixer's exact samples\n"
    "                      A page's music starts as in a browser, on a right click over\n"
    "                      the plug-in: add --right-click-at 0.5 to hear it.\n"
    "                      A width or height that H.264 or VP9 cannot take (odd) gets one\n"
    "                      more column or row of the page's colour.\n",
    true,
    &AcceptsVideo,
    &MakeVideoSink,
};
