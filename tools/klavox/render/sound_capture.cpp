/*
 * Turns the mixer's float output into 16-bit samples for one stretch of a run. Start works out how
 * many leading frames to drop and registers Receive as the mixer's sink. Take makes the mixer
 * catch up, then hands over what Receive has queued in pending_. Stop or the destructor ends the
 * output.
 */
#include "tools/klavox/render/sound_capture.h"

#include <algorithm>
#include <cmath>

#include "platform/win16/audio.h"
#include "platform/win16/clock.h"

SoundCapture::~SoundCapture() {
    if (running_)
        win16::StopAudioOutput();
}

bool SoundCapture::Start(DWORD fromTick, int64_t frames, std::string& error) {
    const DWORD now = GetTickCount();
    // The unsigned difference read as signed survives a wrap of the tick count. A tick 20 ms ahead
    // skips 882 frames; one already past skips none.
    const int64_t leadMs = static_cast<int32_t>(fromTick - now);
    skip_ = std::max<int64_t>(leadMs, 0) * win16::kAudioSampleRate / 1000;
    wanted_ = frames;
    taken_ = 0;
    pending_.clear();
    win16::AudioSettings settings;
    settings.output = win16::AudioOutput::Sink;
    settings.sink = [this](const float* samples, size_t count) { Receive(samples, count); };
    if (!win16::StartAudioOutput(settings, &error))
        return false;
    running_ = true;
    return true;
}

void SoundCapture::Receive(const float* samples, size_t frames) {
    auto n = static_cast<int64_t>(frames);
    // The skip may end inside a block: with 100 frames left to skip, a block of 882 keeps its last
    // 782.
    const int64_t skipped = std::min(skip_, n);
    skip_ -= skipped;
    samples += skipped * win16::kAudioChannels;
    n = std::min(n - skipped, wanted_);
    wanted_ -= n;
    for (int64_t i = 0; i < n * win16::kAudioChannels; ++i) {
        // As the mixer writes its WAV files: clamped to -1..1 (NaN to -1), scaled to 16 bits
        // and rounded.
        float v = samples[i];
        if (!(v > -1.0f))
            v = -1.0f;
        if (v > 1.0f)
            v = 1.0f;
        pending_.push_back(static_cast<int16_t>(std::lrintf(v * 32767.0f)));
    }
}

const std::vector<int16_t>& SoundCapture::Take() {
    if (running_)
        win16::AudioCatchUp();
    // Swapping reuses both buffers, so the returned reference holds its samples only until the
    // next Take.
    handed_.swap(pending_);
    pending_.clear();
    taken_ += static_cast<int64_t>(handed_.size()) / win16::kAudioChannels;
    return handed_;
}

bool SoundCapture::Stop(std::string& error) {
    if (!running_)
        return true;
    running_ = false;
    return win16::StopAudioOutput(&error);
}
