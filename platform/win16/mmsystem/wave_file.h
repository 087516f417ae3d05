// The wave-audio device's reader of RIFF WAVE files, through libsndfile: PCM of 8 and 16 bits,
// IMA and Microsoft ADPCM, mu-law and A-law, mono or stereo, at any rate from 1,000 to 192,000
// frames a second. The sound is decoded whole, at the file's own rate; an ADPCM wave ends where
// its "fact" chunk's frame count says, not with the filled-up end of its last block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace win16::mci {

enum class WaveEncoding { Pcm8, Pcm16, ImaAdpcm, MsAdpcm, MuLaw, ALaw };

struct WaveSound {
    WaveEncoding encoding = WaveEncoding::Pcm16;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;  // as stored: 8, 16, or 4 for ADPCM
    int64_t frames = 0;
    std::vector<float> samples;  // frames x channels, interleaved, -1 to 1

    // Exact length rounded down to whole microseconds.
    int64_t LengthUs() const;
    // Bytes of the stored sound per frame, for the "bytes" time format: channels x bits / 8
    // (ADPCM counts half a byte a sample, its block headers left aside).
    double BytesPerFrame() const { return channels * bitsPerSample / 8.0; }
};

const char* WaveEncodingName(WaveEncoding encoding);

constexpr size_t kMaxWaveFileBytes = 16u << 20;
// Decoding stops beyond this many samples (ADPCM holds about four samples a byte).
constexpr int64_t kMaxWaveSamples = int64_t{kMaxWaveFileBytes} * 5;
constexpr int kMinWaveRate = 1000;
constexpr int kMaxWaveRate = 192000;

enum class WaveReadResult {
    Ok,
    NotWave,      // not a RIFF WAVE file
    Damaged,      // a RIFF WAVE file that cannot be decoded
    Unsupported,  // a sound encoding, channel count or rate the device does not play
};

// Answers `r`, with `text` in `why` when it is not null: how the readers and decoders of wave
// files give up.
inline WaveReadResult WaveFail(WaveReadResult r, const char* text, std::string* why) {
    if (why)
        *why = text;
    return r;
}

// Reads `size` bytes at `data`. On Ok, `sound` holds the sound; otherwise `why` (when not null)
// says in a few words what is wrong.
WaveReadResult ReadWaveFile(const uint8_t* data, size_t size, WaveSound* sound, std::string* why);

}  // namespace win16::mci
