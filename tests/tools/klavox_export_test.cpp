// `klavox export`: whole sites from a folder and from a list of URLs served on 127.0.0.1, each
// page by a process of its own; a failing page, resumed and interrupted runs, and shares of a
// site that together cover it. The exports run as the klavox program itself, which forks its
// jobs, so that no job is forked from this test program's threads.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/archive_writer.h"
#include "tests/support/http_server.h"
#include "tests/support/sound_files.h"
#include "tests/tools/child_process.h"
#include "tests/tools/klavox_test_support.h"
#include "tests/tools/video_decoder.h"
#include "tools/klavox/export/export_page_job.h"
#include "tools/klavox/export/export_pages.h"
#include "tools/nmzwriter/nmz_writer.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using klavox_test::Klavox;
using klavox_test::Outcome;
using klavox_test::TempFolder;

// Small pages for short runs: a 96 x 72 view, a tenth of a second.
const std::vector<std::string> kQuick = {"--size", "96x72", "--seconds", "0.1", "--jobs", "2"};

// Opens in binary so that videos and PNGs compare byte for byte. A file that is missing or can't
// be opened reads as an empty string, not as an error, so a comparison with a file that should
// exist fails on its contents.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Makes the folders above the file first and replaces what the file held. The stream is a
// temporary, closed at the end of its statement, so the text is on disk before a klavox process
// started afterwards looks for it.
void WriteAll(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A 64 x 48 animation: a square of colour `colour` that moves to the right.
std::string Animation(uint8_t colour) {
    nmzwriter::File f;
    f.designWidth = 64;
    f.designHeight = 48;
    // Red rises and blue falls with `colour`, so that two animations differ in their pixels: 200
    // gives the palette entry {200, 40, 55, 0} and 60 gives {60, 40, 195, 0}.
    f.palette[1] = nmzwriter::Colour{colour, 40, static_cast<uint8_t>(255 - colour), 0};
    nmzwriter::DrawFunction square;
    // Both colours are indices into the palette, not colours themselves, and point to the entry
    // set above.
    square.lineColour = 1;
    square.fillColour = 1;
    // The corners of a 12 x 12 square at the left edge, from y 18 to 30, which is half way down
    // the 48 lines of the design.
    square.points = {{4, 18}, {16, 18}, {16, 30}, {4, 30}};
    f.objects.push_back(nmzwriter::Object{{square}});
    nmzwriter::Record move;
    // The movement matters to the poster test, which needs a middle frame that differs from the
    // first one.
    move.moveXTo = 40;
    move.steps = 10;
    f.records.push_back(move);
    // The built bytes become a string because both WriteAll and the test server take their
    // contents as one; a zero byte inside survives the copy, since the whole range is taken.
    const std::vector<uint8_t> bytes = nmzwriter::Build(f);
    return {bytes.begin(), bytes.end()};
}

// The embed tag goes in as it stands, so each test can choose the attributes, their quoting and
// the case of their letters.
std::string PlayerPage(const std::string& title, const std::string& embed) {
    return "<html><head><title>" + title + "</title></head><body><p>Above.\n" + embed +
           "\n<p>Below.</body></html>\n";
}

// A site: two pages with players (one in a folder below), a page without one, a hidden folder
// and the two animations, each also a page of its own.
void MakeSite(const fs::path& root) {
    // The animations count as pages too. With the two player pages they make four pages to export:
    // index.html, one.nmz, sub/deeper.html and two.nmz, in the order of their paths.
    WriteAll(root / "one.nmz", Animation(200));
    WriteAll(root / "two.nmz", Animation(60));
    WriteAll(root / "index.html",
             PlayerPage("The first page", "<embed src=one.nmz width=64 height=48 anim=two.nmz>"));
    // Tag and attributes in capitals, a type in mixed case and a source that climbs a folder: the
    // address has to be resolved from sub/, where the page lies, to reach two.nmz at the root.
    WriteAll(root / "sub/deeper.html",
             PlayerPage("Deeper",
                        "<EMBED TYPE=\"application/x-KLAVOX\" SRC=\"../two.nmz\" "
                        "WIDTH=64 HEIGHT=48>"));
    WriteAll(root / "plain.html", "<html><body><p>No player here.</body></html>\n");
    // Its animation does exist, so the page would export well if it were found. That makes its
    // absence from the results a sign that the hidden folder was passed over.
    WriteAll(root / ".hidden/secret.html", PlayerPage("Hidden", "<embed src=../one.nmz>"));
}

// How a run of the program ended. Exit statuses are zero or above and a signal is negative,
// SIGTERM being -15 on Linux, so the two can't be confused. The -1 also stays when the program
// couldn't be started or waited for.
struct Ended {
    int status = -1;  // the exit status, or -signal
    std::string said;
};

// Runs `klavox export` with `args` and waits for its end, so the output folder is at rest when the
// caller looks at it. The tests use one log for several runs and read `said` as the words of the
// latest, which needs each run to begin with a fresh log.
Ended Export(std::vector<std::string> args, const std::string& log) {
    // `args` is the function's own copy, so the caller's command stays without this word and can
    // be run again as it is.
    args.insert(args.begin(), "export");
    const pid_t pid = klavox_test::Spawn(KLAVOX_PROGRAM, args, {}, log);
    Ended r;
    if (pid <= 0)
        return r;
    int status = 0;
    // The status word from waitpid packs two cases: WEXITSTATUS has a meaning only after WIFEXITED
    // says yes, and WTERMSIG only for a death by signal.
    if (::waitpid(pid, &status, 0) == pid)
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    // Read after the wait, when the program has written its last words.
    r.said = ReadAll(log);
    return r;
}

// `a` is taken by value, so a test can add options to its base command for one run and still hold
// the plain command for the next.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// With exceptions turned off, a manifest that is missing or cut short comes back as a discarded
// value. A test that checks is_discarded() first stops there with a clear failure, before it looks
// up any key.
Json Manifest(const fs::path& dir) {
    return Json::parse(ReadAll(dir / "manifest.json"), nullptr, false);
}

// Each page of the manifest by its URL: its status.
std::map<std::string, std::string> Statuses(const Json& manifest) {
    // Keyed by URL, so the order of the pages is lost and a URL listed twice would show once, with
    // its last status. Tests that care about order or number look at the manifest's own array.
    std::map<std::string, std::string> s;
    for (const Json& page : manifest["pages"])
        s[page["url"].get<std::string>()] = page["status"].get<std::string>();
    return s;
}

// Every file under `dir` whose name shows a write that did not finish, or a job's log.
std::vector<std::string> Leftovers(const fs::path& dir) {
    // The search goes into hidden folders such as .klavox-export as well. A test's own log lies
    // beside the output folder, not in it, and so isn't found here.
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.find(".partial-") != std::string::npos || name.ends_with(".log") ||
            name.starts_with(".klavox-render-"))
            left.push_back(e.path().string());
    }
    return left;
}

