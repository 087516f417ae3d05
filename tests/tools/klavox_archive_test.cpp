// `klavox render` and `klavox info` on web archives: the archived test site replays from each
// kind of archive as the live site plays over HTTP (the same frames, the same events but for the
// captures the archive names), with nothing fetched live; its pages with players are listed; and
// a damaged archive gets a clear error.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/archive_writer.h"
#include "tests/support/http_server.h"
#include "tests/tools/klavox_test_support.h"

namespace {

using klavox_test::Klavox;
using klavox_test::Outcome;
using klavox_test::ReadFileText;
using klavox_test::TempFolder;

// The event log without the lines only a replay writes: the archive opened, the captures used.
std::string WithoutArchiveLines(const std::string& events, size_t* captures) {
    std::istringstream in(events);
    std::string line, kept;
    *captures = 0;
    while (std::getline(in, line)) {
        // Drops the first word of the line, so that the tests below see the event's name. A line
        // without a space is kept whole, because npos + 1 wraps to 0.
        const std::string event = line.substr(line.find(' ') + 1);
        if (event.rfind("capture ", 0) == 0) {
            ++*captures;
            continue;
        }
        // The space after each name makes it match as a whole word, which is why "archive-warning"
        // needs a test of its own.
        if (event.rfind("archive ", 0) == 0 || event.rfind("archive-warning ", 0) == 0)
            continue;
        // getline strips the line end; it is put back so that the result can be compared with a
        // live log as one string.
        kept += line + "\n";
    }
    return kept;
}

// Gives each test its own server with the test site, and a folder for archives and output.
// Archive() and Render() both build on base_, so an archive holds the same URLs that the live run
// asks for and the two event logs can be compared as text.
class KlavoxArchive : public testing::Test {
protected:
    void SetUp() override {
        // Has to exist before Archive() or Render() writes into it.
        std::filesystem::create_directories(out_.path);
        // Status and location are served too, so that redirects happen on the live site as well.
        for (const klxtest::LiveFile& f : klxtest::TestSiteFiles())
            server_.Serve("/site/" + f.name, {f.status, f.contentType, f.body, f.location});
        // Ends in a slash, so the tests append bare file names to it.
        base_ = server_.Url("/site/");
    }

    std::string Archive(const std::string& name, bool wholeGzip = false) {
        const std::string path = out_.path + "/" + name;
        std::string error;
        // A failed write is reported here but does not end the test; the path is returned either
        // way.
        EXPECT_TRUE(klxtest::WriteTestSiteArchive(path, base_, wholeGzip, &error)) << error;
        return path;
    }

    // Renders the walk through the site: the music, the playlist by clicks, the link to the
    // second page and its player.
    Outcome Render(const std::vector<std::string>& target, const std::string& name) {
        // The target comes first and may bring options of its own, such as an archive followed by
        // --url and a page.
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), target.begin(), target.end());
        // The input times are fixed, since the frames of a replay are compared with those of the
        // live run. The three clicks line up with the moves the first test looks for: morph.nmz,
        // rings.nmz and second.html.
        for (const char* a : {"--seconds", "12", "--right-click-at", "0.5", "--click-at", "1",
                              "--click-at", "4", "--click-at", "7"}) {
            args.push_back(a);
        }
        // The name keeps the output of each run apart, so live.gif and live.txt are still there
        // when the replays are compared with them.
        args.insert(args.end(), {"--gif", out_.path + "/" + name + ".gif", "--events",
                                 out_.path + "/" + name + ".txt"});
        return Klavox(args);
    }

    klxtest::HttpServer server_;
    TempFolder out_{"archive"};
    std::string base_;
};

