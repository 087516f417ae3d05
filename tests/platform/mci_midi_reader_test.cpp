// The sequencer's MIDI file reader: tempo maps and divisions against times worked out by hand,
// the event syntax (running status, system exclusive, meta events), the RMID wrapper, and the
// files it refuses.

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "platform/win16/mmsystem/midi_file.h"
#include "tests/support/media_fixtures.h"

namespace {

using testing_support::MidiFileBytes;
using testing_support::MidiTrack;
using win16::mci::MidiReadResult;
using win16::mci::MidiSong;
using win16::mci::ReadMidiFile;

MidiSong Read(const std::vector<uint8_t>& bytes) {
    MidiSong song;
    std::string why;
    EXPECT_EQ(ReadMidiFile(bytes.data(), bytes.size(), &song, &why), MidiReadResult::Ok) << why;
    return song;
}

struct LengthCase {
    const char* name;
    std::function<std::vector<uint8_t>()> file;
    int64_t lengthUs;  // worked out by hand
};

void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.name;
}

// Tempo maps and divisions whose lengths are easy to work out by hand.
const LengthCase kLengthCases[] = {
    {"DefaultTempoWithoutTempoEvents",
     [] {
         MidiTrack t;
         t.NoteOn(0, 0, 60).NoteOff(960, 0, 60).End();
         return MidiFileBytes(0, 480, {t});
     },
     // 960 ticks at 500,000 us / 480 ticks.
     1000000},
    {"ThreeTempoChanges",
     [] {
         MidiTrack t;
         t.Tempo(0, 500000).NoteOn(0, 0, 60).Tempo(960, 250000).NoteOff(0, 0, 60);
         t.Tempo(960, 1000000).End(960);
         return MidiFileBytes(0, 480, {t});
     },
     // 960 x 500000/480 + 960 x 250000/480 + 960 x 1000000/480.
     1000000 + 500000 + 2000000},
    {"FractionalTicksAreExact",
     [] {
         // 100 ticks at 333,333 us / 96 = 347,221.875 us each time; three such stretches add
         // up without the rounding of each (3 x 347,221 would be 1,041,663): 1,041,665.625 us.
         MidiTrack t;
         t.Tempo(0, 333333).NoteOn(100, 0, 60).NoteOn(100, 0, 62).NoteOff(100, 0, 60).End();
         return MidiFileBytes(0, 96, {t});
     },
     1041665},
    {"FormatOneTempoTrackAndALongerNoteTrack",
     [] {
         MidiTrack tempo;
         tempo.Tempo(0, 600000).Tempo(480, 300000).End(0);
         MidiTrack notes;
         notes.NoteOn(0, 1, 64).NoteOff(1440, 1, 64).End(480);
         return MidiFileBytes(1, 480, {tempo, notes});
     },
     // Tempo track ends at tick 480; the notes end at 1920: 480 at 600,000 then 1440 at
     // 300,000: 600,000 + 900,000 us.
     1500000},
    {"TempoEventInASecondTrack",
     [] {
         MidiTrack a;
         a.NoteOn(0, 0, 60).NoteOff(960, 0, 60).End();
         MidiTrack b;
         b.Tempo(480, 1000000).End();
         return MidiFileBytes(1, 480, {a, b});
     },
     // 480 ticks at 500,000 then 480 at 1,000,000: 500,000 + 1,000,000.
     1500000},
    {"SmpteTwentyFiveFramesFortyTicks",
     [] {
         MidiTrack t;
         t.Tempo(0, 250000).NoteOn(0, 0, 60).NoteOff(2500, 0, 60).End();
         // Division: -25 frames a second, 40 ticks a frame: 1 ms a tick, tempo ignored.
         return MidiFileBytes(0, static_cast<uint16_t>(0xE728), {t});
     },
     2500000},
    {"SmpteThirtyDropFrame",
     [] {
         MidiTrack t;
         t.NoteOn(0, 0, 60).NoteOff(9000, 0, 60).End();
         // -29 (30 drop-frame, 29.97 frames a second), 30 ticks a frame: 9000 ticks are 300
         // frames, 300 x 1001 / 30000 s.
         return MidiFileBytes(0, static_cast<uint16_t>(0xE31E), {t});
     },
     10010000},
    {"RmidWrapperAroundTheSameSong",
     [] {
         MidiTrack t;
         t.Tempo(0, 400000).NoteOn(0, 0, 60).NoteOff(240, 0, 60).End(7);
         return testing_support::RmidBytes(MidiFileBytes(0, 120, {t}));
     },
     // 247 ticks at 400,000 / 120.
     823333},
};

class MidiLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(MidiLength, MatchesTheTimeWorkedOutByHand) {
    const MidiSong song = Read(GetParam().file());
    EXPECT_EQ(song.lengthUs, GetParam().lengthUs);
}