// The outputs of every page that is done: present, of the size the manifest gives, and the
// poster a PNG.
void ExpectOutputsAsListed(const fs::path& dir, const Json& manifest) {
    for (const Json& page : manifest["pages"]) {
        // Pages that failed or hold no player have no outputs to look for.
        if (page["status"] != "done")
            continue;
        // One entry for the video or the folder of frames, one for the poster. A failed ASSERT
        // leaves this helper but not the test that called it, so the test goes on to its next
        // check.
        ASSERT_EQ(page["outputs"].size(), 2u) << page.dump();
        for (const Json& o : page["outputs"]) {
            SCOPED_TRACE(o.dump());
            // Frames are listed by a folder and not by a file, so there is no single size to
            // compare.
            if (o["kind"] == "frames") {
                EXPECT_TRUE(fs::is_directory(dir / o["folder"].get<std::string>()));
                continue;
            }
            const fs::path file = dir / o["file"].get<std::string>();
            ASSERT_TRUE(fs::exists(file));
            EXPECT_EQ(static_cast<int64_t>(fs::file_size(file)), o["bytes"].get<int64_t>());
            if (o["kind"] == "poster") {
                // The eight bytes that open a PNG file. The check covers the kind of file, not the
                // picture in it.
                EXPECT_EQ(ReadAll(file).substr(0, 8), "\x89PNG\r\n\x1a\n");
            }
        }
    }
}

fs::file_time_type Written(const fs::path& file) {
    return fs::last_write_time(file);
}

