// `klavox render` on pages, through the browser and the plug-in, and `klavox plugins`. What a
// page's run logs and shows is checked by the regression cases in tests/cases.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/win16/gdi.h"
#include "tests/tools/klavox_test_support.h"

namespace {

using klavox_test::Klavox;
using klavox_test::Outcome;
using klavox_test::TempFolder;

const std::string kIndex = std::string(KLX_SOURCE_DIR) + "/examples/pages/index.html";

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Frame `k` of a render's --out folder, its `width` x `height` top-left corner.
std::vector<uint32_t> FrameCorner(const std::string& dir, int k, int width, int height) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.png", k);
    int32_t w = 0, h = 0;
    std::vector<uint32_t> rgb;
    EXPECT_TRUE(win16::LoadPngRgb((dir + name).c_str(), &w, &h, &rgb)) << dir + name;
    std::vector<uint32_t> corner;
    for (int y = 0; y < height && y < h; ++y) {
        for (int x = 0; x < width && x < w; ++x)
            corner.push_back(rgb[static_cast<size_t>(y) * w + x]);
    }
    return corner;
}

size_t Colours(const std::vector<uint32_t>& pixels) {
    return std::set<uint32_t>(pixels.begin(), pixels.end()).size();
}

// A site of two pages, each with a player: the first page's playlist ends in a link to the
// second, whose embed stands elsewhere and is smaller. The frames follow the first embed of the
// page shown: after the link they show the second page's player playing as when that page is
// rendered alone, and back in the history the first page's player again.
TEST(KlavoxRenderPage, BothPlayersOfATwoPageSiteDrawForwardByTheLinkAndBack) {
    const TempFolder site("two-page-site");
    std::filesystem::create_directories(site.path);
    for (const char* name : {"star.nmz", "morph.nmz", "rings.nmz", "star.mid", "star.wav"}) {
        std::filesystem::copy_file(std::string(KLX_SOURCE_DIR) + "/examples/pages/" + name,
                                   site.path + "/" + name);
    }
    std::ofstream(site.path + "/first.html")
        << "<body bgcolor=#101848><p>" << std::string(60, 'x') << " " << std::string(30, 'y')
        << "<embed src=star.nmz width=320 height=200 midi=star.mid wave=star.wav "
           "anim=morph.nmz link=two.html></body>";
    std::ofstream(site.path + "/two.html") << "<body bgcolor=#302010><p>Its own show<br>"
                                              "<embed src=rings.nmz width=240 height=150></body>";
    const std::string alone = site.path + "/alone";
    ASSERT_EQ(Klavox({"render", site.path + "/two.html", "--frames", "100", "--out", alone}).status,
              kExitOk);
    const std::string walk = site.path + "/walk";
    const std::string events = site.path + "/walk.txt";
    const Outcome r = Klavox({"render", site.path + "/first.html", "--seconds", "18",
                              "--right-click-at", "1", "--click-at", "4", "--click-at", "8",
                              "--back-at", "14", "--out", walk, "--events", events});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::string log = ReadText(events);
    const std::string url = "file://" + site.path + "/";
    size_t at = 0;
    for (const std::string& w :
         {"10000 navigate " + url + "two.html", "10000 stream " + url + "rings.nmz",
          std::string("14000 back"), "14000 navigate " + url + "first.html",
          std::string("mci \"play wave1 from ")}) {
        const size_t found = log.find(w, at);
        ASSERT_NE(found, std::string::npos) << "missing, in order: " << w << "\n" << log;
        at = found + w.size();
    }
    // Two seconds after each page came: the frame drawn by the tick at 12 s is the one drawn at
    // 2 s when the second page is rendered alone.
    const std::vector<uint32_t> second = FrameCorner(walk, 599, 240, 149);
    EXPECT_EQ(second, FrameCorner(alone, 99, 240, 149));
    EXPECT_GT(Colours(second), 2u);
    EXPECT_EQ(FrameCorner(walk, 799, 320, 200), FrameCorner(walk, 99, 320, 200))
        << "back on the first page, its first show plays again";
}

TEST(KlavoxRenderPage, AMissingEmbedPageOrServerFails) {
    const TempFolder out("page-what");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"an embed the page lacks",
         {"render", kIndex, "--embed", "2", "--frames", "1", "--gif", out.path + ".gif"},
         kExitFailure,
         "the page has 1 embed, not 2"},
        {"a page that is not there",
         {"render", out.path + "/none.html", "--frames", "1", "--gif", out.path + ".gif"},
         kExitFailure,
         "No such file"},
        {"a server that is not there",
         {"render", "http://127.0.0.1:1/index.html", "--frames", "1", "--gif", out.path + ".gif"},
         kExitFailure,
         "127.0.0.1"},
    };
    for (const Case& c : cases) {
        const Outcome r = Klavox(c.args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos)
            << c.name << ": " << r.out << r.err;
        std::remove((out.path + ".gif").c_str());
    }
}

TEST(KlavoxPlugins, ListsThePlayerFromItsVersionBlock) {
    const Outcome r = Klavox({"plugins"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_NE(r.out.find("KLAVOX Player Plugin\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Netscape Navigator KLAVOX Player Plugin file"), std::string::npos);
    EXPECT_NE(r.out.find("application/x-KLAVOX"), std::string::npos);
    EXPECT_NE(r.out.find("KLAVOX (*.nmz)"), std::string::npos);
    EXPECT_NE(r.out.find("nmz, mid, wav"), std::string::npos);
    EXPECT_EQ(Klavox({"plugins", "extra"}).status, kExitUsage);
    EXPECT_EQ(Klavox({"plugins", "--help"}).status, kExitOk);
}

}  // namespace
