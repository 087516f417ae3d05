/*
 * Calls the plug-in's stream entry points directly, as a browser would, and checks what they leave
 * in the global player and playlistRecord. Most tests begin with Open, which brings one instance
 * to the point where it has a window. The first group then announces, feeds and ends streams. The
 * second hands over finished files by path and checks the request flags, the loading state and the
 * window. Since the state is global, a test sets the fields it checks to a different value first,
 * so that a change can be told from a leftover.
 */
#include "player/host/streams.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win16/clock.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/host/instance_lifecycle.h"
#include "player/playback/plugin_window.h"
#include "tests/support/animation_files.h"
#include "tests/support/plugin_instances.h"
#include "tests/support/sound_files.h"
#include "tests/support/test_host.h"

namespace {

// A browser with one instance bound to a plug-in window.
struct StreamPage {
    // Filled by Open. The struct must stay in place while a test runs, because the entry points
    // receive the addresses of its members and player.requestInstance is compared with
    // &p.instance.
    HWND plugin = 0;
    _NPP instance{};
    NPWindow window{};
};

// The order matters: the plug-in window is made inside the harness's page, and NPP_SetWindow needs
// an instance that has already been created. An ASSERT in here returns from Open alone, so the
// calling test records the failure but still runs on.
void Open(StreamPage& p) {
    testing_support::PlayerHarness& h = host_test::StartBrowser();
    p.plugin = host_test::MakePluginWindow(h.page);
    ASSERT_EQ(host_test::NewInstance(&p.instance, host_test::Attributes(host_test::Pairs{})),
              NPERR_NO_ERROR);
    p.window = host_test::WindowRecord(p.plugin, 10, 10, 320, 241);
    ASSERT_EQ(NPP_SetWindow(&p.instance, &p.window), NPERR_NO_ERROR);
}

// The stream record is a local and its url points into the caller's string, so both are good for
// the length of this call only; the tests read the URL back from the player. Callers set *type to
// 0 first, which shows whether the call wrote it.
NPError NewStream(NPP instance, const std::string& url, uint16_t* type) {
    NPStream stream{};
    stream.url = url.c_str();
    char mime[] = "application/x-KLAVOX";
    return NPP_NewStream(instance, mime, &stream, 0, type);
}

// ---- New streams --------------------------------------------------------------------------------

struct NameCase {
    const char* name;
    std::string url;
    std::string entry0;  // after the stream; "old.nmz" is the entry before
    std::string streamUrl;
};

// GoogleTest finds this overload by the type of the parameter and prints the case's name in
// failure messages instead of its raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamNames : public testing::TestWithParam<NameCase> {};

TEST_P(StreamNames, TheFirstStreamsNameEntryZeroAndRestartThePlaylist) {
    const NameCase& c = GetParam();
    StreamPage p;
    Open(p);
    // Neither "old.nmz" nor index 2 is what a fresh stream would produce, so a kept entry and a
    // restarted playlist are both visible.
    SetListEntry(playlistRecord, Playlist::Anim, 0, "old.nmz");
    SetPlayIndex(playlistRecord, 2);
    uint16_t type = 0;
    ASSERT_EQ(NewStream(&p.instance, c.url, &type), NPERR_NO_ERROR);
    EXPECT_EQ(type, NP_ASFILE);
    EXPECT_EQ(GetListEntry(playlistRecord, Playlist::Anim, 0), c.entry0);
    // The index goes back to 0 in every case, including the two where entry 0 keeps its old name.
    EXPECT_EQ(GetPlayIndex(playlistRecord), 0);
    EXPECT_EQ(GetStreamUrl(player), c.streamUrl);
}

// 26 letters, 10 digits and ".nmz" make 40 characters. The first 31 end at "01234", so the cut
// name loses its extension.
const std::string kForty = "abcdefghijklmnopqrstuvwxyz0123456789.nmz";
// 12 + 500 + 10 characters make 522, past the 511 that are kept.
const std::string kLongUrl = "http://site/" + std::string(500, 'd') + "/intro.nmz";

INSTANTIATE_TEST_SUITE_P(
    Streams, StreamNames,
    testing::Values(
        NameCase{"Slash", "http://site/pics/intro.nmz", "intro.nmz", "http://site/pics/intro.nmz"},
        NameCase{"Backslash", "C:\\pics\\intro.nmz", "intro.nmz", "C:\\pics\\intro.nmz"},
        NameCase{"BackslashAfterSlash", "http://site/pics\\intro.nmz", "intro.nmz",
                 "http://site/pics\\intro.nmz"},
        NameCase{"FortyCharactersKeepTheFirst31", "http://site/" + kForty, kForty.substr(0, 31),
                 "http://site/" + kForty},
        NameCase{"NoSeparatorLeavesTheEntry", "intro.nmz", "old.nmz", "intro.nmz"},
        NameCase{"UrlOver511IsNotKept", kLongUrl, "old.nmz", ""}),
    [](const testing::TestParamInfo<NameCase>& p) { return p.param.name; });

// firstAnimationReceived is what protects the entry and the index. Without it "theme.mid" would
// become entry 0 and the index would drop from 1 to 0. The stream URL is still replaced.
TEST(Streams, OnceAnAnimationArrivedStreamsLeaveEntryZeroAlone) {
    StreamPage p;
    Open(p);
    player.firstAnimationReceived = 1;
    SetListEntry(playlistRecord, Playlist::Anim, 0, "first.nmz");
    SetPlayIndex(playlistRecord, 1);
    uint16_t type = 0;
    NewStream(&p.instance, "http://site/music/theme.mid", &type);
    EXPECT_EQ(GetListEntry(playlistRecord, Playlist::Anim, 0), "first.nmz");
    EXPECT_EQ(GetPlayIndex(playlistRecord), 1);
    EXPECT_EQ(GetStreamUrl(player), "http://site/music/theme.mid");
}

TEST(Streams, DataIsTakenWholeAndAnyEndAnswersTheAnimationRequest) {
    StreamPage p;
    Open(p);
    NPStream stream{};
    char data[16] = {};
    EXPECT_EQ(NPP_WriteReady(&p.instance, &stream), 268435455);
    EXPECT_EQ(NPP_Write(&p.instance, &stream, 0, 16, data), 16);
    // A write of no bytes answers 0 even with a null buffer and a far offset.
    EXPECT_EQ(NPP_Write(&p.instance, &stream, 1 << 30, 0, nullptr), 0);
    for (const NPReason reason : {NPRES_DONE, NPRES_NETWORK_ERR, NPRES_USER_BREAK}) {
        // Set again on every pass, because the previous NPP_DestroyStream cleared it.
        player.animationRequestPending = 1;
        EXPECT_EQ(NPP_DestroyStream(&p.instance, &stream, reason), NPERR_NO_ERROR);
        EXPECT_EQ(player.animationRequestPending, 0) << reason;
    }
    // With a null instance both calls must fail before they touch anything: the flag stays 1 and
    // type stays 0.
    player.animationRequestPending = 1;
    uint16_t type = 0;
    EXPECT_EQ(NPP_DestroyStream(nullptr, &stream, NPRES_DONE), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(NewStream(nullptr, "http://site/a.nmz", &type), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(player.animationRequestPending, 1);
    EXPECT_EQ(type, 0);
}

// ---- Delivered files ----------------------------------------------------------------------------

class DeliveredFiles : public testing::Test {
protected:
    // Runs after a failed ASSERT as well, so no written file reaches the next test.
    void TearDown() override { testing_support::RemoveSoundFolder(); }
};

TEST_F(DeliveredFiles, AnAnimationHidesTheWindowUntilTheThirdTickShowsIt) {
    StreamPage p;
    Open(p);
    const std::string path =
        testing_support::WriteSoundFile("intro.nmz", testing_support::SmallSquareAnimation());
    player.animationRequestPending = 1;
    player.advanceEnabled = 0;
    player.musicRequestPending = 1;
    // Shown first, so that the hidden window below is the work of NPP_StreamAsFile.
    ShowWindow(p.plugin, SW_SHOW);
    NPStream stream{};
    NPP_StreamAsFile(&p.instance, &stream, path.c_str());
    EXPECT_EQ(player.requestInstance, &p.instance);
    EXPECT_EQ(player.firstAnimationReceived, 1);
    EXPECT_EQ(player.animationLoaded, 1);
    EXPECT_EQ(player.animationReady, 1);
    EXPECT_EQ(player.advanceEnabled, 1);
    EXPECT_EQ(player.animationRequestPending, 0);
    EXPECT_EQ(player.musicRequestPending, 0);
    EXPECT_FALSE(IsWindowVisible(p.plugin));
    EXPECT_EQ(player.layoutPending, 1);
    // The check comes before the tick, so the window is seen hidden after none, one and two ticks,
    // and the third shows it. Sending WM_TIMER directly keeps the count independent of real time.
    for (int tick = 1; tick <= 3; ++tick) {
        EXPECT_FALSE(IsWindowVisible(p.plugin)) << tick;
        SendMessage(p.plugin, WM_TIMER, kPlaybackTimerId, 0);
    }
    EXPECT_TRUE(IsWindowVisible(p.plugin));
}

TEST_F(DeliveredFiles, AMusicFileClearsThePendingMusicRequestButIsNoAnimation) {
    StreamPage p;
    Open(p);
    const std::string path =
        testing_support::WriteSoundFile("theme.mid", testing_support::OneNoteMidi(1000));
    player.musicRequestPending = 1;
    player.animationRequestPending = 1;
    // The stream may be null here; the path alone identifies the file.
    NPP_StreamAsFile(&p.instance, nullptr, path.c_str());
    EXPECT_EQ(player.musicRequestPending, 0);
    EXPECT_EQ(player.animationRequestPending, 1);
    EXPECT_EQ(player.firstAnimationReceived, 0);
    EXPECT_EQ(player.musicOpen, 1);
}

TEST_F(DeliveredFiles, AFileBeforeAnyWindowIsRefusedWithABanner) {
    host_test::StartBrowser();
    _NPP instance{};
    ASSERT_EQ(host_test::NewInstance(&instance, host_test::Attributes(host_test::Pairs{})),
              NPERR_NO_ERROR);
    const std::string path =
        testing_support::WriteSoundFile("intro.nmz", testing_support::SmallSquareAnimation());
    // Discards banners from the start-up, so the list below holds just what this delivery raised.
    testing_support::TakeBanners();
    NPP_StreamAsFile(&instance, nullptr, path.c_str());
    EXPECT_EQ(testing_support::TakeBanners(), (std::vector<std::string>{"Start Up Failure"}));
    // The instance is recorded even though its file is refused.
    EXPECT_EQ(player.requestInstance, &instance);
    EXPECT_EQ(player.animationLoaded, 0);
}

TEST_F(DeliveredFiles, NoFileOrANameLongerThanAPathIsIgnored) {
    StreamPage p;
    Open(p);
    player.musicRequestPending = 1;
    testing_support::TakeBanners();
    NPP_StreamAsFile(&p.instance, nullptr, nullptr);
    // 256 characters: one more than a path holds, so no part of it is taken.
    const std::string tooLong = "C:\\" + std::string(249, 'a') + ".nmz";
    ASSERT_EQ(tooLong.size(), 256u);
    NPP_StreamAsFile(&p.instance, nullptr, tooLong.c_str());
    // A null instance is ignored too, and must not replace requestInstance, which is checked
    // below.
    NPP_StreamAsFile(nullptr, nullptr, "C:\\a.nmz");
    EXPECT_EQ(player.musicRequestPending, 1);
    EXPECT_EQ(player.animationLoaded, 0);
    EXPECT_TRUE(testing_support::TakeBanners().empty());
    EXPECT_EQ(player.requestInstance, &p.instance);
}

}  // namespace
