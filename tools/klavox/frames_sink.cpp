// --out DIR: every frame as a PNG file of its own, DIR/frame-0000.png, frame-0001.png, ...

#include "platform/win16/gdi.h"
#include "tools/klavox/render_sink.h"

namespace {

// Writes each picture as soon as it arrives, so no frames pile up in memory. Open must come first:
// it stores the setup that Summary reads and the staging that Add writes through. The staging is
// borrowed and has to outlive the calls to Add.
class FramesSink : public RenderSink {
public:
    FramesSink(std::string dir, int compression)
        : dir_(std::move(dir)), compression_(compression) {}

    bool Open(const SinkSetup& setup, OutputStaging& staging, std::string& error) override {
        setup_ = setup;
        staging_ = &staging;
        return staging.PrepareFrameFolder(dir_, error);
    }

    bool Add(SinkFrame& frame, std::string& error) override {
        // A frame without a picture is no failure; it simply gets no file from this sink.
        if (!frame.HasPicture())
            return true;
        const std::string path = staging_->StageFrame(frame.Index());
        // The PNG goes to the staged path, while the error names the file in dir_ that the user
        // asked for.
        if (!win16::SaveSurfacePng(frame.Screen(), &frame.Area(), path.c_str(), compression_)) {
            error = "cannot write " + dir_ + "/" + FrameName(frame.Index());
            return false;
        }
        return true;
    }

    bool Close(std::string& /*error*/) override { return true; }

    std::string Summary() const override {
        // Frames count from 0, so 120 of them read as frame-0000.png to frame-0119.png.
        return dir_ + "/" + FrameName(0) + " to " + FrameName(setup_.frames - 1) + ": " +
               FramesPhrase(setup_);
    }

private:
    std::string dir_;
    int compression_;
    SinkSetup setup_;
    OutputStaging* staging_ = nullptr;
};

bool AcceptsFolder(const std::string& dir, std::string& wanted) {
    // Set even when the folder is accepted; only the return value tells whether it was.
    wanted = "give a path";
    return !dir.empty();
}

std::unique_ptr<RenderSink> MakeFramesSink(const std::string& dir, const SinkOptions& options) {
    return std::make_unique<FramesSink>(
        dir, options.pngCompression.value_or(win16::kDefaultPngCompression));
}

}  // namespace

const SinkKind kFramesSink = {
    "--out",
    "DIR",
    "  --out DIR           write DIR/frame-0000.png, frame-0001.png, ... (frame k after\n"
    "                      tick k + 1); DIR is made when it does not exist\n"
    "  --png-compression N  how hard the PNG frames are compressed: zlib's level, 0 (stored,\n"
    "                      fastest) to 9 (smallest, slowest); default 2, which writes these\n"
    "                      frames fastest\n",
    false,
    &AcceptsFolder,
    &MakeFramesSink,
};
