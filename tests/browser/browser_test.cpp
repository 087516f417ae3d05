// The browser with a plug-in that reports every call it gets on the status line: pages from
// disk and over HTTP, instances, windows, streams, the origin rules, navigation and history.
#include "browser/browser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/image_decode.h"
#include "browser/page_layout.h"
#include "browser/url.h"
#include "examples/site_content.h"
#include "platform/win16/gdi.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "tests/support/archive_writer.h"
#include "tests/support/hostile_files.h"
#include "tests/support/http_server.h"

namespace {

namespace fs = std::filesystem;

// Each test runs against a browser started on an emulated 400 x 300 screen, with a scratch folder
// whose "site" part holds the test's pages and whose "c" part stands for drive C:. A test writes
// its files, opens a page, pumps messages for a while and then compares the browser's event log,
// where the test plug-in's reports appear as "status plugin: ..." lines. The log keeps growing
// while the browser runs, so a test that cares about one step notes the log's length first and
// reads on from there. Tests that need other limits restart the browser before they open a page.
class Browser : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart. Tests within one
        // process share the name, so the folder is emptied first; otherwise a cached K0000001.TST
        // from an earlier run could meet the next test.
        dir_ = fs::temp_directory_path() / ("klx-browser-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "site");
        fs::create_directories(dir_ / "c");
        win16::SystemConfig config;
        config.screenWidth = 400;
        config.screenHeight = 300;
        // With this mapping, a file the log calls C:\NETSCAPE\CACHE\K0000001.TST is found on disk
        // as c/NETSCAPE/CACHE/K0000001.TST under the scratch folder, which is how the tests look
        // at the cache. The drives and the screen are configured before the browser starts on top
        // of them.
        config.drives['C'] = (dir_ / "c").string();
        win16::SystemStart(config);
        browser::BrowserConfig b = Config();
        b.limits.totalTimeoutMs = 2000;
        // A failure here is fatal, so GoogleTest skips the test's body but still calls TearDown.
        ASSERT_TRUE(browser::StartBrowser(b));
    }
    void TearDown() override {
        // Some tests stop the browser themselves to count its blocks, so this can be the second
        // stop in a row and StopBrowser has to accept that. The browser stops before the folder
        // goes, since its cache lies inside.
        browser::StopBrowser();
        fs::remove_all(dir_);
    }

    // The tests' browser configuration: the test plug-in's folder.
    static browser::BrowserConfig Config() {
        // The time limit that SetUp adds is not part of this configuration. A test that restarts
        // from it sets the limits it depends on itself.
        browser::BrowserConfig b;
        b.pluginFolders = {KLX_TEST_PLUGIN_DIR};
        return b;
    }
    // Starts the browser again with `b`.
    static void Restart(const browser::BrowserConfig& b) {
        browser::StopBrowser();
        ASSERT_TRUE(browser::StartBrowser(b));
    }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        // Building the string from the two iterators keeps zero bytes, which image and archive
        // files contain; a C string would end at the first one.
        return Write(name, std::string(bytes.begin(), bytes.end()));
    }
    std::string Write(const std::string& name, const std::string& text) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller gets the path. An existing file of that name is replaced.
        std::ofstream(dir_ / "site" / name, std::ios::binary) << text;
        return (dir_ / "site" / name).string();
    }

    // The events without their times, from the `from`th on.
    static std::vector<std::string> Events(size_t from = 0) {
        std::vector<std::string> out;
        const auto& all = browser::BrowserEvents();
        // An event starts with its time and a space, which are cut off because they differ from
        // run to run. For an event without a space, find gives npos, npos + 1 wraps to 0, and the
        // event is kept whole. A `from` at or past the end gives an empty list.
        for (size_t i = from; i < all.size(); ++i)
            out.push_back(all[i].substr(all[i].find(' ') + 1));
        return out;
    }

    // Ends each event with a line break. A search text with "\n" inside it therefore matches only
    // when one event directly follows the other, and several tests use this to check order as well
    // as presence.
    static std::string Joined(const std::vector<std::string>& events) {
        std::string s;
        for (const auto& e : events)
            s += e + "\n";
        return s;
    }

    // Plug-in streams make their progress while messages run, so a test calls this between opening
    // a page and looking for stream events. What a call does before it returns, such as creating
    // instances or moving windows, can be checked without it.
    static void Run(DWORD ms = 100) { win16::RunMessagesFor(ms); }

    // After the page's own stream has ended, the events are `want`, in order.
    static void ExpectAfterThePagesStream(const std::vector<std::string>& events,
                                          const std::vector<std::string>& want, const char* name) {
        // Finds the first stream that ended normally and compares what comes next: if it is at
        // index 8, want[0] is compared with events[9]. Events after the last wanted one are not
        // looked at. The ASSERTs stop the function before an index can pass the end of the list,
        // both when no stream ended and when the log is too short.
        size_t at = 0;
        while (at < events.size() && events[at] != "status plugin: destroystream reason=0")
            ++at;
        ASSERT_LT(at, events.size()) << name << "\n" << Joined(events);
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_LT(at + 1 + i, events.size()) << name << "\n" << Joined(events);
            EXPECT_EQ(events[at + 1 + i], want[i]) << name << "\n" << Joined(events);
        }
    }

    fs::path dir_;
};

