/*
 * Checks how the player drives its music and wave devices, by the MCI command strings it sends and
 * the state it keeps in the global `player`. Fixtures start a player, write three sound files and
 * clear the trace, so the commands read back belong to the test alone. Tables cover the commands,
 * the names that can be quoted and the counting of completion notices. The loop tests let message
 * time run, so that a notice from a device is counted, raises the finished flag and leads the tick
 * to restart what ended.
 */
#include "player/sound/mci_players.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/win16/clock.h"
#include "platform/win16/mmsystem.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/render/drawing_resources.h"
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

// The sound files of every test: a one-second tune, a three-second tune and a half-second
// chime.
struct SoundFiles {
    std::string music;
    std::string longMusic;
    std::string wave;
};

// Tracing is cleared last, after the player has started and the files exist, so nothing from the
// set-up shows up in MciCommands.
SoundFiles StartSound(bool allocate = false) {
    testing_support::StartPlayer(320, 240, allocate);
    SoundFiles files;
    files.music = WriteSoundFile("tune one.mid", OneNoteMidi(1000));
    files.longMusic = WriteSoundFile("tune long.mid", OneNoteMidi(3000));
    files.wave = WriteSoundFile("chime.wav", ToneWave(500));
    win16::TraceEnable(true);
    win16::TraceClear();
    return files;
}

// OpenMusic takes no path: it opens the current file name kept in `player`, so the name has to be
// set first. The result is 0 when the piece opened and 1 when it did not.
int16_t OpenMusicFile(const std::string& path) {
    SetCurrentFileName(player, path);
    return OpenMusic();
}

int16_t OpenWaveFile(const std::string& path) {
    SetCurrentFileName(player, path);
    return OpenWave();
}

// The search goes on behind the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty: an empty string is found at every position and the
// loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override { files = StartSound(); }
    void TearDown() override { testing_support::RemoveSoundFolder(); }
    SoundFiles files;
};

// ---- The commands each operation sends ----------------------------------------------------------

struct CommandCase {
    // GoogleTest takes this as the parameter's part of the test name, so it must be unique in the
    // table and hold only letters, digits and underscores.
    const char* name;
    // Acts on a fresh player with the sound files; returns the result of the last operation
    // that has one (0 otherwise).
    int16_t (*act)(const SoundFiles& files);
    int16_t result;
    // $M and $W stand for the paths of the one-second tune and of the chime, $D for their
    // folder.
    Commands commands;
};
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