TEST(KlavoxExport, AFolderWithAFailingPageThenRunsAgainOnlyWhatIsNotDone) {
    const TempFolder place("export-folder");
    const fs::path site = fs::path(place.path) / "site";
    const fs::path out = fs::path(place.path) / "out";
    MakeSite(site);
    // The name sorts before index.html, which makes this page number 0 in the manifest and shows
    // that a failure at the start doesn't stop the pages after it.
    WriteAll(site / "broken.nmz", "this is no animation");
    const std::vector<std::string> command = Join({site.string(), "--to", out.string()}, kQuick);
    const std::string log = place.path + "/log.txt";

    // The damaged animation fails; the other pages go on.
    const Ended first = Export(command, log);
    // One failed page is enough to make the whole run end with the failure status, though the
    // other four are complete.
    ASSERT_EQ(first.status, kExitFailure) << first.said;
    EXPECT_NE(first.said.find("4 pages exported, 1 failed"), std::string::npos) << first.said;
    const Json manifest = Manifest(out);
    ASSERT_FALSE(manifest.is_discarded());
    std::vector<std::string> order;
    for (const Json& page : manifest["pages"])
        order.push_back(page["url"]);
    // The order is that of the paths. Two jobs run side by side and may finish in another order,
    // which must not show in the manifest.
    EXPECT_EQ(order, (std::vector<std::string>{"broken.nmz", "index.html", "one.nmz",
                                               "sub/deeper.html", "two.nmz"}));
    // The four pages of MakeSite and broken.nmz. In a folder, plain.html isn't counted, whereas a
    // page without a player in a list of URLs is.
    EXPECT_EQ(manifest["source_pages"], 5);
    const Json& broken = manifest["pages"][0];
    EXPECT_EQ(broken["status"], "failed");
    EXPECT_EQ(broken["exit_status"], kExitFailure);
    ASSERT_FALSE(broken["errors"].empty());
    EXPECT_NE(broken["errors"][0].get<std::string>().find("broken.nmz"), std::string::npos);
    // A failed page lists no outputs, so nothing half made can be taken for its video.
    EXPECT_TRUE(broken["outputs"].empty());
    const Json& index = manifest["pages"][1];
    EXPECT_EQ(index["status"], "done");
    EXPECT_EQ(index["name"], "index");
    EXPECT_EQ(index["title"], "The first page");
    EXPECT_TRUE(index["captured"].is_null());
    EXPECT_EQ(index["seconds"], 0.12);  // 0.1 s made a whole number of 0.04 s
    EXPECT_EQ(index["outputs"][0]["file"], "index.mp4");
    EXPECT_EQ(index["outputs"][1]["file"], "index.poster.png");
    // The slash becomes an underscore, so outputs of pages in deeper folders lie flat in the one
    // output folder.
    EXPECT_EQ(manifest["pages"][3]["name"], "sub_deeper");
    ExpectOutputsAsListed(out, manifest);
    EXPECT_EQ(Leftovers(out), std::vector<std::string>{});
    const std::string html = ReadAll(out / "index.html");
    for (const char* link : {"href=\"index.mp4\"", "src=\"index.poster.png\"",
                             "href=\"sub_deeper.mp4\"", "src=\"two_nmz.poster.png\""}) {
        EXPECT_NE(html.find(link), std::string::npos) << link << "\n" << html;
    }
    // A failed page still has its place in the index page, under its URL and with a reason after
    // it.
    EXPECT_NE(html.find("<li>broken.nmz: "), std::string::npos) << html;
    EXPECT_EQ(html.find("secret"), std::string::npos);

    // Again: the pages done are left as they are; the failed one is tried again.
    const std::string video = ReadAll(out / "index.mp4");
    // The time is kept because the bytes alone can't tell: a page that is made again gives the
    // same video, but a newer file.
    const auto written = Written(out / "index.mp4");
    const Ended second = Export(command, log);
    EXPECT_EQ(second.status, kExitFailure) << second.said;
    EXPECT_NE(second.said.find("0 pages exported, 4 done before, 1 failed"), std::string::npos)
        << second.said;
    EXPECT_EQ(Written(out / "index.mp4"), written);

    // Mended, the page is exported and every other one still left alone.
    WriteAll(site / "broken.nmz", Animation(120));
    const Ended third = Export(command, log);
    EXPECT_EQ(third.status, kExitOk) << third.said;
    EXPECT_NE(third.said.find("1 page exported, 4 done before"), std::string::npos) << third.said;
    // The record of a failure doesn't outlive the repair: the page's entry in the manifest changes
    // from "failed" to "done".
    EXPECT_EQ(Statuses(Manifest(out))["broken.nmz"], "done");

    // What an interrupted or damaged run leaves is not taken for done: a missing output, one of
    // another size, and an output whose record was never written. They are made again, with the
    // same bytes.
    fs::remove(out / "index.mp4");
    // The file is still there under its right name, and the nine bytes now in it differ in number
    // from those on record. The size is what gives it away.
    WriteAll(out / "one_nmz.poster.png", "cut short");
    // Both outputs of two.nmz stay whole here. Without the page's record nothing vouches for them,
    // so the page has to be made again.
    fs::remove(out / ".klavox-export/two_nmz.json");
    const std::string two = ReadAll(out / "two_nmz.mp4");
    const Ended fourth = Export(command, log);
    EXPECT_EQ(fourth.status, kExitOk) << fourth.said;
    // Made again are index.html, one.nmz and two.nmz, one for each kind of damage; broken.nmz and
    // sub/deeper.html are the two left alone.
    EXPECT_NE(fourth.said.find("3 pages exported, 2 done before"), std::string::npos)
        << fourth.said;
    EXPECT_EQ(ReadAll(out / "index.mp4"), video);
    EXPECT_EQ(ReadAll(out / "two_nmz.mp4"), two);
    ExpectOutputsAsListed(out, Manifest(out));

    // -y makes every page again, with the same bytes.
    const Ended again = Export(Join(command, {"-y"}), log);
    EXPECT_EQ(again.status, kExitOk) << again.said;
    EXPECT_NE(again.said.find("5 pages exported"), std::string::npos) << again.said;
    EXPECT_EQ(ReadAll(out / "index.mp4"), video);

    // Other settings make every page again.
    const Ended gif = Export(Join(command, {"--format", "gif", "--no-walk"}), log);
    EXPECT_EQ(gif.status, kExitOk) << gif.said;
    // No output was missing or damaged before this run, so the count of five comes from the
    // changed settings: an export counts as done only for the settings it was made with.
    EXPECT_NE(gif.said.find("5 pages exported"), std::string::npos) << gif.said;
    EXPECT_TRUE(fs::exists(out / "index.gif"));
}