TEST_F(Browser, AnEmbedGetsAnInstanceAWindowOverThePaintedPageAndItsStream) {
    // The length comes back as end=2500, read=2500 and written=2500, so a lost or repeated part of
    // the stream would show in the numbers.
    const std::string data(2500, 'd');
    Write("show.tst", data);
    const std::string page =
        Write("index.html",
              "<body bgcolor=#204060>Text before <embed src=show.tst width=120 height=80 anim=a "
              "ANIM=b midi=m> after</body>");
    ASSERT_TRUE(browser::OpenPage(page)) << browser::LastBrowserError();
    Run();
    const std::string url = browser::FileUrlFromPath(page);
    const std::string src = browser::ResolveUrl(url, "show.tst");
    // The order is part of the check: the instance and its window come before page-loaded, the
    // stream after it. Both anim attributes reach the plug-in, in page order and in lower case.
    // The colour under the window is printed as a COLORREF, blue first, so bgcolor #204060 reads
    // 604020.
    const std::vector<std::string> want = {
        "navigate " + url,
        "status plugin: new application/x-klavox-test mode=1 src=show.tst width=120 height=80 "
        "anim=a anim=b midi=m",
        // The box follows "Text before " on the line; the page's colour is already under it.
        "status plugin: setwindow window 81,8 120x80 under=604020",
        "page-loaded " + url,
        "status Document: Done",
        "status plugin: newstream " + src + " application/x-klavox-test end=2500",
        "stream " + src + " -> C:\\NETSCAPE\\CACHE\\K0000001.TST",
        "status plugin: asfile C:\\NETSCAPE\\CACHE\\K0000001.TST read=2500 written=2500",
        "status plugin: destroystream reason=0",
    };
    const auto events = Events();
    // Guards the indexing in the loop below. Events after the wanted ones are allowed.
    ASSERT_GE(events.size(), want.size()) << Joined(events);
    // The embed's box follows the text on the line; the first events are the set-up's.
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(events[i], want[i]) << Joined(events);
    EXPECT_TRUE(fs::exists(dir_ / "c" / "NETSCAPE" / "CACHE" / "K0000001.TST"));

    const auto embeds = browser::PageEmbeds();
    ASSERT_EQ(embeds.size(), 1u);
    EXPECT_NE(embeds[0].window, 0);
    // The plug-in's window must be a child of the page view, which is what lets it move and be
    // clipped with the page.
    EXPECT_EQ(GetParent(embeds[0].window), browser::BrowserPageView());
}

