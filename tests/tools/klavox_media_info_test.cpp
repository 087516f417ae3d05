// `klavox info` on music and sound files: what the devices' readers make of them, lengths checked
// against times worked out by hand and against frame counts, and the MCI error text of a file a
// device refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

#include "platform/win16/mmsystem.h"
#include "tests/support/media_fixtures.h"
#include "tests/tools/klavox_test_support.h"

namespace {

using klavox_test::Klavox;
using klavox_test::Outcome;
using testing_support::MidiTrack;
using testing_support::WaveFileBytes;
using testing_support::WriteMediaFile;

// Shared base of the media tests, including the parameterised ones further down, which inherit its
// clean-up.
class KlavoxMediaInfo : public ::testing::Test {
protected:
    // GoogleTest calls this even when an ASSERT has ended the test early, so written media files
    // do not stay behind for the next test.
    void TearDown() override { testing_support::RemoveMediaFiles(); }
};

TEST_F(KlavoxMediaInfo, DescribesAMidiFileWithItsTempoMap) {
    // Track 0: tempo 600,000 at 0, 400,000 at tick 960, 1,000,000 at tick 1,440. Track 1: a note
    // from 0 to tick 2,400 and its end at 2,400.
    MidiTrack tempo;
    // The first argument counts ticks from the previous event, not from the start: 960 and then
    // 480 put the last tempo change at tick 1440.
    tempo.Tempo(0, 600000).Tempo(960, 400000).Tempo(480, 1000000).End();
    MidiTrack notes;
    notes.Program(0, 0, 19).NoteOn(0, 0, 60).NoteOff(2400, 0, 60).End();
    const std::string path =
        WriteMediaFile("tempi.mid", testing_support::MidiFileBytes(1, 480, {tempo, notes}));
    // The three events are the program change, the note on and the note off; tempo changes and
    // track ends are not counted among them. The last column is 60,000,000 divided by the
    // microseconds a quarter note, so 400,000 gives 150.00.
    const Outcome r = Klavox({"info", path});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.err, "");
    // By hand: 960 x 600,000/480 = 1,200,000; 480 x 400,000/480 = 400,000; then 960 ticks at
    // 1,000,000/480 = 2,000,000: 3,600,000 us.
    EXPECT_EQ(r.out, path +
                         ": Standard MIDI File, format 1, 2 tracks\n"
                         "  division     480 ticks a quarter note\n"
                         "  events       3\n"
                         "  length       3600 ms (2400 ticks)\n"
                         "  tempo changes 3\n"
                         "        tick     time ms    us a quarter       bpm\n"
                         "           0           0          600000    100.00\n"
                         "         960        1200          400000    150.00\n"
                         "        1440        1600         1000000     60.00\n");
}

