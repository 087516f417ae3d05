// --audio FILE.wav: the run's sound alone.

#include <cstdio>

#include "platform/win16/audio.h"
#include "tools/klavox/outputs/render_sink.h"
#include "tools/klavox/outputs/wav_writer.h"
#include "tools/klavox/shared/command_line.h"

namespace {

// The sound goes through three steps: Open starts the WAV in the staging area, each Add appends
// one frame's sound, and Close finishes the file. Messages name the path the user gave, not the
// staged one.
class WavSink : public RenderSink {
public:
    explicit WavSink(std::string path) : path_(std::move(path)) {}

    std::string Existing() const override { return ExistingFile(path_); }

    bool Open(const SinkSetup& /*setup*/, OutputStaging& staging, std::string& error) override {
        if (!wav_.Open(staging.StageFile(path_), error)) {
            error = "cannot create " + path_ + ": " + error;
            return false;
        }
        return true;
    }

    bool Add(SinkFrame& frame, std::string& error) override {
        if (!wav_.Add(frame.Sound(), error)) {
            error = path_ + ": " + error;
            return false;
        }
        // Counts single 16-bit values, left and right separately, and only after the write has
        // succeeded, so the summary leaves out a failed block.
        samples_ += static_cast<int64_t>(frame.Sound().size());
        return true;
    }

    bool Close(std::string& error) override {
        if (!wav_.Close(error)) {
            error = path_ + ": " + error;
            return false;
        }
        return true;
    }

    std::string Summary() const override {
        // Two values make one stereo frame: at 44,100 Hz, 1,764 values are 882 frames, printed as
        // 0.02 seconds. The cast to double below keeps the division from dropping the fraction.
        const int64_t frames = samples_ / 2;
        char summary[96];
        std::snprintf(summary, sizeof summary, "%lld frames of 44,100 Hz stereo, %.2f seconds",
                      static_cast<long long>(frames),
                      static_cast<double>(frames) / win16::kAudioSampleRate);
        return path_ + ": " + summary;
    }

private:
    std::string path_;
    WavWriter wav_;
    int64_t samples_ = 0;
};

// The hint is filled in whether or not the path fits; only the return value tells whether it was
// accepted.
bool AcceptsWav(const std::string& path, std::string& wanted) {
    wanted = "give a file ending in .wav";
    return HasExtension(path, ".wav");
}

std::unique_ptr<RenderSink> MakeWavSink(const std::string& path, const SinkOptions& /*options*/) {
    return std::make_unique<WavSink>(path);
}

}  // namespace

// The entries are matched to the fields of SinkKind by position, so their order must follow its
// declaration.
const SinkKind kWavSink = {
    "--audio",
    "FILE.wav",
    "  --audio FILE.wav    write the run's sound alone: 16-bit stereo at 44,100 Hz\n"
    "                      The sound is what the system's mixer plays during the run, from\n"
    "                      the moment the page is shown, 882 samples for each 20 ms tick, so\n"
    "                      it stays in step with the frames however long the run: the first\n"
    "                      frame comes one tick in (a video shows it there), and each frame's\n"
    "                      sound is what plays while it is on screen, until the next tick.\n",
    true,
    &AcceptsWav,
    &MakeWavSink,
};