TEST_F(Browser, AWebPageReachesOnlyTheWebAndFailedFetchesEndTheirStreams) {
    klxtest::HttpServer server;
    server.Serve("/show.tst", {200, "application/octet-stream", "abc"});
    // Without a target the attribute is left out altogether, and the plug-in then reports
    // target=(null).
    const auto embedPage = [](const std::string& geturl, const char* target) {
        return "<embed src=show.tst width=50 height=40 geturl=\"" + geturl + "\"" +
               (target ? std::string(" target=") + target : std::string()) + ">";
    };
    struct Case {
        const char* name;
        std::string geturl;
        std::vector<std::string> want;  // after the first stream has ended
    };
    // Two outcomes are told apart. A refused address is answered with 10 at once and gets no
    // stream; an address that may be asked is answered with 0, and a failure then ends its stream
    // with reason=1. The last case stops at newstream, so the wording of the connection error is
    // not compared.
    const Case cases[] = {
        {"a missing file",
         "missing.tst",
         {"geturl missing.tst target=(null)", "status plugin: geturl answer=0",
          "status plugin: newstream " + server.Url("/missing.tst") +
              " application/x-klavox-test end=0",
          "stream-failed " + server.Url("/missing.tst") + ": HTTP error 404",
          "status Unable to get " + server.Url("/missing.tst") + ": HTTP error 404",
          "status plugin: destroystream reason=1"}},
        {"a local file",
         "file:///etc/hostname",
         {"geturl file:///etc/hostname target=(null)",
          "refused file:///etc/hostname: a page from the web cannot reach local files",
          "status Refused: file:///etc/hostname", "status plugin: geturl answer=10"}},
        {"another scheme",
         "gopher://127.0.0.1/x",
         {"geturl gopher://127.0.0.1/x target=(null)",
          "refused gopher://127.0.0.1/x: the scheme gopher: is not supported",
          "status Refused: gopher://127.0.0.1/x", "status plugin: geturl answer=10"}},
        {"nothing listening",
         "http://127.0.0.1:1/x.tst",
         {"geturl http://127.0.0.1:1/x.tst target=(null)", "status plugin: geturl answer=0",
          "status plugin: newstream http://127.0.0.1:1/x.tst application/x-klavox-test end=0"}},
    };
    for (const Case& c : cases) {
        server.Serve("/page.html", {200, "text/html", embedPage(c.geturl, nullptr)});
        ASSERT_TRUE(browser::OpenPage(server.Url("/page.html"))) << c.name;
        // Taken after the page is open, so the first normal stream end found below is one that
        // happened while messages ran for this case.
        const size_t from = browser::BrowserEvents().size();
        Run();
        const auto events = Events(from);
        ExpectAfterThePagesStream(events, c.want, c.name);
        // The search for asfile starts at the geturl event, because the page's own show.tst has a
        // rightful asfile before it.
        EXPECT_EQ(Joined(events).find("asfile", Joined(events).find("geturl")), std::string::npos)
            << c.name << ": no file for a failed request";
    }

    // A page from the web cannot even embed a local file: its stream ends with an error.
    server.Serve("/local.html",
                 {200, "text/html",
                  "<embed src=\"file:///etc/hostname\" type=\"application/x-klavox-test\">"});
    ASSERT_TRUE(browser::OpenPage(server.Url("/local.html")));
    Run();
    const std::string all = Joined(Events());
    EXPECT_NE(all.find("refused file:///etc/hostname"), std::string::npos) << all;
    EXPECT_NE(all.rfind("status plugin: destroystream reason=1"), std::string::npos) << all;
}

