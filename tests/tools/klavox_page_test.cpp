// `klavox render` on pages, through the browser and the plug-in, and `klavox plugins`.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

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

TEST(KlavoxRenderPage, TheSitePlaysWithItsEventLogTheSameEachTime) {
    const TempFolder out("page-out");
    std::filesystem::create_directories(out.path);
    const std::vector<std::string> args = {
        "render",     kIndex,       "--seconds", "14",         "--right-click-at",
        "1",          "--click-at", "4",         "--click-at", "8",
        "--click-at", "12",         "--gif"};
    auto run = [&](const std::string& name) {
        std::vector<std::string> a = args;
        a.push_back(out.path + "/" + name + ".gif");
        a.push_back("--events");
        a.push_back(out.path + "/" + name + ".txt");
        return Klavox(a);
    };
    const Outcome first = run("a");
    ASSERT_EQ(first.status, kExitOk) << first.err;
    EXPECT_NE(first.out.find("700 frames of 320 x 200"), std::string::npos)
        << "the frames show the page's embed\n"
        << first.out;
    const Outcome second = run("b");
    ASSERT_EQ(second.status, kExitOk) << second.err;
    const std::string events = ReadText(out.path + "/a.txt");
    EXPECT_EQ(events, ReadText(out.path + "/b.txt"));
    EXPECT_EQ(ReadText(out.path + "/a.gif"), ReadText(out.path + "/b.gif"));
    // Each request, delivery, status text and navigation, in order, with its time.
    const std::string site = "file://" + std::string(KLX_SOURCE_DIR) + "/examples/pages/";
    const std::string wanted[] = {
        "0 navigate " + site + "index.html",
        "0 stream " + site + "star.nmz -> C:\\NETSCAPE\\CACHE\\K0000001.NMZ",
        "1000 right-click ",
        "1000 status Getting Music File..",
        "1000 geturl " + site + "star.mid target=(null)",
        "1000 mci \"open \"C:\\NETSCAPE\\CACHE\\K0000002.MID\" type sequencer alias sound1\" -> 0",
        "3000 geturl " + site + "star.wav target=(null)",
        "4000 click ",
        "6000 geturl " + site + "morph.nmz target=(null)",
        "6000 status Getting Animation File..",
        "10000 geturl " + site + "rings.nmz target=(null)",
        "14000 geturl second.html target=NETSCAPE",
        "14000 navigate " + site + "second.html",
        "14000 page-loaded " + site + "second.html",
    };
    size_t at = 0;
    for (const std::string& w : wanted) {
        const size_t found = events.find(w, at);
        ASSERT_NE(found, std::string::npos) << "missing, in order: " << w << "\n" << events;
        at = found + w.size();
    }
}

TEST(KlavoxRenderPage, WhatTheFramesShowAndWhatAPageLacks) {
    const TempFolder out("page-what");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"the whole window",
         {"render", kIndex, "--window", "--frames", "2", "--gif", out.path + ".gif"},
         kExitOk,
         "2 frames of 640 x "},
        {"a view of its own size",
         {"render", kIndex, "--window", "--size", "500x300", "--frames", "1", "--gif",
          out.path + ".gif"},
         kExitOk,
         "1 frames of 500 x "},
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
