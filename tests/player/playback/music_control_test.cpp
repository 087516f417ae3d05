/*
 * Drives MusicControl, through right clicks on the plug-in window or by direct calls, and compares
 * the sound commands, the host calls and the player's fields with what each state should give. A
 * player holding a piece for the current entry is toggled between stop and play; otherwise the
 * entry's music file is requested from the host. StartForEntry brings a player to the playing
 * state and then clears the trace, so command lists begin with the action under test. Reading the
 * host calls empties their list, while the sound commands pile up in the trace.
 */
#include "player/playback/music_control.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/win16/clock.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/sound/mci_players.h"
#include "tests/support/player_harness.h"
#include "tests/support/sound_files.h"
#include "tests/support/test_host.h"

namespace {

using testing_support::DeviceStatus;
using testing_support::MciCommands;
using testing_support::TakeHostCalls;

using Lines = std::vector<std::string>;

// Gives the player a non-null instance to address its host calls to; one test swaps the pointer
// for null to silence them. Static storage keeps the pointer held in player valid from one test to
// the next.
_NPP pageInstance{};

class MusicControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::StartPlayer(320, 240, false);
        testing_support::ResetTestHost();
        testing_support::InstallTestHostInPlayer();
        testing_support::RouteSoundMessages();
        player.requestInstance = &pageInstance;
        ASSERT_TRUE(SetStreamUrl(player, "http://site/shows/intro.nmz"));
        ASSERT_TRUE(SetListEntry(playlistRecord, Playlist::Midi, 0, "intro.mid"));
        tune = testing_support::WriteSoundFile("tune.mid", testing_support::OneNoteMidi(3000));
        chime = testing_support::WriteSoundFile("chime.wav", testing_support::ToneWave(3000));
        win16::TraceEnable(true);
    }
    void TearDown() override { testing_support::RemoveSoundFolder(); }

    // Opens and starts a piece for the current entry, as the dispatcher does.
    void StartForEntry(bool wave) {
        // The open calls take no arguments, so the file name has to be in the player's state
        // before they run.
        SetCurrentFileName(player, wave ? chime : tune);
        if (wave) {
            ASSERT_EQ(OpenWave(), 0);
            // Marks the piece as the current entry's. Without this mark a right click would fetch
            // the entry's music instead of pausing, as FetchTest shows.
            player.waveOfEntry = 1;
            PlayWave(true);
            player.waveStartTime = win16::CalendarTime();
        } else {
            ASSERT_EQ(OpenMusic(), 0);
            player.musicOfEntry = 1;
            PlayMusic(true);
            player.musicStartTime = win16::CalendarTime();
        }
        // Drops the open and the first play from the trace, so that a test's expected list can
        // start with "stop".
        win16::TraceClear();
    }

    // A right click on the plug-in window, handled by its window procedure.
    static void RightClick() {
        win16::PressMouseButton(win16::MouseButton::Right, 30, 30);
        win16::ReleaseMouseButton(win16::MouseButton::Right, 30, 30);
        // The window procedure sees the clicks once the message loop runs; a span of 0 handles
        // them without moving the clock, which keeps positions such as 2000 exact.
        win16::RunMessagesFor(0);
    }

    std::string tune, chime;
};

// ---- Pause and resume, for each player ---------------------------------------------------------

struct PlayerCase {
    const char* name;
    bool wave;
    const char* alias;
};
void PrintTo(const PlayerCase& c, std::ostream* os) {
    *os << c.name;
}

const PlayerCase kPlayerCases[] = {
    {"Music", false, "sound1"},
    {"Wave", true, "wave1"},
};

class PauseResumeTest : public MusicControlTest,
                        public ::testing::WithParamInterface<PlayerCase> {};

TEST_P(PauseResumeTest, ARightClickPausesAndTheNextOneResumesWhereItStopped) {
    const PlayerCase& c = GetParam();
    StartForEntry(c.wave);
    const std::string alias = c.alias;
    // Bound by reference, so the later checks read the live field of the player under test and not
    // a copy taken before the click.
    uint16_t& enabled = c.wave ? player.waveEnabled : player.musicEnabled;
    auto playTime = [&] {
        return c.wave ? GetWavePlayTime(playlistRecord) : GetMusicPlayTime(playlistRecord);
    };

    // Two of the piece's three seconds: the pause must then report a play time of 2 and a device
    // position of 2000 milliseconds.
    win16::RunMessagesFor(2000);
    RightClick();
    EXPECT_EQ(MciCommands(), Lines{"stop " + alias});
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(playTime(), 2);
    EXPECT_EQ(TakeHostCalls(), Lines{"Status Music Paused..."});
    EXPECT_EQ(DeviceStatus(c.alias, "mode"), "stopped");
    EXPECT_EQ(DeviceStatus(c.alias, "position"), "2000");

    // Paused past the piece's end: nothing restarts it.
    win16::RunMessagesFor(3000);
    // Still the one "stop" from the pause, since reading the commands does not clear them.
    EXPECT_EQ(MciCommands().size(), 1u);

    RightClick();
    EXPECT_EQ(MciCommands(), (Lines{"stop " + alias, "play " + alias + " notify"}));
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(player.playFromSavedPosition, 1);
    EXPECT_EQ(TakeHostCalls(), Lines{"Status Music Resumed."});
    EXPECT_EQ(DeviceStatus(c.alias, "mode"), "playing");
    EXPECT_EQ(DeviceStatus(c.alias, "position"), "2000");

    // The start time stays, so a second pause counts the paused seconds too.
    RightClick();
    // 2 seconds played plus 3 seconds paused, measured from the unchanged start time, give 5.
    EXPECT_EQ(playTime(), 5);
}

