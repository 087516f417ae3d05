// Where the mixer's sound goes: a WAV file, or the machine's audio device through SDL2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace win16::mci {

// A 16-bit stereo PCM WAV file at 44,100 Hz, written as the blocks arrive.
class WavFileWriter {
public:
    WavFileWriter() = default;
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;
    ~WavFileWriter();

    bool Open(const std::string& path, std::string* error);
    bool IsOpen() const { return file_ != nullptr; }
    // `frames` frames of interleaved stereo, each sample in -1..1.
    void Write(const float* samples, size_t frames);
    // Writes the sizes into the header and closes the file. False when anything failed.
    bool Close(std::string* error);

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    uint64_t dataBytes_ = 0;
    bool failed_ = false;
};

// The machine's audio device, asking `render` for interleaved stereo float frames on SDL's
// audio thread.
class AudioDevice {
public:
    using RenderFunction = void (*)(float* samples, int frames, void* user);

    AudioDevice() = default;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    ~AudioDevice() { Close(); }

    bool Open(RenderFunction render, void* user, std::string* error);
    bool IsOpen() const { return device_ != 0; }
    // Stops the device's thread; no call of `render` is running or follows afterwards.
    void Close();
    // While paused the device plays silence and asks for no sound.
    void Pause(bool paused);

private:
    static void Callback(void* self, uint8_t* stream, int bytes);

    uint32_t device_ = 0;
    RenderFunction render_ = nullptr;
    void* user_ = nullptr;
};

// The sample written for a value of the mix: clamped to -1..1, scaled to 16 bits and rounded.
int16_t SampleToPcm16(float v);

}  // namespace win16::mci