TEST(KlavoxExport, AListOfUrlsServedOnThisMachine) {
    // The server lives in this process while the export is a program of its own, so the pages
    // reach it over a real connection and each request can be counted below.
    klxtest::HttpServer server;
    const std::string one = Animation(200), two = Animation(60);
    // The sources are relative, so the program has to resolve them against the page's URL, to
    // /site/one.nmz and /site/two.nmz.
    server.Serve("/site/index.html",
                 {200, "text/html",
                  PlayerPage("Served", "<embed src=one.nmz width=64 height=48 anim=two.nmz>")});
    server.Serve("/site/one.nmz", {200, "application/octet-stream", one});
    server.Serve("/site/two.nmz", {200, "application/octet-stream", two});
    server.Serve("/site/plain.html", {200, "text/html", "<p>Nothing to play.</p>"});
    const TempFolder place("export-urls");
    const fs::path out = fs::path(place.path) / "out";
    const fs::path list = fs::path(place.path) / "urls.txt";
    // The list holds what the reader must cope with: a comment, an empty line, spaces around a
    // URL, a Windows line end, a page the server doesn't have, a line that is no URL and a URL
    // given twice.
    WriteAll(list, "# the site\n" + server.Url("/site/index.html") + "\n\n  " +
                       server.Url("/site/plain.html") + "  \r\n" + server.Url("/site/gone.html") +
                       "\n" + server.Url("/site/two.nmz") + "\n../../etc/passwd\n" +
                       server.Url("/site/index.html") + "\n");
    const std::vector<std::string> command = Join({list.string(), "--to", out.string()}, kQuick);
    const std::string log = place.path + "/log.txt";

    const Ended first = Export(command, log);
    EXPECT_EQ(first.status, kExitFailure) << first.said;
    const Json manifest = Manifest(out);
    ASSERT_FALSE(manifest.is_discarded()) << first.said;
    EXPECT_EQ(manifest["source_pages"], 5);  // the URL listed twice counts once
    const std::map<std::string, std::string> expected = {
        {server.Url("/site/index.html"), "done"},
        {server.Url("/site/plain.html"), "no player"},
        {server.Url("/site/gone.html"), "failed"},
        {server.Url("/site/two.nmz"), "done"},
        {"../../etc/passwd", "failed"},
    };
    // Whole maps are compared, so a page too many fails the test just as a missing one or a wrong
    // status does.
    EXPECT_EQ(Statuses(manifest), expected);
    for (const Json& page : manifest["pages"]) {
        if (page["url"] == server.Url("/site/index.html")) {
            EXPECT_EQ(page["title"], "Served");
        }
        if (page["url"] == "../../etc/passwd") {
            // The dots and slashes that would lead out of the output folder are gone from the
            // name, even though the page itself is refused.
            EXPECT_EQ(page["name"], "etc_passwd");
            EXPECT_EQ(page["errors"][0], "not an http:, https: or file: URL");
        }
        if (page["url"] == server.Url("/site/gone.html")) {
            EXPECT_NE(page["errors"].dump().find("404"), std::string::npos) << page.dump();
        }
    }
    ExpectOutputsAsListed(out, manifest);
    // Every name stays inside the output folder.
    for (const auto& e : fs::directory_iterator(fs::path(place.path)))
        EXPECT_TRUE(e.path() == out || e.path() == list || e.path() == log) << e.path();
    EXPECT_EQ(Leftovers(out), std::vector<std::string>{});

    // Again: only the page that failed is asked for.
    const size_t asked = server.Requests().size();
    const Ended second = Export(command, log);
    EXPECT_EQ(second.status, kExitFailure) << second.said;
    EXPECT_NE(second.said.find("0 pages exported, 2 done before, 1 without a player, 2 failed"),
              std::string::npos)
        << second.said;
    const std::vector<std::string> requests = server.Requests();
    // Pages that are done and the page without a player aren't fetched again, and the line that is
    // no URL fails without a request. What is left is a single request for the missing page. The
    // cast is there because iterators move by a signed distance.
    EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<std::ptrdiff_t>(asked),
                                       requests.end()),
              std::vector<std::string>{"/site/gone.html"});
}