TEST_F(KlavoxMediaInfo, DescribesRmidAndSmpteFiles) {
    MidiTrack t;
    t.NoteOn(0, 0, 60).NoteOff(1500, 0, 60).End();
    // The division's high byte 0xE2 is -30 as a signed byte and the low byte 0x50 is 80. That
    // makes 30 x 80 = 2400 ticks a second, independent of any tempo, and 1500 / 2400 s = 625 ms.
    const std::string smpte = WriteMediaFile(
        "smpte.RMI", testing_support::RmidBytes(testing_support::MidiFileBytes(0, 0xE250, {t})));
    const Outcome r = Klavox({"info", smpte});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    // -30 frames a second, 80 ticks a frame: 1,500 ticks are 625 ms.
    EXPECT_NE(r.out.find("RMID file with a Standard MIDI File, format 0, 1 track"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("SMPTE 30 frames a second, 80 ticks a frame"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("length       625 ms (1500 ticks)"), std::string::npos) << r.out;
}

struct WaveCase {
    const char* name;
    // A function and not the bytes themselves, so a file's content is made when its own test runs.
    std::function<std::vector<uint8_t>()> file;
    const char* encoding;
    int channels;
    int rate;
    // Frames, not samples: a stereo file counts a left and right pair once.
    int64_t frames;
};

// GoogleTest finds this by argument-dependent lookup and uses it in its messages; without it a
// case would be printed as raw bytes.
void PrintTo(const WaveCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<uint8_t> Bytes(size_t n, uint8_t value) {
    return std::vector<uint8_t>(n, value);
}

// The A-law case shows how frames relate to bytes: 2 x 3001 bytes in two channels of one byte each
// are 3001 frames. Most counts do not divide into whole milliseconds, so the rounding of the
// length is tested as well.
const WaveCase kWaves[] = {
    {"Pcm8",
     [] { return WaveFileBytes(1, 1, 11025, 8, testing_support::SinePcm8(7000, 11025, 300)); },
     "PCM 8-bit", 1, 11025, 7000},
    {"Pcm16Stereo",
     [] { return WaveFileBytes(1, 2, 22050, 16, testing_support::SinePcm16(9999, 22050, 300, 2)); },
     "PCM 16-bit", 2, 22050, 9999},
    {"MuLaw", [] { return WaveFileBytes(7, 1, 8000, 8, Bytes(8123, 0xFF)); }, "mu-law", 1, 8000,
     8123},
    {"ALawStereo", [] { return WaveFileBytes(6, 2, 8000, 8, Bytes(2 * 3001, 0xD5)); }, "A-law", 2,
     8000, 3001},
    {"ImaAdpcm",
     [] { return testing_support::AdpcmWaveBytes(testing_support::kImaAdpcm, 1, 11025, 505 * 7); },
     "IMA ADPCM", 1, 11025, 505 * 7},
    {"MsAdpcm",
     [] { return testing_support::AdpcmWaveBytes(testing_support::kMsAdpcm, 1, 11025, 4321); },
     "Microsoft ADPCM", 1, 11025, 4321},
};

class KlavoxWaveInfo : public KlavoxMediaInfo, public ::testing::WithParamInterface<WaveCase> {};

TEST_P(KlavoxWaveInfo, LengthComesFromTheFrameCountAndTheRate) {
    const WaveCase& c = GetParam();
    const std::string path = WriteMediaFile(std::string(c.name) + ".wav", c.file());
    const Outcome r = Klavox({"info", path});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::string expected = path + ": RIFF WAVE, " + c.encoding + "\n" + "  channels     " +
                                 std::to_string(c.channels) +
                                 (c.channels == 1 ? " (mono)\n" : " (stereo)\n") +
                                 "  rate         " + std::to_string(c.rate) + " Hz\n";
    // Only the opening lines are compared as a block. With a start of 0, substr accepts an output
    // shorter than expected, so that shows up as a mismatch and not as an exception.
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    EXPECT_NE(r.out.find("  frames       " + std::to_string(c.frames) + "\n"), std::string::npos)
        << r.out;
    // Whole-number division cuts the fraction off: 7000 x 1000 / 11025 is 634.9 and has to be
    // shown as 634 ms.
    EXPECT_NE(r.out.find("  length       " + std::to_string(c.frames * 1000 / c.rate) + " ms\n"),
              std::string::npos)
        << r.out;
}

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Encodings, KlavoxWaveInfo, ::testing::ValuesIn(kWaves),
                         [](const auto& p) { return std::string(p.param.name); });

struct RefusedCase {
    const char* name;
    // Writes the file, where the case needs one, and returns its path; called inside the test so
    // that TearDown removes the file afterwards.
    std::function<std::string()> path;
    MCIERROR error;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

const RefusedCase kRefused[] = {
    {"MissingFile", [] { return std::string("/no/such/folder/song.mid"); }, MCIERR_FILE_NOT_FOUND},
    {"Format2",
     [] {
         // Both tracks are complete and properly ended, which leaves the format number 2 as the
         // reason for the refusal.
         return WriteMediaFile("f2.mid", testing_support::MidiFileBytes(
                                             2, 96, {MidiTrack{}.End(), MidiTrack{}.End()}));
     },
     MCIERR_INVALID_FILE},
    {"CutShortMidi",
     [] {
         std::vector<uint8_t> b =
             testing_support::MidiFileBytes(0, 96, {MidiTrack{}.NoteOn(0, 0, 60).End()});
         // Takes two bytes off the end, so the last track is shorter than the length its header
         // states.
         b.resize(b.size() - 2);
         return WriteMediaFile("cut.mid", b);
     },
     MCIERR_INVALID_FILE},
    {"TextAsWave",
     [] {
         return WriteMediaFile("text.wav", {'t', 'e', 'x', 't'});
     },
     MCIERR_INVALID_FILE},
    {"TwentyFourBitWave",
     [] { return WriteMediaFile("deep.wav", WaveFileBytes(1, 1, 8000, 24, Bytes(300, 0))); },
     MCIERR_WAVE_OUTPUTSUNSUITABLE},
};

class KlavoxRefusedMedia : public KlavoxMediaInfo,
                           public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(KlavoxRefusedMedia, ExitsWithTheMciErrorText) {
    const std::string path = GetParam().path();
    const Outcome r = Klavox({"info", path});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.out, "");
    char text[256];
    // Has to succeed before the next line, which would otherwise read an unfilled buffer.
    ASSERT_TRUE(mciGetErrorString(GetParam().error, text, sizeof text));
    // rfind with position 0 looks at the very start only, so this is a prefix test; more text may
    // follow the MCI message.
    EXPECT_EQ(r.err.rfind("klavox info: " + path + ": " + text, 0), 0u) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Files, KlavoxRefusedMedia, ::testing::ValuesIn(kRefused),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(KlavoxMediaInfo, HelpNamesMusicAndSoundFiles) {
    const Outcome r = Klavox({"info", "--help"});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_NE(r.out.find("FILE.mid"), std::string::npos);
    EXPECT_NE(r.out.find("FILE.wav"), std::string::npos);
}

}  // namespace
