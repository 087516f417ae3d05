// --out DIR: every frame as a PNG file of its own, DIR/frame-0000.png, frame-0001.png, ...

#include <cstring>
#include <filesystem>

#include "platform/win16/gdi.h"
#include "tools/klavox/outputs/render_sink.h"

namespace {

namespace fs = std::filesystem;

// Saves each picture under a path from OutputStaging as soon as it arrives; the files get their
// final names when the staging is committed, not in Close.
class FramesSink : public RenderSink {
public:
    FramesSink(std::string dir, int compression)
        : dir_(std::move(dir)), compression_(compression) {}

    std::string Existing() const override {
        std::error_code ec;
        // A missing path, or one that is not a folder, counts as free. is_empty returns false on
        // an error, so a folder that cannot be read is reported as not empty.
        const bool held = fs::is_directory(dir_, ec) && !fs::is_empty(dir_, ec);
        return held ? dir_ + " is not empty" : std::string();
    }

    bool Open(const SinkSetup& setup, OutputStaging& staging, std::string& error) override {
        setup_ = setup;
        // Kept as a pointer for Add, so the staging object must outlive the last Add.
        staging_ = &staging;
        if (setup.scale > 1)
            enlarged_.Resize(setup.width * setup.scale, setup.height * setup.scale, 24);
        return staging.PrepareFrameFolder(dir_, setup.overwrite, error);
    }

    bool Add(SinkFrame& frame, std::string& error) override {
        if (!frame.HasPicture())
            return true;
        const std::string path = staging_->StageFrame(frame.Index());
        bool saved = false;
        if (setup_.scale > 1) {
            // The enlarged frame, row by row, as a picture of its own.
            const std::vector<uint32_t>& pixels = frame.Enlarged(setup_.scale);
            for (int32_t y = 0; y < enlarged_.height; ++y) {
                // With a width of 320 and a scale of 2 a row is 640 pixels, so row 3 starts at
                // pixel 1,920 and 2,560 bytes are copied.
                std::memcpy(enlarged_.Row(y),
                            pixels.data() + static_cast<size_t>(y) * enlarged_.width,
                            static_cast<size_t>(enlarged_.width) * sizeof(uint32_t));
            }
            saved = win16::SaveSurfacePng(enlarged_, nullptr, path.c_str(), compression_);
        } else {
            saved =
                win16::SaveSurfacePng(frame.Screen(), &frame.Area(), path.c_str(), compression_);
        }
        if (!saved) {
            // Names the final path, since the staged one means nothing to the user.
            error = "cannot write " + dir_ + "/" + FrameName(frame.Index());
            return false;
        }
        return true;
    }

    bool Close(std::string& /*error*/) override { return true; }

    std::string Summary() const override {
        // Numbers start at 0, so 10 frames end with frame-0009.png.
        return dir_ + "/" + FrameName(0) + " to " + FrameName(setup_.frames - 1) + ": " +
               FramesPhrase(setup_);
    }

private:
    std::string dir_;
    int compression_;
    SinkSetup setup_;
    OutputStaging* staging_ = nullptr;
    win16::Surface enlarged_;
};

bool AcceptsFolder(const std::string& dir, std::string& wanted) {
    // Set on success too; it matters only when the result is false.
    wanted = "give a path";
    return !dir.empty();
}

std::unique_ptr<RenderSink> MakeFramesSink(const std::string& dir, const SinkOptions& options) {
    // value_or replaces only an absent option, so a level of 0 given by the user is kept.
    return std::make_unique<FramesSink>(
        dir, options.pngCompression.value_or(win16::kDefaultPngCompression));
}

}  // namespace

const SinkKind kFramesSink = {
    "--out",
    "DIR",
    "  --out DIR           write DIR/frame-0000.png, frame-0001.png, ... (frame k after\n"
    "                      tick k + 1); DIR and the folders above it are made when they\n"
    "                      do not exist. With -y the frames of an earlier run in DIR go.\n"
    "  --png-compression N  how hard the PNG frames are compressed: zlib's level, 0 (stored,\n"
    "                      fastest) to 9 (smallest, slowest); default 2, which writes these\n"
    "                      frames fastest\n",
    false,
    &AcceptsFolder,
    &MakeFramesSink,
};