TEST_F(Browser, APageFromAnArchiveReachesOnlyThatArchive) {
    // The live server holds every file; the archive holds only the pages and show.tst.
    klxtest::HttpServer server;
    // The bodies tell the two sources apart: the live copy of show.tst is "live", 4 bytes, and the
    // archived one is "archived", 8 bytes. The end=8 expected further down can only come from the
    // archive.
    for (const char* name : {"/show.tst", "/live.tst", "/page.html"})
        server.Serve(name, {200, "application/octet-stream", "live"});
    const std::string site = server.Url("/");
    const auto page = [](const std::string& geturl, const char* target) {
        return "<embed src=show.tst type=application/x-klavox-test geturl=\"" + geturl + "\"" +
               (target ? std::string(" target=") + target : std::string()) + ">";
    };
    klxtest::WarcWriter w(klxtest::WarcGzip::PerRecord);
    // Captures made here carry the date kSiteDate and no Last-Modified header, so that date is
    // what the plug-in must be told for show.tst in the dates check.
    const auto capture = [&](const std::string& name, const std::string& type,
                             const std::string& body) {
        w.Response(site + name, klxtest::kSiteDate,
                   klxtest::HttpHead(200, {{"Content-Type", type}}), body, body);
    };
    capture("show.tst", "application/octet-stream", "archived");
    capture("live.html", "text/html", page("live.tst", nullptr));
    capture("local.html", "text/html", page("file:///etc/hostname", nullptr));
    capture("away.html", "text/html", page("http://elsewhere.example/", "NETSCAPE"));
    // The link at the end of the test has to open this page, although pages embedding the test
    // plug-in's own type were captured before it.
    capture("player.html", "text/html", "<embed src=show.nmz width=20 height=20>");
    // A stream's last-modified time is the capture's Last-Modified, else the record's date.
    w.Response(site + "dated.tst", klxtest::kSiteDate + 5,
               klxtest::HttpHead(200, {{"Last-Modified", "Thu, 01 Aug 1996 12:00:00 GMT"}}), "d",
               "d");
    capture("dates.html", "text/html",
            "<embed src=dated.tst type=application/x-klavox-test dates=yes geturl=show.tst>");
    w.Finish();
    const std::string archive =
        Write("site.warc.gz", std::string(w.Bytes().begin(), w.Bytes().end()));
    struct Case {
        const char* name;
        const char* page;
        std::vector<std::string> want;  // after the page's own stream has ended
    };
    const Case cases[] = {
        {"a file only the live site has",
         "live.html",
         {"geturl live.tst target=(null)", "refused " + site + "live.tst: not in the archive",
          "status Not in the archive: " + site + "live.tst", "status plugin: geturl answer=10"}},
        {"a local file",
         "local.html",
         {"geturl file:///etc/hostname target=(null)",
          "refused file:///etc/hostname: a page from a web archive reaches only that archive",
          "status Refused: file:///etc/hostname", "status plugin: geturl answer=10"}},
        {"a page elsewhere",
         "away.html",
         {"geturl http://elsewhere.example/ target=NETSCAPE",
          "refused http://elsewhere.example/: not in the archive",
          "status Not in the archive: http://elsewhere.example/",
          "status plugin: geturl answer=10"}},
    };
    bool first = true;
    for (const Case& c : cases) {
        // Taken before the page is opened, so that the capture and newstream events are included
        // wherever they fall.
        const size_t from = browser::BrowserEvents().size();
        ASSERT_TRUE(browser::OpenArchivePage(archive, site + c.page))
            << browser::LastBrowserError();
        Run();
        const auto events = Events(from);
        const std::string all = Joined(events);
        // The page's own stream is the archive's show.tst: read from the archive for the first
        // page, and from the cache's copy of that capture for the pages after it.
        const std::string stream = "newstream " + site + "show.tst application/x-klavox-test end=8";
        // In the first case the log must show the archive record being read just before the stream
        // starts. In the later ones the stream starts directly, and the event after it names the
        // cached file.
        EXPECT_NE(all.find(first ? "capture " + site +
                                       "show.tst 2024-05-01T10:00:00Z 200\nstatus plugin: " + stream
                                 : stream + "\nstream " + site + "show.tst -> " +
                                       browser::kCacheDirectory + "\\K0000001.TST (cached)"),
                  std::string::npos)
            << c.name << "\n"
            << all;
        first = false;
        ExpectAfterThePagesStream(events, c.want, c.name);
    }
    // Checked after the three cases, two of which asked for addresses that are not in the archive.
    // A quiet fall back to the live server for live.tst would show up here.
    EXPECT_TRUE(server.Requests().empty()) << "the live site was asked";
    const size_t from = browser::BrowserEvents().size();
    ASSERT_TRUE(browser::OpenArchivePage(archive, site + "dates.html"));
    Run();
    const std::string dates = Joined(Events(from));
    // 838900800 is 1 August 1996 12:00:00 GMT in seconds since 1970. The record itself is dated
    // kSiteDate + 5, so this number shows that the captured header wins over the record's date.
    EXPECT_NE(dates.find("newstream " + site +
                         "dated.tst application/x-klavox-test end=1\nstatus plugin: "
                         "lastmodified 838900800\n"),
              std::string::npos)
        << dates;
    EXPECT_NE(dates.find("newstream " + site +
                         "show.tst application/x-klavox-test end=8\nstatus plugin: "
                         "lastmodified " +
                         std::to_string(klxtest::kSiteDate) + "\n"),
              std::string::npos)
        << dates;

    // A local page's link to the archive opens its first page holding a player.
    Write("start.html", "<embed src=x.tst geturl=site.warc.gz target=NETSCAPE>");
    Write("x.tst", "x");
    ASSERT_TRUE(browser::OpenPage((dir_ / "site" / "start.html").string()));
    Run();
    // The plug-in asked for the archive file itself, yet the current address is the captured
    // page's own, not the file's. Going back then has to cross from the archive to the local page.
    EXPECT_EQ(browser::CurrentPageUrl(), site + "player.html") << Joined(Events());
    EXPECT_TRUE(browser::GoBack());
    EXPECT_EQ(browser::CurrentPageUrl(), browser::FileUrlFromPath(dir_ / "site" / "start.html"));
    // A page the archive does not hold is not shown.
    EXPECT_FALSE(browser::OpenArchivePage(archive, site + "page.html"));
    EXPECT_NE(browser::LastBrowserError().find("not in the archive"), std::string::npos)
        << browser::LastBrowserError();
}