// PlayMusic(true) starts at 0 whatever time is saved. PlayMusic(false) starts at the saved seconds
// times 1,000, unless playFromSavedPosition is 0: then the command has no `from` part and the
// device goes on at its own position. PlayWave(false) follows the same two forms.
const CommandCase kCommandCases[] = {
    {"OpenMusicQuotesTheName",
     [](const SoundFiles& f) { return OpenMusicFile(f.music); },
     0,
     {"open \"$M\" type sequencer alias sound1"}},
    {"OpenWaveQuotesTheName",
     [](const SoundFiles& f) { return OpenWaveFile(f.wave); },
     0,
     {"open \"$W\" type WaveAudio alias wave1"}},
    {"OpenMusicWhilePausedSendsNothing",
     [](const SoundFiles& f) {
         player.musicEnabled = 0;
         return OpenMusicFile(f.music);
     },
     1,
     {}},
    {"OpenWaveDoesNotAskWhetherWavesArePaused",
     [](const SoundFiles& f) {
         player.waveEnabled = 0;
         return OpenWaveFile(f.wave);
     },
     0,
     {"open \"$W\" type WaveAudio alias wave1"}},
    {"OpenOfAMissingFileFails",
     [](const SoundFiles&) { return OpenMusicFile(SoundFolder() + "/none.mid"); },
     1,
     {"open \"$D/none.mid\" type sequencer alias sound1"}},
    {"PlayMusicFromTheStart",
     [](const SoundFiles& f) {
         OpenMusicFile(f.music);
         SetMusicPlayTime(playlistRecord, 75);
         PlayMusic(true);
         return int16_t{0};
     },
     0,
     {"open \"$M\" type sequencer alias sound1", "play sound1 from 0 notify"}},
    // Both devices count in milliseconds: 75 seconds are 75,000 of them.
    {"PlayMusicFromTheSavedTime",
     [](const SoundFiles& f) {
         OpenMusicFile(f.music);
         SetMusicPlayTime(playlistRecord, 75);
         PlayMusic(false);
         return int16_t{0};
     },
     0,
     {"open \"$M\" type sequencer alias sound1", "play sound1 from 75000 notify"}},
    {"PlayMusicFromASavedTimeOfZero",
     [](const SoundFiles& f) {
         OpenMusicFile(f.music);
         PlayMusic(false);
         return int16_t{0};
     },
     0,
     {"open \"$M\" type sequencer alias sound1", "play sound1 from 0 notify"}},
    {"PlayMusicFromTheLongestSavedTime",
     [](const SoundFiles& f) {
         OpenMusicFile(f.music);
         // The largest signed 16-bit number: times 1,000 it is 32,767,000, which a product worked
         // out in 16 bits could not hold.
         SetMusicPlayTime(playlistRecord, 32767);
         PlayMusic(false);
         return int16_t{0};
     },
     0,
     {"open \"$M\" type sequencer alias sound1", "play sound1 from 32767000 notify"}},
    {"PlayMusicOnFromWhereItStopped",
     [](const SoundFiles& f) {
         OpenMusicFile(f.music);
         SetMusicPlayTime(playlistRecord, 75);
         player.playFromSavedPosition = 0;
         PlayMusic(false);
         return int16_t{0};
     },
     0,
     {"open \"$M\" type sequencer alias sound1", "play sound1 notify"}},
    {"PlayMusicWhilePausedSendsNothing",
     [](const SoundFiles& f) {
         OpenMusicFile(f.music);
         player.musicEnabled = 0;
         PlayMusic(true);
         return int16_t{0};
     },
     0,
     {"open \"$M\" type sequencer alias sound1"}},
    {"PlayWaveFromTheSavedTime",
     [](const SoundFiles& f) {
         OpenWaveFile(f.wave);
         SetWavePlayTime(playlistRecord, 40);
         PlayWave(false);
         return int16_t{0};
     },
     0,
     {"open \"$W\" type WaveAudio alias wave1", "play wave1 from 40000 notify"}},
    {"PlayWaveOnFromWhereItStoppedWhilePaused",
     [](const SoundFiles& f) {
         OpenWaveFile(f.wave);
         player.waveEnabled = 0;  // only the callers look at it
         player.playFromSavedPosition = 0;
         PlayWave(false);
         return int16_t{0};
     },
     0,
     {"open \"$W\" type WaveAudio alias wave1", "play wave1 notify"}},
    {"StopAndCloseTheOpenPlayers",
     [](const SoundFiles& f) {
         OpenMusicFile(f.music);
         StopMusic();
         CloseMusic();
         OpenWaveFile(f.wave);
         StopWave();
         CloseWave();
         return int16_t{0};
     },
     0,
     {"open \"$M\" type sequencer alias sound1", "stop sound1", "close sound1",
      "open \"$W\" type WaveAudio alias wave1", "stop wave1", "close wave1"}},
    {"ClosedPlayersSendNothing",
     [](const SoundFiles&) {
         PlayMusic(true);
         StopMusic();
         CloseMusic();
         PlayWave(true);
         StopWave();
         CloseWave();
         return int16_t{0};
     },
     0,
     {}},
};

class MciCommandTest : public SoundTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(MciCommandTest, SendsItsCommandsToThePluginWindow) {
    const CommandCase& c = GetParam();
    // Raised beforehand, so the check after the act shows that the operations lower the flag, even
    // in the cases that send nothing. A flag already at 0 would prove nothing.
    player.soundFinished = 1;
    EXPECT_EQ(c.act(files), c.result);
    EXPECT_EQ(player.soundFinished, 0);
    Commands expected;
    for (const std::string& command : c.commands)
        expected.push_back(Replace(Replace(Replace(command, "$M", files.music), "$W", files.wave),
                                   "$D", SoundFolder()));
    EXPECT_EQ(MciCommands(), expected);
    // Every command names the plug-in window as the one to notify.
    EXPECT_EQ(testing_support::MciCallbackWindows(),
              Commands(expected.size(), std::to_string(player.pluginWindow)));
}

