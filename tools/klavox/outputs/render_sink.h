// The outputs of `klavox render` (PNG frames, GIF, video, WAV), behind one interface: a sink is
// opened once the frames' size is known, handed every frame with the sound that plays while it
// is on screen, closed at the end and summed up in one line.
//
// A format is one file, holding its sink and its SinkKind (the option that asks for it, its
// lines in the usage, whether it takes the sound, how it is made), and one row in the table of
// RenderSinkKinds(). Everything a sink writes goes through the render's OutputStaging, so that a
// render that fails or is stopped leaves nothing behind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/surface.h"
#include "tools/klavox/outputs/output_staging.h"
#include "tools/klavox/outputs/video_options.h"

// A frame is what the screen shows after one tick of the player's timer.
constexpr int32_t kTickMs = 20;
constexpr int32_t kTicksPerSecond = 1000 / kTickMs;

// What every output knows of the run before its first frame.
struct SinkSetup {
    int32_t width = 0;  // the frames as the screen shows them, in pixels
    int32_t height = 0;
    int32_t scale = 1;        // each pixel of a frame an N x N block in the output
    int32_t frames = 0;       // ticks in the run, a frame each
    uint32_t pageColour = 0;  // 0x00RRGGBB: what pads a picture that must grow
    bool overwrite = false;   // an output that exists is replaced (a folder's old frames go)
};

// One tick of the run as the outputs see it: the frame the screen shows after the tick, and the
// mixer's sound while that frame is on screen (empty when no output takes sound). After the last
// frame come ticks of sound alone, the rest of the last frame's sound.
class SinkFrame {
public:
    static constexpr int32_t kSoundOnly = -1;

    SinkFrame(win16::FrameReader& reader, const win16::IRect& area, int32_t index,
              std::span<const int16_t> sound)
        : reader_(reader), area_(area), index_(index), sound_(sound) {}

    // The frame's number, from 0; kSoundOnly for sound after the last frame.
    int32_t Index() const { return index_; }
    bool HasPicture() const { return index_ >= 0; }
    // The screen, and the part of it the frames show.
    const win16::Surface& Screen() const;
    const win16::IRect& Area() const { return area_; }
    // The frame as 0x00RRGGBB words, row by row: read from the screen once for all the sinks.
    const std::vector<uint32_t>& Pixels();
    // The same with each pixel an N x N block, made once for all the sinks.
    const std::vector<uint32_t>& Enlarged(int32_t scale);
    // Where the frame, enlarged `scale` times, may differ from the frame whose pixels were read
    // before it, with (0, 0) at its top-left: the rest is the same, pixel for pixel. All of it for
    // the first frame read; empty when nothing changed.
    win16::IRect Changed(int32_t scale);
    std::span<const int16_t> Sound() const { return sound_; }

private:
    win16::FrameReader& reader_;
    win16::IRect area_;
    int32_t index_;
    std::span<const int16_t> sound_;
    const std::vector<uint32_t>* pixels_ = nullptr;
    std::vector<uint32_t> enlarged_;
    int32_t enlargedScale_ = 0;
};

class RenderSink {
public:
    virtual ~RenderSink() = default;

    // Ticks a frame of this output lasts: the run is lengthened to a whole number of them.
    virtual int32_t TicksPerFrame() const { return 1; }
    // Whether the output can be made for frames of this size: false, with a message, is a
    // mistake of the command line.
    virtual bool Check(const SinkSetup& /*setup*/, std::string& /*error*/) { return true; }
    // What of the output exists already ("x.gif exists"), empty when nothing does.
    virtual std::string Existing() const = 0;
    // Creates the output under its staged name. False with a message that names it.
    virtual bool Open(const SinkSetup& setup, OutputStaging& staging, std::string& error) = 0;
    virtual bool Add(SinkFrame& frame, std::string& error) = 0;
    // Ends the output (not called for a render that was stopped).
    virtual bool Close(std::string& error) = 0;
    // "WHAT: how much", for standard output once the render is done.
    virtual std::string Summary() const = 0;
};

// The options of the command line that shape the outputs, beside each output's own value.
struct SinkOptions {
    int32_t scale = 1;  // --scale: each pixel of a frame an N x N block
    VideoOptions video;
    std::optional<int> pngCompression;  // --png-compression: zlib's level for the PNG frames
};

struct SinkKind {
    std::string_view option;  // "--gif"
    std::string_view value;   // what the option takes, as the usage names it: "FILE.gif"
    std::string_view help;    // the option's lines in the usage, each ending in a line break
    bool sound;               // takes the run's sound
    // Whether `value` can be such an output; false with what to give instead in `wanted`.
    bool (*accepts)(const std::string& value, std::string& wanted);
    std::unique_ptr<RenderSink> (*make)(const std::string& value, const SinkOptions& options);
};

// Every format, in the order their summaries are written.
std::span<const SinkKind* const> RenderSinkKinds();
// The kind asked for by `option`, or null.
const SinkKind* FindSinkKind(std::string_view option);

// "N frames of W x H, S seconds": every frame of the run, enlarged.
std::string FramesPhrase(const SinkSetup& setup);
// "PATH exists" when something is at `path`, else empty.
std::string ExistingFile(const std::string& path);

extern const SinkKind kFramesSink;
extern const SinkKind kGifSink;
extern const SinkKind kVideoSink;
extern const SinkKind kWavSink;
extern const SinkKind kPosterSink;
