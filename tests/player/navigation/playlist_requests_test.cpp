/*
 * Checks how the player turns its playlist into browser requests: the next animation or the link,
 * an entry's music and wave, the delayed requests made by the playback tick, and the start-up
 * step. The request tests start a player with the test host as its browser, fill the shared
 * `player` and `playlistRecord` state, then call the request functions directly or through
 * `PlaybackTick`. `TakeHostCalls` returns the browser calls logged so far and empties the log, so
 * each comparison covers the calls since the one before. Delays are counted on the calendar clock
 * in whole seconds, and the tests move past them with `WaitUntilCalendarTime`. The start-up tests
 * also lay out a folder as drive C: before the player starts.
 */
#include "player/navigation/playlist_requests.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win16/clock.h"
#include "player/core/player_state.h"
#include "player/host/streams.h"
#include "player/playback/playback_tick.h"
#include "player/playback/plugin_window.h"
#include "player/render/drawing_resources.h"
#include "player/sound/mci_players.h"
#include "tests/support/animation_files.h"
#include "tests/support/player_harness.h"
#include "tests/support/sound_files.h"
#include "tests/support/test_host.h"

namespace {

using testing_support::CurrentTestHost;
using testing_support::TakeHostCalls;

// The browser's instance the player requests through.
_NPP pageInstance{};

// A started player with the test host as its browser, files requested through pageInstance.
void StartRequests(std::string_view streamUrl = "http://site/shows/intro.nmz") {
    testing_support::StartPlayer(320, 240, false);
    testing_support::ResetTestHost();
    testing_support::InstallTestHostInPlayer();
    // `RequestNextAnimation` and the tick take their instance from here, while `RequestAudio` is
    // handed one by its caller.
    player.requestInstance = &pageInstance;
    // An ASSERT in a helper leaves only the helper. The calling test runs on, already marked as
    // failed.
    ASSERT_TRUE(SetStreamUrl(player, streamUrl));
}

// animList entries 0..n-1 as given; animCount is the number of entries after entry 0.
void SetAnimations(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_TRUE(SetListEntry(playlistRecord, Playlist::Anim, static_cast<int>(i), names[i]));
    // Needs at least one name. Three names give an animCount of 2, and a single name gives 0,
    // which is the state the player reports as having no new animations.
    SetAnimCount(playlistRecord, static_cast<int16_t>(names.size() - 1));
}

// ---- The next animation -----------------------------------------------------------------------

struct NextCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    // Everything up to its last slash or backslash is the folder that the entry's name is added
    // to.
    const char* streamUrl;
    std::vector<std::string> animations;  // entries 0..animCount
    // The entry playing before the call. The call steps to the one after it, or back to 0 once
    // that would pass animCount.
    int16_t playIndex;
    const char* link;
    // What the browser answers to GetURL. It decides the status text of an animation request but
    // has no effect on a link request.
    NPError answer;
    // 1 when the turn went to the link, 0 in the other cases, including those where the request
    // failed.
    int16_t result;
    int16_t playIndexAfter;
    // Expected calls in order. A GetURL line ends with the target window: "(null)" for a file
    // meant for the player itself, "NETSCAPE" for a page shown in the browser window.
    std::vector<std::string> calls;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `NextCase`. Without it a failure would print the struct as raw bytes.
void PrintTo(const NextCase& c, std::ostream* os) {
    *os << c.name;
}

class NextAnimation : public testing::TestWithParam<NextCase> {};

TEST_P(NextAnimation, RequestsTheEntryOrTheLinkWithItsStatusText) {
    const NextCase& c = GetParam();
    StartRequests(c.streamUrl);
    // Entries, play index and link together decide the outcome, so all three are in place before
    // the single call under test.
    SetAnimations(c.animations);
    SetPlayIndex(playlistRecord, c.playIndex);
    ASSERT_TRUE(SetLinkUrl(playlistRecord, c.link));
    CurrentTestHost().getUrlAnswer = c.answer;
    // Both flags start at 1 so that a 0 afterwards can only come from the request.
    player.musicOfEntry = 1;
    player.waveOfEntry = 1;

    EXPECT_EQ(RequestNextAnimation(), c.result);
    EXPECT_EQ(GetPlayIndex(playlistRecord), c.playIndexAfter);
    EXPECT_EQ(TakeHostCalls(), c.calls);
    // The link request has to go through the same instance as a file request, so each logged call
    // is checked.
    for (NPP instance : CurrentTestHost().callInstances)
        EXPECT_EQ(instance, &pageInstance);
    // Only an accepted animation request forgets that the entry's sound was started.
    const bool accepted = !c.calls.empty() && c.calls.back() == "Status Getting Animation File..";
    // A refused request, a missing name and a link all leave the flags at 1, because the current
    // entry stays in place with its sound already started.
    EXPECT_EQ(player.musicOfEntry, accepted ? 0 : 1);
    EXPECT_EQ(player.waveOfEntry, accepted ? 0 : 1);
}

const std::string kShows = "http://site/shows/";

INSTANTIATE_TEST_SUITE_P(
    PlaylistRequests, NextAnimation,
    testing::Values(
        NextCase{"NextEntryAccepted",
                 "http://site/shows/intro.nmz",
                 {"intro.nmz", "a.nmz", "b.nmz"},
                 0,
                 "",
                 NPERR_NO_ERROR,
                 0,
                 1,
                 {"GetURL " + kShows + "a.nmz (null)", "Status Getting Animation File.."}},
        NextCase{"WrapWithoutLinkRequestsEntryZeroAgain",
                 "http://site/shows/b.nmz",
                 {"intro.nmz", "a.nmz", "b.nmz"},
                 2,
                 "",
                 NPERR_NO_ERROR,
                 0,
                 0,
                 {"GetURL " + kShows + "intro.nmz (null)", "Status Getting Animation File.."}},
        NextCase{"WrapWithLinkRequestsTheLinkInTheBrowserWindow",
                 "http://site/shows/b.nmz",
                 {"intro.nmz", "a.nmz", "b.nmz"},
                 2,
                 "http://site/next.html",
                 NPERR_NO_ERROR,
                 1,
                 0,
                 {"GetURL http://site/next.html NETSCAPE"}},
        NextCase{"NoAnimationsWithLink",
                 "http://site/shows/intro.nmz",
                 {"intro.nmz"},
                 0,
                 "http://site/next.html",
                 NPERR_NO_ERROR,
                 1,
                 0,
                 {"Status No new animations available.", "GetURL http://site/next.html NETSCAPE"}},
        NextCase{"NoAnimationsWithoutLink",
                 "http://site/shows/intro.nmz",
                 {"intro.nmz"},
                 0,
                 "",
                 NPERR_NO_ERROR,
                 0,
                 0,
                 {"Status No new animations available."}},
        NextCase{"LinkRequestIsNotJudgedByTheAnswer",
                 "http://site/shows/b.nmz",
                 {"intro.nmz", "b.nmz"},
                 1,
                 "http://site/next.html",
                 NPERR_GENERIC_ERROR,
                 1,
                 0,
                 {"GetURL http://site/next.html NETSCAPE"}},
        NextCase{"EmptyEntryIsAFileNameError",
                 "http://site/shows/intro.nmz",
                 {"intro.nmz", "", "b.nmz"},
                 0,
                 "",
                 NPERR_NO_ERROR,
                 0,
                 1,
                 {"Status File name error."}},
        NextCase{"RefusedRequest",
                 "http://site/shows/intro.nmz",
                 {"intro.nmz", "a.nmz"},
                 0,
                 "",
                 NPERR_INVALID_URL,
                 0,
                 1,
                 {"GetURL " + kShows + "a.nmz (null)", "Status Error getting file."}},
        NextCase{"UrlWithoutSeparatorTakesTheWholeUrlAsBase",
                 "intro.nmz",
                 {"intro.nmz", "a.nmz"},
                 0,
                 "",
                 NPERR_NO_ERROR,
                 0,
                 1,
                 {"GetURL intro.nmza.nmz (null)", "Status Getting Animation File.."}},
        NextCase{
            "BackslashAfterSlashCounts",
            "http://site/shows\\old\\intro.nmz",
            {"intro.nmz", "a.nmz"},
            0,
            "",
            NPERR_NO_ERROR,
            0,
            1,
            {"GetURL http://site/shows\\old\\a.nmz (null)", "Status Getting Animation File.."}},
        NextCase{"SlashAfterBackslashCounts",
                 "file:C:\\pages/shows/intro.nmz",
                 {"intro.nmz", "a.nmz"},
                 0,
                 "",
                 NPERR_NO_ERROR,
                 0,
                 1,
                 {"GetURL file:C:\\pages/shows/a.nmz (null)", "Status Getting Animation File.."}},
        NextCase{"AfterMusicFromAnotherDirectory",
                 "http://site/music/theme.mid",
                 {"intro.nmz", "a.nmz"},
                 0,
                 "",
                 NPERR_NO_ERROR,
                 0,
                 1,
                 {"GetURL http://site/music/a.nmz (null)", "Status Getting Animation File.."}}),
    [](const testing::TestParamInfo<NextCase>& p) { return p.param.name; });

TEST(PlaylistRequests, WithoutARequestingInstanceNothingReachesTheBrowser) {
    StartRequests();
    SetAnimations({"intro.nmz", "a.nmz"});
    // The missing instance stops the browser calls, status texts included, but not the
    // bookkeeping: the index still moves from 0 to 1.
    player.requestInstance = nullptr;
    EXPECT_EQ(RequestNextAnimation(), 0);
    EXPECT_EQ(GetPlayIndex(playlistRecord), 1);
    // The index is now 1 and animCount is 1, so the next step wraps and the link gets its turn.
    ASSERT_TRUE(SetLinkUrl(playlistRecord, "http://site/next.html"));
    EXPECT_EQ(RequestNextAnimation(), 1);  // the wrap still counts as the link's turn
    // The null instance is passed as an argument here, because `RequestAudio` does not read
    // `player.requestInstance`.
    RequestAudio(nullptr, kRequestMusic);
    EXPECT_TRUE(TakeHostCalls().empty());
}

TEST(PlaylistRequests, AUrlTooLongForTheRequestBufferIsNotCutButRefused) {
    // A stream URL of 511 characters without a separator: the whole URL is the base, and any
    // name after it would pass the buffer's 511 characters.
    StartRequests(std::string(500, 'u') + "intro.nmz" + "xx");
    // The URL is 500 + 9 + 2 = 511 characters, so the five of "a.nmz" would make 516.
    SetAnimations({"intro.nmz", "a.nmz"});
    // The music sits at entry 1 because the failed animation request below still moves the play
    // index there, and `RequestAudio` asks for the sound of the current entry.
    ASSERT_TRUE(SetListEntry(playlistRecord, Playlist::Midi, 1, "m.mid"));
    EXPECT_EQ(RequestNextAnimation(), 0);
    EXPECT_EQ(TakeHostCalls(), (std::vector<std::string>{"Status File name error."}));
    RequestAudio(&pageInstance, kRequestMusic);
    // A name that cannot be joined to its folder is reported like a missing file, and no request
    // is left pending.
    EXPECT_EQ(TakeHostCalls(), (std::vector<std::string>{"Status Audio File not found."}));
    EXPECT_EQ(player.musicRequestPending, 0);

    // Exactly 511 characters still go out whole.
    const std::string base = "http://site/" + std::string(511 - 12 - 5, 'd') + "/";
    // The base is 12 + 494 + 1 = 507 characters, and the four of "a.nm" fill the buffer to exactly
    // 511. The final "i" is only a file name that is cut off again when the folder is taken.
    ASSERT_TRUE(SetStreamUrl(player, base + "i"));
    ASSERT_TRUE(SetListEntry(playlistRecord, Playlist::Anim, 1, "a.nm"));
    // The refused request above left the index at 1. Back at 0, the next step reaches entry 1
    // again.
    SetPlayIndex(playlistRecord, 0);
    RequestNextAnimation();
    ASSERT_EQ((base + "a.nm").size(), 511u);
    EXPECT_EQ(TakeHostCalls(), (std::vector<std::string>{"GetURL " + base + "a.nm (null)",
                                                         "Status Getting Animation File.."}));
}

// ---- Music and wave -----------------------------------------------------------------------------

TEST(PlaylistRequests, MusicRequestAsksThroughTheGivenInstanceAndMakesTheWaveDue) {
    StartRequests();
    SetAnimations({"intro.nmz", "a.nmz"});
    SetPlayIndex(playlistRecord, 1);
    ASSERT_TRUE(SetListEntry(playlistRecord, Playlist::Midi, 1, "a.mid"));
    // Starts at 0 to show that a music request turns music on again by itself.
    player.musicEnabled = 0;
    _NPP other{};
    RequestAudio(&other, kRequestMusic);
    EXPECT_EQ(TakeHostCalls(), (std::vector<std::string>{"GetURL " + kShows + "a.mid (null)"}));
    EXPECT_EQ(player.musicEnabled, 1);
    // The flag stays at 1 until the music is delivered, and the tick holds the wave back for as
    // long as it is set.
    EXPECT_EQ(player.musicRequestPending, 1);
    // The wave is not requested together with the music. This flag leaves it to a later tick,
    // which counts its delay from `musicRequestTime`.
    EXPECT_EQ(player.waveRequestDue, 1);
    EXPECT_EQ(player.musicRequestTime, win16::CalendarTime());

    // The entry has no wave: nothing is shown, since its music was found.
    player.waveEnabled = 0;
    RequestAudio(&other, kRequestWave);
    EXPECT_TRUE(TakeHostCalls().empty());
    // A wave request uses up the due flag even when the entry names no wave; otherwise the tick
    // would try again each time.
    EXPECT_EQ(player.waveRequestDue, 0);
    // Only a wave that was really requested turns waves on, so the 0 set before the call stays.
    EXPECT_EQ(player.waveEnabled, 0);

    ASSERT_TRUE(SetListEntry(playlistRecord, Playlist::Wave, 1, "a.wav"));
    // The request before cleared this flag. It is set again so that the check for 0 below proves
    // something.
    player.waveRequestDue = 1;
    RequestAudio(&other, kRequestWave);
    EXPECT_EQ(TakeHostCalls(), (std::vector<std::string>{"GetURL " + kShows + "a.wav (null)"}));
    EXPECT_EQ(player.waveRequestDue, 0);
    EXPECT_EQ(player.waveEnabled, 1);
}

TEST(PlaylistRequests, AnEntryWithoutMusicIsReportedOnceForMusicAndAgainForAWave) {
    StartRequests();
    SetAnimations({"intro.nmz"});
    // Entry 0 gets a wave but no music, so the two kinds of request take different paths.
    ASSERT_TRUE(SetListEntry(playlistRecord, Playlist::Wave, 0, "only.wav"));
    // Starts at 1 to show that finding no music clears a pending flag that is already set;
    // otherwise the tick would hold the wave back.
    player.musicRequestPending = 1;
    RequestAudio(&pageInstance, kRequestMusic);
    EXPECT_EQ(TakeHostCalls(), (std::vector<std::string>{"Status Audio File not found."}));
    EXPECT_EQ(player.musicRequestPending, 0);
    // Without music no wave is made due, so in this test the wave goes out only through a direct
    // request.
    EXPECT_EQ(player.waveRequestDue, 0);

    // A wave request found after no music: the wave goes out and nothing is reported.
    RequestAudio(&pageInstance, kRequestWave);
    EXPECT_EQ(TakeHostCalls(), (std::vector<std::string>{"GetURL " + kShows + "only.wav (null)"}));
    // An empty name counts as no file. The entry now has neither sound, so the wave request is the
    // one that reports it.
    ASSERT_TRUE(SetListEntry(playlistRecord, Playlist::Wave, 0, ""));
    RequestAudio(&pageInstance, kRequestWave);
    EXPECT_EQ(TakeHostCalls(), (std::vector<std::string>{"Status Audio File not found."}));

    RequestAudio(&pageInstance, 2);  // no such kind
    RequestAudio(&pageInstance, -1);
    EXPECT_TRUE(TakeHostCalls().empty());
}

// ---- The tick's timed requests ------------------------------------------------------------------

TEST(PlaylistRequests, ASingleClickBecomesOneRequestOneToTwoSecondsLater) {
    StartRequests();
    SetAnimations({"intro.nmz", "a.nmz"});
    // Read before the click, because the delay runs from the second in which the click was made.
    const int32_t click = win16::CalendarTime();
    PluginLeftButtonUp();
    // Ticks at the click's own second and at the one after must do nothing. The clock shows whole
    // seconds, so a reading of click + 2 means between one and two seconds have really passed.
    PlaybackTick(player.pluginWindow);
    win16::WaitUntilCalendarTime(click + 1);
    PlaybackTick(player.pluginWindow);
    EXPECT_TRUE(TakeHostCalls().empty());
    win16::WaitUntilCalendarTime(click + 2);
    PlaybackTick(player.pluginWindow);
    // This tick and the one at click + 5 would repeat the request if the first one had not used up
    // the click.
    PlaybackTick(player.pluginWindow);
    win16::WaitUntilCalendarTime(click + 5);
    PlaybackTick(player.pluginWindow);
    EXPECT_EQ(TakeHostCalls(), (std::vector<std::string>{"GetURL " + kShows + "a.nmz (null)",
                                                         "Status Getting Animation File.."}));
    // State while a request is out: it is pending, advancing is off and the click is consumed. An
    // answer without an animation has to undo the first two.
    EXPECT_EQ(player.animationRequestPending, 1);
    EXPECT_EQ(player.advanceEnabled, 0);
    EXPECT_EQ(player.clickPending, 0);

    // A click while the request is out only moves the click time; nothing more is asked.
    PluginLeftButtonUp();
    // The second click was made at about click + 5, so its own delay has long passed. Only the
    // pending request keeps it from asking again.
    win16::WaitUntilCalendarTime(click + 9);
    PlaybackTick(player.pluginWindow);
    EXPECT_TRUE(TakeHostCalls().empty());
}

// A next-animation request that brought no animation: the file was not found (its stream ended
// with an error), the entry named a sound, the browser refused, or there was no name to ask for.
// Once the request has ended so, a later click asks for the entry after it.
struct NoAnimationCase {
    const char* name;
    // The name at entry 1, which is the entry the first click asks for.
    std::string entry1;
    // Answers the first request only. The test switches back to success before the second click.
    NPError answer;
    // How the request ends, given the requesting instance: a stream's end or a delivered file.
    void (*end)(NPP instance);
};

void PrintTo(const NoAnimationCase& c, std::ostream* os) {
    *os << c.name;
}

// In each case the first click has to end without an animation and leave the player able to ask
// again.
class RequestWithoutAnimation : public testing::TestWithParam<NoAnimationCase> {};

TEST_P(RequestWithoutAnimation, LetsALaterClickAskForTheNextEntry) {
    const NoAnimationCase& c = GetParam();
    StartRequests();
    SetAnimations({"intro.nmz", c.entry1, "b.nmz"});
    CurrentTestHost().getUrlAnswer = c.answer;
    PluginLeftButtonUp();
    // Two clock seconds after the click, the next tick turns it into a request.
    win16::WaitUntilCalendarTime(win16::CalendarTime() + 2);
    PlaybackTick(player.pluginWindow);
    // Drops the first request's calls. They differ from case to case and are not what this test
    // compares.
    TakeHostCalls();
    c.end(&pageInstance);
    // Both flags have to be back at their idle values, or the later click would only move the
    // click time.
    EXPECT_EQ(player.animationRequestPending, 0);
    EXPECT_EQ(player.advanceEnabled, 1);

    // Without this the refused case would be refused a second time and could not show that the way
    // is free.
    CurrentTestHost().getUrlAnswer = NPERR_NO_ERROR;
    PluginLeftButtonUp();
    win16::WaitUntilCalendarTime(win16::CalendarTime() + 2);
    PlaybackTick(player.pluginWindow);
    EXPECT_EQ(TakeHostCalls(), (std::vector<std::string>{"GetURL " + kShows + "b.nmz (null)",
                                                         "Status Getting Animation File.."}));
    // The entry that failed is not tried again: the index went from 0 to 1 with the first click
    // and to 2 with the second.
    EXPECT_EQ(GetPlayIndex(playlistRecord), 2);
}

// The last two cases pass an empty function because no stream follows a refusal or a missing name.
// There the request itself has to put the flags back.
INSTANTIATE_TEST_SUITE_P(
    PlaylistRequests, RequestWithoutAnimation,
    testing::Values(NoAnimationCase{"NotFound", "a.nmz", NPERR_NO_ERROR,
                                    [](NPP instance) {
                                        NPStream stream{};
                                        // No file is delivered first, so the error reason alone
                                        // tells the player that its request has ended.
                                        NPP_DestroyStream(instance, &stream, NPRES_NETWORK_ERR);
                                    }},
                    NoAnimationCase{"ASoundInstead", "a.wav", NPERR_NO_ERROR,
                                    [](NPP instance) {
                                        const std::string path = testing_support::WriteSoundFile(
                                            "a.wav", testing_support::ToneWave(200));
                                        NPStream stream{};
                                        // The player asked for an animation but is handed a sound
                                        // file, so the request ends although the delivery itself
                                        // succeeded.
                                        NPP_StreamAsFile(instance, &stream, path.c_str());
                                        NPP_DestroyStream(instance, &stream, NPRES_DONE);
                                        // Comes before the folder is removed, so that the wave is
                                        // closed while its file still exists.
                                        CloseWave();
                                        testing_support::RemoveSoundFolder();
                                    }},
                    NoAnimationCase{"Refused", "a.nmz", NPERR_GENERIC_ERROR, [](NPP) {}},
                    NoAnimationCase{"NoName", "", NPERR_NO_ERROR, [](NPP) {}}),
    [](const testing::TestParamInfo<NoAnimationCase>& p) { return p.param.name; });

TEST(PlaylistRequests, ADoubleClickRequestsNoAnimation) {
    StartRequests();
    SetAnimations({"intro.nmz", "a.nmz"});
    const int32_t click = win16::CalendarTime();
    player.lastZoomTime = click - 10;
    PluginLeftButtonUp();
    // The second release comes before a tick could act on the first and cancels the waiting
    // request, so even at click + 3 nothing goes out.
    PluginLeftButtonUp();
    win16::WaitUntilCalendarTime(click + 3);
    PlaybackTick(player.pluginWindow);
    EXPECT_TRUE(TakeHostCalls().empty());
    EXPECT_EQ(player.animationRequestPending, 0);
}

TEST(PlaylistRequests, TheWaveIsRequestedOnceTheMusicArrivedAndTwoSecondsPassed) {
    StartRequests();
    SetAnimations({"intro.nmz"});
    ASSERT_TRUE(SetListEntry(playlistRecord, Playlist::Midi, 0, "m.mid"));
    ASSERT_TRUE(SetListEntry(playlistRecord, Playlist::Wave, 0, "w.wav"));
    const int32_t start = win16::CalendarTime();
    RequestAudio(player.requestInstance, kRequestMusic);
    // Drops the music's own GetURL, so that the lists below hold waves only.
    TakeHostCalls();

    // The music has not arrived: no wave, however long.
    win16::WaitUntilCalendarTime(start + 5);
    // The delay has long passed, so the pending music is the only thing that holds the wave back.
    PlaybackTick(player.pluginWindow);
    EXPECT_TRUE(TakeHostCalls().empty());

    // It arrives (a delivered file clears the pending flag); the wave follows at once, since the
    // request is older than a second, and only once.
    player.musicRequestPending = 0;
    PlaybackTick(player.pluginWindow);
    // The second tick finds the due flag used up, so the list below holds one wave and not two.
    PlaybackTick(player.pluginWindow);
    EXPECT_EQ(TakeHostCalls(), (std::vector<std::string>{"GetURL " + kShows + "w.wav (null)"}));

    // A fresh music request that arrives at once waits until the clock reads two more.
    RequestAudio(player.requestInstance, kRequestMusic);
    TakeHostCalls();
    // Stands for the delivered music file and leaves the age of the request as the only condition
    // still open.
    player.musicRequestPending = 0;
    const int32_t requested = player.musicRequestTime;
    // At requested + 1 as little as a moment may really have passed, so the wave still waits.
    win16::WaitUntilCalendarTime(requested + 1);
    PlaybackTick(player.pluginWindow);
    EXPECT_TRUE(TakeHostCalls().empty());
    win16::WaitUntilCalendarTime(requested + 2);
    player.advanceEnabled = 0;  // waits while an animation request has not been answered
    PlaybackTick(player.pluginWindow);
    EXPECT_TRUE(TakeHostCalls().empty());
    // A wave held back by an unanswered animation request stays due and goes out with the first
    // tick after advancing is allowed again.
    player.advanceEnabled = 1;
    PlaybackTick(player.pluginWindow);
    EXPECT_EQ(TakeHostCalls(), (std::vector<std::string>{"GetURL " + kShows + "w.wav (null)"}));
}

// ---- The start-up step --------------------------------------------------------------------------

// A machine whose drive C: is a folder of this test's own, holding `windowsDirectory` (a DOS path
// on C:, or "" for the default C:\WINDOWS) and, when asked, an animation "DOWNLOAD.NMZ" in the
// folder that path names.
class StartupStepTest : public testing::Test {
protected:
    void TearDown() override {
        std::filesystem::remove_all(drive);
        testing_support::RemoveSoundFolder();
    }

