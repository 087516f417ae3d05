/*
 * Turns the mixer's float stereo samples into a 16-bit WAV file or feeds them to an SDL audio
 * device. The file writer starts with a header that states no data, appends converted blocks, and
 * rewrites the header with the counted bytes on closing; a write failure on the way is only
 * remembered, and closing reports it. The device works the other way round: once opened, SDL calls
 * the render function through a static callback until it is closed. Without SDL2, opening the
 * device fails with a message.
 */
#include "platform/win16/mmsystem/outputs.h"

#if KLX_HAVE_SDL2
#include <SDL.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/win16/audio.h"

namespace win16::mci {

namespace {

// The RIFF size field has 32 bits and holds the data size plus 36, so more data than this would
// wrap it.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

void Le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Header(uint8_t* h, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    // Counts what follows the first 8 bytes: the other 36 bytes of the 44-byte header, then the
    // data.
    Le32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Le32(h + 16, 16);
    Le16(h + 20, 1);  // PCM
    Le16(h + 22, kAudioChannels);
    Le32(h + 24, kAudioSampleRate);
    Le32(h + 28, kAudioSampleRate * kAudioChannels * 2);
    Le16(h + 32, kAudioChannels * 2);
    Le16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Le32(h + 40, dataBytes);
}

}  // namespace

int16_t SampleToPcm16(float v) {
    if (!(v > -1.0f))
        v = -1.0f;  // NaN too
    if (v > 1.0f)
        v = 1.0f;
    // Scaling by 32767 keeps both ends symmetric: -1 gives -32767, and -32768 is not produced.
    return static_cast<int16_t>(std::lrintf(v * 32767.0f));
}

// Closes a file left open so that its header gets the real sizes. The error is lost here; call
// Close to learn of it.
WavFileWriter::~WavFileWriter() {
    std::string ignored;
    Close(&ignored);
}

bool WavFileWriter::Open(const std::string& path, std::string* error) {
    std::string ignored;
    Close(&ignored);
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    dataBytes_ = 0;
    failed_ = false;
    uint8_t h[44];
    Header(h, 0);
    // Still returns true after a failed header write: the flag makes Write skip its work and Close
    // report the failure.
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h)
        failed_ = true;
    return true;
}

void WavFileWriter::Write(const float* samples, size_t frames) {
    if (!file_ || failed_)
        return;
    uint8_t buffer[4096];
    size_t at = 0;
    const size_t count = frames * kAudioChannels;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t s = static_cast<uint16_t>(SampleToPcm16(samples[i]));
        buffer[at++] = static_cast<uint8_t>(s);
        buffer[at++] = static_cast<uint8_t>(s >> 8);
        // Flushes after 2048 samples, or at the last one, so no sample waits in the buffer between
        // calls.
        if (at == sizeof buffer || i + 1 == count) {
            if (dataBytes_ + at > kMaxDataBytes || std::fwrite(buffer, 1, at, file_) != at) {
                failed_ = true;
                return;
            }
            dataBytes_ += at;
            at = 0;
        }
    }
}

bool WavFileWriter::Close(std::string* error) {
    if (!file_)
        return true;
    uint8_t h[44];
    // The cast loses nothing, as Write refuses to count beyond kMaxDataBytes.
    Header(h, static_cast<uint32_t>(dataBytes_));
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h)
        failed_ = true;
    // fclose flushes what stdio still buffers, so it can be the first call to notice a full disk.
    if (std::fclose(file_) != 0)
        failed_ = true;
    file_ = nullptr;
    if (failed_) {
        *error = "could not write all of " + path_;
        return false;
    }
    return true;
}

bool AudioDevice::Open(RenderFunction render, void* user, std::string* error) {
    Close();
#if KLX_HAVE_SDL2
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *error = std::string("no audio available: ") + SDL_GetError();
        return false;
    }
    // Set before the device starts, because the callback reads both on SDL's thread.
    render_ = render;
    user_ = user;
    SDL_AudioSpec want{};
    want.freq = kAudioSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = kAudioChannels;
    want.samples = 1024;
    want.callback = &AudioDevice::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // With no changes allowed, SDL converts to the hardware's format itself, so `have` needs no
    // look.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        *error = std::string("cannot open the audio device: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // SDL opens a device paused; this starts the callbacks.
    SDL_PauseAudioDevice(device_, 0);
    return true;
#else
    (void)render;
    (void)user;
    *error = "this build has no audio device output (SDL2)";
    return false;
#endif
}

void AudioDevice::Close() {
    if (device_ == 0)
        return;
#if KLX_HAVE_SDL2
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
#endif
    device_ = 0;
}

void AudioDevice::Pause(bool paused) {
#if KLX_HAVE_SDL2
    if (device_ != 0)
        SDL_PauseAudioDevice(device_, paused ? 1 : 0);
#else
    (void)paused;
#endif
}

void AudioDevice::Callback(void* self, uint8_t* stream, int bytes) {
    AudioDevice* d = static_cast<AudioDevice*>(self);
    // A stereo float frame takes 8 bytes, so 8192 bytes ask for 1024 frames.
    const int frames = bytes / static_cast<int>(sizeof(float) * kAudioChannels);
    d->render_(reinterpret_cast<float*>(stream), frames, d->user_);
}

}  // namespace win16::mci
