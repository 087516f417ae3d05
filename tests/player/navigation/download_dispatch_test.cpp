/*
 * Hands local files to DispatchDownloadedFile and checks how it sorts them into music, waves and
 * animations. The fixture starts the player, writes real media files and clears the trace, so a
 * test can compare the exact list of MCI commands its dispatch caused. Further checks read the
 * global player and playlistRecord and ask the device for its mode and position. The last test
 * records the sound output to a WAV file and measures it, to prove that a tune loops and then
 * falls silent.
 */
#include "player/navigation/download_dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win16/audio.h"
#include "platform/win16/clock.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/render/drawing_resources.h"
#include "player/sound/mci_players.h"
#include "tests/support/animation_files.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/player_harness.h"
#include "tests/support/sound_files.h"

namespace {

using testing_support::DeviceStatus;
using testing_support::MciCommands;
using testing_support::OneNoteMidi;
using testing_support::SoundFolder;
using testing_support::ToneWave;
using testing_support::WriteSoundFile;

using Commands = std::vector<std::string>;

// The bytes to write, chosen apart from the file name, so a case can put valid media behind an
// extension that is not recognised.
enum class Content { Midi, Wave, Animation };

std::string WriteFile(const std::string& name, Content content) {
    switch (content) {
        case Content::Midi:
            return WriteSoundFile(name, OneNoteMidi(1000));
        case Content::Wave:
            return WriteSoundFile(name, ToneWave(500));
        case Content::Animation:
            return WriteSoundFile(name, testing_support::SmallSquareAnimation());
    }
    // Reached by no listed enumerator; it gives the function a value on every path.
    return {};
}

class DispatchTest : public ::testing::Test {
protected:
    // The trace is cleared last, so that the command list starts empty for the test body. The
    // names "tune one.mid" and so on contain a space, which makes the quotes in the expected open
    // commands necessary.
    void SetUp() override {
        testing_support::StartPlayer();
        // The extension is found from the first dot of the whole path.
        ASSERT_EQ(SoundFolder().find('.'), std::string::npos) << SoundFolder();
        music = WriteFile("tune one.mid", Content::Midi);
        otherMusic = WriteFile("tune two.mid", Content::Midi);
        wave = WriteFile("chime one.wav", Content::Wave);
        otherWave = WriteFile("chime two.wav", Content::Wave);
        win16::TraceEnable(true);
        win16::TraceClear();
    }
    void TearDown() override { testing_support::RemoveSoundFolder(); }

    // Passes a buffer separate from player.currentFileName; the test for a shared buffer therefore
    // calls DispatchDownloadedFile itself.
    static int16_t Dispatch(const std::string& path) {
        return DispatchDownloadedFile(player.pluginWindow, path.c_str());
    }

    // Full paths as returned by WriteSoundFile, since the open commands and recorded names are
    // compared with the whole path.
    std::string music, otherMusic, wave, otherWave;
};

// ---- What the extension makes of a file --------------------------------------------------------

enum class Taken { Nothing, Music, Wave, Animation };

struct ExtensionCase {
    const char* name;
    const char* fileName;  // in the test's folder
    Content content;
    Taken taken;
};
void PrintTo(const ExtensionCase& c, std::ostream* os) {
    *os << c.name;
}

// Three characters after the first dot decide, whatever their case: "midi" and "nmzx" pass on
// "mid" and "nmz", while "mi" is too short. "song.old.mid" is judged by "old" and
// "win.31/download.nmz" by "31/", so both are left alone although they end in a known extension.
const ExtensionCase kExtensionCases[] = {
    {"UpperCaseMusic", "SONG.MID", Content::Midi, Taken::Music},
    {"MixedCaseWave", "chime.Wav", Content::Wave, Taken::Wave},
    {"UpperCaseAnimation", "ANIM.NMZ", Content::Animation, Taken::Animation},
    {"DotInTheDirectory", "win.31/download.nmz", Content::Animation, Taken::Nothing},
    {"NoDot", "download", Content::Animation, Taken::Nothing},
    {"TwoLetters", "tune.mi", Content::Midi, Taken::Nothing},
    {"NothingAfterTheDot", "tune.", Content::Midi, Taken::Nothing},
    {"FourLettersAnimation", "pack.nmzx", Content::Animation, Taken::Animation},
    {"FourLettersMusic", "song.midi", Content::Midi, Taken::Music},
    {"OnlyTheFirstDotCounts", "song.old.mid", Content::Midi, Taken::Nothing},
    {"OtherExtension", "page.htm", Content::Midi, Taken::Nothing},
};

// Takes the parameter through WithParamInterface because DispatchTest already derives from
// testing::Test.
class ExtensionTest : public DispatchTest, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(ExtensionTest, DecidesWhatTheFileIs) {
    const ExtensionCase& c = GetParam();
    const std::string path = WriteFile(c.fileName, c.content);
    win16::TraceClear();
    const int16_t result = Dispatch(path);

