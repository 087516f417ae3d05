// The options of `klavox render` that shape its video: --fps, --quality and --crf, read and
// checked here, so that the render command and the video's sink only hand them on; the scale is
// every output's (--scale).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/klavox/outputs/video_writer.h"

struct VideoOptions {
    std::optional<int32_t> framesPerSecond;
    int32_t scale = 1;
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

// Checks the options together, once the whole command line is read: `videoPath` is the video
// asked for, empty for none.
bool CheckVideoOptions(const VideoOptions& options, const std::string& videoPath,
                       std::string& error);

// The settings of the video `videoPath` for frames of width x height on a page of `pageColour`
// (0x00RRGGBB); false with a message when the enlarged picture would be too large.
bool VideoSettingsFor(const VideoOptions& options, const std::string& videoPath, int32_t width,
                      int32_t height, uint32_t pageColour, bool sound, VideoSettings& settings,
                      std::string& error);
