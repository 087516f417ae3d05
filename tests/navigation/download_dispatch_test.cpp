/*
 * Checks what dispatching a downloaded file's path does to the player: the return value, the MCI
 * commands sent, the state of the devices and the fields of the shared `player` and
 * `playlistRecord`. The fixture starts the player, writes the sound files and turns tracing on. A
 * test then brings the player into a state, clears the trace and dispatches a path, so that the
 * commands it compares are those of that one call. Clearing the trace after the preparation
 * matters, since the command lists are compared whole.
 */
#include "navigation/download_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/player_state.h"
#include "platform/win16/clock.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "sound/mci_players.h"
#include "tests/support/player_harness.h"
#include "tests/support/sound_files.h"
#include "tools/nmzwriter/nmz_writer.h"

namespace {

using testing_support::DeviceStatus;
using testing_support::MciCommands;
using testing_support::MidiFileBytes;
using testing_support::SoundFolder;
using testing_support::WaveFileBytes;
using testing_support::WriteSoundFile;

using Commands = std::vector<std::string>;

// The bytes written into a file, chosen apart from its name, so that a case can show that the name
// decides: page.htm holds MIDI data and is still not played.
enum class Content { Midi, Wave, Animation };

// An animation of one object, a square whose fifth point returns to the first to close it, with
// two records.
std::vector<uint8_t> AnimationBytes() {
    nmzwriter::File f;
    f.designWidth = 320;
    f.designHeight = 240;
    nmzwriter::DrawFunction square;
    square.lineColour = 4;
    square.points = {{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
    f.objects = {nmzwriter::Object{{square}}};
    f.records.resize(2);
    return nmzwriter::Build(f);
}

// Writes every kind of content, animations too, into the sound folder and returns the whole path,
// folder included.
std::string WriteFile(const std::string& name, Content content) {
    switch (content) {
        case Content::Midi:
            return WriteSoundFile(name, MidiFileBytes(1000));
        case Content::Wave:
            return WriteSoundFile(name, WaveFileBytes(500));
        case Content::Animation:
            return WriteSoundFile(name, AnimationBytes());
    }
    return {};
}

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::StartPlayer();
        // The extension is found from the first dot of the whole path.
        ASSERT_EQ(SoundFolder().find('.'), std::string::npos) << SoundFolder();
        // The names contain a space, so the expected open commands show the path in quotes. There
        // are two files of each kind so that one piece can take the place of another.
        music = WriteFile("tune one.mid", Content::Midi);
        otherMusic = WriteFile("tune two.mid", Content::Midi);
        wave = WriteFile("chime one.wav", Content::Wave);
        otherWave = WriteFile("chime two.wav", Content::Wave);
        // Tracing starts from an empty list here, so commands sent while the player started are
        // not among those a test compares.
        win16::TraceEnable(true);
        win16::TraceClear();
    }
    void TearDown() override { testing_support::RemoveSoundFolder(); }

    // The tests expect 1 only when an animation was loaded; music, waves and paths that are not
    // taken give 0.
    static int16_t Dispatch(const std::string& path) {
        return DispatchDownloadedFile(player.pluginWindow, path.c_str());
    }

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

// The three characters after the first dot of the whole path decide, in upper or lower case. So
// pack.nmzx counts as nmz and song.midi as mid, while song.old.mid gives "old" and
// win.31/download.nmz gives "31/", which are nothing known. Fewer than three characters are not
// enough.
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

class ExtensionTest : public DispatchTest, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(ExtensionTest, DecidesWhatTheFileIs) {
    const ExtensionCase& c = GetParam();
    const std::string path = WriteFile(c.fileName, c.content);
    win16::TraceClear();
    const int16_t result = Dispatch(path);

    EXPECT_EQ(result, c.taken == Taken::Animation ? 1 : 0);
    // The path becomes the current file name even when the extension leads to nothing.
    EXPECT_EQ(GetCurrentFileName(player), path);
    // The player is fresh for each case, so at most the one kind that was taken may be ready or
    // open.
    EXPECT_EQ(player.animationReady, c.taken == Taken::Animation ? 1 : 0);
    EXPECT_EQ(player.musicOpen, c.taken == Taken::Music ? 1 : 0);
    EXPECT_EQ(player.waveOpen, c.taken == Taken::Wave ? 1 : 0);
    if (c.taken == Taken::Music)
        EXPECT_EQ(DeviceStatus("sound1", "mode"), "playing");
    else if (c.taken == Taken::Wave)
        EXPECT_EQ(DeviceStatus("wave1", "mode"), "playing");
    else
        EXPECT_EQ(MciCommands(), Commands{});
}

// The row's name becomes part of the test's name, so it must be unique and hold only characters
// GoogleTest allows there, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(Paths, ExtensionTest, ::testing::ValuesIn(kExtensionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Music and waves ---------------------------------------------------------------------------

TEST_F(DispatchTest, NewMusicStartsFromItsBeginningAndReplacesTheOld) {
    // A play time other than 0, so that the 0 expected below shows that the dispatch reset it.
    SetMusicPlayTime(playlistRecord, 12);
    EXPECT_EQ(Dispatch(music), 0);
    EXPECT_EQ(MciCommands(), (Commands{"open \"" + music + "\" type sequencer alias sound1",
                                       "play sound1 from 0 notify"}));
    EXPECT_EQ(player.musicOfEntry, 1);
    EXPECT_EQ(player.musicStartTime, win16::CalendarTime());
    EXPECT_EQ(GetMusicPlayTime(playlistRecord), 0);
    EXPECT_EQ(GetMusicFileName(playlistRecord), music);

    // Lets time pass, so that the start time expected below can only be that of the second piece,
    // not one left from the first.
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

// The first dispatch sets musicOfEntry to 1 and the second, of the same piece, sets it back to 0.
// The music itself is left alone: no command is sent and the position goes on from where it was.
TEST_F(DispatchTest, TheSameMusicTwiceOnlyForgetsThatItWasStartedForThisEntry) {
    ASSERT_EQ(Dispatch(music), 0);
    win16::RunMessagesFor(300);
    win16::TraceClear();
    // The path differs from the dispatched one only in the case of its letters a to z, and must
    // still count as the same piece.
    std::string sameInOtherCase = music;
    for (char& ch : sameInOtherCase)
        ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    EXPECT_EQ(Dispatch(sameInOtherCase), 0);
    EXPECT_EQ(MciCommands(), Commands{});
    EXPECT_EQ(player.musicOfEntry, 0);
    EXPECT_EQ(player.musicOpen, 1);
    EXPECT_EQ(DeviceStatus("sound1", "mode"), "playing");
    // The 300 run above, not 0: the piece was not started again.
    EXPECT_EQ(DeviceStatus("sound1", "position"), "300");
}

// The music player is closed before the wave is opened, and the music's file name is emptied along
// with it.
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

// The same exchange the other way round: the wave player is closed first and its file name
// emptied.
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
    // OpenMusic and OpenWave take no path, so the current file name has to be set before each.
    // Dispatching the two files would not do, because each kind closes the other's player.
    SetCurrentFileName(player, musicPath);
    OpenMusic();
    PlayMusic(true);
    SetCurrentFileName(player, wavePath);
    OpenWave();
    PlayWave(true);
    win16::TraceClear();
}

// With waves disabled the old wave is closed but the new one is not opened. The music plays on,
// and the recorded wave name stays that of the old file, unlike when music takes a wave's place.
TEST_F(DispatchTest, AWaveWhileWavesArePausedClosesOnlyTheWavePlayer) {
    OpenBoth(music, wave);
    player.waveEnabled = 0;
    // Set to 1 by hand, so that the 0 expected below is the dispatch's doing.
    player.waveOfEntry = 1;
    EXPECT_EQ(Dispatch(otherWave), 0);
    EXPECT_EQ(MciCommands(), Commands{"close wave1"});
    EXPECT_EQ(player.waveOpen, 0);
    EXPECT_EQ(player.waveOfEntry, 0);
    EXPECT_EQ(player.musicOpen, 1);
    EXPECT_EQ(DeviceStatus("sound1", "mode"), "playing");
    EXPECT_EQ(GetWaveFileName(playlistRecord), wave);
}

// Music does more than a wave does in the same state: it closes the other kind's player as well,
// although nothing is opened in its place.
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

// The failed open is followed by no play command, yet musicOfEntry is 1 as after a success.
// Dispatching the same path again sends nothing, not even another open.
TEST_F(DispatchTest, APieceThatCannotBeOpenedIsNotTriedAgain) {
    const std::string missing = SoundFolder() + "/missing.mid";
    EXPECT_EQ(Dispatch(missing), 0);
    EXPECT_EQ(MciCommands(), Commands{"open \"" + missing + "\" type sequencer alias sound1"});
    EXPECT_EQ(player.musicOpen, 0);
    EXPECT_EQ(player.musicOfEntry, 1);
    win16::TraceClear();
    EXPECT_EQ(Dispatch(missing), 0);
    EXPECT_EQ(MciCommands(), Commands{});
}

// ---- Paths at and over the limit ---------------------------------------------------------------

std::string PathOfLength(size_t length, const char* extension) {
    std::string path = SoundFolder() + "/";
    // Fills the name with x up to the wanted length: with a folder of 20 characters, 256 - 21 - 4
    // leaves 231. The folder, the slash and the extension must fit into `length`, as the unsigned
    // subtraction would wrap round.
    path.append(length - path.size() - std::char_traits<char>::length(extension), 'x');
    return path + extension;
}

// Music is dispatched first so that there is a state to keep: the current file name, the recorded
// music and musicOfEntry must all stay as they were for each of the three extensions. No file of
// these names is written, since the length alone rules them out.
TEST_F(DispatchTest, APathOver255CharactersChangesNothing) {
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
    // A null path is refused in the same way and leaves the current file name alone.
    EXPECT_EQ(DispatchDownloadedFile(player.pluginWindow, nullptr), 0);
    EXPECT_EQ(GetCurrentFileName(player), music);
}

TEST_F(DispatchTest, APathOf255CharactersIsTaken) {
    // An animation of that length loads.
    const std::string animation =
        WriteFile(PathOfLength(255, ".nmz").substr(SoundFolder().size() + 1), Content::Animation);
    // WriteFile puts the folder in front again, which is why it was cut off above; this makes sure
    // that the whole path has the intended length.
    ASSERT_EQ(animation.size(), 255u);
    EXPECT_EQ(Dispatch(animation), 1);
    EXPECT_EQ(player.animationReady, 1);

    // Music of that length is recorded as the music last opened, but its open command would be
    // too long, so it is not sent.
    const std::string tune = PathOfLength(255, ".mid");
    // No file is written for this path, and none is needed, as no open command goes out.
    EXPECT_EQ(Dispatch(tune), 0);
    EXPECT_EQ(GetMusicFileName(playlistRecord), tune);
    // The same state as after an open that failed: the piece counts as started for this entry
    // although no player is open.
    EXPECT_EQ(player.musicOfEntry, 1);
    EXPECT_EQ(player.musicOpen, 0);
    EXPECT_EQ(MciCommands(), Commands{});
}

}  // namespace
