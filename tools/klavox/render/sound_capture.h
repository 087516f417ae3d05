// The system mixer's sound for one headless run, taken tick by tick for the video's sound track
// and the WAV file: the mixer hands every 20 ms of virtual time to a sink as 882 frames of
// stereo, which come out here as 16-bit samples.
//
// The run's sound starts where its virtual time starts, when the page was shown: a sound started
// then keeps its first samples. The first frame is drawn one tick later, so the pictures begin
// one tick into the sound (a video places them there), and each frame is on screen until the
// next tick: the run plays one tick beyond its last frame to complete the last frame's sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win16/types.h"

class SoundCapture {
public:
    SoundCapture() = default;
    SoundCapture(const SoundCapture&) = delete;
    SoundCapture& operator=(const SoundCapture&) = delete;
    // Ends the mixer's output when it still runs.
    ~SoundCapture();

    // Starts the mixer's output into the capture at the clock's present. Sound before the tick
    // count `fromTick` is left out, and nothing beyond `frames` frames from then is kept. False,
    // with a message in `error`, when the mixer cannot start (no soundfont, for instance).
    bool Start(DWORD fromTick, int64_t frames, std::string& error);
    // Renders up to the clock's present and hands out the samples taken since the last call,
    // left and right in turn.
    const std::vector<int16_t>& Take();
    // Ends the mixer's output. False, with a message, when it reported a failure.
    bool Stop(std::string& error);

    // Frames handed out by Take so far.
    int64_t FramesTaken() const { return taken_; }

private:
    void Receive(const float* samples, size_t frames);

    bool running_ = false;
    int64_t skip_ = 0;    // frames still to leave out
    int64_t wanted_ = 0;  // frames still to keep
    int64_t taken_ = 0;
    std::vector<int16_t> pending_;
    std::vector<int16_t> handed_;
};