TEST_F(Browser, NavigationKeepsSavedDataWithItsHistoryEntry) {
    Write("a.tst", "a");
    Write("second.html", "<embed src=a.tst>");
    // The page moves on by itself: once its stream is through, the plug-in asks for second.html
    // with the browser's window as target.
    const std::string first =
        Write("index.html", "<embed src=a.tst geturl=second.html target=NETSCAPE>");
    const std::string firstUrl = browser::FileUrlFromPath(first);
    const std::string second = browser::ResolveUrl(firstUrl, "second.html");
    ASSERT_TRUE(browser::OpenPage(first));
    Run();
    // The first page's plug-in asked for the second page in the browser's window.
    std::string all = Joined(Events());
    EXPECT_NE(all.find("geturl second.html target=NETSCAPE\nstatus plugin: geturl answer=0\n"
                       "navigate " +
                       second),
              std::string::npos)
        << all;
    EXPECT_EQ(browser::CurrentPageUrl(), second);

    size_t from = browser::BrowserEvents().size();
    ASSERT_TRUE(browser::GoBack());
    Run();
    all = Joined(Events(from));
    // The text saved=1 shows that the new instance was handed the data the old one left behind.
    EXPECT_NE(all.find("navigate " + firstUrl +
                       "\nstatus plugin: new application/x-klavox-test "
                       "mode=1 src=a.tst geturl=second.html target=NETSCAPE saved=1"),
              std::string::npos)
        << "the first page's instance comes back with its saved data, and stays\n"
        << all;
    // Read after messages have run. Had the returning plug-in asked for second.html again, the
    // second page would be current by now.
    EXPECT_EQ(browser::CurrentPageUrl(), firstUrl);

    from = browser::BrowserEvents().size();
    // The second page was left by GoBack, so it has saved data as well. Its new instance is
    // already in the log when GoForward returns, without pumping messages. The next call fails
    // because this is the last entry.
    ASSERT_TRUE(browser::GoForward());
    EXPECT_FALSE(browser::GoForward());
    EXPECT_NE(Joined(Events(from)).find("src=a.tst saved=1"), std::string::npos);
    // Opening a page anew drops the entries ahead, with their saved data.
    ASSERT_TRUE(browser::GoBack());
    ASSERT_TRUE(browser::OpenPage(first));
    EXPECT_FALSE(browser::GoForward());
    // The count is taken after the stop, since live instances and history entries with saved data
    // may still hold blocks.
    browser::StopBrowser();
    EXPECT_EQ(browser::LiveHostBlocks(), 0u) << "every block handed out was freed";
}

TEST_F(Browser, FullPagesUnhandledAndHiddenEmbeds) {
    // A plug-in file opened directly becomes a page of its own, and the instance is created with
    // mode=2 instead of the mode=1 of an embed.
    const std::string file = Write("whole.tst", std::string(10, 'w'));
    ASSERT_TRUE(browser::OpenPage(file));
    Run();
    std::string all = Joined(Events());
    EXPECT_NE(all.find("status plugin: new application/x-klavox-test mode=2"), std::string::npos)
        << all;
    EXPECT_NE(all.find("asfile C:\\NETSCAPE\\CACHE\\K0000001.TST read=10"), std::string::npos)
        << all;

    const std::string page =
        Write("mixed.html", "<embed src=song.xyz width=60 height=30><embed src=m.tst hidden>");
    ASSERT_TRUE(browser::OpenPage(page));
    Run();
    const auto embeds = browser::PageEmbeds();
    ASSERT_EQ(embeds.size(), 2u);
    EXPECT_EQ(embeds[0].window, 0) << "no plug-in for .xyz: a grey box";
    EXPECT_NE(embeds[1].window, 0) << "a hidden embed still gets its plug-in";
    // A hidden embed takes no room in the layout, but it still has a window for its plug-in to
    // use.
    EXPECT_EQ(embeds[1].page.right - embeds[1].page.left, 0);
    // The grey box is painted at its place.
    const HDC screen = GetDC(0);
    // The box is 30 pixels high, so 28 rows down is near its lower edge; a box painted too short
    // would miss this point.
    EXPECT_EQ(GetPixel(screen, embeds[0].page.left + 1, embeds[0].page.top + 28),
              RGB(128, 128, 128));
    ReleaseDC(0, screen);
    EXPECT_FALSE(browser::OpenPage(Write("data.bin", "x"))) << "no plug-in for .bin";
    // The refusal has to come before the old page is taken down.
    EXPECT_EQ(browser::CurrentPageUrl(), browser::FileUrlFromPath(page)) << "the page stays";
}

