// The options of `klavox render` for video and sound files: --video, --audio, --fps, --scale,
// --quality and --crf, read and checked here so that the render command only hands them on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/klavox/video_writer.h"

struct VideoOptions {
    std::string videoPath;
    std::string audioPath;
    std::optional<int32_t> framesPerSecond;
    std::optional<int32_t> scale;
    std::optional<VideoQuality> quality;
    std::optional<int> crf;

    int32_t Fps() const { return framesPerSecond.value_or(50); }
    // Ticks of 20 ms for each frame of the video.
    int32_t TicksPerFrame() const { return 50 / Fps(); }
};

// Whether `name` (such as "--fps") is one of these options.
bool IsVideoOption(std::string_view name);

// Takes `--name value`; on a mistake returns false with the message in `error`.
bool ParseVideoOption(std::string_view name, const std::string& value, VideoOptions& options,
                      std::string& error);

// Checks the options together, once the whole command line is read.
bool CheckVideoOptions(const VideoOptions& options, std::string& error);

// The video's settings for frames of width x height on a page of `pageColour` (0x00RRGGBB);
// false with a message when the enlarged picture would be too large.
bool VideoSettingsFor(const VideoOptions& options, int32_t width, int32_t height,
                      uint32_t pageColour, bool sound, VideoSettings& settings, std::string& error);