TEST_F(KlavoxArchive, EveryKindOfArchivePlaysAsTheLiveSiteWithNothingFetchedLive) {
    // The live run comes first, as its frames and events are the reference for every replay below.
    const Outcome live = Render({base_ + "index.html"}, "live");
    ASSERT_EQ(live.status, kExitOk) << live.err;
    const std::string liveEvents = ReadFileText(out_.path + "/live.txt");
    // The walk reaches what the archive has to show, in order: the redirected music, the
    // resource record's sound, the gzip-encoded animation, the second page and its animation
    // (the first page's, which the cache hands over again).
    size_t at = 0;
    for (const std::string& reached :
         {"stream " + base_ + "star.mid", "stream " + base_ + "star.wav",
          "stream " + base_ + "morph.nmz", "stream " + base_ + "rings.nmz",
          "page-loaded " + base_ + "second.html", "stream " + base_ + "star.nmz -> "}) {
        // The search goes on from the previous match, which is what checks the order. The last
        // entry must therefore appear after second.html has loaded; the first page's own load of
        // star.nmz cannot satisfy it.
        at = liveEvents.find(reached, at);
        // Stops here, since npos would be no usable start for the next search.
        ASSERT_NE(at, std::string::npos) << reached << "\n" << liveEvents;
    }
    // Counted after the live run and before the first replay, so that a single request from a
    // replay shows up in the comparison at the end.
    const size_t liveRequests = server_.Requests().size();
    struct Kind {
        // Serves both as the archive's file name and as the base name of the run's output.
        const char* name;
        std::vector<std::string> target;  // {} : the archive itself
        bool wholeGzip;
    };
    const std::string index = base_ + "index.html";
    // The kinds differ in packing and in how the page is found: two name it with --url, the others
    // leave the choice to the program.
    const Kind kinds[] = {
        {"site.warc", {"--url", index}, false},
        {"site.warc.gz", {}, false},
        {"whole.warc.gz", {"--url", index}, true},
        {"site.wacz", {}, false},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> target = {Archive(k.name, k.wholeGzip)};
        target.insert(target.end(), k.target.begin(), k.target.end());
        const Outcome replay = Render(target, k.name);
        ASSERT_EQ(replay.status, kExitOk) << replay.err;
        // The 12 seconds asked for in Render() make 600 frames, or 50 a second.
        EXPECT_NE(replay.out.find("600 frames of 320 x 200"), std::string::npos) << replay.out;
        EXPECT_TRUE(ReadFileText(out_.path + "/" + k.name + ".gif") ==
                    ReadFileText(out_.path + "/live.gif"))
            << "the frames differ from the live site's";
        const std::string events = ReadFileText(out_.path + "/" + std::string(k.name) + ".txt");
        size_t captures = 0;
        // This call also fills in the capture count, so it has to come before the check of that
        // number.
        EXPECT_EQ(WithoutArchiveLines(events, &captures), liveEvents);
        // Every page, image and file came from a capture the log names, the redirect's too, or
        // (the second page's animation) from the cache's copy of one.
        EXPECT_EQ(captures, 10u) << events;
        // The playlist names tune.mid, which answers with a redirect to star.mid. The log must
        // show the capture of the redirect itself, hence the status 302.
        for (const std::string& capture :
             {"capture " + base_ + "tune.mid 2024-05-01T10:00:03Z 302\n",
              "capture " + base_ + "star.wav 2024-05-01T10:00:04Z 200\n",
              "capture " + base_ + "morph.nmz 2024-05-01T10:00:05Z 200\n",
              "capture " + base_ + "star.nmz 2024-05-01T10:00:02Z 200\n"}) {
            EXPECT_NE(events.find(capture), std::string::npos) << capture << events;
        }
    }
    EXPECT_EQ(server_.Requests().size(), liveRequests) << "a replay fetched from the live site";
}

