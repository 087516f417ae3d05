// --gif FILE.gif: an animated GIF of every frame, looping forever.

#include "tools/klavox/outputs/gif_writer.h"
#include "tools/klavox/outputs/render_sink.h"
#include "tools/klavox/shared/command_line.h"

namespace {

// Whole division: a tick of 20 ms gives 2, and a remainder would be dropped.
constexpr int kGifDelay = kTickMs / 10;  // hundredths of a second

// Passes each picture to a GifWriter that writes to a staged file, and puts the user's path in
// front of the writer's errors.
class GifSink : public RenderSink {
public:
    explicit GifSink(std::string path) : path_(std::move(path)) {}

    std::string Existing() const override { return ExistingFile(path_); }

    bool Open(const SinkSetup& setup, OutputStaging& staging, std::string& error) override {
        setup_ = setup;
        // The GIF has the enlarged size, so a large scale can pass GifWriter's limit of 65,535
        // pixels a side and fail here.
        if (!gif_.Open(staging.StageFile(path_), setup.width * setup.scale,
                       setup.height * setup.scale, error)) {
            error = "cannot create " + path_ + ": " + error;
            return false;
        }
        return true;
    }

    bool Add(SinkFrame& frame, std::string& error) override {
        if (!frame.HasPicture())
            return true;
        // Every frame is read, so what changed since the frame read before is what changed
        // since the GIF's last frame.
        const win16::IRect c = frame.Changed(setup_.scale);
        // In enlarged pixels, with right and bottom exclusive. GifWriter compares pixels only
        // inside this box and the area it last showed inexactly, so a box that is too small would
        // leave old pixels on show. An empty one still gives a frame, which keeps the timing.
        const GifBox changed{c.left, c.top, c.right, c.bottom};
        if (!gif_.AddFrame(frame.Enlarged(setup_.scale), kGifDelay, error, &changed)) {
            error = path_ + ": " + error;
            return false;
        }
        return true;
    }

    bool Close(std::string& error) override {
        // Also fails when no frame was added, as the writer wants at least one.
        if (!gif_.Close(error)) {
            error = path_ + ": " + error;
            return false;
        }
        return true;
    }

    std::string Summary() const override { return path_ + ": " + FramesPhrase(setup_); }

private:
    std::string path_;
    SinkSetup setup_;
    GifWriter gif_;
};

bool AcceptsGif(const std::string& path, std::string& wanted) {
    wanted = "give a file ending in .gif";
    return HasExtension(path, ".gif");
}

std::unique_ptr<RenderSink> MakeGifSink(const std::string& path, const SinkOptions& /*options*/) {
    return std::make_unique<GifSink>(path);
}

}  // namespace

const SinkKind kGifSink = {
    "--gif",
    "FILE.gif",
    "  --gif FILE.gif      write an animated GIF that loops forever, 2/100 s a frame\n"
    "                      (the shortest delay web browsers honour: they show shorter\n"
    "                      ones at 1/10 s; some other viewers slow even 2/100 s down)\n",
    false,
    &AcceptsGif,
    &MakeGifSink,
};