// A WACZ, and a WARC without an index of its own, which this process reads through once and
// whose pages' jobs, forked from it, read side by side.
class KlavoxExportArchive : public ::testing::TestWithParam<const char*> {};

TEST_P(KlavoxExportArchive, TheCapturedPagesOfAWebArchive) {
    const TempFolder place("export-archive");
    // The archive writer gets a path and not WriteAll's help, so the folder has to exist before it
    // is called.
    fs::create_directories(place.path);
    const fs::path out = fs::path(place.path) / "out";
    // The parameter is the ending of the file name: "wacz" gives site.wacz and "warc.gz" gives
    // site.warc.gz.
    const std::string archive = place.path + "/site." + GetParam();
    std::string error;
    // Replayed from the archive alone: nothing is asked of this address.
    ASSERT_TRUE(klxtest::WriteTestSiteArchive(archive, "http://127.0.0.1:9/site/", false, &error))
        << error;
    const std::vector<std::string> command = Join({archive, "--to", out.string()}, kQuick);
    const std::string log = place.path + "/log.txt";

    const Ended first = Export(command, log);
    ASSERT_EQ(first.status, kExitOk) << first.said;
    const Json manifest = Manifest(out);
    ASSERT_EQ(manifest["pages"].size(), 2u) << manifest.dump(2);
    const Json& index = manifest["pages"][0];
    EXPECT_EQ(index["url"], "http://127.0.0.1:9/site/index.html");
    // Without its scheme and its .html, the URL keeps host, port and path, with an underscore for
    // each dot, colon and slash between them.
    EXPECT_EQ(index["name"], "127_0_0_1_9_site_index");
    // The time comes from the archive's record of the capture. A page from a folder has null here
    // instead.
    EXPECT_EQ(index["captured"], "2024-05-01T10:00:00Z");
    EXPECT_EQ(index["status"], "done");
    EXPECT_EQ(manifest["pages"][1]["captured"], "2024-05-01T11:00:00Z");
    ExpectOutputsAsListed(out, manifest);
    EXPECT_NE(ReadAll(out / "index.html").find("captured 2024-05-01T10:00:00Z"), std::string::npos);

    const Ended again = Export(command, log);
    EXPECT_EQ(again.status, kExitOk) << again.said;
    // Pages out of an archive are remembered from run to run like those of a folder.
    EXPECT_NE(again.said.find("0 pages exported, 2 done before"), std::string::npos) << again.said;
}

INSTANTIATE_TEST_SUITE_P(Kinds, KlavoxExportArchive, ::testing::Values("wacz", "warc.gz"),
                         [](const auto& p) {
                             // GoogleTest allows no dot in a test's name, so "warc.gz" can't serve
                             // as it is. One side is made a std::string so that the text is
                             // compared and not two pointers.
                             return std::string(p.param == std::string("wacz") ? "Wacz" : "WarcGz");
                         });

TEST(KlavoxExport, TwoSharesCoverTheSiteAsOneRunDoes) {
    const TempFolder place("export-shards");
    const fs::path site = fs::path(place.path) / "site";
    const fs::path shared = fs::path(place.path) / "shared";
    const fs::path whole = fs::path(place.path) / "whole";
    MakeSite(site);
    const std::string log = place.path + "/log.txt";
    // The commands differ in their output folder alone, so any difference between the results must
    // come from the sharing.
    const auto command = [&](const fs::path& out) {
        return Join({site.string(), "--to", out.string(), "--format", "mkv"}, kQuick);
    };

    const Ended firstShare = Export(Join(command(shared), {"--shard", "1/2"}), log);
    EXPECT_EQ(firstShare.status, kExitOk) << firstShare.said;
    EXPECT_NE(firstShare.said.find("2 pages exported (share 1 of 2)"), std::string::npos)
        << firstShare.said;
    // Every second page from the first, in the order of their paths.
    const std::map<std::string, std::string> firstHalf = {{"index.html", "done"},
                                                          {"sub/deeper.html", "done"}};
    // The sorted pages are index.html, one.nmz, sub/deeper.html and two.nmz. Share 1 of 2 takes
    // numbers 0 and 2, and the manifest doesn't mention the pages left to the other share.
    EXPECT_EQ(Statuses(Manifest(shared)), firstHalf);
    const Ended secondShare = Export(Join(command(shared), {"--shard", "2/2"}), log);
    EXPECT_EQ(secondShare.status, kExitOk) << secondShare.said;
    EXPECT_NE(secondShare.said.find("2 pages exported (share 2 of 2)"), std::string::npos)
        << secondShare.said;
    // The second share writes into the same folder and adds its two pages to the manifest without
    // dropping the first two.
    EXPECT_EQ(Manifest(shared)["pages"].size(), 4u);

    // One run of the whole site writes the same bytes: the outputs, the index and the manifest.
    // Quiet, it says nothing at all when no page fails.
    const Ended all = Export(Join(command(whole), {"--quiet"}), log);
    EXPECT_EQ(all.status, kExitOk) << all.said;
    EXPECT_EQ(all.said, "");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(whole)) {
        // The folder .klavox-export is passed over here, so the records in it are not part of the
        // comparison.
        if (e.is_regular_file())
            names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names.size(), 10u);  // 4 videos, 4 posters, the index and the manifest
    // Since a missing file reads as empty, a file that the shares failed to write shows up as a
    // difference too.
    for (const std::string& name : names)
        EXPECT_EQ(ReadAll(whole / name), ReadAll(shared / name)) << name;
}

