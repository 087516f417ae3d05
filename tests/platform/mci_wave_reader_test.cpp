// The wave-audio device's reader: every encoding it plays, with lengths from the frame counts
// the fixtures were made with, through the reader and through the device; and the files it
// refuses.

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <functional>

#include "platform/win16/mmsystem/wave_file.h"
#include "tests/platform/mci_test_support.h"

namespace {

using testing_support::WaveFileBytes;
using win16::mci::ReadWaveFile;
using win16::mci::WaveEncoding;
using win16::mci::WaveReadResult;
using win16::mci::WaveSound;

// G.711 encoders, written out from the standard's segment tables.
uint8_t MuLaw(int16_t pcm) {
    // The bias keeps bit 7 or a higher bit set, so even zero has a leading bit to find. Clipping
    // at 32,635 keeps the sum within 15 bits: 32,635 + 132 = 32,767.
    const int bias = 0x84;
    int sign = pcm < 0 ? 0x80 : 0;
    int v = std::min(std::abs(int{pcm}), 32635) + bias;
    int exponent = 7;
    // Exponent 7 stands for a leading bit 14, and each step down for one bit lower. For 1,000 the
    // biased value is 1,132, whose leading bit 10 gives exponent 3. The mantissa is then (1,132 >>
    // 6) & 15 = 1, and inverting 0x31 gives the code 0xCE.
    for (int mask = 0x4000; (v & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    const int mantissa = (v >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

uint8_t ALaw(int16_t pcm) {
    int sign = pcm >= 0 ? 0x80 : 0;
    int v = std::abs(int{pcm});
    // Only -32,768 gets here. Without the clip its magnitude has just bit 15 set, which the mask
    // below does not test, and the loudest sample would be coded in the lowest segment.
    if (v > 32767)
        v = 32767;
    int exponent = 7;
    for (int mask = 0x4000; (v & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    // Segments 0 and 1 share a step of 16, so exponent 0 shifts by 4 rather than 3. For 1,000 the
    // leading bit 9 gives exponent 2 and mantissa (1,000 >> 5) & 15 = 15. 0x80 | 0x20 | 0x0F is
    // 0xAF, and the XOR with 0x55 makes it 0xFA.
    const int mantissa = exponent == 0 ? (v >> 4) & 0x0F : (v >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>((sign | (exponent << 4) | mantissa) ^ 0x55);
}

// One byte a frame of a 440 Hz sine at 8,000 frames a second. The amplitude of 16,000 is about
// 0.49 of full scale, which clears the peak check of 0.3 in the test below.
std::vector<uint8_t> Companded(uint32_t frames, uint8_t (*encode)(int16_t)) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < frames; ++i)
        out.push_back(encode(static_cast<int16_t>(16000 * std::sin(2 * M_PI * 440 * i / 8000.0))));
    return out;
}

struct EncodingCase {
    const char* name;
    std::function<std::vector<uint8_t>()> file;
    WaveEncoding encoding;
    int channels;
    int rate;
    // Bits of a sample as stored in the file, hence 4 for the ADPCM cases, although the reader
    // hands out floats.
    int bits;
    int64_t frames;  // as the fixture was made
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

// ADPCM encoders fill up their last block (libsndfile's hold 1,017 and 2,036 frames here); the
// fact chunk's frame count says where the sound ends. libsndfile's IMA writer counts the filled-up
// block in its fact chunk, so that fixture is made of whole blocks.
const EncodingCase kEncodings[] = {
    {"Pcm8Mono11025",
     [] { return WaveFileBytes(1, 1, 11025, 8, testing_support::SinePcm8(5513, 11025, 440)); },
     WaveEncoding::Pcm8, 1, 11025, 8, 5513},
    {"Pcm16Stereo44100",
     [] {
         // The first 44,100 counts frames, not single samples: one second, with two samples in
         // each frame.
         return WaveFileBytes(1, 2, 44100, 16, testing_support::SinePcm16(44100, 44100, 440, 2));
     },
     WaveEncoding::Pcm16, 2, 44100, 16, 44100},
    {"Pcm16Mono8000",
     [] { return WaveFileBytes(1, 1, 8000, 16, testing_support::SinePcm16(12345, 8000, 440)); },
     WaveEncoding::Pcm16, 1, 8000, 16, 12345},
    {"MuLaw8000", [] { return WaveFileBytes(7, 1, 8000, 8, Companded(4000, &MuLaw)); },
     WaveEncoding::MuLaw, 1, 8000, 8, 4000},
    {"ALaw8000", [] { return WaveFileBytes(6, 1, 8000, 8, Companded(6001, &ALaw)); },
     WaveEncoding::ALaw, 1, 8000, 8, 6001},
    {"ImaAdpcmMono22050",
     [] {
         // 12,204 frames, exactly twelve blocks of 1,017.
         return testing_support::AdpcmWaveBytes(testing_support::kImaAdpcm, 1, 22050, 1017 * 12);
     },
     WaveEncoding::ImaAdpcm, 1, 22050, 4, 1017 * 12},
    {"MsAdpcmStereo22050",
     [] { return testing_support::AdpcmWaveBytes(testing_support::kMsAdpcm, 2, 22050, 500 * 9); },
     WaveEncoding::MsAdpcm, 2, 22050, 4, 500 * 9},
};

// MciTest already derives from testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class WaveEncodings : public mcitest::MciTest,
                      public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(WaveEncodings, ReadWithTheirLengthFromTheFrameCount) {
    const EncodingCase& c = GetParam();
    const std::vector<uint8_t> bytes = c.file();
    WaveSound sound;
    std::string why;
    ASSERT_EQ(ReadWaveFile(bytes.data(), bytes.size(), &sound, &why), WaveReadResult::Ok) << why;
    EXPECT_EQ(sound.encoding, c.encoding);
    EXPECT_EQ(sound.channels, c.channels);
    EXPECT_EQ(sound.sampleRate, c.rate);
    EXPECT_EQ(sound.bitsPerSample, c.bits);
    EXPECT_EQ(sound.frames, c.frames);
    // Both sides are whole microseconds with the fraction cut off: 5,513 frames at 11,025 give
    // 500,045, not 500,045.35. The 64-bit frame count keeps the product from overflowing.
    EXPECT_EQ(sound.LengthUs(), c.frames * 1000000 / c.rate);
    // The sound is there: a sine of half scale or so, not silence, not noise beyond -1..1.
    float peak = 0;
    for (float v : sound.samples)
        peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.3f);
    EXPECT_LE(peak, 1.0f);

    // The device reports the same length.
    const std::string path = testing_support::WriteMediaFile(std::string(c.name) + ".wav", bytes);
    ASSERT_EQ(Send("open " + path + " alias w"), 0u);
    // Until a time format is set the length is expected in whole milliseconds, also cut off:
    // 12,345 frames at 8,000 are 1,543.
    EXPECT_EQ(Ask("status w length"), std::to_string(c.frames * 1000 / c.rate));
    ASSERT_EQ(Send("set w time format samples"), 0u);
    // In samples the device must count frames, so the stereo second is 44,100 long and not 88,200.
    EXPECT_EQ(Ask("status w length"), std::to_string(c.frames));
}

INSTANTIATE_TEST_SUITE_P(Files, WaveEncodings, ::testing::ValuesIn(kEncodings),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(WaveReader, CompandedSamplesDecodeToTheirLinearValues) {
    // mu-law 0xFF and A-law 0xD5 are the codes of zero; 0x80 and 0xAA the largest positive.
    const std::vector<uint8_t> mu = WaveFileBytes(7, 1, 8000, 8, {0xFF, 0x80, 0x00});
    WaveSound s;
    ASSERT_EQ(ReadWaveFile(mu.data(), mu.size(), &s, nullptr), WaveReadResult::Ok);
    ASSERT_EQ(s.frames, 3);
    EXPECT_NEAR(s.samples[0], 0.0f, 1e-6);
    // 0x80 inverted is 0x7F: positive, exponent 7, mantissa 15. That decodes to ((15 << 3) + 132)
    // << 7, less the bias of 132, which is 32,124. 0x00 differs in the sign bit alone.
    EXPECT_NEAR(s.samples[1], 32124 / 32768.0f, 1e-3);
    EXPECT_NEAR(s.samples[2], -32124 / 32768.0f, 1e-3);
    const std::vector<uint8_t> a = WaveFileBytes(6, 1, 8000, 8, {0xD5, 0xAA});
    ASSERT_EQ(ReadWaveFile(a.data(), a.size(), &s, nullptr), WaveReadResult::Ok);
    // A-law has no exact zero: the lowest code stands for the middle of its step of 16, hence 8.
    EXPECT_NEAR(s.samples[0], 8 / 32768.0f, 1e-3);
    // 0xAA ^ 0x55 is 0xFF: positive, exponent 7, mantissa 15, or ((15 << 4) + 8 + 256) << 6 =
    // 32,256.
    EXPECT_NEAR(s.samples[1], 32256 / 32768.0f, 1e-3);
}

struct RefusedWave {
    const char* name;
    std::function<std::vector<uint8_t>()> file;
    WaveReadResult result;
};

void PrintTo(const RefusedWave& c, std::ostream* os) {
    *os << c.name;
}

// A tenth of a second of 16-bit mono that the refused cases below spoil in one place each.
std::vector<uint8_t> Good() {
    return WaveFileBytes(1, 1, 8000, 16, testing_support::SinePcm16(800, 8000, 440));
}

const RefusedWave kRefusedWaves[] = {
    {"Empty", [] { return std::vector<uint8_t>{}; }, WaveReadResult::NotWave},
    {"MidiFile", [] { return mcitest::SteadySong(1); }, WaveReadResult::NotWave},
    {"RiffButNotWave",
     [] {
         std::vector<uint8_t> b = Good();
         // Byte 8 starts the form type, so "WAVE" becomes "AAVE" while the RIFF tag in front stays
         // intact.
         b[8] = 'A';
         return b;
     },
     WaveReadResult::NotWave},
    {"HeaderOnly",
     [] {
         std::vector<uint8_t> b = Good();
         // Twenty bytes hold the 12-byte RIFF header and the 8-byte header of the fmt chunk, but
         // nothing of its body. The file still names itself a wave file, so the answer is Damaged
         // and not NotWave.
         b.resize(20);
         return b;
     },
     WaveReadResult::Damaged},
    {"NoFmtChunk",
     [] {
         std::vector<uint8_t> b = Good();
         b[12] = 'x';  // "fmt " becomes "xmt "
         return b;
     },
     WaveReadResult::Damaged},
    {"ThreeChannels", [] { return WaveFileBytes(1, 3, 8000, 16, std::vector<uint8_t>(600, 0)); },
     WaveReadResult::Unsupported},
    {"RateTooLow", [] { return WaveFileBytes(1, 1, 500, 16, std::vector<uint8_t>(600, 0)); },
     WaveReadResult::Unsupported},
    {"Float32", [] { return WaveFileBytes(3, 1, 8000, 32, std::vector<uint8_t>(400, 0)); },
     WaveReadResult::Unsupported},
};

class WaveRefused : public ::testing::TestWithParam<RefusedWave> {};

TEST_P(WaveRefused, WithItsReason) {
    const std::vector<uint8_t> bytes = GetParam().file();
    WaveSound s;
    std::string why;
    EXPECT_EQ(ReadWaveFile(bytes.data(), bytes.size(), &s, &why), GetParam().result);
    // The text only has to be there; its wording is left open.
    EXPECT_FALSE(why.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, WaveRefused, ::testing::ValuesIn(kRefusedWaves),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
