// The ADPCM decoder that hands web browsers a sound they can read: sample for sample what
// libsndfile decodes from the same files, the fact chunk's length, a plain PCM file that reads
// back to the same sound, and damaged files refused or cut short without reading past them.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/win16/mmsystem/adpcm.h"
#include "platform/win16/mmsystem/wave_file.h"
#include "tests/support/media_fixtures.h"

namespace {

using testing_support::AdpcmKind;
using testing_support::AdpcmWaveBytes;
using win16::mci::DecodeAdpcmWave;
using win16::mci::PcmSound;
using win16::mci::ReadWaveFile;
using win16::mci::WaveReadResult;
using win16::mci::WaveSound;

struct AdpcmCase {
    const char* name;
    AdpcmKind kind;
    int channels;
    int rate;
    uint32_t frames;
    bool harsh;
};

void PrintTo(const AdpcmCase& c, std::ostream* os) {
    *os << c.name;
}

class AdpcmDecoding : public testing::TestWithParam<AdpcmCase> {};

TEST_P(AdpcmDecoding, GivesLibsndfilesSamplesAndReadsBackAsPcm) {
    const AdpcmCase& c = GetParam();
    const std::vector<uint8_t> file = AdpcmWaveBytes(c.kind, c.channels, c.rate, c.frames, c.harsh);
    ASSERT_FALSE(file.empty());
    WaveSound reference;
    ASSERT_EQ(ReadWaveFile(file.data(), file.size(), &reference, nullptr), WaveReadResult::Ok);

    PcmSound ours;
    std::string why;
    ASSERT_EQ(DecodeAdpcmWave(file.data(), file.size(), &ours, &why), WaveReadResult::Ok) << why;
    EXPECT_EQ(ours.channels, c.channels);
    EXPECT_EQ(ours.sampleRate, c.rate);
    ASSERT_EQ(ours.samples.size(), reference.samples.size());
    size_t differing = 0;
    for (size_t i = 0; i < ours.samples.size(); ++i)
        differing += ours.samples[i] / 32768.0f != reference.samples[i];
    EXPECT_EQ(differing, 0u) << "of " << ours.samples.size();

    // The same sound as plain 16-bit PCM, read by libsndfile.
    const std::vector<uint8_t> pcm = win16::mci::PcmWaveFile(ours);
    WaveSound back;
    ASSERT_EQ(ReadWaveFile(pcm.data(), pcm.size(), &back, nullptr), WaveReadResult::Ok);
    EXPECT_EQ(back.channels, c.channels);
    EXPECT_EQ(back.sampleRate, c.rate);
    EXPECT_EQ(back.samples, reference.samples);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, AdpcmDecoding,
    testing::Values(AdpcmCase{"ImaMono", testing_support::kImaAdpcm, 1, 11025, 5000, false},
                    AdpcmCase{"ImaStereoHarsh", testing_support::kImaAdpcm, 2, 22050, 9000, true},
                    AdpcmCase{"MsMono", testing_support::kMsAdpcm, 1, 8000, 3000, false},
                    AdpcmCase{"MsMonoHarsh", testing_support::kMsAdpcm, 1, 44100, 7000, true},
                    AdpcmCase{"MsStereoHarsh", testing_support::kMsAdpcm, 2, 22050, 6001, true}),
    [](const testing::TestParamInfo<AdpcmCase>& p) { return std::string(p.param.name); });

// Where the fact chunk of `file` keeps its frame count.
size_t FactAt(const std::vector<uint8_t>& file) {
    for (size_t i = 12; i + 12 <= file.size(); ++i)
        if (std::string(file.begin() + i, file.begin() + i + 4) == "fact")
            return i + 8;
    return 0;
}

TEST(AdpcmWave, TheFactChunkEndsTheSoundWithinItsLastBlock) {
    std::vector<uint8_t> file = AdpcmWaveBytes(testing_support::kMsAdpcm, 1, 11025, 3000);
    const size_t at = FactAt(file);
    ASSERT_NE(at, 0u);
    file[at] = 0xD1;  // 2001 frames
    file[at + 1] = 0x07;
    file[at + 2] = file[at + 3] = 0;
    PcmSound s;
    ASSERT_EQ(DecodeAdpcmWave(file.data(), file.size(), &s, nullptr), WaveReadResult::Ok);
    EXPECT_EQ(s.samples.size(), 2001u);
}

TEST(AdpcmWave, DamagedFilesAreRefusedOrCutShortNeverReadPast) {
    const std::vector<uint8_t> ms = AdpcmWaveBytes(testing_support::kMsAdpcm, 2, 11025, 4000, true);
    const std::vector<uint8_t> ima =
        AdpcmWaveBytes(testing_support::kImaAdpcm, 2, 11025, 4000, true);
    // Every cut of the files: each decodes what its bytes hold, or is refused. The copy is
    // exactly as long as the cut, so that the sanitizers see any read past it.
    for (const std::vector<uint8_t>* file : {&ms, &ima}) {
        for (size_t cut = 0; cut < file->size(); cut += cut < 200 ? 1 : 97) {
            const std::vector<uint8_t> part(file->begin(), file->begin() + cut);
            PcmSound s;
            const WaveReadResult r = DecodeAdpcmWave(part.data(), part.size(), &s, nullptr);
            if (r == WaveReadResult::Ok) {
                EXPECT_LE(s.samples.size(), 4000u * 2);
            }
        }
    }
    // A block whose predictor the format does not list.
    std::vector<uint8_t> bad = ms;
    const size_t data = std::string(bad.begin(), bad.end()).find("data") + 8;
    bad[data] = 7;
    PcmSound s;
    std::string why;
    EXPECT_EQ(DecodeAdpcmWave(bad.data(), bad.size(), &s, &why), WaveReadResult::Damaged);
    EXPECT_EQ(why, "a block names a predictor the format lacks");
    // A block too small for its own header.
    bad = ima;
    const size_t fmt = std::string(bad.begin(), bad.end()).find("fmt ") + 8;
    bad[fmt + 12] = 8;
    bad[fmt + 13] = 0;
    EXPECT_EQ(DecodeAdpcmWave(bad.data(), bad.size(), &s, &why), WaveReadResult::Damaged);
    // Not ADPCM at all.
    const std::vector<uint8_t> pcm = testing_support::WaveFileBytes(
        testing_support::kWavePcm, 1, 8000, 16, testing_support::SinePcm16(100, 8000, 440));
    EXPECT_FALSE(win16::mci::IsAdpcmWave(pcm.data(), pcm.size()));
    EXPECT_EQ(DecodeAdpcmWave(pcm.data(), pcm.size(), &s, nullptr), WaveReadResult::NotWave);
}

}  // namespace