TEST(KlavoxExport, TheMusicIsOnUnlessMuted) {
    const TempFolder place("export-music");
    const fs::path site = fs::path(place.path) / "site";
    const std::vector<uint8_t> tune = testing_support::OneNoteMidi(3000);
    // The tune has to lie in the site, as the page names it by a relative address.
    WriteAll(site / "tune.mid", std::string(tune.begin(), tune.end()));
    WriteAll(site / "one.nmz", Animation(200));
    WriteAll(site / "index.html",
             PlayerPage("Music", "<embed src=one.nmz width=64 height=48 midi=tune.mid>"));
    const std::string log = place.path + "/log.txt";
    struct Case {
        const char* name;
        std::vector<std::string> more;
        bool heard;
    };
    for (const Case& c : {Case{"as it comes", {}, true}, Case{"muted", {"--mute"}, false}}) {
        SCOPED_TRACE(c.name);
        // Each case has a folder of its own, so neither can find the other's export there. The
        // names contain spaces in one case, which the paths have to survive.
        const fs::path out = fs::path(place.path) / c.name;
        // kQuick would be too short: its tenth of a second ends before the click for the music at
        // half a second. A run of 1.6 s leaves room for the listening window from 0.7 to 1.5 s.
        const Ended run = Export(Join({site.string(), "--to", out.string(), "--format", "mkv",
                                       "--size", "96x72", "--seconds", "1.6"},
                                      c.more),
                                 log);
        ASSERT_EQ(run.status, kExitOk) << run.said;
        klavox_test::DecodedVideo video;
        std::string error;
        ASSERT_TRUE(klavox_test::DecodeVideo((out / "index.mkv").string(), video, error)) << error;
        // The right click half a second in asks for the music.
        EXPECT_LT(klavox_test::SoundLevel(video, 0.0, 0.45), 0.001);
        if (c.heard)
            EXPECT_GT(klavox_test::SoundLevel(video, 0.7, 1.5), 0.01);
        else
            EXPECT_LT(klavox_test::SoundLevel(video, 0.7, 1.5), 0.001);
    }
}

