// The decoder of wave data where there is no libsndfile (the WebAssembly build): the front end
// decodes each wave file with the host's own decoder (the browser's) before the file reaches the
// player, and hands the sound over with AddDecodedWave; here the sound is found again by the
// file's bytes, and the format is read from the file's own "fmt " chunk.
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/win16/audio.h"
#include "platform/win16/little_endian.h"
#include "platform/win16/mmsystem/wave_decoder.h"

namespace win16::mci {

namespace {

// Sounds handed over and not yet opened; the oldest go first.
constexpr size_t kMaxDecodedWaves = 16;

struct DecodedWave {
    uint64_t hash = 0;
    size_t size = 0;
    int channels = 0;
    int sampleRate = 0;
    std::vector<float> samples;
};

std::mutex decodedLock;
std::deque<DecodedWave> decoded;

uint64_t HashBytes(const uint8_t* data, size_t size) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

WaveReadResult DecodeWaveData(const uint8_t* data, size_t size, WaveSound* sound,
                              std::string* why) {
    // The "fmt " chunk: encoding, channels, rate and bits as the file stores them.
    const uint8_t* fmt = nullptr;
    size_t fmtLength = 0;
    if (!FindWaveChunk(data, size, "fmt ", &fmt, &fmtLength) || fmtLength < 16)
        return WaveFail(WaveReadResult::Damaged, "no format chunk", why);
    const uint16_t tag = ReadLe16(fmt);
    const uint16_t bits = ReadLe16(fmt + 14);
    switch (tag) {
        case 1:
            if (bits != 8 && bits != 16)
                return WaveFail(WaveReadResult::Unsupported,
                                "a sample size the device does not play", why);
            sound->encoding = bits == 8 ? WaveEncoding::Pcm8 : WaveEncoding::Pcm16;
            break;
        case 2:
            sound->encoding = WaveEncoding::MsAdpcm;
            break;
        case 6:
            sound->encoding = WaveEncoding::ALaw;
            break;
        case 7:
            sound->encoding = WaveEncoding::MuLaw;
            break;
        case 0x11:
            sound->encoding = WaveEncoding::ImaAdpcm;
            break;
        default:
            return WaveFail(WaveReadResult::Unsupported,
                            "a sound encoding the device does not play", why);
    }
    sound->bitsPerSample = bits;

    const uint64_t hash = HashBytes(data, size);
    std::lock_guard<std::mutex> lock(decodedLock);
    const auto it = std::find_if(decoded.begin(), decoded.end(), [&](const DecodedWave& d) {
        return d.hash == hash && d.size == size;
    });
    if (it == decoded.end())
        return WaveFail(WaveReadResult::Damaged, "the wave data cannot be decoded", why);
    sound->channels = it->channels;
    sound->sampleRate = it->sampleRate;
    sound->samples = it->samples;
    return WaveReadResult::Ok;
}

}  // namespace win16::mci

namespace win16 {

void AddDecodedWave(const uint8_t* fileBytes, size_t size, const float* samples, int64_t frames,
                    int channels, int sampleRate) {
    if (fileBytes == nullptr || samples == nullptr || frames <= 0 ||
        (channels != 1 && channels != 2) || sampleRate < mci::kMinWaveRate ||
        sampleRate > mci::kMaxWaveRate || frames > mci::kMaxWaveSamples / channels)
        return;
    mci::DecodedWave d;
    d.hash = mci::HashBytes(fileBytes, size);
    d.size = size;
    d.channels = channels;
    d.sampleRate = sampleRate;
    d.samples.assign(samples, samples + frames * channels);
    std::lock_guard<std::mutex> lock(mci::decodedLock);
    if (mci::decoded.size() >= mci::kMaxDecodedWaves)
        mci::decoded.pop_front();
    mci::decoded.push_back(std::move(d));
}

}  // namespace win16
