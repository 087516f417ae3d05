// The web-archive reader: dates, HTTP responses as archives record them, CDXJ lines, WARC files
// plain and in gzip (a member per record, one for the whole file), WACZ packages with and without
// their index, lookup of the nearest capture, revisits, redirects, the pages holding players, and
// damaged archives, which give clear errors and keep what can be read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "browser/archive/archive_date.h"
#include "browser/archive/archive_fetch.h"
#include "browser/archive/archive_pages.h"
#include "browser/archive/cdxj.h"
#include "browser/archive/http_response.h"
#include "browser/archive/opened_archives.h"
#include "browser/archive/web_archive.h"
#include "browser/archive/zip_package.h"
#include "tests/support/archive_writer.h"

namespace {

namespace fs = std::filesystem;
using browser::archive::WebArchive;
using klxtest::HttpHead;
using klxtest::kSiteDate;

// Ends with a slash, so the tests make a file's address by appending its bare name: kBase +
// "star.nmz".
const std::string kBase = "http://klavox.example/site/";

// Copies by iterator range, so NUL bytes inside the string survive; gzip data and random bodies
// are full of them.
std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string Text(const std::vector<uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

// The payloads the archives must give back, keyed by bare file name. Being a map it runs in name
// order, whatever order TestSiteFiles lists the files in.
std::map<std::string, std::string> SiteBodies() {
    std::map<std::string, std::string> bodies;
    for (const klxtest::LiveFile& f : klxtest::TestSiteFiles())
        bodies[f.name] = f.body;
    return bodies;
}

// ---- Dates
// ----------------------------------------------------------------------------------------

TEST(ArchiveDates, ReadTheFormsArchivesWriteAndRefuseTheRest) {
    using namespace browser::archive;
    struct Case {
        const char* text;
        bool ok;
        // Seconds since 1970 in UTC; compared only when `ok` is true, so the refused forms carry a
        // plain 0.
        int64_t seconds;
    };
    // Parts left out count as zero: the bare day gives midnight, ten hours (36000 seconds) before
    // kSiteDate, and the ten-digit form gives 10:00:00. A fraction of a second is dropped. The
    // leap day is accepted in 1996 and refused in 1997. Nine digits stop halfway through the hour,
    // and a zone other than Z is refused rather than converted.
    const Case cases[] = {
        {"2024-05-01T10:00:00Z", true, kSiteDate},
        {"2024-05-01T10:00:00.123456Z", true, kSiteDate},
        {"2024-05-01", true, kSiteDate - 10 * 3600},
        {"20240501100000", true, kSiteDate},
        {"2024050110", true, kSiteDate},
        {"1996-02-29T00:00:00Z", true, 825552000},
        {"1997-02-29T00:00:00Z", false, 0},
        {"2024-13-01T00:00:00Z", false, 0},
        {"2024-05-01T24:00:00Z", false, 0},
        {"2024-05-01T10:00:00+02:00", false, 0},
        {"202405011", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        int64_t s = 0;
        EXPECT_EQ(ParseArchiveDate(c.text, &s), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(s, c.seconds) << c.text;
        }
    }
    // The two writers go the other way, from seconds to text, and always write the time of day,
    // even at midnight.
    EXPECT_EQ(IsoDate(kSiteDate), "2024-05-01T10:00:00Z");
    EXPECT_EQ(Timestamp14(825552000), "19960229000000");
}

// ---- HTTP responses
// ---------------------------------------------------------------------------------

struct HttpCase {
    // Becomes the suffix of the test's name, so googletest needs it unique in the table and made
    // of letters, digits and underscores only.
    const char* name;
    std::string response;
    bool ok;
    std::string body;  // or what the error says
};
// googletest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would dump the object's raw bytes.
void PrintTo(const HttpCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds no state; it only ties the parameter type to the tests written with TEST_P.
class HttpDecoding : public testing::TestWithParam<HttpCase> {};

TEST_P(HttpDecoding, UndoesTransferAndContentCodings) {
    const HttpCase& c = GetParam();
    browser::archive::HttpHead head;
    std::vector<uint8_t> body;
    std::string error;
    // 1 << 20 is the largest decoded body allowed, 1 MiB. The bomb case inflates to 2 << 20 bytes,
    // twice that, from a response that is itself small, so the limit has to hold while inflating.
    const bool ok =
        browser::archive::DecodeHttpResponse(Bytes(c.response), 1 << 20, &head, &body, &error);
    ASSERT_EQ(ok, c.ok) << error;
    if (ok) {
        EXPECT_EQ(Text(body), c.body);
    } else {
        // For a refused response `body` is a fragment looked for anywhere in the message, so the
        // rest of the wording may change without breaking the case.
        EXPECT_NE(error.find(c.body), std::string::npos) << error;
    }
}

// 3007 bytes that compress well; the different ending shows that decoding reached the last byte.
// It must stay above kHttpCases, which copies it during static initialisation, and that runs in
// order of definition.
const std::string kPayload = std::string(3000, 'x') + "the end";

// Transfer coding comes off first, then the content codings from the last listed to the first:
// "deflate, gzip" is gunzipped and then inflated. "deflate" is accepted with or without its zlib
// wrapper. A body that is marked chunked but does not start with a chunk size is taken as it
// stands. In chunk_past_the_end the size ff promises 255 bytes and two follow. The damaged gzip
// header is built with an explicit length of 10, as a plain literal would end at its first NUL.
const HttpCase kHttpCases[] = {
    {"http10_identity", HttpHead(200, {{"Content-Type", "text/plain"}}, "HTTP/1.0") + "hello", true,
     "hello"},
    {"lf_only_lines", "HTTP/1.1 200 OK\nContent-Type: text/plain\n\nhello", true, "hello"},
    {"chunked", HttpHead(200, {{"Transfer-Encoding", "chunked"}}) + klxtest::Chunked(kPayload, 7),
     true, kPayload},
    {"chunk_extensions",
     HttpHead(200, {{"Transfer-Encoding", "chunked"}}) +
         "5;name=v\r\nhello\r\n0\r\nTrailer: x\r\n\r\n",
     true, "hello"},
    {"chunked_field_but_stored_dechunked",
     HttpHead(200, {{"Transfer-Encoding", "chunked"}}) + "<html>not chunked</html>", true,
     "<html>not chunked</html>"},
    {"gzip", HttpHead(200, {{"Content-Encoding", "gzip"}}) + klxtest::GzipBytes(kPayload), true,
     kPayload},
    {"x_gzip_chunked",
     HttpHead(200, {{"Content-Encoding", "x-gzip"}, {"Transfer-Encoding", "chunked"}}) +
         klxtest::Chunked(klxtest::GzipBytes(kPayload), 100),
     true, kPayload},
    {"deflate_zlib",
     HttpHead(200, {{"Content-Encoding", "deflate"}}) + klxtest::Deflated(kPayload, 15), true,
     kPayload},
    {"deflate_raw",
     HttpHead(200, {{"Content-Encoding", "deflate"}}) + klxtest::Deflated(kPayload, -15), true,
     kPayload},
    {"two_codings",
     HttpHead(200, {{"Content-Encoding", "deflate, gzip"}}) +
         klxtest::GzipBytes(klxtest::Deflated(kPayload, 15)),
     true, kPayload},
    {"unsupported_coding", HttpHead(200, {{"Content-Encoding", "br"}}) + "xx", false,
     "\"br\" is not supported"},
    {"gzip_cut_short",
     HttpHead(200, {{"Content-Encoding", "gzip"}}) + klxtest::GzipBytes(kPayload).substr(0, 40),
     false, "cut short"},
    {"gzip_damaged",
     HttpHead(200, {{"Content-Encoding", "gzip"}}) + std::string("\x1f\x8b\x08\0\0\0\0\0\0\3", 10) +
         "\xff\xff\xff garbage",
     false, "damaged"},
    {"chunk_past_the_end",
     HttpHead(200, {{"Transfer-Encoding", "chunked"}}) + "5\r\nhello\r\nff\r\nab", false,
     "cut short"},
    {"gzip_bomb_over_the_limit",
     HttpHead(200, {{"Content-Encoding", "gzip"}}) + klxtest::GzipBytes(std::string(2 << 20, 'z')),
     false, "larger than"},
    {"not_http", "ICY 200 OK\r\n\r\nmusic", false, "not an HTTP response"},
    {"status_below_100", "HTTP/1.1 000 OK\r\n\r\nbody", false, "its status is 000"},
    {"malformed_field", "HTTP/1.1 200 OK\r\nno colon here\r\n\r\n", false, "malformed"},
};

// The lambda names each test after its case, so one can be picked by filter, for example
// Cases/HttpDecoding.UndoesTransferAndContentCodings/gzip.
INSTANTIATE_TEST_SUITE_P(Cases, HttpDecoding, testing::ValuesIn(kHttpCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(HttpHeads, AHeadAloneAsARevisitRecordsItAndItsFields) {
    browser::archive::HttpHead head;
    std::string error;
    // The head stops without the blank line that normally closes it, and its last field runs on
    // over an indented line. Both must be accepted, the continuation being joined with a single
    // space: "a", then "  b", gives "a b".
    ASSERT_TRUE(browser::archive::ParseHttpHead(
        Bytes("HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\nX-Long: a\r\n  b"), &head, &error))
        << error;
    EXPECT_EQ(head.status, 304);
    EXPECT_EQ(head.reason, "Not Modified");
    // Field names are matched without regard to case: the head says ETag.
    EXPECT_EQ(head.Field("etag"), "\"x\"");
    EXPECT_EQ(head.Field("X-Long"), "a b");
    // 70000 bytes without a line end never make a status line, so the parser has to give up with
    // false.
    EXPECT_FALSE(browser::archive::ParseHttpHead(Bytes(std::string(70000, 'H')), &head, &error));
}

// ---- CDXJ
// -----------------------------------------------------------------------------------------

TEST(Cdxj, ReadsTheLinesOfAnIndexAndRefusesMalformedOnes) {
    using browser::archive::ParseCdxjLine;
    browser::archive::CdxjEntry e;
    std::string error;
    // ParseCdxjLine answers 1 for an entry, 0 for a line to pass over and -1 for a malformed one.
    // Numbers may come as JSON strings or as plain numbers; this line mixes both, with offset
    // "1234" and length 99.
    ASSERT_EQ(ParseCdxjLine("example,klavox)/a.nmz 20240501100002 {\"url\": "
                            "\"http://klavox.example/a.nmz\", \"mime\": \"application/x-klavox\", "
                            "\"status\": \"200\", \"offset\": \"1234\", \"length\": 99, "
                            "\"filename\": \"data.warc.gz\"}\n",
                            &e, &error),
              1)
        << error;
    EXPECT_EQ(e.url, "http://klavox.example/a.nmz");
    // The line's timestamp ends in 02 seconds, hence the 2 added.
    EXPECT_EQ(e.date, kSiteDate + 2);
    EXPECT_EQ(e.status, 200);
    EXPECT_EQ(e.offset, 1234u);
    EXPECT_EQ(e.length, 99u);
    EXPECT_EQ(e.filename, "data.warc.gz");
    // Lines of index metadata and blank lines are no error; they give 0, so a reader can go on to
    // the next line.
    EXPECT_EQ(ParseCdxjLine("!meta 0 {}", &e, &error), 0);
    EXPECT_EQ(ParseCdxjLine("", &e, &error), 0);
    // Each line breaks one rule: the place of the record missing, a timestamp of seven digits, an
    // array for the object, a negative offset, JSON that breaks off inside a string, and a key
    // with nothing after it.
    for (const char* bad : {
             "key 20240501 {\"url\": \"http://a/\"}",  // no record
             "key 2024050 {\"url\": \"http://a/\", \"offset\": 1, \"length\": 1, "
             "\"filename\": \"f\"}",  // timestamp
             "key 20240501 [1,2,3]",  // not an object
             "key 20240501 {\"url\": \"http://a/\", \"offset\": -1, \"length\": 1, "
             "\"filename\": \"f\"}",
             "key 20240501 {\"url\": \"http://a/\", \"offset\": \"1",
             "just-a-key",
         }) {
        EXPECT_EQ(ParseCdxjLine(bad, &e, &error), -1) << bad;
    }
}

// ---- The test site in every kind of archive ----------------------------------------------------

struct ArchiveKind {
    const char* name;
    // The extension matters: the tests look for ".wacz" at its end to choose what they expect.
    const char* file;
    // True puts the whole WARC in a single gzip member instead of one member per record, so a
    // record can no longer be reached by starting at its own member.
    bool wholeGzip;
};
void PrintTo(const ArchiveKind& k, std::ostream* os) {
    *os << k.name;
}

// Every test gets its own freshly written copy of the test site, so a test may overwrite or delete
// the file at path_ without disturbing the next.
class ArchiveKinds : public testing::TestWithParam<ArchiveKind> {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart, and the kind's name
        // keeps the kinds apart; the file name could not do that, as two kinds are both called
        // site.warc.gz.
        dir_ = fs::temp_directory_path() /
               ("klx-archive-" + std::to_string(::getpid()) + "-" + GetParam().name);
        // Process ids are used again, so a run that crashed may have left a directory of the same
        // name.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / GetParam().file).string();
        std::string error;
        // A fatal failure here makes googletest skip the test's body, so no test runs on an
        // archive that was not written; TearDown still removes the directory.
        ASSERT_TRUE(klxtest::WriteTestSiteArchive(path_, kBase, GetParam().wholeGzip, &error))
            << error;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string path_;
};

TEST_P(ArchiveKinds, EveryCaptureReadsBackAsTheSiteServedIt) {
    std::string error;
    std::unique_ptr<WebArchive> a = WebArchive::Open(path_, &error);
    ASSERT_TRUE(a) << error;
    // Only the WACZ kind carries a CDXJ index; the plain and gzipped WARC files must be indexed
    // from their records.
    EXPECT_EQ(a->IndexedFromCdxj(), std::string(GetParam().file).ends_with(".wacz"));
    // The site's 13 files (responses and the resource) and the two revisits; the warcinfo,
    // request and metadata records are passed over.
    EXPECT_EQ(a->CaptureCount(), 15u);
    // A warning about the datapackage is tolerated; one about anything else means that a record
    // was misread.
    for (const std::string& w : a->Warnings())
        EXPECT_NE(w.find("datapackage"), std::string::npos) << w;
    const auto bodies = SiteBodies();
    for (const auto& [name, body] : bodies) {
        // kSiteDate is the time asked for. The site's two revisits lie an hour later, so the first
        // captures are the nearer ones.
        const auto capture = a->Find(kBase + name, kSiteDate);
        ASSERT_TRUE(capture) << name;
        browser::archive::ArchivedResponse r;
        // 64 << 20 allows a body of 64 MiB, so the size limit plays no part here.
        ASSERT_TRUE(a->Read(*capture, 64 << 20, &r, &error)) << name << ": " << error;
        EXPECT_EQ(Text(r.body), body) << name;
        EXPECT_EQ(r.url, kBase + name);
        EXPECT_TRUE(r.Field("Content-Encoding").empty()) << "the body is decoded";
    }
    // An hour later the animation and the tile are revisits, answered with the first payload.
    for (const char* name : {"star.nmz", "tile.gif"}) {
        // Asking for the later time must pick the revisit record and not the first capture, which
        // the check of `revisit` makes sure of before the body is compared.
        const auto capture = a->Find(kBase + name, kSiteDate + 3600);
        ASSERT_TRUE(capture);
        EXPECT_TRUE(a->Capture(*capture).revisit) << name;
        browser::archive::ArchivedResponse r;
        ASSERT_TRUE(a->Read(*capture, 64 << 20, &r, &error)) << name << ": " << error;
        EXPECT_EQ(Text(r.body), bodies.at(name)) << name;
        EXPECT_EQ(r.status, 200) << name << ": a not-modified revisit gives its capture's status";
        EXPECT_GT(r.revisitedDate, 0);
    }
    EXPECT_FALSE(a->Find(kBase + "missing.nmz", kSiteDate));
}

// OpenArchiveShared hands out a kept index. `first` is held to the end of the test so that its
// address cannot be used again, which is what makes the pointer comparisons below meaningful.
TEST_P(ArchiveKinds, OpenedAgainIsTheSameIndexWhileTheFileStaysTheSame) {
    std::string error;
    const std::shared_ptr<WebArchive> first = browser::archive::OpenArchiveShared(path_, &error);
    ASSERT_TRUE(first) << error;
    const std::shared_ptr<WebArchive> again = browser::archive::OpenArchiveShared(path_, &error);
    ASSERT_TRUE(again) << error;
    // A WACZ's members are read through the package's one file position, which processes
    // forked from this one would share: it is opened anew each time.
    const bool kept = !std::string(GetParam().file).ends_with(".wacz");
    EXPECT_EQ(first->ReadsWithoutFilePosition(), kept);
    // Equal pointers mean that the second open did no indexing; for a WACZ the two must differ.
    EXPECT_EQ(first == again, kept);

    // Another file at the path (the same site under another address) is read again.
    const std::string otherBase = "http://other.example/";
    // From here on `first` is only compared by its address and not read, because its index was
    // made from the bytes the path held before.
    ASSERT_TRUE(klxtest::WriteTestSiteArchive(path_, otherBase, GetParam().wholeGzip, &error))
        << error;
    const std::shared_ptr<WebArchive> changed = browser::archive::OpenArchiveShared(path_, &error);
    ASSERT_TRUE(changed) << error;
    EXPECT_NE(changed, first);
    // Looking up both addresses shows that the index itself is new: the pages of the new site are
    // there and those of the old one are gone.
    EXPECT_TRUE(changed->Find(otherBase + "index.html", kSiteDate));
    EXPECT_FALSE(changed->Find(kBase + "index.html", kSiteDate));
    // A file that is gone is an error, not the archive kept from before.
    fs::remove(path_);
    EXPECT_FALSE(browser::archive::OpenArchiveShared(path_, &error));
    EXPECT_FALSE(error.empty());
}

TEST_P(ArchiveKinds, FetchingFollowsRedirectsInsideAndNamesTheCaptures) {
    std::string error;
    std::unique_ptr<WebArchive> a = WebArchive::Open(path_, &error);
    ASSERT_TRUE(a) << error;
    // tune.mid is captured as a 302 leading to star.mid. The redirect is followed inside the
    // archive, and both captures are reported in the order they were visited.
    const auto music = browser::archive::FetchFromArchive(*a, kBase + "tune.mid", kSiteDate);
    ASSERT_TRUE(music.result.ok) << music.result.error;
    EXPECT_EQ(music.result.finalUrl, kBase + "star.mid");
    EXPECT_EQ(music.result.mimeType, "audio/midi");
    // Fatal, because the next check indexes into `captures`.
    ASSERT_EQ(music.captures.size(), 2u);
    EXPECT_EQ(browser::archive::DescribeCapture(music.captures[0]),
              "capture " + kBase + "tune.mid 2024-05-01T10:00:03Z 302");
    EXPECT_EQ(music.result.lastModified, kSiteDate + 3) << "no Last-Modified: the WARC-Date";
    const auto star = browser::archive::FetchFromArchive(*a, kBase + "star.nmz", kSiteDate);
    // Here the capture's own Last-Modified field wins over its WARC-Date; the music above had no
    // such field and fell back to the date.
    EXPECT_EQ(star.result.lastModified, 838900800) << "the capture's Last-Modified";
    const auto page = browser::archive::FetchFromArchive(*a, kBase + "index.html", kSiteDate);
    EXPECT_EQ(page.result.charset, "iso-8859-1");
    const auto missing = browser::archive::FetchFromArchive(*a, kBase + "nothere.nmz", kSiteDate);
    // An address the archive does not hold is answered like a server's 404, and with no captures,
    // as nothing was read on the way.
    EXPECT_FALSE(missing.result.ok);
    EXPECT_EQ(missing.result.httpStatus, 404);
    EXPECT_TRUE(missing.captures.empty());
}

TEST_P(ArchiveKinds, ThePagesHoldingPlayersAndTheFirstPage) {
    std::string error;
    std::unique_ptr<WebArchive> a = WebArchive::Open(path_, &error);
    ASSERT_TRUE(a) << error;
    std::vector<std::string> problems;
    // Pages come back with their players already parsed; `problems` collects what could not be
    // read, which for an undamaged site must be nothing.
    const auto pages = browser::archive::FindPlayerPages(*a, &problems);
    EXPECT_TRUE(problems.empty());
    // Fatal, like the size checks below, since the lines after them index into the vectors.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].url, kBase + "index.html");
    EXPECT_EQ(pages[0].date, kSiteDate);
    EXPECT_EQ(pages[0].title, "Archived shows");
    ASSERT_EQ(pages[0].embeds.size(), 1u);
    const auto& e = pages[0].embeds[0];
    EXPECT_EQ(e.width, 320);
    EXPECT_EQ(e.height, 200);
    ASSERT_EQ(e.playlist.size(), 3u);
    EXPECT_EQ(e.playlist[0].anim, "star.nmz");
    // The name stands as the page wrote it, neither made absolute nor replaced by star.mid, to
    // which the archive redirects it.
    EXPECT_EQ(e.playlist[0].midi, "tune.mid");
    EXPECT_EQ(e.playlist[2].wave, "rings.wav");
    EXPECT_EQ(e.link, "second.html");
    EXPECT_EQ(pages[1].url, kBase + "second.html");
    EXPECT_EQ(pages[1].embeds[0].width, 160);
    std::string url;
    int64_t date = 0;
    // With no address given, the page to show is the first one holding a player, with the date of
    // its capture, so that the pair can be passed on to a lookup.
    ASSERT_TRUE(browser::archive::DefaultArchivePage(*a, &url, &date, &error)) << error;
    EXPECT_EQ(url, kBase + "index.html");
    EXPECT_EQ(date, kSiteDate);
}

// The third kind differs from the second only in wholeGzip. Four kinds times the four tests of
// ArchiveKinds make sixteen tests.
const ArchiveKind kKinds[] = {
    {"warc", "site.warc", false},
    {"warc_gz_member_per_record", "site.warc.gz", false},
    {"warc_gz_whole_file", "site.warc.gz", true},
    {"wacz", "site.wacz", false},
};
INSTANTIATE_TEST_SUITE_P(Archives, ArchiveKinds, testing::ValuesIn(kKinds),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Lookup
// ------------------------------------------------------------------------------------------

TEST(ArchiveLookup, CanonicalUrlsAndTheCaptureNearestInTime) {
    klxtest::WarcWriter w(klxtest::WarcGzip::PerRecord);
    const auto capture = [&](const std::string& url, int64_t date, const std::string& body) {
        w.Response(url, date, HttpHead(200, {{"Content-Type", "text/plain"}}), body, body);
    };
    // This address and the next name one resource: the host's case, the default port 80, the
    // escaped tilde, the case of the hex digits in %2f and the fragment must not matter. They are
    // thus two captures of the same page, at 1000 and 2000.
    capture("http://WWW.Example.COM:80/a%7eb/c%2fd.nmz#top", 1000, "early");
    capture("http://www.example.com/a~b/c%2Fd.nmz", 2000, "late");
    capture("https://secure.example/x", 1500, "secure");
    capture("http://example.com/a~b/c%2Fd.nmz", 1000, "no www");
    w.Finish();
    std::string error;
    auto a = WebArchive::OpenWarcBytes(w.Bytes(), &error);
    ASSERT_TRUE(a) << error;
    // Gives the body of the capture nearest to `near`, or a text in brackets for a miss or a
    // failed read, so that each check below is a single comparison that also shows what went
    // wrong.
    const auto body = [&](const std::string& url, int64_t near) -> std::string {
        const auto c = a->Find(url, near);
        if (!c)
            return "(none)";
        browser::archive::ArchivedResponse r;
        return a->Read(*c, 1 << 20, &r, &error) ? Text(r.body) : "(error) " + error;
    };
    const std::string url = "http://www.example.com/a%7Eb/c%2fd.nmz";
    // The captures lie at 1000 and 2000, so 1500 is the middle. 1499 is 499 from the first and 501
    // from the second and takes the early one; 1501 is the reverse and takes the late one.
    EXPECT_EQ(body(url, 0), "early");
    EXPECT_EQ(body(url, 1499), "early");
    EXPECT_EQ(body(url, 1500), "early") << "equally near: the earlier";
    EXPECT_EQ(body(url, 1501), "late");
    // The largest time serves as a request for the latest capture, so the distance must be worked
    // out without overflowing.
    EXPECT_EQ(body(url, INT64_MAX), "late");
    EXPECT_EQ(body("HTTP://www.EXAMPLE.com:80/a~b/c%2Fd.nmz#x", 2000), "late");
    EXPECT_EQ(body("http://example.com/a%7eb/c%2fd.nmz", 2000), "no www") << "www. is kept";
    EXPECT_EQ(body("http://www.example.com/a~b/c/d.nmz", 2000), "(none)")
        << "an escaped slash is not a slash";
    EXPECT_EQ(body("http://secure.example/x", 0), "secure") << "http: found as https:";
    // Only the scheme's default port is dropped; 8080 makes it another site.
    EXPECT_EQ(body("http://www.example.com:8080/a~b/c%2Fd.nmz", 0), "(none)");
}

TEST(ArchiveLookup, RedirectsEndAfterTenAndRevisitsWithoutTheirCaptureFail) {
    klxtest::WarcWriter w(klxtest::WarcGzip::None);
    // Twelve captures, r0 to r11, each naming the next by a path that has to be resolved against
    // its own address.
    for (int i = 0; i < 12; ++i) {
        w.Response("http://h.example/r" + std::to_string(i), 100,
                   HttpHead(302, {{"Location", "/r" + std::to_string(i + 1)}}), "", "");
    }
    // The relative name "loop" resolves to the same address again, so the capture redirects to
    // itself; following it must come to an end.
    w.Response("http://h.example/loop", 100, HttpHead(301, {{"Location", "loop"}}), "", "");
    // The revisit names a capture of the same address at time 100, and no such record is written,
    // so its payload cannot be found.
    w.Revisit("http://h.example/gone.nmz", 200, false, "http://h.example/gone.nmz", 100,
              "sha1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
              HttpHead(200, {{"Content-Type", "application/octet-stream"}}));
    w.Finish();
    std::string error;
    auto a = WebArchive::OpenWarcBytes(w.Bytes(), &error);
    ASSERT_TRUE(a) << error;
    // r0 to r11 redirect each to the next; r12 is not there.
    const auto chain = browser::archive::FetchFromArchive(*a, "http://h.example/r0", 100);
    EXPECT_FALSE(chain.result.ok);
    // r0 and the ten captures reached by redirects, r1 to r10; the redirect in r10 would be the
    // eleventh and is not followed.
    EXPECT_EQ(chain.captures.size(), 11u);
    EXPECT_NE(chain.result.error.find("more than 10 redirects"), std::string::npos);
    const auto shorter = browser::archive::FetchFromArchive(*a, "http://h.example/r2", 100);
    // From r2 the captures are r2 to r11. The redirect in r11 is the tenth and still allowed, but
    // r12 does not exist, so the result is a 404 and not the redirect error.
    EXPECT_EQ(shorter.captures.size(), 10u) << "ten redirects followed, then a miss";
    EXPECT_EQ(shorter.result.httpStatus, 404);
    const auto loop = browser::archive::FetchFromArchive(*a, "http://h.example/loop", 100);
    EXPECT_FALSE(loop.result.ok);
    const auto gone = browser::archive::FetchFromArchive(*a, "http://h.example/gone.nmz", 100);
    EXPECT_FALSE(gone.result.ok);
    EXPECT_NE(gone.result.error.find("refers to a capture that is not in the archive"),
              std::string::npos)
        << gone.result.error;
}

TEST(ArchiveLookup, LongGzipMembersAreEnteredThroughAccessPoints) {
    // One gzip member over records of incompressible bytes, long enough for access points inside
    // it: each record is read from the nearest point before it, not from the file's start.
    std::mt19937 random(7);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. Six bodies of
    // 3 MiB make about 18 MiB in one member.
    klxtest::WarcWriter w(klxtest::WarcGzip::WholeFile);
    std::vector<std::string> bodies;
    for (int i = 0; i < 6; ++i) {
        std::string body(3 << 20, '\0');
        for (char& c : body)
            c = static_cast<char>(random());
        w.Response("http://h.example/" + std::to_string(i), 100 + i, HttpHead(200, {}), body, body);
        // Moving empties `body`, so this has to come after the record has been written from it.
        bodies.push_back(std::move(body));
    }
    w.Finish();
    std::string error;
    auto a = WebArchive::OpenWarcBytes(w.Bytes(), &error);
    ASSERT_TRUE(a) << error;
    // Deflate can refer back 32 KiB, so entering a member in the middle takes that much earlier
    // output. An index larger than one such window shows that at least one point was kept.
    EXPECT_GT(a->IndexBytes(), 32u << 10) << "windows of the points inside the member";
    // Read from last to first, so no read can simply carry on where the one before it stopped.
    for (int i = 5; i >= 0; --i) {
        const auto c = a->Find("http://h.example/" + std::to_string(i), 0);
        ASSERT_TRUE(c);
        browser::archive::ArchivedResponse r;
        ASSERT_TRUE(a->Read(*c, 64 << 20, &r, &error)) << error;
        // Compared with == inside EXPECT_TRUE, as EXPECT_EQ would print megabytes of binary on a
        // failure.
        EXPECT_TRUE(Text(r.body) == bodies[i]) << "record " << i;
    }
}

TEST(ArchiveLookup, StretchesReadSideBySideMakeTheIndexOnePassMakes) {
    // One member per record, with payloads that do not compress (stored as they are, so that a
    // payload that is itself a .warc.gz shows gzip members and records that are not this file's),
    // records sharing a member at the start or at the end, and a stored .warc.gz over most of
    // the file.
    std::mt19937 random(11);
    klxtest::WarcWriter inner(klxtest::WarcGzip::PerRecord);
    inner.Response("http://inner.example/x", 50, HttpHead(200, {}), "inner", "inner");
    inner.Finish();
    const std::string nested(inner.Bytes().begin(), inner.Bytes().end());
    // `shared` picks the layout: -1 puts two records in one member at the start, 1 puts them at
    // the end, 2 adds the large nested archive and 0 adds nothing. `random` is captured by
    // reference, so each archive gets other bodies; both ways of opening are therefore given the
    // same bytes, made once.
    const auto make = [&](int shared) {
        klxtest::WarcWriter w(klxtest::WarcGzip::PerRecord);
        w.SetLevel(1);
        const auto two = [&](int n) {
            std::string records;
            for (int i = 0; i < 2; ++i) {
                const std::string url = "http://h.example/shared" + std::to_string(n + i);
                const std::string block = HttpHead(200, {}) + "shared";
                // Written out by hand so that two records go into one Raw call. Content-Length
                // must be the size of `block` exactly, and the two line ends after the block are
                // the record's closing, not part of its length.
                records += "WARC/1.0\r\nWARC-Type: response\r\nWARC-Target-URI: " + url +
                           "\r\nWARC-Date: 2024-05-01T10:00:00Z\r\nContent-Length: " +
                           std::to_string(block.size()) + "\r\n\r\n" + block + "\r\n\r\n";
            }
            w.Raw(records);  // one member for both
        };
        if (shared < 0)
            two(0);
        if (shared == 2) {
            // Most of the file one record, stored as it is, whose payload is gzip members of
            // records: every stretch but the first begins inside it.
            std::string payload;
            while (payload.size() < 200000)
                payload += nested;
            // Level 0 stores the payload as it is, which leaves the inner gzip members visible in
            // the file's bytes; the level is put back to 1 for the records after it.
            w.SetLevel(0);
            w.Response("http://h.example/nested.warc.gz", 99, HttpHead(200, {}), payload, payload);
            w.SetLevel(1);
        }
        for (int i = 0; i < 120; ++i) {
            // 500 to 3499 random bytes, so members begin at irregular places with respect to the
            // stretches.
            std::string body(500 + random() % 3000, '\0');
            for (char& c : body)
                c = static_cast<char>(random());
            // Twelve of the 120 bodies (3, 13, up to 113) begin with a complete inner archive, a
            // false start for a reader that looks for the next gzip member.
            if (i % 10 == 3)
                body = nested + body;
            // Request records sit between the responses and must not be counted as captures.
            w.Request("http://h.example/" + std::to_string(i), 100 + i);
            w.Response("http://h.example/" + std::to_string(i), 100 + i, HttpHead(200, {}), body,
                       body);
        }
        if (shared == 1)
            two(10);
        w.Finish();
        return w.Bytes();
    };
    for (int shared : {-1, 0, 1, 2}) {
        const std::vector<uint8_t> bytes = make(shared);
        std::string error;
        browser::archive::OpenOptions onePass, stretches;
        // No file reaches this size, so the whole of it is one stretch: the reference result.
        onePass.stretchBytes = UINT64_MAX;
        // 8 KiB. The 120 bodies alone come to some 240000 bytes, so the file is cut into about
        // thirty stretches, many of them starting inside a record.
        stretches.stretchBytes = 8 << 10;
        auto a = WebArchive::OpenWarcBytes(bytes, &error, onePass);
        auto b = WebArchive::OpenWarcBytes(bytes, &error, stretches);
        ASSERT_TRUE(a) << error.substr(0, 200);
        ASSERT_TRUE(b) << error.substr(0, 200);
        // 120 responses, plus one for the nested archive's own record, or plus two for the records
        // sharing a member.
        ASSERT_EQ(a->CaptureCount(), shared == 0 ? 120u : shared == 2 ? 121u : 122u) << shared;
        ASSERT_EQ(b->CaptureCount(), a->CaptureCount()) << shared;
        EXPECT_EQ(b->Warnings(), a->Warnings());
        // Compared by position, so the order of the captures must be the same too, not just the
        // set of them.
        for (size_t i = 0; i < a->CaptureCount(); ++i) {
            const auto ca = a->Capture(i), cb = b->Capture(i);
            EXPECT_EQ(cb.url, ca.url) << i;
            EXPECT_EQ(cb.date, ca.date) << i;
            browser::archive::ArchivedResponse ra, rb;
            ASSERT_TRUE(a->Read(i, 1 << 20, &ra, &error)) << error;
            ASSERT_TRUE(b->Read(i, 1 << 20, &rb, &error)) << error;
            EXPECT_TRUE(ra.body == rb.body) << i;
        }
        EXPECT_FALSE(b->Find("http://inner.example/x", 0)) << "a payload's records are not ours";
    }
}

// ---- Damaged archives
// ----------------------------------------------------------------------------

struct DamageCase {
    // Also the suffix of the test's name, under the same rules as in HttpCase.
    const char* name;
    // Makes the damaged bytes of a WARC file from the test site's records.
    std::string (*make)(const std::string& plain, const std::string& perRecord);
    // Says whether an archive object comes back; an empty file opens too.
    bool opens;        // some captures are still there
    const char* says;  // in the error or a warning
};
void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

// The site's WARC as bytes in memory, for damaging without going through a file.
std::string SiteWarc(klxtest::WarcGzip gzip) {
    klxtest::WarcWriter w(gzip);
    klxtest::WriteTestSite(w, kBase);
    return Text(w.Bytes());
}

class DamagedArchives : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedArchives, GiveClearErrorsAndKeepWhatCanBeRead) {
    const DamageCase& c = GetParam();
    // Static, so the site is written once in each form for all the cases; `make` takes them by
    // const reference and returns a changed copy.
    static const std::string plain = SiteWarc(klxtest::WarcGzip::None);
    static const std::string perRecord = SiteWarc(klxtest::WarcGzip::PerRecord);
    std::string error;
    auto a = WebArchive::OpenWarcBytes(Bytes(c.make(plain, perRecord)), &error);
    ASSERT_EQ(a != nullptr, c.opens) << error;
    // What went wrong is in `error` if nothing opened and in the warnings if something did;
    // joining them lets one check serve both.
    std::string said = error;
    if (a) {
        for (const std::string& w : a->Warnings())
            said += w + "\n";
        // Whatever is indexed reads back or fails with a reason.
        for (size_t i = 0; i < a->CaptureCount(); ++i) {
            // The damage may show only when the body is read. Failing is then allowed, failing
            // without a message is not.
            browser::archive::ArchivedResponse r;
            std::string why;
            if (!a->Read(i, 64 << 20, &r, &why)) {
                EXPECT_FALSE(why.empty());
            }
        }
    }
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
}

// The length is text and is not checked against `block`, so that a case can state one that is
// wrong or not a number. An empty `type` leaves the WARC-Type line out altogether.
std::string Record(const std::string& type, const std::string& length, const std::string& block) {
    std::string r = "WARC/1.0\r\n";
    if (!type.empty())
        r += "WARC-Type: " + type + "\r\n";
    return r + "WARC-Target-URI: http://h.example/x\r\nWARC-Date: 2024-05-01T10:00:00Z\r\n" +
           "Content-Length: " + length + "\r\n\r\n" + block + "\r\n\r\n";
}

const DamageCase kDamage[] = {
    {"not_a_warc", [](const std::string&, const std::string&) { return std::string("<html>"); },
     false, "no WARC record at offset 0"},
    {"empty", [](const std::string&, const std::string&) { return std::string(); }, true, ""},
    {"gzip_member_cut_short",
     [](const std::string&, const std::string& gz) { return gz.substr(0, gz.size() * 2 / 3); },
     true, "is cut short"},
    {"gzip_member_damaged",
     [](const std::string&, const std::string& gz) {
         // 64 bytes from the middle are changed. XOR with a value other than zero alters every one
         // of them, so the damage cannot happen to leave a byte as it was.
         std::string d = gz;
         for (size_t i = d.size() / 2; i < d.size() / 2 + 64; ++i)
             d[i] = static_cast<char>(d[i] ^ 0x5a);
         return d;
     },
     true, "gzip member at offset"},
    {"garbage_after_the_members",
     [](const std::string&, const std::string& gz) { return gz + "trailing junk"; }, true,
     "are not a gzip member"},
    {"content_length_too_long",
     [](const std::string& plain, const std::string&) {
         // Appended after the good records, so those are already indexed when the bad length is
         // met.
         return plain + Record("response", "999999", "HTTP/1.1 200 OK\r\n\r\nabc");
     },
     true, "is cut short"},
    {"content_length_too_short",
     [](const std::string& plain, const std::string&) {
         // Ten bytes end inside the status line, after "HTTP/1.1 2", where the record's closing
         // line ends should be. In a plain WARC nothing else marks where the next record begins,
         // and as this one comes first, nothing has been indexed yet.
         return Record("response", "10", "HTTP/1.1 200 OK\r\n\r\nabcdefgh") + plain;
     },
     false, "does not end where its Content-Length says"},
    {"content_length_too_short_in_a_member",
     [](const std::string&, const std::string& gz) {
         // The same bad record in a gzip member of its own: the end of the member shows where the
         // next record starts, so only this one is lost.
         return klxtest::GzipBytes(Record("response", "10", "HTTP/1.1 200 OK\r\n\r\nabcdefgh")) +
                gz;
     },
     true, "passed over"},
    {"no_warc_type",
     [](const std::string& plain, const std::string&) { return plain + Record("", "3", "abc"); },
     true, "has no WARC-Type"},
    {"content_length_not_a_number",
     [](const std::string& plain, const std::string&) {
         return plain + Record("response", "-5", "abc");
     },
     true, "no valid Content-Length"},
    {"header_never_ends",
     [](const std::string& plain, const std::string&) {
         // The header lines run to the end of the file without the blank line that closes a
         // header.
         return plain + "WARC/1.0\r\nWARC-Type: response\r\n" + std::string(70000, 'x');
     },
     true, "cut short"},
};
INSTANTIATE_TEST_SUITE_P(Cases, DamagedArchives, testing::ValuesIn(kDamage),
                         [](const auto& p) { return std::string(p.param.name); });

class DamagedPackages : public testing::Test {
protected:
    void SetUp() override {
        // One directory per process is enough: googletest runs the tests of a process one after
        // another, and each removes it when done.
        dir_ = fs::temp_directory_path() / ("klx-wacz-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Writes a package into the test's directory and returns its path. It checks with EXPECT_TRUE
    // because the ASSERT macros return without a value and cannot be used in a function that
    // returns a string.
    std::string Zip(const std::string& name, const std::vector<klxtest::WaczMember>& members) {
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(klxtest::WriteZip(path, members));
        return path;
    }
    fs::path dir_;
};

TEST_F(DamagedPackages, AnIndexPointingPastItsFileIsSetAsideForTheRecords) {
    klxtest::WarcWriter w(klxtest::WarcGzip::PerRecord);
    klxtest::WriteTestSite(w, kBase);
    std::string index = klxtest::CdxjIndex(w.Records(), "data.warc.gz");
    const std::string warc = Text(w.Bytes());
    // Ten bytes beyond the end of the WARC, so no record can be there.
    const std::string lie = "\"offset\":\"" + std::to_string(warc.size() + 10) + "\"";
    // Replaces the first entry's offset only. The text searched for is 10 characters long, so the
    // closing quote is looked for from 10 on, and the 1 added takes that quote in: "offset":"0" is
    // replaced as 12 characters. If the index stopped writing offsets as strings without a space,
    // find would fail and replace would throw.
    index.replace(
        index.find("\"offset\":\""),
        index.find('"', index.find("\"offset\":\"") + 10) - index.find("\"offset\":\"") + 1, lie);
    const std::string path = Zip("lying.wacz", {{"datapackage.json", "{}", false},
                                                {"indexes/index.cdxj", index, false},
                                                {"archive/data.warc.gz", warc, true}});
    std::string error;
    auto a = WebArchive::Open(path, &error);
    ASSERT_TRUE(a) << error;
    // One bad entry sets the whole index aside; the records are read instead, and all 15 captures
    // are still found.
    EXPECT_FALSE(a->IndexedFromCdxj());
    ASSERT_FALSE(a->Warnings().empty());
    EXPECT_NE(a->Warnings().back().find("points past the end of archive/data.warc.gz"),
              std::string::npos)
        << a->Warnings().back();
    EXPECT_EQ(a->CaptureCount(), 15u);
}

TEST_F(DamagedPackages, CompressedWarcMembersAreReadToo) {
    klxtest::WarcWriter w(klxtest::WarcGzip::None);
    klxtest::WriteTestSite(w, kBase);
    // This package has no index either, so the captures have to come from reading the WARC member
    // itself.
    const std::string path = Zip("deflated.wacz", {{"datapackage.json", "{}", false},
                                                   {"archive/data.warc", Text(w.Bytes()), false}});
    std::string error;
    auto a = WebArchive::Open(path, &error);
    ASSERT_TRUE(a) << error;
    const auto c = a->Find(kBase + "rings.nmz", kSiteDate);
    ASSERT_TRUE(c);
    browser::archive::ArchivedResponse r;
    ASSERT_TRUE(a->Read(*c, 64 << 20, &r, &error)) << error;
    EXPECT_EQ(Text(r.body), SiteBodies()["rings.nmz"]);
}

TEST_F(DamagedPackages, HostilePathsAndPackagesWithoutWarcFilesAreRefused) {
    // Steps up to the parent, an absolute path, a step up in the middle, a drive letter and a
    // backslash.
    for (const char* name : {"../../etc/passwd", "/etc/passwd", "archive/../../x.warc", "C:/x.warc",
                             "archive\\x.warc"}) {
        EXPECT_FALSE(browser::archive::IsSafeMemberName(name)) << name;
        // A member with a proper WARC name goes in beside the bad one, so the refusal is due to
        // the path and not to a package without a WARC file.
        const std::string path =
            Zip("hostile.wacz", {{"archive/data.warc", "", true}, {name, "x", true}});
        std::string error;
        EXPECT_FALSE(WebArchive::Open(path, &error)) << name;
        EXPECT_NE(error.find("unsafe path"), std::string::npos) << error;
    }
    // Two dots inside a name are no step to the parent and must stay allowed.
    EXPECT_TRUE(browser::archive::IsSafeMemberName("archive/a..b.warc.gz"));
    std::string error;
    EXPECT_FALSE(WebArchive::Open(Zip("empty.wacz", {{"pages/pages.jsonl", "", false}}), &error));
    EXPECT_NE(error.find("no WARC file"), std::string::npos) << error;
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the file is opened. It begins with the letters PK, as a zip file does, so a look at the
    // first two bytes would not be enough to refuse it.
    std::ofstream(dir_ / "notzip.wacz") << "PK but not a zip";
    EXPECT_FALSE(WebArchive::Open((dir_ / "notzip.wacz").string(), &error));
    EXPECT_NE(error.find("not a zip package"), std::string::npos) << error;
    // A missing file must be reported with the system's own reason and not as a damaged archive.
    EXPECT_FALSE(WebArchive::Open((dir_ / "missing.warc").string(), &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