TEST_F(Browser, TheBackgroundImageIsTiledFromThePageOriginAndScrollsWithIt) {
    const std::vector<uint8_t> gif = SiteBackgroundTile();
    browser::DecodedImage tile;
    // The test decodes the same GIF itself and takes the expected pixels from the result.
    ASSERT_TRUE(browser::DecodeImage(gif, RGB(0, 0, 0), &tile));
    std::ofstream(dir_ / "site" / "tile.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(gif.data()), static_cast<std::streamsize>(gif.size()));
    // The hundred line breaks make the page taller than the 300 pixel screen, so there is room to
    // scroll.
    std::string tall;
    for (int i = 0; i < 100; ++i)
        tall += "<br>";
    ASSERT_TRUE(browser::OpenPage(Write("tiled.html", "<body background=tile.gif>" + tall)));
    Run();
    const HDC screen = GetDC(0);
    // Samples a grid of points rather than the whole screen. Scrolling shifts the rows and leaves
    // the columns alone: with a scroll of 5, screen row 7 must show tile row 12 modulo the tile's
    // height.
    const auto expectTiles = [&](int32_t scroll) {
        for (int16_t y = 0; y < 200; y += 7) {
            for (int16_t x = 0; x < 400; x += 13) {
                const uint32_t rgb =
                    tile.rgb[static_cast<size_t>((y + scroll) % tile.height) * tile.width +
                             x % tile.width];
                // The decoded pixel has red in its high byte and a COLORREF has it in the low one,
                // so the channels are taken apart and put together again.
                const COLORREF want = RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
                ASSERT_EQ(GetPixel(screen, x, y), want) << x << "," << y << " scrolled " << scroll;
            }
        }
    };
    expectTiles(0);
    browser::ScrollPageTo(5);
    // No messages are pumped after the scroll, so the page must have been repainted by the time
    // ScrollPageTo returns.
    expectTiles(5);
    ReleaseDC(0, screen);
}

TEST_F(Browser, ScrollingAndResizingTellThePluginWhereItsWindowIsNow) {
    Write("a.tst", "a");
    std::string tall;
    for (int i = 0; i < 40; ++i)
        tall += "line<br>";
    ASSERT_TRUE(browser::OpenPage(
        Write("scroll.html", tall + "<embed src=a.tst width=100 height=50>" + tall)));
    Run();
    const auto before = browser::PageEmbeds();
    ASSERT_EQ(before.size(), 1u);
    // The position comes from the layout instead of being written out, so the test does not depend
    // on the font's line height. If the embed were at 648, the page would be scrolled to 598 and
    // the embed would stand at 50.
    const int16_t top = before[0].page.top;
    size_t from = browser::BrowserEvents().size();
    // Scrolled so that the embed stands 50 pixels below the view's top, on the painted page.
    browser::ScrollPageTo(top - 50);
    // Compares the whole text, so scrolling must cause exactly one event. The position is the one
    // in the view, not on the page, and C0C0C0 is the page's grey where no bgcolor is given.
    EXPECT_EQ(Joined(Events(from)), "status plugin: setwindow window 8,50 100x50 under=C0C0C0\n");
    RECT r{};
    GetWindowRect(before[0].window, &r);
    EXPECT_EQ(r.top, 50) << "the window moved with the page";

    // A narrower window wraps the text again: the embed moves, and the plug-in is told.
    from = browser::BrowserEvents().size();
    // Only the left edge is checked afterwards, because the new height depends on how the text
    // wraps.
    browser::ResizeBrowser(300, 300);
    Run();
    const std::string resized = Joined(Events(from));
    EXPECT_NE(resized.find("status plugin: setwindow window 8,"), std::string::npos) << resized;
}

TEST_F(Browser, ASlowServerIsGivenUpOnceForTheWholePage) {
    klxtest::HttpServer server;
    std::string page;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "/slow" + std::to_string(i) + ".tst";
        // The server waits 5000 ms before it answers, far past the 300 ms allowed below. Five such
        // files asked in turn would hold the page up five times.
        server.Serve(name, {200, "application/octet-stream", "late", "", 5000});
        page += "<embed src=" + name.substr(1) + " width=10 height=10>";
    }
    server.Serve("/page.html", {200, "text/html", page});
    browser::BrowserConfig b = Config();
    b.limits.totalTimeoutMs = 300;
    Restart(b);
    ASSERT_TRUE(browser::OpenPage(server.Url("/page.html")));
    Run();
    const std::string all = Joined(Events());
    size_t timedOut = 0, notAsked = 0, ended = 0;
    for (size_t at = 0; (at = all.find("stream-failed ", at)) != std::string::npos; ++at) {
        const std::string line = all.substr(at, all.find('\n', at) - at);
        // A line saying "not asked again" is left out here even if it mentions the timeout too, so
        // that no line is counted twice. The five files must come out as 1 timed out and 4 not
        // asked.
        timedOut += line.find("timed out") != std::string::npos &&
                    line.find("not asked again") == std::string::npos;
        notAsked += line.find("not asked again") != std::string::npos;
    }
    for (size_t at = 0; (at = all.find("destroystream reason=1", at)) != std::string::npos; ++at)
        ++ended;
    EXPECT_EQ(timedOut, 1u) << all;
    EXPECT_EQ(notAsked, 4u) << all;
    EXPECT_EQ(ended, 5u) << "every stream ends\n" << all;
}

