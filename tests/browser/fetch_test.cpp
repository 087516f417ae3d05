/*
 * Runs the fetcher against a local HTTP server and a temporary folder, and checks what each result
 * carries: body, type, final address, error text and whether the server counts as unreachable.
 * Every HTTP test first registers its answers by path, then fetches through the address the server
 * gives for that path. The failure tests shorten the limits, so that a slow answer ends in a
 * fraction of a second.
 */
#include "browser/fetch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "browser/url.h"
#include "tests/support/http_server.h"

namespace {

namespace fs = std::filesystem;

std::string Text(const browser::FetchResult& r) {
    return std::string(r.body.begin(), r.body.end());
}

// The type comes back in lower case with its parameter split off: "application/x-KLAVOX;
// charset=x" gives "application/x-klavox" and "x". The final address is that of the redirect's
// target, not the one asked for.
TEST(Fetch, HttpGivesBodyTypeAndDateAndFollowsRedirects) {
    klxtest::HttpServer server;
    server.Serve("/a/intro.nmz", {200, "application/x-KLAVOX; charset=x", "NMZ bytes"});
    server.Serve("/old", {302, "", "", "/a/intro.nmz"});
    const auto r = browser::FetchUrl(server.Url("/old"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Text(r), "NMZ bytes");
    EXPECT_EQ(r.mimeType, "application/x-klavox");
    EXPECT_EQ(r.charset, "x");
    EXPECT_EQ(r.finalUrl, server.Url("/a/intro.nmz"));
    EXPECT_EQ(r.lastModified, 825681600);
    // The request list shows that the redirect was followed by one further request, in that order.
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/old", "/a/intro.nmz"}));
}

TEST(Fetch, FailuresEndWithAReason) {
    klxtest::HttpServer server;
    server.Serve("/slow", {200, "text/html", "late", "", 3000});
    server.Serve("/big", {200, "text/html", std::string(5000, 'x')});
    server.Serve("/loop", {302, "", "", "/loop"});
    // A page from the web must not lead the fetcher to a local file, even though file addresses
    // can be fetched when asked for directly.
    server.Serve("/to-file", {302, "", "", "file:///etc/passwd"});
    browser::FetchLimits quick;
    quick.totalTimeoutMs = 300;
    quick.maxBytes = 1000;
    struct Case {
        const char* name;
        std::string url;
        const char* reason;
    };
    // Each reason is looked for as a part of the error text. "edirect" matches with a capital or a
    // small first letter, and an empty reason is found in any text, so those cases check only the
    // failure and the empty body.
    const Case cases[] = {
        {"not found", server.Url("/missing.nmz"), "HTTP error 404"},
        {"slow server", server.Url("/slow"), "timed out"},
        {"too large", server.Url("/big"), "too large"},
        {"redirect loop", server.Url("/loop"), "edirect"},
        {"redirect to a file", server.Url("/to-file"), ""},
        {"nothing listening", "http://127.0.0.1:1/x", ""},
        {"other scheme", "ftp://127.0.0.1/x", "unsupported"},
    };
    for (const Case& c : cases) {
        const auto r = browser::FetchUrl(c.url, quick);
        EXPECT_FALSE(r.ok) << c.name;
        // A failed fetch hands over no partial body, even where some of it could have arrived, as
        // with the 5000 bytes against a limit of 1000.
        EXPECT_TRUE(r.body.empty()) << c.name;
        EXPECT_NE(r.error.find(c.reason), std::string::npos)
            << c.name << ": " << r.error << " want " << c.reason;
    }
}

// Only a server that cannot be reached, or that takes the connection and never begins an
// answer, is unreachable; an answer that stalls once begun, or an error, is this request's alone.
TEST(Fetch, OnlyAServerThatNeverAnswersIsUnreachable) {
    klxtest::HttpServer server;
    server.Serve("/silent", {200, "text/html", "late", "", 3000});
    server.Serve("/stalls", {200, "text/html", "half of it", "", 0, 3000});
    browser::FetchLimits quick;
    // Both slow paths run into this same limit, so a timeout alone does not decide the flag: what
    // counts is whether an answer had begun.
    quick.totalTimeoutMs = 300;
    struct Case {
        const char* name;
        std::string url;
        bool unreachable;
    };
    const Case cases[] = {
        {"nothing listening", "http://127.0.0.1:1/x", true},
        {"taken but never answered", server.Url("/silent"), true},
        {"stalled in the body", server.Url("/stalls"), false},
        {"not found", server.Url("/missing"), false},
    };
    for (const Case& c : cases) {
        const auto r = browser::FetchUrl(c.url, quick);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.unreachable, c.unreachable) << c.name << ": " << r.error;
    }
}

TEST(Fetch, LocalFiles) {
    const fs::path dir = fs::temp_directory_path() / ("klx-fetch-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is fetched. The space in its name has to survive the way from path to address and back.
    std::ofstream(dir / "page one.html") << "<p>hi";
    auto r = browser::FetchUrl(browser::FileUrlFromPath((dir / "page one.html").string()));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Text(r), "<p>hi");
    EXPECT_TRUE(r.mimeType.empty()) << "the type of a file comes from its extension";
    EXPECT_FALSE(browser::FetchUrl(browser::FileUrlFromPath(dir.string())).ok)
        << "a directory is not a file";
    EXPECT_FALSE(browser::FetchUrl(browser::FileUrlFromPath((dir / "none").string())).ok);
    fs::remove_all(dir);
}

}  // namespace
