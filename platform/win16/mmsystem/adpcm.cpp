/*
 * Turns a RIFF wave file of IMA or Microsoft ADPCM into interleaved 16-bit samples, and writes
 * such samples out as a plain PCM wave file. DecodeAdpcmWave checks the format chunk, works out
 * the frames per block from the block size, then walks the data chunk, DecodeImaBlock or
 * DecodeMsBlock appending to one shared vector. A block's header restarts the decoding, so no
 * state passes between blocks; inside a block ImaChannel or MsChannel carries it from nibble to
 * nibble, and the codes must be fed in order.
 */
#include "platform/win16/mmsystem/adpcm.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/win16/little_endian.h"
#include "platform/win16/mmsystem/wave_decoder.h"

namespace win16::mci {

namespace {

constexpr uint16_t kMsAdpcm = 2;
constexpr uint16_t kImaAdpcm = 0x11;

// Reads the little-endian word as two's complement: the bytes FF FF give -1.
int16_t Signed16(const uint8_t* p) {
    return static_cast<int16_t>(ReadLe16(p));
}

int16_t Clamp16(int32_t v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// ---- IMA ADPCM --------------------------------------------------------------------------------

constexpr int16_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the code without its sign bit: small differences lower the step index by one, large
// ones raise it by up to eight.
constexpr int8_t kImaIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

struct ImaChannel {
    int32_t sample = 0;
    // Stays within 0 to 88, the bounds of kImaSteps, which Next reads unchecked.
    int32_t index = 0;

    int16_t Next(uint8_t code) {
        const int32_t step = kImaSteps[index];
        // Every shift truncates by itself, so this is not the same as one multiplication: step 7
        // with code 3 gives 0 + 1 + 3 = 4, where 7 * 7 / 8 would give 6.
        int32_t diff = step >> 3;
        if (code & 1)
            diff += step >> 2;
        if (code & 2)
            diff += step >> 1;
        if (code & 4)
            diff += step;
        sample = Clamp16(code & 8 ? sample - diff : sample + diff);
        // Takes effect with the next code. From index 0, code 7 leads to 8, while code 0 would
        // lead to -1 and is held at 0.
        index = std::clamp(index + kImaIndexChange[code & 7], 0, 88);
        return static_cast<int16_t>(sample);
    }
};

// One block: per channel a header of the first sample and the step index, then words of four
// bytes, one channel's eight samples each (low nibble first), the channels taking turns.
void DecodeImaBlock(const uint8_t* block, size_t length, int channels, size_t perBlock,
                    std::vector<int16_t>* out) {
    const size_t header = 4 * static_cast<size_t>(channels);
    // A tail too short for its header adds no samples.
    if (length < header)
        return;
    ImaChannel state[2];
    const size_t start = out->size();
    for (int c = 0; c < channels; ++c) {
        state[c].sample = Signed16(block + 4 * c);
        // The header byte can be as large as 255, far past the end of the step table.
        state[c].index = std::clamp<int32_t>(block[4 * c + 2], 0, 88);
    }
    // Whole frames only: each round of words gives every channel eight samples.
    const size_t round = 4 * static_cast<size_t>(channels);
    // A short last block gives fewer rounds, and bytes that do not fill a round are dropped.
    // perBlock is at least 1 here, so the subtraction cannot wrap.
    const size_t rounds = std::min((length - header) / round, (perBlock - 1) / 8);
    out->resize(start + (1 + rounds * 8) * channels);
    // Taken after the resize, which may move the samples.
    int16_t* frames = out->data() + start;
    for (int c = 0; c < channels; ++c)
        frames[c] = static_cast<int16_t>(state[c].sample);
    for (size_t r = 0; r < rounds; ++r) {
        for (int c = 0; c < channels; ++c) {
            // For stereo, round 0 has channel 0 at byte 8 and channel 1 at byte 12.
            const uint8_t* word = block + header + r * round + 4 * static_cast<size_t>(c);
            for (size_t i = 0; i < 8; ++i) {
                const uint8_t code = i & 1 ? word[i / 2] >> 4 : word[i / 2] & 15;
                // Frame 0 is the header's sample, hence the 1 in front.
                frames[(1 + r * 8 + i) * channels + c] = state[c].Next(code);
            }
        }
    }
}

// ---- Microsoft ADPCM ------------------------------------------------------------------------

constexpr int32_t kMaxMsDelta = 1 << 20;
// Factors in 256ths, indexed by the unsigned nibble: 230 shrinks the step a little, 768 triples
// it.
constexpr int32_t kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                       768, 614, 512, 409, 307, 230, 230, 230};

struct MsChannel {
    int32_t coef1 = 0, coef2 = 0;
    int32_t delta = 0;
    // sample1 is the newest sample, sample2 the one before it.
    int32_t sample1 = 0, sample2 = 0;

