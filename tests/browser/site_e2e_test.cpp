// The example site end to end: the browser and the real plug-in library, the site served from a
// real HTTP server on 127.0.0.1 (and read from disk), driven by clicks under virtual time. The
// failed and refused requests of a served page are regression cases in tests/cases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/image_decode.h"
#include "browser/url.h"
#include "examples/site_content.h"
#include "platform/win16/clock.h"
#include "platform/win16/gdi.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "tests/support/http_server.h"

namespace {

namespace fs = std::filesystem;

class ExampleSiteEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("klx-site-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "c" / "WINDOWS");
        for (const SiteFile& f : ExampleSite()) {
            server_.Serve("/site/" + f.name, {200, klxtest::ContentTypeFor(f.name),
                                              std::string(f.bytes.begin(), f.bytes.end())});
        }
    }
    void TearDown() override {
        browser::StopBrowser();
        fs::remove_all(dir_);
    }

    void Start() {
        win16::SystemConfig config;
        config.screenWidth = 640;
        config.screenHeight = 500;
        config.drives['C'] = (dir_ / "c").string();
        win16::SystemStart(config);
        browser::BrowserConfig b;
        b.pluginFolders = {KLX_PLAYER_PLUGIN_DIR};
        b.limits.totalTimeoutMs = 5000;
        ASSERT_TRUE(browser::StartBrowser(b));
    }

    bool Open(const std::string& url) {
        const bool shown = browser::OpenPage(url);
        start_ = GetTickCount();
        return shown;
    }

    // Runs to `ms` after the page was opened.
    void RunTo(int64_t ms) { win16::RunMessagesUntil(static_cast<DWORD>(start_ + ms)); }

    void ClickAt(int64_t ms, bool right = false) {
        RunTo(ms);
        const auto embeds = browser::PageEmbeds();
        ASSERT_FALSE(embeds.empty());
        const RECT& r = embeds[0].page;
        const auto x = static_cast<int16_t>((r.left + r.right) / 2);
        const auto y = static_cast<int16_t>((r.top + r.bottom) / 2);
        const auto button = right ? win16::MouseButton::Right : win16::MouseButton::Left;
        win16::PressMouseButton(button, x, y);
        win16::ReleaseMouseButton(button, x, y);
    }

    // The events from the `from`th on, without their times, one a line.
    static std::string Events(size_t from = 0) {
        std::string s;
        const auto& all = browser::BrowserEvents();
        for (size_t i = from; i < all.size(); ++i)
            s += all[i].substr(all[i].find(' ') + 1) + "\n";
        return s;
    }

    // Each of `wanted` appears in `events`, in this order.
    static void ExpectInOrder(const std::string& events, const std::vector<std::string>& wanted) {
        size_t at = 0;
        for (const std::string& w : wanted) {
            const size_t found = events.find(w, at);
            ASSERT_NE(found, std::string::npos) << "missing, in order: " << w << "\n" << events;
            at = found + w.size();
        }
    }

    fs::path dir_;
    klxtest::HttpServer server_;
    DWORD start_ = 0;
};

TEST_F(ExampleSiteEndToEnd, ThePlaylistIsWalkedByClicksAndTheLinkLeadsOnAndBack) {
    Start();
    const std::string index = server_.Url("/site/index.html");
    const std::string site = server_.Url("/site/");
    ASSERT_TRUE(Open(index)) << browser::LastBrowserError();
    ClickAt(1000, true);  // music, then the tick asks for the sound
    ClickAt(4000);
    ClickAt(8000);
    ClickAt(12000);
    RunTo(15000);
    const std::string walk = Events();
    ExpectInOrder(walk, {
                            "navigate " + index,
                            "page-loaded " + index,
                            "stream " + site + "star.nmz -> C:\\NETSCAPE\\CACHE\\K0000001.NMZ",
                            "status Getting Music File..",
                            "geturl " + site + "star.mid target=(null)",
                            "stream " + site + "star.mid -> C:\\NETSCAPE\\CACHE\\K0000002.MID",
                            "mci \"open \"C:\\NETSCAPE\\CACHE\\K0000002.MID\" type sequencer",
                            "geturl " + site + "star.wav target=(null)",
                            "stream " + site + "star.wav -> C:\\NETSCAPE\\CACHE\\K0000003.WAV",
                            "mci \"open \"C:\\NETSCAPE\\CACHE\\K0000003.WAV\" type WaveAudio",
                            "geturl " + site + "morph.nmz target=(null)",
                            "status Getting Animation File..",
                            "stream " + site + "morph.nmz -> C:\\NETSCAPE\\CACHE\\K0000004.NMZ",
                            "geturl " + site + "rings.nmz target=(null)",
                            "stream " + site + "rings.nmz -> C:\\NETSCAPE\\CACHE\\K0000005.NMZ",
                            "geturl second.html target=NETSCAPE",
                            "navigate " + site + "second.html",
                            "page-loaded " + site + "second.html",
                        });
    EXPECT_TRUE(browser::PageEmbeds().empty());
    EXPECT_EQ(browser::CurrentPageUrl(), site + "second.html");

    // The second page has no embed: the browser let the player go, its sounds with it. Back on
    // the first page, the player is loaded again and its instance gets its saved record: the
    // sound it played is opened again from the cache and goes on from where it was.
    EXPECT_NE(walk.find("mci \"close wave1\" -> 0", walk.find("navigate " + site + "second.html")),
              std::string::npos)
        << walk;
    const size_t from = browser::BrowserEvents().size();
    ASSERT_TRUE(browser::GoBack());
    start_ = GetTickCount();
    RunTo(3000);
    const std::string back = Events(from);
    ExpectInOrder(back, {
                            "navigate " + index,
                            "page-loaded " + index,
                            "mci \"open \"C:\\NETSCAPE\\CACHE\\K0000003.WAV\" type WaveAudio",
                            "mci \"play wave1 from ",
                        });
    EXPECT_EQ(back.find("mci \"play wave1 from 0 notify"), std::string::npos)
        << "the sound goes on from where it was, not from its start\n"
        << back;
    EXPECT_EQ(browser::CurrentPageUrl(), index);
    browser::StopBrowser();
    EXPECT_EQ(browser::LiveHostBlocks(), 0u) << "the saved data of every entry was freed";
}