// A page's images share one budget of pixels kept and work: past it, images are not fetched and
// show as broken images, as do damaged ones; the event log says why of each, and the page shows.
TEST_F(Browser, ImagesPastThePagesBudgetShowAsBrokenImagesAndTheLogSaysWhy) {
    browser::BrowserConfig b = Config();
    // Room for four 64 x 64 images, 16384 pixels. scans.jpg and red.gif take 4096 each, which
    // leaves 8192; big.gif needs 16384 and is turned away without being charged. huge.gif and
    // interlaced.gif use up the rest, so the second red.gif finds nothing left.
    b.images.pixels = 4 * 64 * 64;
    b.images.work = 10'000'000;
    Restart(b);
    using testing_support::GifFrame;
    Write("scans.jpg", testing_support::ProgressiveJpeg(64, 64, 1000));
    Write("red.gif", testing_support::OneColourGif(64, 64, {GifFrame{64, 64}}));
    Write("big.gif", testing_support::OneColourGif(128, 128, {GifFrame{128, 128}}));
    // A frame of 46340 x 46340 on a 64 x 64 screen costs the 64 rows shown; interlaced, the rows
    // shown lie all over it, and the page's work runs out after 151 of them.
    Write("huge.gif", testing_support::OneColourGif(64, 64, {GifFrame{46340, 46340}}));
    GifFrame interlaced{46340, 46340};
    interlaced.interlaced = true;
    Write("interlaced.gif", testing_support::OneColourGif(64, 64, {interlaced}));
    // One byte after the signature is too short for the screen descriptor that a GIF must have
    // there, so decoding fails at once.
    Write("damaged.gif", "GIF89a\x40");
    const std::string page =
        Write("images.html",
              "<img src=damaged.gif><br><img src=scans.jpg><img src=red.gif><img src=big.gif>"
              "<img src=huge.gif><img src=interlaced.gif><img src=red.gif><br>after");
    ASSERT_TRUE(browser::OpenPage(page));
    Run();
    const std::string base = browser::FileUrlFromPath(page);
    const auto url = [&](const char* name) { return browser::ResolveUrl(base, name); };
    std::vector<std::string> images;
    for (const std::string& e : Events()) {
        // An rfind from position 0 that returns 0 means that the event starts with this text.
        // Keeping page-loaded in the list shows that the images were dealt with before the page
        // counted as loaded.
        if (e.rfind("image-", 0) == 0 || e.rfind("page-loaded", 0) == 0)
            images.push_back(e);
    }
    // The first red.gif and huge.gif are missing from the list because an image shown whole logs
    // nothing. A partial image is still shown, with a note of where its decoding stopped.
    EXPECT_EQ(images,
              (std::vector<std::string>{
                  "image-failed " + url("damaged.gif") + ": a damaged GIF",
                  "image-partial " + url("scans.jpg") +
                      ": shown after its first 32 scans: the rest were not read",
                  "image-failed " + url("big.gif") + ": its 16384 pixels are past the 8192 left",
                  "image-partial " + url("interlaced.gif") +
                      ": decoding stopped at row 151 of 46340, past the work allowed",
                  "image-failed " + url("red.gif") +
                      ": the page's images have used their budget (16384 pixels, 10000000 work)",
                  "page-loaded " + base,
              }));
    // The damaged image's box, in the page's top left corner, framed; then the red image.
    const HDC screen = GetDC(0);
    EXPECT_EQ(GetPixel(screen, 8, 8), RGB(128, 128, 128));
    EXPECT_EQ(
        GetPixel(screen, 8 + browser::kBrokenImageSide - 1, 8 + browser::kBrokenImageSide - 1),
        RGB(255, 255, 255));
    // The second line of images starts below the broken image's box, and scans.jpg takes its first
    // 64 pixels. Ten pixels further right and down is therefore inside red.gif.
    EXPECT_EQ(GetPixel(screen, 8 + 64 + 10, 8 + browser::kBrokenImageSide + 10), RGB(255, 0, 0));
    ReleaseDC(0, screen);
}

// A page of one EMBED with 100,000 attributes: the page shows, the plug-in is given the first as
// written (the first 256: HtmlLimits tests count them), and the event log says what was left out.
TEST_F(Browser, AnEmbedOfThousandsOfAttributesGivesThePluginTheFirst256) {
    Write("show.tst", "x");
    const std::string page =
        Write("many.html", testing_support::PageWithAttributes(100000, "show.tst"));
    ASSERT_TRUE(browser::OpenPage(page));
    Run();
    // The test plug-in's status text holds the first hundred of them.
    std::string want = "status plugin: new application/x-klavox-test mode=1 src=show.tst";
    for (int i = 0; i < 100; ++i)
        want += " a" + std::to_string(i) + "=v" + std::to_string(i);
    const std::string url = browser::FileUrlFromPath(page);
    const auto events = Events();
    EXPECT_NE(std::find_if(events.begin(), events.end(),
                           [&](const std::string& e) { return e.rfind(want, 0) == 0; }),
              events.end())
        << Joined(events);
    // The 99745 left out and the 256 kept make 100001: the src and the 100,000 others.
    EXPECT_NE(std::find(events.begin(), events.end(),
                        "page-limit " + url + ": 99745 attributes past the limits"),
              events.end())
        << Joined(events);
    EXPECT_NE(std::find(events.begin(), events.end(), "page-loaded " + url), events.end());
}

