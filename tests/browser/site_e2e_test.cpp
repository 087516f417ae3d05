// The example site end to end: the browser and the real plug-in library, the site served from a
// real HTTP server on 127.0.0.1 (and read from disk), driven by clicks under virtual time.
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

const char* TypeOf(const std::string& name) {
    const std::string ext = name.substr(name.rfind('.') + 1);
    if (ext == "html")
        return "text/html";
    if (ext == "gif")
        return "image/gif";
    if (ext == "mid")
        return "audio/midi";
    if (ext == "wav")
        return "audio/wav";
    return "application/octet-stream";  // the animations: typed by their extension
}

class ExampleSiteEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("klx-site-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "c" / "WINDOWS");
        for (const SiteFile& f : ExampleSite()) {
            server_.Serve("/site/" + f.name,
                          {200, TypeOf(f.name), std::string(f.bytes.begin(), f.bytes.end())});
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

TEST_F(ExampleSiteEndToEnd, FailedAndRefusedRequestsEndAndTheFallbackShows) {
    const std::vector<SiteFile> files = ExampleSite();
    ASSERT_EQ(files[3].name, "star.nmz");
    std::ofstream(dir_ / "c" / "WINDOWS" / "Download.nmz", std::ios::binary)
        .write(reinterpret_cast<const char*>(files[3].bytes.data()),
               static_cast<std::streamsize>(files[3].bytes.size()));
    server_.Serve("/site/gone.html",
                  {200, "text/html", "<embed src=gone.nmz width=320 height=200>"});
    server_.Serve("/site/missing.html",
                  {200, "text/html", "<embed src=star.nmz width=320 height=200 anim=missing.nmz>"});
    server_.Serve("/site/local.html", {200, "text/html",
                                       "<embed src=star.nmz width=320 height=200 "
                                       "link=\"file:///etc/hostname\">"});
    Start();
    const std::string site = server_.Url("/site/");

    // The page's own file is missing: its stream ends with an error, and the player shows its
    // fallback animation from the Windows directory instead.
    ASSERT_TRUE(Open(site + "gone.html"));
    RunTo(4000);
    auto embeds = browser::PageEmbeds();
    ASSERT_EQ(embeds.size(), 1u);
    EXPECT_TRUE(IsWindowVisible(embeds[0].window)) << "the fallback animation plays\n" << Events();
    ExpectInOrder(Events(), {"stream-failed " + site + "gone.nmz: HTTP error 404"});

    // A request for a missing file ends with an error; no file reaches the player.
    size_t from = browser::BrowserEvents().size();
    ASSERT_TRUE(Open(site + "missing.html"));
    ClickAt(1000);
    RunTo(4000);
    std::string events = Events(from);
    ExpectInOrder(events, {"geturl " + site + "missing.nmz target=(null)",
                           "stream-failed " + site + "missing.nmz: HTTP error 404",
                           "status Unable to get " + site + "missing.nmz"});
    EXPECT_EQ(events.find("stream " + site + "missing.nmz"), std::string::npos) << events;

    // A page from the web asking for a local file is refused, on the status line.
    from = browser::BrowserEvents().size();
    ASSERT_TRUE(Open(site + "local.html"));
    ClickAt(1000);
    RunTo(4000);
    events = Events(from);
    ExpectInOrder(events, {"status No new animations available.",
                           "geturl file:///etc/hostname target=NETSCAPE",
                           "refused file:///etc/hostname: a page from the web cannot reach local "
                           "files",
                           "status Refused: file:///etc/hostname"});
    EXPECT_EQ(events.find("navigate file:"), std::string::npos) << events;
    EXPECT_EQ(browser::CurrentPageUrl(), site + "local.html");

    // A damaged animation: the player's error banner shows in the log.
    server_.Serve("/site/bad.nmz", {200, "application/octet-stream", "not an animation"});
    server_.Serve("/site/bad.html", {200, "text/html", "<embed src=bad.nmz width=320 height=200>"});
    from = browser::BrowserEvents().size();
    ASSERT_TRUE(Open(site + "bad.html"));
    RunTo(6000);
    events = Events(from);
    ExpectInOrder(events,
                  {"stream " + site + "bad.nmz -> C:\\NETSCAPE\\CACHE\\", "banner File Error #"});
    EXPECT_EQ(events.find("banner Please Report"), std::string::npos) << events;
}

}  // namespace