    EXPECT_EQ(result, c.taken == Taken::Animation ? 1 : 0);
    // The path becomes the current file name even when the extension is not recognised.
    EXPECT_EQ(GetCurrentFileName(player), path);
    EXPECT_EQ(player.animationReady, c.taken == Taken::Animation ? 1 : 0);
    EXPECT_EQ(player.musicOpen, c.taken == Taken::Music ? 1 : 0);
    EXPECT_EQ(player.waveOpen, c.taken == Taken::Wave ? 1 : 0);
    if (c.taken == Taken::Music) {
        EXPECT_EQ(DeviceStatus("sound1", "mode"), "playing");
    } else if (c.taken == Taken::Wave) {
        EXPECT_EQ(DeviceStatus("wave1", "mode"), "playing");
    } else {
        // Covers animations as well as ignored files: neither sends a command to a sound device.
        EXPECT_EQ(MciCommands(), Commands{});
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ExtensionTest, ::testing::ValuesIn(kExtensionCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Music and waves ---------------------------------------------------------------------------

TEST_F(DispatchTest, NewMusicStartsFromItsBeginningAndReplacesTheOld) {
    // A non-zero time, so that the reset to 0 is visible.
    SetMusicPlayTime(playlistRecord, 12);
    EXPECT_EQ(Dispatch(music), 0);
    EXPECT_EQ(MciCommands(), (Commands{"open \"" + music + "\" type sequencer alias sound1",
                                       "play sound1 from 0 notify"}));
    EXPECT_EQ(player.musicOfEntry, 1);
    EXPECT_EQ(player.musicStartTime, win16::CalendarTime());
    EXPECT_EQ(GetMusicPlayTime(playlistRecord), 0);
    EXPECT_EQ(GetMusicFileName(playlistRecord), music);

    // Moves the clock on, so a start time left from the first tune would no longer equal
    // CalendarTime below.
    win16::RunMessagesFor(2000);
    win16::TraceClear();
    SetMusicPlayTime(playlistRecord, 2);
    EXPECT_EQ(Dispatch(otherMusic), 0);
    EXPECT_EQ(MciCommands(),
              (Commands{"close sound1", "open \"" + otherMusic + "\" type sequencer alias sound1",
                        "play sound1 from 0 notify"}));
    EXPECT_EQ(player.musicStartTime, win16::CalendarTime());
    EXPECT_EQ(GetMusicPlayTime(playlistRecord), 0);
    EXPECT_EQ(DeviceStatus("sound1", "position"), "0");
}

// Paths are compared without regard to case. The tune is neither closed nor restarted, which the
// position of 300 after 300 ms proves; the one change is musicOfEntry going from 1 to 0.
TEST_F(DispatchTest, TheSameMusicTwiceOnlyForgetsThatItWasStartedForThisEntry) {
    ASSERT_EQ(Dispatch(music), 0);
    win16::RunMessagesFor(300);
    win16::TraceClear();
    std::string sameInOtherCase = music;
    for (char& ch : sameInOtherCase)
        ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    EXPECT_EQ(Dispatch(sameInOtherCase), 0);
    EXPECT_EQ(MciCommands(), Commands{});
    EXPECT_EQ(player.musicOfEntry, 0);
    EXPECT_EQ(player.musicOpen, 1);
    EXPECT_EQ(DeviceStatus("sound1", "mode"), "playing");
    EXPECT_EQ(DeviceStatus("sound1", "position"), "300");
}

// The old device is closed before the new one is opened, and the music's recorded name is emptied
// along with it.
TEST_F(DispatchTest, AWaveWhileMusicPlaysReplacesTheMusic) {
    ASSERT_EQ(Dispatch(music), 0);
    win16::TraceClear();
    SetWavePlayTime(playlistRecord, 5);
    EXPECT_EQ(Dispatch(wave), 0);
    EXPECT_EQ(MciCommands(),
              (Commands{"close sound1", "open \"" + wave + "\" type WaveAudio alias wave1",
                        "play wave1 from 0 notify"}));
    EXPECT_EQ(player.musicOpen, 0);
    EXPECT_EQ(player.waveOpen, 1);
    EXPECT_EQ(player.waveOfEntry, 1);
    EXPECT_EQ(GetMusicFileName(playlistRecord), "");
    EXPECT_EQ(GetWaveFileName(playlistRecord), wave);
    EXPECT_EQ(GetWavePlayTime(playlistRecord), 0);
    EXPECT_EQ(player.waveStartTime, win16::CalendarTime());
    EXPECT_EQ(DeviceStatus("wave1", "mode"), "playing");
}

TEST_F(DispatchTest, MusicClosesTheWavePlayer) {
    ASSERT_EQ(Dispatch(wave), 0);
    win16::TraceClear();
    EXPECT_EQ(Dispatch(music), 0);
    EXPECT_EQ(MciCommands(),
              (Commands{"close wave1", "open \"" + music + "\" type sequencer alias sound1",
                        "play sound1 from 0 notify"}));
    EXPECT_EQ(GetWaveFileName(playlistRecord), "");
}

// Both players open, as the start-up step can leave them.
void OpenBoth(const std::string& musicPath, const std::string& wavePath) {
    // OpenMusic and OpenWave take no path and work on the current file name, so each name must be
    // set just before its open. Dispatching the two files would not do, because the second
    // dispatch closes the first player.
    SetCurrentFileName(player, musicPath);
    OpenMusic();
    PlayMusic(true);
    SetCurrentFileName(player, wavePath);
    OpenWave();
    PlayWave(true);
    win16::TraceClear();
}

TEST_F(DispatchTest, AWaveWhileWavesArePausedClosesOnlyTheWavePlayer) {
    OpenBoth(music, wave);
    player.waveEnabled = 0;
    // Set by hand, so that the change to 0 shows.
    player.waveOfEntry = 1;
    EXPECT_EQ(Dispatch(otherWave), 0);
    EXPECT_EQ(MciCommands(), Commands{"close wave1"});
    EXPECT_EQ(player.waveOpen, 0);
    EXPECT_EQ(player.waveOfEntry, 0);
    EXPECT_EQ(player.musicOpen, 1);
    EXPECT_EQ(DeviceStatus("sound1", "mode"), "playing");
    // The recorded name is still the old wave, not the one that was just refused.
    EXPECT_EQ(GetWaveFileName(playlistRecord), wave);
}

// Unlike a paused wave, which leaves the other player running, paused music stops both, sound1
// first.
TEST_F(DispatchTest, MusicWhileMusicIsPausedClosesBothPlayersAndOpensNothing) {
    OpenBoth(music, wave);
    player.musicEnabled = 0;
    player.musicOfEntry = 1;
    EXPECT_EQ(Dispatch(otherMusic), 0);
    EXPECT_EQ(MciCommands(), (Commands{"close sound1", "close wave1"}));
    EXPECT_EQ(player.musicOpen, 0);
    EXPECT_EQ(player.waveOpen, 0);
    EXPECT_EQ(player.musicOfEntry, 0);
}

TEST_F(DispatchTest, APieceThatCannotBeOpenedIsNotTriedAgain) {
    const std::string missing = SoundFolder() + "/missing.mid";
    EXPECT_EQ(Dispatch(missing), 0);
    EXPECT_EQ(MciCommands(), Commands{"open \"" + missing + "\" type sequencer alias sound1"});
    EXPECT_EQ(player.musicOpen, 0);
    // The attempt counts as this entry's music although nothing is open. The second dispatch of
    // the same path then sends no command, so a missing file costs one failed open and not one for
    // each delivery.
    EXPECT_EQ(player.musicOfEntry, 1);
    win16::TraceClear();
    EXPECT_EQ(Dispatch(missing), 0);
    EXPECT_EQ(MciCommands(), Commands{});
}

// The start-up step hands over the path it put in currentFileName.
TEST_F(DispatchTest, ThePathMayBeCurrentFileNameItself) {
    // Source and destination are the same buffer here, so recording the path must not destroy it
    // before it is read.
    SetCurrentFileName(player, music);
    EXPECT_EQ(DispatchDownloadedFile(player.pluginWindow, player.currentFileName), 0);
    EXPECT_EQ(GetMusicFileName(playlistRecord), music);
    EXPECT_EQ(DeviceStatus("sound1", "mode"), "playing");

    const std::string animation = WriteFile("intro.nmz", Content::Animation);
    SetCurrentFileName(player, animation);
    EXPECT_EQ(DispatchDownloadedFile(player.pluginWindow, player.currentFileName), 1);
    EXPECT_EQ(player.animationReady, 1);
    EXPECT_EQ(GetCurrentFileName(player), animation);
}

// ---- Paths at and over the limit ---------------------------------------------------------------

std::string PathOfLength(size_t length, const char* extension) {
    // Builds a path without creating a file. With a folder of 20 characters, length 255 and
    // ".mid", the filler is 255 - 21 - 4 = 230 letters. The length must cover folder, slash and
    // extension, or the unsigned subtraction wraps.
    std::string path = SoundFolder() + "/";
    path.append(length - path.size() - std::char_traits<char>::length(extension), 'x');
    return path + extension;
}

TEST_F(DispatchTest, APathOver255CharactersChangesNothing) {
    // Gives the fields known values, so that "unchanged" can be checked against a tune that is
    // really loaded.
    ASSERT_EQ(Dispatch(music), 0);
    win16::TraceClear();
    for (const char* extension : {".mid", ".wav", ".nmz"}) {
        SCOPED_TRACE(extension);
        const std::string path = PathOfLength(256, extension);
        EXPECT_EQ(Dispatch(path), 0);
        EXPECT_EQ(MciCommands(), Commands{});
        EXPECT_EQ(GetCurrentFileName(player), music);
        EXPECT_EQ(GetMusicFileName(playlistRecord), music);
        EXPECT_EQ(player.musicOfEntry, 1);
        EXPECT_EQ(player.animationReady, 0);
    }
    // A null path is refused in the same way, with 0 and no change.
    EXPECT_EQ(DispatchDownloadedFile(player.pluginWindow, nullptr), 0);
    EXPECT_EQ(GetCurrentFileName(player), music);
}

TEST_F(DispatchTest, APathOf255CharactersIsTaken) {
    // An animation of that length loads.
    const std::string animation =
        WriteFile(PathOfLength(255, ".nmz").substr(SoundFolder().size() + 1), Content::Animation);
    // WriteFile takes a name relative to the folder, so the prefix was cut off and put back; this
    // confirms that the result has the intended length.
    ASSERT_EQ(animation.size(), 255u);
    EXPECT_EQ(Dispatch(animation), 1);
    EXPECT_EQ(player.animationReady, 1);

    // Music of that length is recorded as the music last opened, but its open command would be
    // too long, so it is not sent.
    const std::string tune = PathOfLength(255, ".mid");
    EXPECT_EQ(Dispatch(tune), 0);
    EXPECT_EQ(GetMusicFileName(playlistRecord), tune);
    EXPECT_EQ(player.musicOfEntry, 1);
    EXPECT_EQ(player.musicOpen, 0);
    EXPECT_EQ(MciCommands(), Commands{});
}

}  // namespace

// ---- A delivered tune, heard ------------------------------------------------------------------

// The 16-bit samples of the data chunk of a WAV file (both channels, interleaved).
std::vector<int16_t> WavSamples(const std::string& path) {
    std::vector<int16_t> samples;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return samples;
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    // The first chunk follows the 12-byte RIFF header. A chunk has a 4-byte name, a 4-byte
    // little-endian size and its body.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        // The top byte is widened to unsigned before the shift, since shifting a value of 128 or
        // more by 24 does not fit a signed int.
        const uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 |
                              static_cast<uint32_t>(bytes[at + 7]) << 24;
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            // Clamped to the bytes actually read, in case the header claims more than the file
            // holds.
            const size_t end = std::min(bytes.size(), at + 8 + size);
            for (size_t i = at + 8; i + 1 < end; i += 2)
                samples.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
            break;
        }
        // Chunk bodies are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return samples;
}

// The loudest sample between two moments of the written sound.
int Peak(const std::vector<int16_t>& samples, int fromMs, int toMs) {
    // The sound is 44100 Hz stereo, so 20 ms is 20 * 441 / 10 = 882 frames, or 1764 samples.
    // Multiplying first keeps the tenth of 44.1, and doubling last keeps the index on a frame
    // boundary. A range past the end gives a peak of 0, the same as silence.
    const size_t from = static_cast<size_t>(fromMs) * 441 / 10 * 2;
    const size_t to = std::min(samples.size(), static_cast<size_t>(toMs) * 441 / 10 * 2);
    int peak = 0;
    for (size_t i = from; i < to; ++i)
        peak = std::max(peak, std::abs(int{samples[i]}));
    return peak;
}

TEST_F(DispatchTest, ADeliveredTuneLoopsAtItsEndOnTheTickAndTheTeardownSilencesIt) {
    testing_support::RouteSoundMessages();
    // A tune of one second whose note sounds for its first 300 ms.
    testing_support::MidiTrack track;
    // Times are steps from the previous event. At 500000 microseconds a beat and 500 ticks a beat,
    // one tick is 1 ms, so the note ends at 300 and the track at 300 + 700 = 1000 ms.
    track.Tempo(0, 500000).Program(0, 0, 0).NoteOn(0, 0, 60).NoteOff(300, 0, 60).End(700);
    const std::string tune =
        WriteSoundFile("short note.mid", testing_support::MidiFileBytes(0, 500, {track}));
    // Kept in the sound folder so that TearDown removes it too.
    const std::string heard = SoundFolder() + "/heard.wav";
    win16::AudioSettings settings;
    settings.output = win16::AudioOutput::WavFile;
    settings.wavPath = heard;
    std::string error;
    // Recording starts before the dispatch, so that offsets in the file line up with the tune's
    // own time.
    ASSERT_TRUE(win16::StartAudioOutput(settings, &error)) << error;

    ASSERT_EQ(Dispatch(tune), 0);
    // The one-second tune starts at 0, 1000 and 2000 ms and is halfway through its third round at
    // 2500, hence the position of 500 below. The device is opened once and replayed, not reopened.
    win16::RunMessagesFor(2500);
    // Started, then restarted at each of its two ends by the tick that followed.
    const Commands play(3, "play sound1 from 0 notify");
    Commands expected{"open \"" + tune + "\" type sequencer alias sound1"};
    expected.insert(expected.end(), play.begin(), play.end());
    EXPECT_EQ(MciCommands(), expected);
    EXPECT_EQ(DeviceStatus("sound1", "mode"), "playing");
    EXPECT_EQ(DeviceStatus("sound1", "position"), "500");

    ReleaseDrawingResources();
    EXPECT_EQ(MciCommands().back(), "close sound1");
    EXPECT_EQ(player.musicOpen, 0);
    // Runs on to 3500 ms, past the moment at 3000 when a tune still open would have started again.
    win16::RunMessagesFor(1000);
    // The output must be stopped before the file is read back.
    ASSERT_TRUE(win16::StopAudioOutput(&error)) << error;

    const std::vector<int16_t> samples = WavSamples(heard);
    // 3500 ms come to 308700 samples. Without this check a short recording would pass the silence
    // tests below, because Peak reports 0 for missing sound.
    ASSERT_GE(samples.size(), 3500u * 441 / 10 * 2);
    const int firstNote = Peak(samples, 0, 300);
    // Makes sure the note was audible at all, as the later limits are relative to it.
    EXPECT_GT(firstNote, 1000);
    // The note sounds again at every start, well above what is left of it before the end.
    for (int start : {1000, 2000}) {
        SCOPED_TRACE(start);
        // For the start at 1000 this compares 1020 to 1300 ms, while the note sounds, with 850 to
        // 1000 ms, long after its release at 300.
        EXPECT_GT(Peak(samples, start + 20, start + 300), 4 * Peak(samples, start - 150, start));
    }
    // Once the teardown has closed the player, only the fading echo of the synthesizer's reverb
    // is left, and no note starts at the tune's next end.
    EXPECT_LT(Peak(samples, 2540, 3500), firstNote / 20);
    // By the last 200 ms the echo has died away completely, so exact zero is expected.
    EXPECT_EQ(Peak(samples, 3300, 3500), 0);
}