INSTANTIATE_TEST_SUITE_P(Operations, MciCommandTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Opening ----------------------------------------------------------------------------------

TEST_F(SoundTest, OpeningRecordsTheNameAsThePieceLastOpened) {
    // A wave name is stored first, so the empty name found below shows that opening music clears
    // it.
    SetWaveFileName(playlistRecord, "old.wav");
    EXPECT_EQ(OpenMusicFile(files.music), 0);
    EXPECT_EQ(player.musicOpen, 1);
    EXPECT_EQ(GetMusicFileName(playlistRecord), files.music);
    EXPECT_EQ(GetWaveFileName(playlistRecord), "");
    EXPECT_EQ(DeviceStatus("sound1", "mode"), "stopped");

    // A failed open records the name all the same and leaves the flag as it was.
    EXPECT_EQ(OpenWaveFile(SoundFolder() + "/none.wav"), 1);
    EXPECT_EQ(player.waveOpen, 0);
    EXPECT_EQ(GetWaveFileName(playlistRecord), SoundFolder() + "/none.wav");
    // The failed wave open cleared the music's name too, yet the music is still open: the names
    // tell what was last asked for, the flags what the player holds open.
    EXPECT_EQ(GetMusicFileName(playlistRecord), "");
    EXPECT_EQ(player.musicOpen, 1);
}

TEST_F(SoundTest, OpeningMusicWhileItsAliasIsTakenFailsAndTheEarlierPiecePlaysOn) {
    ASSERT_EQ(OpenMusicFile(files.music), 0);
    PlayMusic(true);
    // The first piece still holds the alias sound1, so the device refuses the second open.
    // OpenMusic does not close the earlier piece to make room.
    EXPECT_EQ(OpenMusicFile(files.longMusic), 1);
    EXPECT_EQ(player.musicOpen, 1);
    EXPECT_EQ(DeviceStatus("sound1", "mode"), "playing");
    EXPECT_EQ(DeviceStatus("sound1", "length"), "1000");
}

TEST_F(SoundTest, ThePlayStartsAtTheSavedTimeOnTheDevice) {
    ASSERT_EQ(OpenMusicFile(files.longMusic), 0);
    SetMusicPlayTime(playlistRecord, 2);
    PlayMusic(false);
    EXPECT_EQ(DeviceStatus("sound1", "mode"), "playing");
    // Two saved seconds are position 2,000, read before the test lets any time run. They lie
    // inside this three-second tune but would be past the end of the short one.
    EXPECT_EQ(DeviceStatus("sound1", "position"), "2000");
}

TEST_F(SoundTest, ACloseClearsTheFlagEvenWhenTheDeviceRefuses) {
    ASSERT_EQ(OpenMusicFile(files.music), 0);
    mciSendString("close sound1", nullptr, 0, 0);  // closed behind the player's back
    // The device is already gone, so this close is refused. The flag must fall regardless, or the
    // player would go on taking the music for open.
    CloseMusic();
    EXPECT_EQ(player.musicOpen, 0);
    // The alias is free again for the next piece.
    EXPECT_EQ(OpenMusicFile(files.longMusic), 0);
}

// Names that cannot go into the open command safely are not sent: the open fails as any failed
// open does, and the name is recorded all the same.
struct UnsafeNameCase {
    const char* name;
    bool wave;
    // The file's name is padded so that the whole path has this length; 0 keeps it as it is.
    size_t pathLength;
    const char* fileName;
    bool sent;
};
void PrintTo(const UnsafeNameCase& c, std::ostream* os) {
    *os << c.name;
}

// The text around the path takes 35 characters in the music command and 34 in the wave command,
// whose alias is one letter shorter. A music path of 220 thus makes a command of 255 characters,
// which is sent, and one of 221 makes 256, which is not; for waves the limit lies between 221 and
// 222. A double quote would end the quoted name early, while spaces and keywords inside the quotes
// are just part of the name.
const UnsafeNameCase kNameCases[] = {
    {"MusicNameWithSpacesAndKeywords", false, 0, "a b.mid alias wave1.mid", true},
    {"MusicNameWithADoubleQuote", false, 0, "a\" type waveaudio.mid", false},
    {"WaveNameWithADoubleQuote", true, 0, "a\".wav", false},
    {"MusicCommandOf255Characters", false, 220, ".mid", true},
    {"MusicCommandOf256Characters", false, 221, ".mid", false},
    {"WaveCommandOf255Characters", true, 221, ".wav", true},
    {"WaveCommandOf256Characters", true, 222, ".wav", false},
};

class UnsafeNameTest : public SoundTest, public ::testing::WithParamInterface<UnsafeNameCase> {};

TEST_P(UnsafeNameTest, IsOpenedOnlyWhenItFitsInsideTheQuotes) {
    const UnsafeNameCase& c = GetParam();
    std::string name = c.fileName;
    if (c.pathLength != 0) {
        const size_t folderLength = SoundFolder().size() + 1;
        // With a folder too long for the wanted length, the subtraction below would wrap round, as
        // size_t has no negative values.
        ASSERT_LT(folderLength + name.size(), c.pathLength);
        // A folder of 40 characters counts as 41 with its slash, so `.mid` in a path of 220 gets
        // 220 - 41 - 4 = 175 letters x in front of it.
        name.insert(0, c.pathLength - folderLength - name.size(), 'x');
    }
    const std::string path = WriteSoundFile(name, c.wave ? ToneWave(500) : OneNoteMidi(1000));
    if (c.pathLength != 0) {
        ASSERT_EQ(path.size(), c.pathLength);
    }
    win16::TraceClear();

    const int16_t result = c.wave ? OpenWaveFile(path) : OpenMusicFile(path);
    EXPECT_EQ(result, c.sent ? 0 : 1);
    EXPECT_EQ(MciCommands().size(), c.sent ? 1u : 0u);
    EXPECT_EQ(c.wave ? player.waveOpen : player.musicOpen, c.sent ? 1 : 0);
    EXPECT_EQ(c.wave ? GetWaveFileName(playlistRecord) : GetMusicFileName(playlistRecord), path);
    // The name added no keyword: the file opened under its own alias and type.
    EXPECT_EQ(DeviceStatus(c.wave ? "wave1" : "sound1", "mode") != "stopped", !c.sent);
    // The other player's alias must not exist. The first case has `alias wave1` in its file name,
    // which would open that alias if it were read as keywords.
    EXPECT_NE(DeviceStatus(c.wave ? "sound1" : "wave1", "mode"), "stopped");
}

INSTANTIATE_TEST_SUITE_P(Names, UnsafeNameTest, ::testing::ValuesIn(kNameCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Completion notices ------------------------------------------------------------------------

struct NoticeCase {
    const char* name;
    uint16_t musicOpen, musicEnabled, waveOpen, waveEnabled;
    int16_t countBefore;
    UINT message;
    WPARAM wParam;
    int16_t countAfter;
    uint16_t finished;
};
void PrintTo(const NoticeCase& c, std::ostream* os) {
    *os << c.name;
}

// A player counts as playing when it is both open and enabled. A successful notice is counted only
// while at least one is playing, and the flag rises once the count reaches the number playing:
// with both, the first notice makes 1 of 2 and no flag, the second 2 of 2 and the flag. In
// MusicPaused the open music is paused and the enabled wave is not open, so nothing is counted.
const NoticeCase kNoticeCases[] = {
    {"MusicFinished", 1, 1, 0, 0, 0, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 1, 1},
    {"WaveFinished", 0, 0, 1, 1, 0, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 1, 1},
    {"Superseded", 1, 1, 0, 0, 0, MM_MCINOTIFY, MCI_NOTIFY_SUPERSEDED, 0, 0},
    {"Aborted", 1, 1, 0, 0, 0, MM_MCINOTIFY, MCI_NOTIFY_ABORTED, 0, 0},
    {"Failure", 1, 1, 0, 0, 0, MM_MCINOTIFY, MCI_NOTIFY_FAILURE, 0, 0},
    {"AnotherMessage", 1, 1, 0, 0, 0, WM_TIMER, MCI_NOTIFY_SUCCESSFUL, 0, 0},
    {"NoPlayerOpen", 0, 1, 0, 1, 0, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 0, 0},
    {"MusicPaused", 1, 0, 0, 1, 0, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 0, 0},
    {"WavePausedMusicPlaying", 1, 1, 1, 0, 0, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 1, 1},
    {"BothPlayingFirstNotice", 1, 1, 1, 1, 0, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 1, 0},
    {"BothPlayingSecondNotice", 1, 1, 1, 1, 1, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 2, 1},
    // A notice counted earlier raises the flag with any later message.
    {"CountedEarlier", 1, 1, 0, 0, 1, WM_TIMER, 0, 1, 1},
    {"CountedEarlierBothPlaying", 1, 1, 1, 1, 1, WM_TIMER, 0, 1, 0},
};

class NoticeTest : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(NoticeTest, CountsOnlyPlaysThatReachedTheirEnd) {
    const NoticeCase& c = GetParam();
    ResetPlayerState();
    player.musicOpen = c.musicOpen;
    player.musicEnabled = c.musicEnabled;
    player.waveOpen = c.waveOpen;
    player.waveEnabled = c.waveEnabled;
    player.mciNotifyCount = c.countBefore;
    CountMciNotify(c.message, c.wParam);
    EXPECT_EQ(player.mciNotifyCount, c.countAfter);
    EXPECT_EQ(player.soundFinished, c.finished);
}

INSTANTIATE_TEST_SUITE_P(Notices, NoticeTest, ::testing::ValuesIn(kNoticeCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Looping through the real devices and the playback tick -------------------------------------

size_t CountOf(const Commands& commands, const std::string& command) {
    size_t n = 0;
    for (const std::string& c : commands)
        n += c == command ? 1 : 0;
    return n;
}

class LoopTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        testing_support::RouteSoundMessages();
    }
    // Times add up over the calls of a test: Run(990) and then Run(400) leave it at 1,390 ms.
    static void Run(DWORD ms) { win16::RunMessagesFor(ms); }
};

TEST_F(LoopTest, APieceThatEndsIsRestartedByTheNextTickExactlyOnce) {
    // The tick restarts sounds whatever else it does or skips: here no animation is loaded and
    // a next-animation request is out.
    player.animationRequestPending = 1;
    ASSERT_EQ(OpenMusicFile(files.music), 0);
    PlayMusic(true);
    // Set after the play has begun, so it does not change where the play starts; the 0 found later
    // shows that the restart reset it.
    SetMusicPlayTime(playlistRecord, 9);
    Run(990);
    EXPECT_EQ(CountOf(MciCommands(), "play sound1 from 0 notify"), 1u);
    EXPECT_EQ(DeviceStatus("sound1", "mode"), "playing");

    Run(400);  // the end at 1,000 ms, restarted by the tick that follows
    EXPECT_EQ(CountOf(MciCommands(), "play sound1 from 0 notify"), 2u);
    // One open and two plays: a restart plays the open device again without opening the file a
    // second time.
    EXPECT_EQ(MciCommands().size(), 3u);
    EXPECT_EQ(DeviceStatus("sound1", "mode"), "playing");
    EXPECT_EQ(player.musicStartTime, win16::CalendarTime());
    EXPECT_EQ(GetMusicPlayTime(playlistRecord), 0);
    // The restart has to take back both the count and the flag. A count left standing would raise
    // the flag again with any later message, as the CountedEarlier row shows.
    EXPECT_EQ(player.mciNotifyCount, 0);
    EXPECT_EQ(player.soundFinished, 0);

    // This runs from 1,390 to 2,390 ms, past the second end shortly after 2,000 ms and short of a
    // third.
    Run(1000);  // and once more at its second end
    EXPECT_EQ(CountOf(MciCommands(), "play sound1 from 0 notify"), 3u);
}

TEST_F(LoopTest, AStopOrANewPlayCutsTheNoticeShortSoNothingRestartsEarly) {
    ASSERT_EQ(OpenMusicFile(files.music), 0);
    PlayMusic(true);
    Run(500);
    PlayMusic(true);  // supersedes the first play, which would have ended at 1,000 ms
    // At 1,200 ms the first play's end has passed and the second's, at 1,500 ms, is still to come,
    // so a restart seen now could only stem from the play that was cut short.
    Run(700);
    EXPECT_EQ(CountOf(MciCommands(), "play sound1 from 0 notify"), 2u);
    EXPECT_EQ(player.mciNotifyCount, 0);

    StopMusic();
    Run(2000);
    EXPECT_EQ(MciCommands().back(), "stop sound1");
    EXPECT_EQ(DeviceStatus("sound1", "mode"), "stopped");
    EXPECT_EQ(player.mciNotifyCount, 0);
    EXPECT_EQ(player.soundFinished, 0);
}

TEST_F(LoopTest, APausedPieceIsNeverRestarted) {
    ASSERT_EQ(OpenWaveFile(files.wave), 0);
    PlayWave(true);
    Run(200);
    player.waveEnabled = 0;
    StopWave();
    Run(2000);
    EXPECT_EQ(MciCommands().size(), 3u);
    EXPECT_EQ(DeviceStatus("wave1", "mode"), "stopped");
}

TEST_F(LoopTest, WithBothPlayersOpenTheFirstToFinishWaitsForTheOther) {
    ASSERT_EQ(OpenMusicFile(files.music), 0);
    ASSERT_EQ(OpenWaveFile(files.wave), 0);
    PlayMusic(true);
    PlayWave(true);
    Run(800);  // the chime ended at 500 ms
    // One of the two notices awaited has come, so it stays counted and the wave keeps silent until
    // the music ends too.
    EXPECT_EQ(player.mciNotifyCount, 1);
    EXPECT_EQ(MciCommands().size(), 4u);
    EXPECT_EQ(DeviceStatus("wave1", "mode"), "stopped");

    Run(400);  // the tune ended at 1,000 ms: both start again in the same tick
    const Commands commands = MciCommands();
    ASSERT_EQ(commands.size(), 6u);
    // The first four commands are the two opens and the two plays; the music is restarted before
    // the wave.
    EXPECT_EQ(commands[4], "play sound1 from 0 notify");
    EXPECT_EQ(commands[5], "play wave1 from 0 notify");
    EXPECT_EQ(player.musicStartTime, player.waveStartTime);
    EXPECT_EQ(player.mciNotifyCount, 0);
}

TEST_F(LoopTest, ARestartResetsThePlayTimesOfAnOpenButPausedPiece) {
    ASSERT_EQ(OpenMusicFile(files.music), 0);
    ASSERT_EQ(OpenWaveFile(files.wave), 0);
    // With the music paused, the wave alone counts as playing, and its single notice at 500 ms is
    // enough for a restart.
    player.musicEnabled = 0;
    SetMusicPlayTime(playlistRecord, 7);
    PlayWave(true);
    // Past the wave's first end at 500 ms and short of its second, shortly after 1,000 ms, so
    // exactly one restart falls in this time.
    Run(700);
    // The wave restarted; the paused music got no play command, but its clock starts anew too.
    EXPECT_EQ(CountOf(MciCommands(), "play wave1 from 0 notify"), 2u);
    EXPECT_EQ(CountOf(MciCommands(), "play sound1 from 0 notify"), 0u);
    EXPECT_EQ(GetMusicPlayTime(playlistRecord), 0);
    EXPECT_EQ(player.musicStartTime, win16::CalendarTime());
}

// ---- Teardown ----------------------------------------------------------------------------------

TEST(SoundTeardown, ClosesTheMusicAndThenTheWave) {
    // The fixture would start the player with `allocate` false, so this test does its own set-up
    // and has to remove the sound folder itself at the end.
    const SoundFiles files = StartSound(true);
    ASSERT_EQ(OpenMusicFile(files.music), 0);
    ASSERT_EQ(OpenWaveFile(files.wave), 0);
    PlayMusic(true);
    PlayWave(true);
    win16::TraceClear();
    ReleaseDrawingResources();
    // Closing alone ends both plays: no stop command goes out first.
    EXPECT_EQ(MciCommands(), (Commands{"close sound1", "close wave1"}));
    EXPECT_EQ(player.musicOpen, 0);
    EXPECT_EQ(player.waveOpen, 0);
    // The device side is asked as well, since the player's own flags fall even when a close is
    // refused.
    EXPECT_EQ(win16::OpenMciDeviceCount(), 0u);
    testing_support::RemoveSoundFolder();
}

}  // namespace
