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