INSTANTIATE_TEST_SUITE_P(Songs, MidiLength, ::testing::ValuesIn(kLengthCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(MidiReader, EveryEventGetsTheTimeOfItsTickUnderTheTempoMap) {
    MidiTrack t;
    t.Tempo(0, 500000).NoteOn(480, 0, 60).Tempo(480, 250000).NoteOff(0, 0, 60);
    t.NoteOn(240, 0, 62).NoteOff(240, 0, 62).End();
    const MidiSong song = Read(MidiFileBytes(0, 480, {t}));
    ASSERT_EQ(song.events.size(), 4u);
    // Ticks 480, 960, 1200, 1440: 500 ms, 1000 ms, then 240 ticks at 250,000 / 480 each.
    const int64_t expected[] = {500000, 1000000, 1125000, 1250000};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(song.events[i].timeUs, expected[i]) << "event " << i;
    ASSERT_EQ(song.tempoChanges.size(), 2u);
    EXPECT_EQ(song.tempoChanges[1].tick, 960u);
    EXPECT_EQ(song.tempoChanges[1].timeUs, 1000000);
    EXPECT_EQ(song.tempoChanges[1].microsecondsPerQuarter, 250000u);
    // And back from times to ticks: the last tick at or before a moment.
    EXPECT_EQ(song.TickAtTime(1000000), 960u);
    EXPECT_EQ(song.TickAtTime(1124999), 1199u);
    EXPECT_EQ(song.TickAtTime(1125000), 1200u);
    EXPECT_EQ(song.TickAtTime(song.lengthUs), song.lengthTicks);
}

TEST(MidiReader, RunningStatusSysExAndMetaEvents) {
    MidiTrack t;
    t.Meta(0, 0x03, "Track name");
    t.Event(0, {0x90, 60, 100}).Event(10, {62, 90}).Event(10, {60, 0});  // running status
    t.SysEx(5, {0x7E, 0x7F, 0x09, 0x01, 0xF7});                          // GM system on
    t.Event(5, {64, 80});  // running status after a system-exclusive event is not allowed...
    const std::vector<uint8_t> bad = MidiFileBytes(0, 96, {t});
    MidiSong song;
    EXPECT_EQ(ReadMidiFile(bad.data(), bad.size(), &song, nullptr), MidiReadResult::Damaged);

    MidiTrack ok;
    ok.Meta(0, 0x03, "Track name").Event(0, {0x90, 60, 100}).Event(10, {62, 90});
    ok.Event(10, {60, 0}).SysEx(5, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
    ok.Event(0, {0xC1, 5}).Event(3, {7}).Event(0, {0xE2, 0x00, 0x40}).End();
    song = Read(MidiFileBytes(0, 96, {ok}));
    ASSERT_EQ(song.events.size(), 7u);
    EXPECT_EQ(song.events[1].status, 0x90);
    EXPECT_EQ(song.events[1].data1, 62);
    EXPECT_EQ(song.events[1].data2, 90);
    EXPECT_EQ(song.events[2].data2, 0);
    const auto& sysex = song.events[3];
    ASSERT_EQ(sysex.status, 0xF0);
    ASSERT_EQ(sysex.sysexLength, 5u);
    EXPECT_EQ(song.sysexBytes[sysex.sysexOffset + 2], 0x09);
    EXPECT_EQ(song.sysexBytes[sysex.sysexOffset + 4], 0xF7);
    EXPECT_EQ(song.events[5].status, 0xC1);  // a one-byte message under running status
    EXPECT_EQ(song.events[5].data1, 7);
    EXPECT_EQ(song.events[6].status, 0xE2);
    EXPECT_EQ(song.lengthTicks, 28u);
}

TEST(MidiReader, EventsOfTracksMergeByTickKeepingTrackOrderOnTies) {
    MidiTrack a;
    a.NoteOn(0, 0, 60).NoteOn(100, 0, 61).End();
    MidiTrack b;
    b.NoteOn(50, 1, 70).NoteOn(50, 1, 71).End();
    const MidiSong song = Read(MidiFileBytes(1, 100, {a, b}));
    ASSERT_EQ(song.events.size(), 4u);
    EXPECT_EQ(song.trackCount, 2);
    EXPECT_EQ(song.events[0].data1, 60);
    EXPECT_EQ(song.events[1].data1, 70);
    EXPECT_EQ(song.events[2].data1, 61);  // tick 100 in track 0 before tick 100 in track 1
    EXPECT_EQ(song.events[3].data1, 71);
}

TEST(MidiReader, UnknownChunksAndBytesAfterTheEndOfATrackAreSkipped) {
    MidiTrack t;
    t.NoteOn(0, 0, 60).NoteOff(96, 0, 60).End();
    t.bytes.insert(t.bytes.end(), {0x00, 0x90, 0x40});  // after the end: ignored
    std::vector<uint8_t> bytes = MidiFileBytes(0, 96, {t});
    // An alien chunk between the header and the track.
    const std::vector<uint8_t> alien = {'X', 'F', 'I', 'H', 0, 0, 0, 2, 0xAB, 0xCD};
    bytes.insert(bytes.begin() + 14, alien.begin(), alien.end());
    const MidiSong song = Read(bytes);
    EXPECT_EQ(song.events.size(), 2u);
    EXPECT_EQ(song.lengthUs, 500000);
}

struct RefusedCase {
    const char* name;
    std::function<std::vector<uint8_t>()> file;
    MidiReadResult result;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<uint8_t> OneNote() {
    MidiTrack t;
    t.NoteOn(0, 0, 60).NoteOff(96, 0, 60).End();
    return MidiFileBytes(0, 96, {t});
}

const RefusedCase kRefused[] = {
    {"Format2",
     [] {
         MidiTrack t;
         t.NoteOn(0, 0, 60).End(10);
         return MidiFileBytes(2, 96, {t, t});
     },
     MidiReadResult::Format2},
    {"NotAMidiFile", [] { return std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W'}; },
     MidiReadResult::NotMidi},
    {"Empty", [] { return std::vector<uint8_t>{}; }, MidiReadResult::NotMidi},
    {"TrackCutShort",
     [] {
         std::vector<uint8_t> b = OneNote();
         b.resize(b.size() - 3);
         return b;
     },
     MidiReadResult::Damaged},
    {"FewerTracksThanTheHeaderCounts",
     [] {
         std::vector<uint8_t> b = OneNote();
         b[8 + 1] = 1;  // format 1
         b[11] = 2;
         return b;
     },
     MidiReadResult::Damaged},
    {"RunningStatusWithoutStatus",
     [] {
         MidiTrack t;
         t.Event(0, {60, 100}).End();
         return MidiFileBytes(0, 96, {t});
     },
     MidiReadResult::Damaged},
    {"StatusByteAmongData",
     [] {
         MidiTrack t;
         t.Event(0, {0x90, 60, 0x90}).End();
         return MidiFileBytes(0, 96, {t});
     },
     MidiReadResult::Damaged},
    {"DeltaTimeOfFiveBytes",
     [] {
         MidiTrack t;
         t.bytes = {0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100};
         return MidiFileBytes(0, 96, {t});
     },
     MidiReadResult::Damaged},
    {"SystemMessageInATrack",
     [] {
         MidiTrack t;
         t.Event(0, {0xF8}).End();
         return MidiFileBytes(0, 96, {t});
     },
     MidiReadResult::Damaged},
    {"ZeroTicksPerQuarter", [] { return MidiFileBytes(0, 0, {MidiTrack{}.End()}); },
     MidiReadResult::Damaged},
    {"SmpteRateThatDoesNotExist",
     [] { return MidiFileBytes(0, static_cast<uint16_t>(0xE40A), {MidiTrack{}.End()}); },
     MidiReadResult::Damaged},
    {"TempoOfZero", [] { return MidiFileBytes(0, 96, {MidiTrack{}.Tempo(0, 0).End()}); },
     MidiReadResult::Damaged},
    {"FormatZeroWithTwoTracks",
     [] {
         return MidiFileBytes(0, 96, {MidiTrack{}.End(), MidiTrack{}.End()});
     },
     MidiReadResult::Damaged},
    {"LongerThanAnMciPosition",
     [] {
         // 2^28 - 1 ticks at 16,777,215 us / 1 tick: far beyond 2^31 ms.
         MidiTrack t;
         t.Tempo(0, 0xFFFFFF).NoteOn(0x0FFFFFFF, 0, 60).End();
         return MidiFileBytes(0, 1, {t});
     },
     MidiReadResult::Damaged},
    {"RmidWithoutDataChunk",
     [] {
         std::vector<uint8_t> r = testing_support::RmidBytes(OneNote());
         // Rename the data chunk.
         for (size_t i = 12; i + 4 <= r.size(); ++i) {
             if (std::equal(r.begin() + static_cast<long>(i), r.begin() + static_cast<long>(i) + 4,
                            "data")) {
                 r[i] = 'x';
                 break;
             }
         }
         return r;
     },
     MidiReadResult::Damaged},
    {"RmidSizeShorterThanItsOwnForm",
     [] {
         // A RIFF size of 0 ends the form before the "RMID" tag; the bytes after it are not read.
         return std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 0};
     },
     MidiReadResult::Damaged},
};

class MidiRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(MidiRefused, WithItsReason) {
    const std::vector<uint8_t> bytes = GetParam().file();
    MidiSong song;
    std::string why;
    EXPECT_EQ(ReadMidiFile(bytes.data(), bytes.size(), &song, &why), GetParam().result);
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(song.events.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, MidiRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