    int16_t Next(uint8_t code) {
        // The nibble is a signed four-bit number: 7 stays 7, 8 becomes -8 and 15 becomes -1.
        const int64_t signedCode = code >= 8 ? code - 16 : code;
        // The prediction rounds toward minus infinity (an arithmetic shift).
        const int64_t predicted = (int64_t{sample1} * coef1 + int64_t{sample2} * coef2) >> 8;
        // The inner clamp makes the narrowing to 32 bits lossless, the outer one limits the result
        // to a 16-bit sample.
        const int16_t sample = Clamp16(static_cast<int32_t>(
            std::clamp<int64_t>(predicted + signedCode * delta, INT32_MIN, INT32_MAX)));
        // A damaged block could grow the step without end; no real one comes near the bound.
        delta = std::clamp<int32_t>(kMsAdaptation[code] * delta / 256, 16, kMaxMsDelta);
        // The older sample must be replaced first, or both would end up as the new one.
        sample2 = sample1;
        sample1 = sample;
        return sample;
    }
};

// One block: per channel (the fields of the channels taking turns) a predictor number, the
// step, and the two samples the block starts with, the older first; then a nibble a sample (high
// nibble first), the channels taking turns. False for a predictor the format does not list.
bool DecodeMsBlock(const uint8_t* block, size_t length, int channels, size_t perBlock,
                   const std::vector<int16_t>& coefficients, std::vector<int16_t>* out) {
    const size_t n = static_cast<size_t>(channels);
    // Seven bytes a channel: one for the predictor, two for the step, two for either sample.
    const size_t header = 7 * n;
    if (length < header)
        return true;
    MsChannel state[2];
    for (size_t c = 0; c < n; ++c) {
        const size_t predictor = block[c];
        // Predictor p uses entries 2p and 2p + 1. With seven pairs, 6 passes (13 < 14) and 7 is
        // refused.
        if (2 * predictor + 1 >= coefficients.size())
            return false;
        state[c].coef1 = coefficients[2 * predictor];
        state[c].coef2 = coefficients[2 * predictor + 1];
        // For stereo the steps lie at bytes 2 and 4, sample1 at 6 and 8, sample2 at 10 and 12.
        state[c].delta = Signed16(block + n + 2 * c);
        state[c].sample1 = Signed16(block + 3 * n + 2 * c);
        state[c].sample2 = Signed16(block + 5 * n + 2 * c);
    }
    // Counts nibbles over all channels. The caller's block size check keeps perBlock above 2, so
    // the subtraction cannot wrap.
    const size_t codes = std::min((length - header) * 2, (perBlock - 2) * n) / n * n;
    const size_t start = out->size();
    out->resize(start + 2 * n + codes);
    int16_t* s = out->data() + start;
    for (size_t c = 0; c < n; ++c) {
        // The output runs forward in time, so sample2 goes before sample1.
        s[c] = static_cast<int16_t>(state[c].sample2);
        s[n + c] = static_cast<int16_t>(state[c].sample1);
    }
    for (size_t i = 0; i < codes; ++i) {
        const uint8_t byte = block[header + i / 2];
        const uint8_t code = i & 1 ? byte & 15 : byte >> 4;
        s[2 * n + i] = state[i % n].Next(code);
    }
    return true;
}

}  // namespace

bool IsAdpcmWave(const uint8_t* data, size_t size) {
    const uint8_t* fmt = nullptr;
    size_t length = 0;
    // The size test comes first because the comparisons read 12 bytes. Asking for 16 bytes of
    // format chunk covers the fixed fields that DecodeAdpcmWave reads later.
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0 ||
        !FindWaveChunk(data, size, "fmt ", &fmt, &length) || length < 16)
        return false;
    const uint16_t tag = ReadLe16(fmt);
    return tag == kMsAdpcm || tag == kImaAdpcm;
}