// The pixels the screen shows in `r`.
std::vector<COLORREF> ScreenPixels(const RECT& r) {
    std::vector<COLORREF> pixels;
    const HDC screen = GetDC(0);
    for (int16_t y = r.top; y < r.bottom; ++y) {
        for (int16_t x = r.left; x < r.right; ++x)
            pixels.push_back(GetPixel(screen, x, y));
    }
    ReleaseDC(0, screen);
    return pixels;
}

// A site of two pages with a player on each: the first page's playlist ends in a link to the
// second, whose embed has a place and a size of its own and no playlist. The second page's
// player plays as it does when the page is opened directly; going back, the first page's player
// comes back with its saved playlists and its sound.
TEST_F(ExampleSiteEndToEnd, BothPagesOfASiteWithTwoPlayersPlayForwardByTheLinkAndBack) {
    server_.Serve("/site/first.html",
                  {200, "text/html",
                   "<body bgcolor=#101848><p>" + std::string(60, 'x') + " " + std::string(30, 'y') +
                       "<embed src=star.nmz width=320 height=200 midi=star.mid wave=star.wav "
                       "anim=morph.nmz link=\"two.html\"></body>"});
    server_.Serve("/site/two.html", {200, "text/html",
                                     "<body bgcolor=#302010><p>Its own show<br>"
                                     "<embed src=rings.nmz width=240 height=150></body>"});
    const std::string site = server_.Url("/site/");

    // The second page opened directly: what its player shows two seconds after the page came.
    Start();
    ASSERT_TRUE(Open(site + "two.html"));
    RunTo(2000);
    ASSERT_EQ(browser::PageEmbeds().size(), 1u);
    const RECT place = browser::PageEmbeds()[0].page;
    const std::vector<COLORREF> direct = ScreenPixels(place);
    browser::StopBrowser();

    Start();
    ASSERT_TRUE(Open(site + "first.html"));
    const RECT firstPlace = browser::PageEmbeds().at(0).page;
    ASSERT_NE(firstPlace.left, place.left);
    ClickAt(1000, true);  // the music, then its sound
    ClickAt(4000);        // morph.nmz
    ClickAt(8000);        // the end of the playlist: the link
    RunTo(10500);
    ExpectInOrder(Events(), {"geturl two.html target=NETSCAPE", "navigate " + site + "two.html",
                             "page-loaded " + site + "two.html", "stream " + site + "rings.nmz"});
    DWORD shown = 0;
    for (const std::string& e : browser::BrowserEvents()) {
        if (e.find(" page-loaded " + site + "two.html") != std::string::npos)
            shown = static_cast<DWORD>(std::stoul(e));
    }
    ASSERT_NE(shown, 0u);
    win16::RunMessagesUntil(shown + 2000);
    auto embeds = browser::PageEmbeds();
    ASSERT_EQ(embeds.size(), 1u);
    ASSERT_TRUE(IsWindowVisible(embeds[0].window)) << Events();
    RECT client{};
    GetClientRect(embeds[0].window, &client);
    EXPECT_EQ(client.right, 240);
    EXPECT_EQ(client.bottom, 149) << "the player keeps its own embed's place, one row shorter";
    EXPECT_TRUE(ScreenPixels(place) == direct) << "the second player draws as when opened directly";

    // The second page names no link: a click there asks for nothing and goes nowhere.
    size_t from = browser::BrowserEvents().size();
    start_ = GetTickCount();
    ClickAt(100);
    RunTo(3000);
    std::string events = Events(from);
    ExpectInOrder(events, {"status No new animations available."});
    EXPECT_EQ(events.find("navigate"), std::string::npos) << events;
    EXPECT_EQ(events.find("geturl"), std::string::npos) << events;

    // Back: the first page's player has its playlists, its place and its sound again.
    from = browser::BrowserEvents().size();
    ASSERT_TRUE(browser::GoBack());
    start_ = GetTickCount();
    RunTo(3000);
    events = Events(from);
    ExpectInOrder(events,
                  {"navigate " + site + "first.html",
                   "stream " + site + "star.nmz -> C:\\NETSCAPE\\CACHE\\K0000001.NMZ (cached)",
                   "mci \"open \"C:\\NETSCAPE\\CACHE\\", "mci \"play wave1 from "});
    EXPECT_EQ(events.find("mci \"play wave1 from 0 notify"), std::string::npos) << events;
    embeds = browser::PageEmbeds();
    ASSERT_EQ(embeds.size(), 1u);
    EXPECT_TRUE(IsWindowVisible(embeds[0].window));
    GetClientRect(embeds[0].window, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 199);
    // The playlist goes on from the entry it had come back to: the first "anim" again.
    from = browser::BrowserEvents().size();
    ClickAt(3100);
    RunTo(6000);
    ExpectInOrder(Events(from), {"geturl " + site + "morph.nmz target=(null)"});
}

