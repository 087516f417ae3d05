/*
 * Gives the output formats what they share: a frame's pixels, plain or enlarged, worked out when
 * first asked for and then kept, and the lookup of a format by its option. Enlarged and Changed
 * both go through Pixels, so the screen is read before anything is built on it. The remaining
 * functions word the messages about existing files and frame counts.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/win16/system.h"
#include "tools/klavox/outputs/render_sink.h"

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
    if (!pixels_)
        pixels_ = &reader_.Read(win16::ScreenSurface(), area_);
    return *pixels_;
}

const std::vector<uint32_t>& SinkFrame::Enlarged(int32_t scale) {
    const std::vector<uint32_t>& pixels = Pixels();
    if (scale <= 1)
        return pixels;
    if (enlargedScale_ == scale)
        return enlarged_;
    const auto w = static_cast<size_t>(area_.right - area_.left);
    const auto h = static_cast<size_t>(area_.bottom - area_.top);
    const auto s = static_cast<size_t>(scale);
    enlarged_.resize(w * s * h * s);
    for (size_t y = 0; y < h; ++y) {
        // Each source row becomes s rows of w * s pixels: with w 2 and s 3, row 1 begins at 1 * 3
        // * 2 * 3 = 18. The first is filled, the rest copied from it.
        uint32_t* row = enlarged_.data() + y * s * w * s;
        for (size_t x = 0; x < w; ++x)
            std::fill_n(row + x * s, s, pixels[y * w + x]);
        for (size_t copy = 1; copy < s; ++copy)
            std::copy_n(row, w * s, row + copy * w * s);
    }
    enlargedScale_ = scale;
    return enlarged_;
}

win16::IRect SinkFrame::Changed(int32_t scale) {
    // Updated() is asked only after this frame's read; a scale below 1 counts as 1, as in
    // Enlarged.
    Pixels();
    const win16::IRect& u = reader_.Updated();
    const int32_t s = std::max(scale, 1);
    return win16::IRect{u.left * s, u.top * s, u.right * s, u.bottom * s};
}

std::string ExistingFile(const std::string& path) {
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link counts even when its target is gone.
    return ::lstat(path.c_str(), &st) == 0 ? path + " exists" : std::string();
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
    std::snprintf(phrase, sizeof phrase, "%d frames of %d x %d, %.2f seconds",
                  static_cast<int>(setup.frames), static_cast<int>(setup.width * setup.scale),
                  static_cast<int>(setup.height * setup.scale),
                  static_cast<double>(int64_t{setup.frames} * kTickMs) / 1000.0);
    return phrase;
}