// A failure inside the block loop leaves the samples decoded so far in `sound`, so the result must
// be looked at before the sound is used.
WaveReadResult DecodeAdpcmWave(const uint8_t* data, size_t size, PcmSound* sound,
                               std::string* why) {
    *sound = PcmSound{};
    if (!IsAdpcmWave(data, size))
        return WaveFail(WaveReadResult::NotWave, "no ADPCM wave", why);
    if (size > kMaxWaveFileBytes)
        return WaveFail(WaveReadResult::Unsupported, "larger than the device reads", why);
    const uint8_t* fmt = nullptr;
    size_t fmtLength = 0;
    // Cannot fail here: IsAdpcmWave has found the same chunk.
    FindWaveChunk(data, size, "fmt ", &fmt, &fmtLength);
    const uint16_t tag = ReadLe16(fmt);
    const int channels = ReadLe16(fmt + 2);
    const uint32_t rate = ReadLe32(fmt + 4);
    const size_t blockAlign = ReadLe16(fmt + 12);
    if (channels != 1 && channels != 2)
        return WaveFail(WaveReadResult::Unsupported, "neither mono nor stereo", why);
    if (rate < kMinWaveRate || rate > kMaxWaveRate)
        return WaveFail(WaveReadResult::Unsupported, "a sample rate the device does not play", why);
    if (ReadLe16(fmt + 14) != 4)
        return WaveFail(WaveReadResult::Unsupported, "a sample size the device does not play", why);

    // The frames a block holds, from the block's size (the format's own count, where it gives
    // one, must agree).
    const size_t n = static_cast<size_t>(channels);
    const size_t header = (tag == kImaAdpcm ? 4 : 7) * n;
    // Also keeps the block size above zero, without which the loop over the data would not
    // advance.
    if (blockAlign <= header)
        return WaveFail(WaveReadResult::Damaged, "a block size too small for its header", why);
    // A mono block of 256 bytes holds 252 / 4 * 8 + 1 = 505 frames in IMA, and 249 * 2 + 2 = 500
    // in Microsoft ADPCM.
    const size_t perBlock = tag == kImaAdpcm ? (blockAlign - header) / (4 * n) * 8 + 1
                                             : (blockAlign - header) * 2 / n + 2;
    std::vector<int16_t> coefficients;
    if (tag == kMsAdpcm) {
        if (fmtLength < 22)
            return WaveFail(WaveReadResult::Damaged, "no predictors in the format chunk", why);
        const size_t count = ReadLe16(fmt + 20);
        // A block names its predictor in one byte, so more than 256 pairs could not be reached.
        if (count == 0 || count > 256 || fmtLength < 22 + 4 * count)
            return WaveFail(WaveReadResult::Damaged, "no predictors in the format chunk", why);
        for (size_t i = 0; i < 2 * count; ++i)
            coefficients.push_back(Signed16(fmt + 22 + 2 * i));
    }
    const uint8_t* body = nullptr;
    size_t length = 0;
    if (!FindWaveChunk(data, size, "data", &body, &length))
        return WaveFail(WaveReadResult::Damaged, "no data chunk", why);

    sound->channels = channels;
    sound->sampleRate = static_cast<int>(rate);
    std::vector<int16_t>& s = sound->samples;
    for (size_t at = 0; at < length; at += blockAlign) {
        // Tested before decoding, counting even a short last piece as a full block.
        if (s.size() + perBlock * n > static_cast<size_t>(kMaxWaveSamples))
            return WaveFail(WaveReadResult::Unsupported, "longer than the device plays", why);
        const size_t piece = std::min(blockAlign, length - at);
        if (tag == kImaAdpcm)
            DecodeImaBlock(body + at, piece, channels, perBlock, &s);
        else if (!DecodeMsBlock(body + at, piece, channels, perBlock, coefficients, &s))
            return WaveFail(WaveReadResult::Damaged, "a block names a predictor the format lacks",
                            why);
    }
    // The count can only shorten the sound, cutting the filling of the last block. It is in
    // frames: 1000 for stereo keeps 2000 samples.
    if (const std::optional<uint32_t> fact = FactFrames(data, size); fact && *fact < s.size() / n)
        s.resize(size_t{*fact} * n);
    return WaveReadResult::Ok;
}

// Checks nothing: the sample bytes and the header must fit the format's 32-bit sizes.
std::vector<uint8_t> PcmWaveFile(const PcmSound& sound) {
    const uint32_t dataBytes = static_cast<uint32_t>(sound.samples.size() * 2);
    const uint16_t channels = static_cast<uint16_t>(sound.channels);
    const uint32_t rate = static_cast<uint32_t>(sound.sampleRate);
    std::vector<uint8_t> file;
    file.reserve(44 + size_t{dataBytes});
    // Low byte first, as RIFF wants it whatever the host's byte order.
    const auto put16 = [&](uint32_t v) {
        file.push_back(static_cast<uint8_t>(v));
        file.push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const auto tag = [&](const char* t) { file.insert(file.end(), t, t + 4); };
    tag("RIFF");
    // The size leaves out the first eight bytes of the file: 44 - 8 = 36, plus the samples.
    put32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);  // PCM
    put16(channels);
    put32(rate);
    // Bytes per second: 22050 Hz stereo gives 22050 * 2 * 2 = 88200.
    put32(rate * channels * 2);
    put16(channels * 2u);
    put16(16);
    tag("data");
    put32(dataBytes);
    for (int16_t v : sound.samples)
        put16(static_cast<uint16_t>(v));
    return file;
}

}  // namespace win16::mci
