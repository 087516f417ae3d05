/*
 * Holds the table of output kinds and looks them up by option name, and gives sinks the current
 * screen and its pixels. Table order is the order callers of RenderSinkKinds see.
 */
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/win16/system.h"
#include "tools/klavox/render_sink.h"

namespace {

// The table of formats: a new format is its file and a row here.
constexpr const SinkKind* kKinds[] = {
    &kFramesSink, &kGifSink, &kVideoSink, &kWavSink, &kPosterSink,
};

}  // namespace

const win16::Surface& SinkFrame::Screen() const {
    return win16::ScreenSurface();
}

const std::vector<uint32_t>& SinkFrame::Pixels() {
    // The screen is read at the first request only; later calls on the same SinkFrame return those
    // pixels.
    if (!pixels_)
        pixels_ = &reader_.Read(win16::ScreenSurface(), area_);
    return *pixels_;
}

std::span<const SinkKind* const> RenderSinkKinds() {
    return kKinds;
}

const SinkKind* FindSinkKind(std::string_view option) {
    const auto found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                    [&](const SinkKind* k) { return k->option == option; });
    return found == std::end(kKinds) ? nullptr : *found;
}

std::string FramesPhrase(const SinkSetup& setup) {
    char phrase[96];
    // The frame count is widened before the multiplication. At 20 ms a tick, 500 frames read
    // "10.00 seconds".
    std::snprintf(phrase, sizeof phrase, "%d frames of %d x %d, %.2f seconds",
                  static_cast<int>(setup.frames), static_cast<int>(setup.width),
                  static_cast<int>(setup.height),
                  static_cast<double>(int64_t{setup.frames} * kTickMs) / 1000.0);
    return phrase;
}