// A server that answered and then stalled in one file is not dead: the page's other files from
// it are still asked for, and only the stalled one fails.
TEST_F(Browser, AStalledFileFailsAloneAndTheServerIsAskedForTheNext) {
    klxtest::HttpServer server;
    // Here the answer starts at once and the 5000 ms pause comes within the body, unlike a server
    // that is slow to answer at all. The limit of 300 ms runs out either way, but only a server
    // that gave no answer is written off for the rest of the page.
    server.Serve("/stalls.tst", {200, "application/octet-stream", "half of it", "", 0, 5000});
    server.Serve("/fine.tst", {200, "application/octet-stream", "fine"});
    server.Serve("/page.html", {200, "text/html",
                                "<embed src=stalls.tst width=10 height=10>"
                                "<embed src=fine.tst width=10 height=10>"});
    browser::BrowserConfig b = Config();
    b.limits.totalTimeoutMs = 300;
    Restart(b);
    ASSERT_TRUE(browser::OpenPage(server.Url("/page.html")));
    Run(1000);
    const std::string all = Joined(Events());
    EXPECT_NE(all.find("stream-failed " + server.Url("/stalls.tst")), std::string::npos) << all;
    EXPECT_EQ(all.find("not asked again"), std::string::npos) << all;
    // The "->" event names the cached file, so fine.tst was really fetched and stored after its
    // neighbour had failed.
    EXPECT_NE(all.find("stream " + server.Url("/fine.tst") + " -> C:\\NETSCAPE\\CACHE\\"),
              std::string::npos)
        << all;
}

// A cached copy is the user's alone (0600 in a 0700 folder), whatever the file it copies allowed
// and whatever an earlier run left in the folder.
TEST_F(Browser, CachedCopiesAreTheUsersAlone) {
    const fs::path cache = dir_ / "c" / "NETSCAPE" / "CACHE";
    fs::create_directories(cache);
    fs::permissions(cache, fs::perms(0755));
    // K0000001.TST is the name the first cached file gets, so the browser meets this old file.
    // Writing into it in place would keep its 0644 mode, since opening an existing file does not
    // change its permissions.
    std::ofstream(cache / "K0000001.TST") << "left by an earlier run";
    fs::permissions(cache / "K0000001.TST", fs::perms(0644));
    Write("secret.tst", "for the group only");
    fs::permissions(dir_ / "site" / "secret.tst", fs::perms(0640));
    // The page reaches the file through a link, so the copy must hold the target's content. A
    // cache that linked to the source, or changed the mode through the link, would be caught by
    // the checks on both files.
    fs::create_symlink(dir_ / "site" / "secret.tst", dir_ / "site" / "link.tst");
    ASSERT_TRUE(browser::OpenPage(Write("page.html", "<embed src=link.tst width=9 height=9>")));
    Run();
    ASSERT_NE(Joined(Events()).find("-> C:\\NETSCAPE\\CACHE\\K0000001.TST"), std::string::npos)
        << Joined(Events());
    std::ifstream copy(cache / "K0000001.TST");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "for the group only");
    EXPECT_EQ(fs::status(cache / "K0000001.TST").permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(cache).permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(dir_ / "site" / "secret.tst").permissions(), fs::perms(0640))
        << "the source is left as it was";
}

TEST_F(Browser, ThousandsOfEmbedsStayWithinTheLimits) {
    Write("a.tst", "a");
    std::string many;
    // 2000 embeds are far more than the 256 a page may keep. The rest are dropped, while the page
    // still opens and some plug-ins get their windows.
    for (int i = 0; i < 2000; ++i)
        many += "<embed src=a.tst width=4 height=4>";
    ASSERT_TRUE(browser::OpenPage(Write("many.html", many)));
    Run(1000);
    size_t windows = 0;
    for (const auto& e : browser::PageEmbeds())
        windows += e.window != 0;
    EXPECT_LE(browser::PageEmbeds().size(), 256u);
    EXPECT_GT(windows, 0u);
    // Stopping with this many instances alive must give back every block they were handed, so the
    // count is read afterwards.
    browser::StopBrowser();
    EXPECT_EQ(browser::LiveHostBlocks(), 0u);
}

}  // namespace
