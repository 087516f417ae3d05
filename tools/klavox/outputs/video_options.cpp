/*
 * Turns the video options from text into the settings the video writer takes. Parsing stores just
 * what was given and leaves the rest empty, so that the check of the whole set can tell a given
 * value from a default; the defaults are filled in when the settings are made. The check comes
 * between the two, because making the settings does not look again for options that clash.
 */
#include "tools/klavox/outputs/video_options.h"

#include "tools/klavox/shared/command_line.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr std::string_view kNames[] = {"--fps", "--quality", "--crf"};

}  // namespace

bool IsVideoOption(std::string_view name) {
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// A name outside kNames changes nothing and still returns true, so IsVideoOption has to be asked
// first. An option given twice keeps its later value.
bool ParseVideoOption(std::string_view name, const std::string& value, VideoOptions& o,
                      std::string& error) {
    const auto bad = [&](const std::string& wanted) {
        error = std::string(name) + " '" + value + "': " + wanted;
        return false;
    };
    int64_t n = 0;
    if (name == "--fps") {
        if (value != "50" && value != "25")
            return bad("give 50 (every tick) or 25 (every second tick)");
        o.framesPerSecond = value == "50" ? 50 : 25;
    } else if (name == "--quality") {
        if (value == "low") {
            o.quality = VideoQuality::Low;
        } else if (value == "medium") {
            o.quality = VideoQuality::Medium;
        } else if (value == "high") {
            o.quality = VideoQuality::High;
        } else {
            return bad("give low, medium or high");
        }
    } else if (name == "--crf") {
        // The container may not be known yet, so the widest range is accepted here: 60 passes, and
        // CheckVideoOptions refuses it for .mp4.
        if (!ParseWholeNumber(value, 0, 63, n))
            return bad("give a whole number: 0 to 51 for .mp4, 0 to 63 for .webm");
        o.crf = static_cast<int>(n);
    }
    return true;
}

bool CheckVideoOptions(const VideoOptions& o, const std::string& videoPath, std::string& error) {
    if (videoPath.empty()) {
        // Presence is tested, not value, so --crf 0 counts as given.
        const char* stray = o.framesPerSecond ? "--fps"
                            : o.quality       ? "--quality"
                            : o.crf           ? "--crf"
                                              : nullptr;
        if (stray != nullptr) {
            error = std::string(stray) + " sets how the video is made: give --video FILE too";
            return false;
        }
        return true;
    }
    // The path must already have a known extension, as the result is used without a test.
    const VideoContainer container = *VideoContainerForPath(videoPath);
    if (o.quality && o.crf) {
        error = "give --quality or --crf, not both";
        return false;
    }
    // This comes before the range check, where the 0 to 0 range of .mkv would give a misleading
    // message.
    if (container == VideoContainer::Matroska && (o.quality || o.crf)) {
        error = std::string(o.crf ? "--crf" : "--quality") +
                ": the .mkv video is lossless; quality applies to .mp4 and .webm";
        return false;
    }
    const CrfRange range = VideoCrfRange(container);
    if (o.crf && (*o.crf < range.lowest || *o.crf > range.highest)) {
        error = "--crf '" + std::to_string(*o.crf) + "': give a whole number from " +
                std::to_string(range.lowest) + " to " + std::to_string(range.highest) + " for " +
                std::string(VideoContainerExtension(container));
        return false;
    }
    return true;
}

bool VideoSettingsFor(const VideoOptions& o, const std::string& videoPath, int32_t width,
                      int32_t height, uint32_t pageColour, bool sound, VideoSettings& s,
                      std::string& error) {
    s.container = *VideoContainerForPath(videoPath);
    s.width = width;
    s.height = height;
    s.scale = o.scale;
    s.framesPerSecond = o.Fps();
    // A given --crf wins, then --quality, then High: 19 for .mp4 and 24 for .webm.
    s.crf = o.crf.value_or(VideoCrfFor(s.container, o.quality.value_or(VideoQuality::High)));
    s.padColour = pageColour;
    s.sound = sound;
    // The limit applies to the sides after enlarging and padding: 333 at scale 3 is 999, encoded
    // as 1000 for .mp4 but 999 for .mkv.
    const int32_t w = VideoEncodedSide(s.container, width, s.scale);
    const int32_t h = VideoEncodedSide(s.container, height, s.scale);
    if (w > kMaxVideoSide || h > kMaxVideoSide) {
        error = "--scale " + std::to_string(s.scale) + " makes the video " + std::to_string(w) +
                " x " + std::to_string(h) + " pixels; at most " + std::to_string(kMaxVideoSide) +
                " each way";
        return false;
    }
    return true;
}