    // `fallbackFolder` is relative to the drive's root, so "WINDOWS" puts the file in C:\WINDOWS
    // and "" puts it directly in C:\. With `allocate` false the player starts without work
    // buffers.
    void Start(const std::string& windowsDirectory, const std::string& fallbackFolder,
               bool allocate = true) {
        // The process id keeps test processes that run side by side out of each other's folders.
        drive =
            std::filesystem::temp_directory_path() / ("klx_startup_" + std::to_string(getpid()));
        // A test may call `Start` twice, so what the earlier call left is removed first.
        std::filesystem::remove_all(drive);
        std::filesystem::create_directories(drive / fallbackFolder);
        const std::vector<uint8_t> bytes = testing_support::SmallSquareAnimation();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the player starts. Its name is in capitals while the player asks for
        // "Download.nmz", so the lookup on the drive must ignore case.
        std::ofstream(drive / fallbackFolder / "DOWNLOAD.NMZ", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        win16::SystemConfig config;
        config.drives['C'] = drive.string();
        config.windowsDirectory = windowsDirectory;
        // The drive and the Windows directory have to be in the configuration before the player
        // starts on it.
        testing_support::StartPlayerOn(config, 320, 240, allocate);
        testing_support::ResetTestHost();
        testing_support::InstallTestHostInPlayer();
    }

    std::filesystem::path drive;
};

TEST_F(StartupStepTest, WithoutAnAnimationTheFallbackInTheWindowsDirectoryIsLoaded) {
    Start("", "WINDOWS");
    StartupStep();
    // The name is kept as the player composed it, not as the file is spelt on disk.
    EXPECT_EQ(GetCurrentFileName(player), "C:\\WINDOWS\\Download.nmz");
    EXPECT_EQ(player.animationLoaded, 1);
    EXPECT_EQ(player.animationReady, 1);
    EXPECT_EQ(player.lastRecordIndex, 2);
}

TEST_F(StartupStepTest, NoFallbackOnceAnAnimationArrivedOrWithoutWorkBuffers) {
    Start("", "WINDOWS");
    // Stands for an animation that has already arrived. The empty file name below shows that the
    // fallback was not even tried.
    player.animationLoaded = 1;
    StartupStep();
    EXPECT_EQ(player.animationReady, 0);
    EXPECT_EQ(GetCurrentFileName(player), "");

    Start("", "WINDOWS", false);
    StartupStep();
    EXPECT_EQ(player.animationReady, 0);
    EXPECT_EQ(player.animationLoaded, 1);  // the step has run, whatever it found
}

TEST_F(StartupStepTest, AWindowsDirectoryTooLongForItsBufferLoadsNothingFromTheRoot) {
    // 255 characters do not fit GetWindowsDirectory's 255-byte buffer with their NUL: the answer
    // is an empty directory, which must not become "\Download.nmz" at the root of C:.
    const std::string longName(252, 'W');
    // "C:\" and 252 letters make 255 characters, or 256 with the NUL. The fallback file lies in
    // the root here, so a path built from an empty directory would find it and set
    // `animationReady`.
    Start("C:\\" + longName, "");
    StartupStep();
    EXPECT_EQ(player.animationReady, 0);
    EXPECT_EQ(GetCurrentFileName(player), "");
    EXPECT_EQ(player.animationLoaded, 1);
}

TEST_F(StartupStepTest, TheSavedMusicPlaysOnFromItsSavedTime) {
    Start("", "WINDOWS");
    // Keeps the fallback animation out, so that the step deals with the saved sound only.
    player.animationLoaded = 1;
    const std::string music =
        testing_support::WriteSoundFile("theme.mid", testing_support::OneNoteMidi(60000));
    SetMusicFileName(playlistRecord, music);
    // Saved in seconds, while MCI is told milliseconds: 30 becomes "from 30000".
    SetMusicPlayTime(playlistRecord, 30);
    // Has to be on before the step runs, or `MciCommands` would have no commands to search.
    win16::TraceEnable(true);
    win16::TraceClear();
    const int32_t now = win16::CalendarTime();
    StartupStep();
    EXPECT_EQ(player.musicOpen, 1);
    EXPECT_EQ(player.musicOfEntry, 1);
    // The start is set back by the time already played, so that the elapsed time goes on from 30
    // seconds instead of 0.
    EXPECT_EQ(player.musicStartTime, now - 30);
    EXPECT_EQ(testing_support::DeviceStatus("sound1", "mode"), "playing");
    bool fromSaved = false;
    // Searched for as a part of the command, since more words may follow the position.
    for (const std::string& command : testing_support::MciCommands())
        fromSaved |= command.find("play sound1 from 30000") != std::string::npos;
    EXPECT_TRUE(fromSaved);
    win16::TraceEnable(false);
}

TEST_F(StartupStepTest, SavedSoundIsNotResumedWhileItIsTurnedOff) {
    Start("", "WINDOWS");
    player.animationLoaded = 1;
    SetMusicFileName(playlistRecord, testing_support::WriteSoundFile(
                                         "theme.mid", testing_support::OneNoteMidi(1000)));
    // The saved name alone must not start the music: with the switch off the device is not opened
    // and no start time is set.
    player.musicEnabled = 0;
    StartupStep();
    EXPECT_EQ(player.musicOpen, 0);
    EXPECT_EQ(player.musicStartTime, 0);
}

TEST_F(StartupStepTest, TheSavedWavePlaysOnWhenNoMusicWasSaved) {
    Start("", "WINDOWS");
    player.animationLoaded = 1;
    SetWaveFileName(playlistRecord,
                    testing_support::WriteSoundFile("chime.wav", testing_support::ToneWave(5000)));
    // Works as for music: two seconds already played put the start time at now - 2.
    SetWavePlayTime(playlistRecord, 2);
    const int32_t now = win16::CalendarTime();
    StartupStep();
    EXPECT_EQ(player.waveOpen, 1);
    EXPECT_EQ(player.musicOpen, 0);
    EXPECT_EQ(player.waveOfEntry, 1);
    EXPECT_EQ(player.waveStartTime, now - 2);
}

TEST_F(StartupStepTest, TheTickRunsTheStepOnceTwoSecondsAfterTheWindowWasSet) {
    Start("", "WINDOWS");
    const int32_t set = win16::CalendarTime();
    // The step waits for this flag and for the clock to read two more than `startupTime`.
    player.startupPending = 1;
    player.startupTime = set;
    win16::WaitUntilCalendarTime(set + 1);
    PlaybackTick(player.pluginWindow);
    // The step sets `animationLoaded` whatever it finds, so a 0 here proves that it has not run
    // yet.
    EXPECT_EQ(player.animationLoaded, 0);
    win16::WaitUntilCalendarTime(set + 2);
    PlaybackTick(player.pluginWindow);
    EXPECT_EQ(player.animationLoaded, 1);
    EXPECT_EQ(player.animationReady, 1);
    // Cleared by the tick that ran the step, which keeps later ticks from running it again.
    EXPECT_EQ(player.startupPending, 0);
}

}  // namespace