TEST_F(KlavoxArchive, InfoListsThePagesHoldingPlayersAsTextAndJson) {
    // The text is checked on the indexed package and the JSON on the plain records, so both ways
    // of finding captures are covered.
    const std::string wacz = Archive("site.wacz");
    const Outcome text = Klavox({"info", wacz});
    ASSERT_EQ(text.status, kExitOk) << text.err;
    // Each page is matched as one block, so its lines must follow one another exactly. The leading
    // line break ties the URL to the start of a line, and the dashes stand for an entry without
    // music or sound.
    for (const std::string& line :
         {wacz + ": web archive, 15 captures (indexed by indexes/index.cdxj), 2 pages with "
                 "players\n",
          "\n" + base_ +
              "index.html\n  captured 2024-05-01T10:00:00Z  \"Archived shows\"\n"
              "  player 1: 320 x 200\n"
              "      0  star.nmz  tune.mid  star.wav\n"
              "      1  morph.nmz  morph.mid  morph.wav\n"
              "      2  rings.nmz  rings.mid  rings.wav\n"
              "    link second.html\n",
          "\n" + base_ +
              "second.html\n  captured 2024-05-01T11:00:00Z  \"The second page\"\n"
              "  player 1: 160 x 100, application/x-klavox\n"
              "      0  star.nmz  -  -\n"}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n---\n" << text.out;
    }
    const Outcome json = Klavox({"info", Archive("site.warc.gz"), "--json"});
    ASSERT_EQ(json.status, kExitOk) << json.err;
    // With exceptions turned off, bad JSON gives a discarded value instead of a throw, and the
    // next check then prints the output.
    const nlohmann::json j = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << json.out;
    EXPECT_EQ(j["captures"], 15);
    EXPECT_EQ(j["index"], "records");
    // Must hold before the lookups below: j is const, and a const lookup does not add what is
    // missing.
    ASSERT_EQ(j["pages"].size(), 2u);
    EXPECT_EQ(j["pages"][0]["url"], base_ + "index.html");
    EXPECT_EQ(j["pages"][0]["captured"], "2024-05-01T10:00:00Z");
    EXPECT_EQ(j["pages"][0]["players"][0]["width"], 320);
    EXPECT_EQ(j["pages"][0]["players"][0]["playlist"][1]["anim"], "morph.nmz");
    EXPECT_EQ(j["pages"][0]["players"][0]["link"], "second.html");
    // The second page's player is described by src, where the first page's has a playlist.
    EXPECT_EQ(j["pages"][1]["players"][0]["src"], "star.nmz");
}

TEST_F(KlavoxArchive, MistakesAndDamagedArchivesGetClearErrors) {
    const std::string warc = Archive("site.warc");
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before klavox opens it. 100 bytes end inside a record.
    std::ofstream(out_.path + "/cut.warc", std::ios::binary) << ReadFileText(warc).substr(0, 100);
    std::ofstream(out_.path + "/junk.wacz", std::ios::binary) << "not a zip at all";
    // The first entry is a good archive, so only the path of the second gives a reason to refuse
    // the package.
    klxtest::WriteZip(out_.path + "/hostile.wacz", {{"archive/data.warc", ReadFileText(warc), true},
                                                    {"../escape.txt", "x", true}});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        // A part of the error text, not the whole of it.
        std::string said;
    };
    const std::string gif = out_.path + "/x.gif";
    // A usage error is expected where --url or --json goes with a target that is no archive. A
    // malformed URL given with a real archive counts as a failure instead. No x.nmz is written, so
    // the last case must be settled without reading it.
    const Case cases[] = {
        {"a page the archive lacks",
         {"render", warc, "--url", base_ + "nothere.html", "--gif", gif},
         kExitFailure,
         "not in the archive: " + base_ + "nothere.html"},
        {"--url for a page that is no archive",
         {"render", base_ + "index.html", "--url", base_ + "index.html", "--gif", gif},
         kExitUsage,
         "--url names a page of a web archive"},
        {"--url that is no web URL",
         {"render", warc, "--url", "index.html", "--gif", gif},
         kExitFailure,
         "not an http: or https: URL"},
        {"a record cut short", {"info", out_.path + "/cut.warc"}, kExitFailure, "cut short"},
        {"not a zip", {"info", out_.path + "/junk.wacz"}, kExitFailure, "not a zip package"},
        {"a hostile path",
         {"render", out_.path + "/hostile.wacz", "--gif", gif},
         kExitFailure,
         "unsafe path \"../escape.txt\""},
        {"--json for an animation", {"info", "x.nmz", "--json"}, kExitUsage, "--json is for web"},
    };
    for (const Case& c : cases) {
        const Outcome o = Klavox(c.args);
        // Both checks carry on after a mismatch, so one run reports every case that is off.
        EXPECT_EQ(o.status, c.status) << c.name << "\n" << o.err;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << c.name << "\n" << o.err;
    }
    // Besides the error, the refused package must leave no file of that name in the test's folder.
    EXPECT_FALSE(std::filesystem::exists(out_.path + "/escape.txt"));
}

}  // namespace