// How many requests for `path` reached the server.
size_t RequestsFor(klxtest::HttpServer& server, const std::string& path) {
    size_t n = 0;
    for (const std::string& r : server.Requests())
        n += r.find(path) != std::string::npos;
    return n;
}

// Two playlist entries share one tune. Asked for again, the tune comes from the cache's file, so
// the player sees the piece it has open and lets it play on instead of starting it again; the
// server is asked once. A reload fetches the page's files again, into the same files.
TEST_F(ExampleSiteEndToEnd, AFileAskedForAgainComesFromTheSameCacheFileUntilAReload) {
    server_.Serve("/site/tune.html",
                  {200, "text/html",
                   "<embed src=star.nmz width=320 height=200 midi=star.mid anim=morph.nmz "
                   "midi=star.mid>"});
    const std::string site = server_.Url("/site/");
    Start();
    ASSERT_TRUE(Open(site + "tune.html"));
    ClickAt(1000, true);  // the tune
    ClickAt(4000);        // the next entry, whose tune is the same
    ClickAt(8000, true);  // its tune
    RunTo(11000);
    const std::string events = Events();
    const std::string tune = "stream " + site + "star.mid -> C:\\NETSCAPE\\CACHE\\K0000002.MID";
    ExpectInOrder(events,
                  {tune + "\n", "mci \"play sound1 from 0 notify\"", "stream " + site + "morph.nmz",
                   "status Getting Music File..", tune + " (cached)\n"});
    // The delivery leaves the tune's device alone: no command follows it at that moment (the
    // tune goes on, restarting only when it ends, as before).
    const auto& all = browser::BrowserEvents();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].find(tune + " (cached)") == std::string::npos)
            continue;
        const std::string when = all[i].substr(0, all[i].find(' ') + 1);
        for (size_t j = i + 1; j < all.size() && all[j].rfind(when, 0) == 0; ++j)
            EXPECT_EQ(all[j].find(" mci "), std::string::npos) << all[j];
    }
    EXPECT_EQ(RequestsFor(server_, "/site/star.mid"), 1u);

    // A reload: the page's own animation is fetched again, into the file it had.
    const size_t from = browser::BrowserEvents().size();
    ASSERT_TRUE(browser::Reload());
    start_ = GetTickCount();
    RunTo(1000);
    ExpectInOrder(Events(from),
                  {"stream " + site + "star.nmz -> C:\\NETSCAPE\\CACHE\\K0000001.NMZ\n"});
    EXPECT_EQ(RequestsFor(server_, "/site/star.nmz"), 2u);
}

TEST_F(ExampleSiteEndToEnd, ThePageUnderTheWindowIsTheAnimationsBackground) {
    // From disk this time. The morph show draws no background of its own: the player captures
    // the tiled page under its window and draws over it.
    const fs::path folder = dir_ / "pages";
    fs::create_directories(folder);
    for (const SiteFile& f : ExampleSite())
        std::ofstream(folder / f.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.bytes.data()),
                   static_cast<std::streamsize>(f.bytes.size()));
    std::ofstream(folder / "morph.html")
        << "<body background=tile.gif><embed src=morph.nmz width=320 height=200></body>";
    Start();
    ASSERT_TRUE(Open((folder / "morph.html").string()));
    RunTo(2000);
    const auto embeds = browser::PageEmbeds();
    ASSERT_EQ(embeds.size(), 1u);
    ASSERT_TRUE(IsWindowVisible(embeds[0].window)) << "the animation is showing";
    browser::DecodedImage tile;
    ASSERT_TRUE(browser::DecodeImage(SiteBackgroundTile(), RGB(0, 0, 0), &tile));
    const RECT& r = embeds[0].page;
    const HDC screen = GetDC(0);
    int same = 0, looked = 0;
    for (int16_t y = r.top; y < r.top + 20; y += 3) {
        for (int16_t x = r.left; x < r.right; x += 7) {
            const uint32_t rgb =
                tile.rgb[static_cast<size_t>(y % tile.height) * tile.width + x % tile.width];
            same += GetPixel(screen, x, y) == RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
            ++looked;
        }
    }
    ReleaseDC(0, screen);
    EXPECT_EQ(same, looked) << "the top of the window shows the page's tiles";
}

}  // namespace