INSTANTIATE_TEST_SUITE_P(Players, PauseResumeTest, ::testing::ValuesIn(kPlayerCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(MusicControlTest, ThePlayTimeKeepsTheLow16BitsOfTheSecondsPlayed) {
    StartForEntry(false);
    // 70000 seconds do not fit in 16 bits, so 70000 - 65536 = 4464 is what remains.
    player.musicStartTime = win16::CalendarTime() - 70000;
    MusicControl();
    EXPECT_EQ(GetMusicPlayTime(playlistRecord), 70000 - 65536);
}

TEST_F(MusicControlTest, APlayerThatDidNotOpenStillTogglesAndReports) {
    player.musicOfEntry = 1;  // started for the entry, but its open failed
    player.musicStartTime = win16::CalendarTime() - 4;
    MusicControl();
    EXPECT_EQ(player.musicEnabled, 0);
    EXPECT_EQ(GetMusicPlayTime(playlistRecord), 4);
    MusicControl();
    EXPECT_EQ(player.musicEnabled, 1);
    EXPECT_EQ(MciCommands(), Lines{});
    EXPECT_EQ(TakeHostCalls(), (Lines{"Status Music Paused...", "Status Music Resumed."}));
}

TEST_F(MusicControlTest, WithoutARequestingInstanceItPausesAndResumesSilentlyAndFetchesNothing) {
    StartForEntry(false);
    player.requestInstance = nullptr;
    MusicControl();
    EXPECT_EQ(player.musicEnabled, 0);
    MusicControl();
    EXPECT_EQ(player.musicEnabled, 1);
    EXPECT_EQ(MciCommands(), (Lines{"stop sound1", "play sound1 notify"}));
    // With no piece for the entry, this third call would take the fetching path; without an
    // instance it must make no host call there either.
    player.musicOfEntry = 0;
    MusicControl();
    EXPECT_EQ(TakeHostCalls(), Lines{});
}

// ---- Fetching the entry's music ----------------------------------------------------------------

struct FetchCase {
    const char* name;
    bool musicOpen;
    bool waveOpen;
    uint16_t musicOfEntry;
    uint16_t waveOfEntry;
};
void PrintTo(const FetchCase& c, std::ostream* os) {
    *os << c.name;
}

const FetchCase kFetchCases[] = {
    {"NothingOpen", false, false, 0, 0},
    {"MusicOpenButNotForThisEntry", true, false, 0, 0},
    // The open wave player is the one controlled, and its piece is not this entry's.
    {"WaveOpenButNotForThisEntry", false, true, 1, 0},
};

class FetchTest : public MusicControlTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(FetchTest, AsksForTheEntrysMusic) {
    const FetchCase& c = GetParam();
    if (c.musicOpen)
        StartForEntry(false);
    if (c.waveOpen)
        StartForEntry(true);
    // Set after StartForEntry, which marks its piece as the entry's and would otherwise undo the
    // case's values.
    player.musicOfEntry = c.musicOfEntry;
    player.waveOfEntry = c.waveOfEntry;
    // Cleared first, so that the 1 expected below can come only from the fetch.
    player.musicEnabled = 0;
    RightClick();
    // The entry's name replaces the last part of the stream URL: intro.nmz becomes intro.mid in
    // the same folder.
    EXPECT_EQ(TakeHostCalls(),
              (Lines{"Status Getting Music File..", "GetURL http://site/shows/intro.mid (null)"}));
    EXPECT_EQ(player.musicEnabled, 1);
    EXPECT_EQ(MciCommands(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(States, FetchTest, ::testing::ValuesIn(kFetchCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- The right button ---------------------------------------------------------------------------

TEST_F(MusicControlTest, TheRightButtonIsIgnoredWhileANextAnimationRequestIsOut) {
    StartForEntry(false);
    player.animationRequestPending = 1;
    // A zero start makes the write visible: the click still moves the time to two seconds ago,
    // though it neither pauses nor fetches.
    player.lastClickTime = 0;
    RightClick();
    EXPECT_EQ(player.lastClickTime, win16::CalendarTime() - 2);
    EXPECT_EQ(player.musicEnabled, 1);
    EXPECT_EQ(MciCommands(), Lines{});
    EXPECT_EQ(TakeHostCalls(), Lines{});
}

}  // namespace
