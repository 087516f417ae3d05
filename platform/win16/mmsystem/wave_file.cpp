/*
 * Checks and reads a RIFF WAVE file held in memory, and finds chunks in it for the decoders.
 * ReadWaveFile tests the header and size, lets DecodeWaveData fill in format and samples, then
 * brings the samples into the mixer's range and counts the frames. The chunk walk works on the raw
 * bytes, apart from the decoding, so a decoder can ask it for facts its library does not give.
 */
#include "platform/win16/mmsystem/wave_file.h"

#include "platform/win16/little_endian.h"
#include "platform/win16/mmsystem/wave_decoder.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace win16::mci {

bool FindWaveChunk(const uint8_t* data, size_t size, const char* id, const uint8_t** body,
                   size_t* length) {
    // The first chunk follows "RIFF", the size and "WAVE", 4 bytes each.
    size_t pos = 12;
    // The first test keeps the unsigned subtraction from wrapping when the last step went past the
    // end.
    while (pos <= size && size - pos >= 8) {
        const uint32_t stated = ReadLe32(data + pos + 4);
        const size_t left = size - pos - 8;
        // Matched before the length is tested, so the wanted chunk is returned even when cut
        // short; any other overlong chunk ends the walk.
        if (std::memcmp(data + pos, id, 4) == 0) {
            *body = data + pos + 8;
            *length = std::min<size_t>(stated, left);
            return true;
        }
        if (stated > left)
            return false;
        // Chunks start at even offsets: a body of 5 bytes moves on by 8 + 5 + 1 = 14.
        pos += 8 + size_t{stated} + (stated & 1);
    }
    return false;
}

std::optional<uint32_t> FactFrames(const uint8_t* data, size_t size) {
    const uint8_t* p = nullptr;
    size_t length = 0;
    if (!FindWaveChunk(data, size, "fact", &p, &length) || length < 4)
        return std::nullopt;
    return ReadLe32(p);
}

int64_t WaveSound::LengthUs() const {
    // Multiplies first to keep the fraction: 22,050 frames at 44,100 give 500,000. An unset rate
    // gives 0.
    return sampleRate > 0 ? frames * 1000000 / sampleRate : 0;
}

const char* WaveEncodingName(WaveEncoding encoding) {
    switch (encoding) {
        case WaveEncoding::Pcm8:
            return "PCM 8-bit";
        case WaveEncoding::Pcm16:
            return "PCM 16-bit";
        case WaveEncoding::ImaAdpcm:
            return "IMA ADPCM";
        case WaveEncoding::MsAdpcm:
            return "Microsoft ADPCM";
        case WaveEncoding::MuLaw:
            return "mu-law";
        case WaveEncoding::ALaw:
            return "A-law";
    }
    return "?";
}

WaveReadResult ReadWaveFile(const uint8_t* data, size_t size, WaveSound* sound, std::string* why) {
    *sound = WaveSound{};
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return WaveFail(WaveReadResult::NotWave, "no RIFF WAVE header", why);
    if (size > kMaxWaveFileBytes)
        return WaveFail(WaveReadResult::Unsupported, "larger than the device reads", why);

    if (const WaveReadResult r = DecodeWaveData(data, size, sound, why); r != WaveReadResult::Ok)
        return r;
    std::vector<float>& s = sound->samples;
    const int channels = sound->channels;
    // The negated comparison also catches NaN, which becomes silence.
    for (float& v : s) {
        // Decoders of damaged data can overshoot; the mixer expects -1 to 1.
        if (!(v >= -1.0f))
            v = v != v ? 0.0f : -1.0f;
        else if (v > 1.0f)
            v = 1.0f;
    }
    // Rounds down to whole frames; the resize then drops a stray sample, so samples equal frames
    // times channels.
    sound->frames = static_cast<int64_t>(s.size()) / channels;
    s.resize(static_cast<size_t>(sound->frames) * channels);
    s.shrink_to_fit();
    return WaveReadResult::Ok;
}

}  // namespace win16::mci
