// Reading a video file back with libavformat and libavcodec, for tests: every picture as RGB,
// every sound sample, and what the container says of its streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tools/klavox_test_support.h"

namespace klavox_test {

struct DecodedVideo {
    std::string videoCodec;  // the decoder's name: "h264", "vp9", "ffv1"
    std::string pixelFormat;
    int32_t width = 0;
    int32_t height = 0;
    int framesPerSecondNum = 0;  // the stream's frame rate: the period every picture starts on
    int framesPerSecondDen = 1;
    double seconds = 0;  // the container's duration
    // Every picture stored, in the order shown, with when it is shown from and for how long. A
    // picture the same as the one before is stored once and shown longer.
    std::vector<Frame> frames;
    std::vector<double> frameStarts;
    std::vector<double> frameDurations;

    std::string soundCodec;  // empty: no sound track
    int sampleRate = 0;
    int channels = 0;
    std::vector<int16_t> pcm;    // interleaved samples, for 16-bit PCM tracks
    std::vector<float> samples;  // interleaved samples from -1 to 1, for every track
};

// Decodes the whole file; false with a message in `error` when it cannot.
bool DecodeVideo(const std::string& path, DecodedVideo& out, std::string& error);

// The picture on screen in each frame period of 1/framesPerSecond, from the start of the first
// picture to the end of the last, as a player shows them.
std::vector<Frame> FramesEachPeriod(const DecodedVideo& video, int framesPerSecond);

// The root mean square of the samples in [from, to) seconds, over both channels.
double SoundLevel(const DecodedVideo& video, double from, double to);

}  // namespace klavox_test