TEST(KlavoxExport, AStoppedRunLeavesNothingThatPassesForDone) {
    const TempFolder place("export-stopped");
    const fs::path site = fs::path(place.path) / "site";
    const fs::path out = fs::path(place.path) / "out";
    // A single page, so the message about what is left to do has a known count of one.
    WriteAll(site / "long.nmz", Animation(90));
    const std::string log = place.path + "/log.txt";
    // Long enough to be stopped on the way.
    const pid_t pid = klavox_test::Spawn(
        KLAVOX_PROGRAM,
        {"export", site.string(), "--to", out.string(), "--format", "gif", "--seconds", "1800"}, {},
        log);
    // This must hold before the kill below: kill() with 0 or -1 for a process would signal a whole
    // group, or every process it may reach, this test among them.
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool staged = false;
    while (!staged && std::chrono::steady_clock::now() < deadline) {
        // The output folder may not exist yet in the first rounds. With an error code the iterator
        // reports that instead of throwing, and the loop tries again after its pause.
        std::error_code error;
        for (auto it = fs::directory_iterator(out, error); !error && it != fs::directory_iterator();
             ++it)
            staged =
                staged || it->path().filename().string().find(".partial-") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An EXPECT and not an ASSERT, so that even if nothing was staged within the 60 seconds the
    // test goes on to stop the program and collect it.
    EXPECT_TRUE(staged) << "the render never began writing";
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The program is expected to die of the signal itself and not to exit with a status, yet its
    // message and the tidy folder show that it does work between the signal and its end.
    ASSERT_TRUE(WIFSIGNALED(status)) << ReadAll(log);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_NE(ReadAll(log).find("stopped by a signal; 1 page to do again"), std::string::npos)
        << ReadAll(log);
    EXPECT_FALSE(fs::exists(out / "long_nmz.gif"));
    EXPECT_FALSE(fs::exists(out / "long_nmz.poster.png"));
    // With no record and no outputs under their final names, a later run has nothing to mistake
    // for a finished page.
    EXPECT_FALSE(fs::exists(out / ".klavox-export/long_nmz.json"));
    EXPECT_EQ(Leftovers(out), std::vector<std::string>{});
    // A manifest is written even for a stopped run, and it lists no page, not even as failed:
    // being stopped isn't a fault of the page.
    EXPECT_EQ(Manifest(out)["pages"].size(), 0u);
}

TEST(KlavoxPoster, IsTheFrameInTheMiddleOfTheRun) {
    const TempFolder place("poster");
    const fs::path site = fs::path(place.path) / "site";
    WriteAll(site / "one.nmz", Animation(200));
    // An odd and an even number of frames, because the middle has to be rounded for one of them.
    for (const char* frames : {"9", "10"}) {
        SCOPED_TRACE(frames);
        const fs::path out = fs::path(place.path) / frames;
        const Outcome r =
            Klavox({"render", (site / "one.nmz").string(), "--frames", frames, "--out",
                    out.string(), "--poster", (out / "poster.png").string()});
        ASSERT_EQ(r.status, kExitOk) << r.err;
        EXPECT_NE(r.out.find("poster.png: frame"), std::string::npos) << r.out;
        // Frames count from 0 and the middle is half the number, rounded down: 9 / 2 gives frame 4
        // and 10 / 2 gives frame 5.
        const std::string middle = std::string(frames) == "9" ? "frame-0004.png" : "frame-0005.png";
        EXPECT_EQ(ReadAll(out / "poster.png"), ReadAll(out / middle));
        // Guards the check above: if the square stood still, every frame would be alike and a
        // poster of the wrong frame would pass.
        EXPECT_NE(ReadAll(out / "poster.png"), ReadAll(out / "frame-0000.png"));
    }
    // A poster name that doesn't end as a PNG is refused as a mistake in the command, not as a
    // failed render.
    EXPECT_EQ(Klavox({"render", (site / "one.nmz").string(), "--poster", "x.jpg"}).status,
              kExitUsage);
}

// ---- The parts, in-process ----------------------------------------------------------------

TEST(KlavoxExportNames, StayInsideTheFolderAndApartFromEachOther) {
    struct Case {
        const char* url;
        const char* name;
    };
    // The long https address shows most of the rules: the scheme, the .html and the part after #
    // go, each run of other signs becomes one underscore, and none is left at the end. Letters
    // outside ASCII are dropped. A name with nothing left becomes "page", and an address that ends
    // in a slash gets "index".
    const Case cases[] = {
        {"index.html", "index"},
        {"shows/Star.HTM", "shows_Star"},
        {"star.nmz", "star_nmz"},
        {"http://www.example.com/", "www_example_com_index"},
        {"https://host:8080/a/page.html?id=7&x=..#top", "host_8080_a_page_id_7_x"},
        {"file:///../../etc/passwd", "etc_passwd"},
        {"../../../.ssh/id_rsa", "ssh_id_rsa"},
        {"..", "page"},
        {"/", "index"},
        {"\xc3\xa9t\xc3\xa9.html", "t"},
        {"---", "---"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageName(c.url), c.name) << c.url;
    // A long name is cut and marked by its URL, so two long URLs stay apart.
    const std::string a = PageName("http://h/" + std::string(200, 'a') + "1");
    // The two URLs differ in their last character alone, far beyond the cut, so the shortened text
    // by itself would be the same for both.
    const std::string b = PageName("http://h/" + std::string(200, 'a') + "2");
    EXPECT_LE(a.size(), 80u);
    EXPECT_NE(a, b);

    std::vector<ExportPage> pages(4);
    pages[0].url = "A.html";
    pages[1].url = "a.htm";
    pages[2].url = "a.html";
    pages[3].url = "a-2.html";
    // Names are given in the order of the list and compared without regard to case, as A.mp4 and
    // a.mp4 are one file on some file systems. So "a" becomes "a-2", the next "a" finds both taken
    // and becomes "a-3", and a page truly called a-2 has to move on to "a-2-2".
    NamePages(pages);
    EXPECT_EQ(pages[0].name, "A");
    EXPECT_EQ(pages[1].name, "a-2");
    EXPECT_EQ(pages[2].name, "a-3");
    EXPECT_EQ(pages[3].name, "a-2-2");
}

TEST(KlavoxExportShards, EveryNthPageFromTheKth) {
    // Shares count from 1 and pages from 0, so share K of N starts at page K - 1 and goes on in
    // steps of N: here 0, 3 and 6.
    EXPECT_EQ(ShardPages(7, 1, 3), (std::vector<size_t>{0, 3, 6}));
    EXPECT_EQ(ShardPages(7, 3, 3), (std::vector<size_t>{2, 5}));
    // More shares than pages is no mistake; the shares past the last page get nothing to do.
    EXPECT_EQ(ShardPages(2, 4, 4), (std::vector<size_t>{}));
    EXPECT_EQ(ShardPages(3, 1, 1), (std::vector<size_t>{0, 1, 2}));
}

TEST(KlavoxExportSchedule, WalksThePlaylistWithItsMusic) {
    using C = ScheduledClick;
    // A click is a time in milliseconds and a flag: true for the click that asks for the music,
    // false for the one that moves on to the next entry.
    struct Case {
        const char* name;
        std::vector<bool> music;
        int32_t frames;
        bool walk, withMusic;
        std::vector<C> clicks;
    };
    // A frame lasts 20 ms, so 1000 frames are 20000 ms. Three entries get 6660 ms each, a third
    // rounded down to a whole frame. The first asks for music at 500 ms, later ones 2500 ms after
    // they open: 6660 + 2500 = 9160. In 500 frames four entries would get 2500 ms each, too
    // little, so two are shown for 5000 ms. Twenty frames end at 400 ms, before the first click.
    const Case cases[] = {
        {"three entries in 20 s",
         {true, true, true},
         1000,
         true,
         true,
         {{500, true}, {6660, false}, {9160, true}, {13320, false}, {15820, true}}},
        {"more entries than fit",
         {true, false, true, true},
         500,
         true,
         true,
         {{500, true}, {5000, false}}},
        {"a run too short for a second entry", {true, true}, 200, true, true, {{500, true}}},
        {"no music named", {false, false}, 1000, true, true, {{10000, false}}},
        {"not walked", {true, true}, 1000, false, true, {{500, true}}},
        {"muted", {true, true}, 1000, true, false, {{10000, false}}},
        {"shorter than the first music click", {true}, 20, true, true, {}},
    };
    for (const Case& c : cases) {
        // The playlist's first member stays empty: the number of entries and whether each has
        // music are read from the flags alone.
        const PlayerPlaylist playlist{{}, c.music};
        EXPECT_EQ(ClickSchedule(playlist, c.frames, c.walk, c.withMusic), c.clicks) << c.name;
    }
}

TEST(KlavoxExportCommandLine, MistakesAreToldBeforeAnyPage) {
    const TempFolder place("export-usage");
    // The folder is made but left empty, so it serves both as a source that can be read and, in
    // the last case, as one without a player.
    fs::create_directories(place.path);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* said;
    };
    // Mistakes in the command end with the usage status; a source that proves missing or empty
    // once the command is accepted ends with the failure status.
    const Case cases[] = {
        {"no folder", {"export", place.path}, kExitUsage, "add --to DIR"},
        {"no source", {"export", "--to", place.path}, kExitUsage, "no source given"},
        {"a format",
         {"export", place.path, "--to", "x", "--format", "avi"},
         kExitUsage,
         "give mp4, webm, mkv, gif or png"},
        {"a share past the last",
         {"export", place.path, "--to", "x", "--shard", "3/2"},
         kExitUsage,
         "1 <= K <= N"},
        {"a share of none",
         {"export", place.path, "--to", "x", "--shard", "0/2"},
         kExitUsage,
         "1 <= K <= N"},
        {"jobs", {"export", place.path, "--to", "x", "--jobs", "0"}, kExitUsage, "--jobs '0'"},
        {"seconds, in render's words",
         {"export", place.path, "--to", "x", "--seconds", "-1"},
         kExitUsage,
         "--seconds '-1'"},
        {"a render option that does not fit the format",
         {"export", place.path, "--to", "x", "--format", "gif", "--crf", "20"},
         kExitUsage,
         "--crf"},
        {"quiet and verbose",
         {"export", place.path, "--to", "x", "--quiet", "--verbose"},
         kExitUsage,
         "give --quiet or --verbose, not both"},
        {"an option of render's own",
         {"export", place.path, "--to", "x", "--window"},
         kExitUsage,
         "unknown option '--window'"},
        {"a source that is not there",
         {"export", place.path + "/none", "--to", place.path + "/out"},
         kExitFailure,
         "cannot read"},
        {"a folder without a player",
         {"export", place.path, "--to", place.path + "/out"},
         kExitFailure,
         "no page in it holds a player"},
    };
    for (const Case& c : cases) {
        const Outcome r = Klavox(c.args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << ": " << r.err;
    }
    // The last two cases name this folder and get as far as looking at the source. It must not be
    // made until there is a page to export.
    EXPECT_FALSE(fs::exists(place.path + "/out"));
    const Outcome help = Klavox({"export", "--help"});
    EXPECT_EQ(help.status, kExitOk);
    // Help that was asked for goes to the standard output with a good status, while the mistakes
    // above are told on the error output.
    EXPECT_NE(help.out.find("--shard K/N"), std::string::npos);
}

}  // namespace
