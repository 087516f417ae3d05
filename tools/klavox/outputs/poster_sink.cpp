// --poster FILE.png: one frame of the run as a still picture, for an index of exported pages.
// The frame is the one in the middle of the run: by then the page has been laid out, the
// animation has come and the first clicks have had their effect, where the first frame often
// shows only the page.

#include "platform/win16/gdi.h"
#include "tools/klavox/outputs/render_sink.h"
#include "tools/klavox/shared/command_line.h"

namespace {

class PosterSink : public RenderSink {
public:
    explicit PosterSink(std::string path) : path_(std::move(path)) {}

    std::string Existing() const override { return ExistingFile(path_); }

    bool Open(const SinkSetup& setup, OutputStaging& staging, std::string& /*error*/) override {
        setup_ = setup;
        staged_ = staging.StageFile(path_);
        return true;
    }

    bool Add(SinkFrame& frame, std::string& error) override {
        if (frame.Index() != PosterFrame())
            return true;
        if (!win16::SaveSurfacePng(frame.Screen(), &frame.Area(), staged_.c_str())) {
            error = "cannot write " + path_;
            return false;
        }
        return true;
    }

    bool Close(std::string& /*error*/) override { return true; }

    std::string Summary() const override {
        return path_ + ": frame " + std::to_string(PosterFrame()) + " of " +
               std::to_string(setup_.width) + " x " + std::to_string(setup_.height);
    }

private:
    int32_t PosterFrame() const { return setup_.frames / 2; }

    std::string path_;
    std::string staged_;
    SinkSetup setup_;
};

bool AcceptsPng(const std::string& path, std::string& wanted) {
    wanted = "give a file ending in .png";
    return HasExtension(path, ".png");
}

std::unique_ptr<RenderSink> MakePosterSink(const std::string& path,
                                           const SinkOptions& /*options*/) {
    return std::make_unique<PosterSink>(path);
}

}  // namespace

const SinkKind kPosterSink = {
    "--poster",
    "FILE.png",
    "  --poster FILE.png   write the frame in the middle of the run as a PNG picture, at\n"
    "                      the frames' own size\n",
    false,
    &AcceptsPng,
    &MakePosterSink,
};
