// `klavox serve`: a site folder's request paths, content types and the script tag in each page's
// head; then the command itself over 127.0.0.1, as a process of its own that Ctrl+C stops.
#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/child_process.h"
#include "tests/tools/klavox_test_support.h"
#include "tools/klavox/serve/site_folder.h"

namespace {

namespace fs = std::filesystem;
using klavox_test::Klavox;
using klavox_test::Outcome;
using klavox_test::ReadFileText;
using klavox_test::TempFolder;

// Makes the folders above the file first, so callers can name nested paths in any order. Binary
// mode and the string's own length let zero bytes through.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A site folder with pages, a player's files, a sub-folder, links inside and out, and a file
// beside the folder that must stay out of reach.
struct Site {
    // Declared first and so destroyed last, after the paths that point into it.
    TempFolder folder{"serve-site"};
    fs::path root, web;
    Site() {
        root = fs::path(folder.path) / "site";
        web = fs::path(folder.path) / "web";
        // \xe9 is a single Latin-1 byte and not valid UTF-8 here, so a server that decoded and
        // re-encoded the page would change it.
        WriteFile(root / "index.html",
                  "<!DOCTYPE html>\n<HTML><HEAD><TITLE>Caf\xe9</TITLE></HEAD>\n<BODY><EMBED "
                  "SRC=\"show.nmz\" WIDTH=64 HEIGHT=48></BODY></HTML>\n");
        WriteFile(root / "plain.htm", "<p>No head here</p>\n");
        // The length is given because the literal holds a zero byte: without it the string would
        // end after "NMZ".
        WriteFile(root / "show.nmz", std::string("NMZ\0\x01\x02", 6));
        WriteFile(root / "tune.mid", "MThd");
        WriteFile(root / "pics" / "tile.gif", "GIF89a");
        WriteFile(root / "pics" / "notes.txt", "notes");
        WriteFile(root / "my page.html", "<head></head>spaced");
        WriteFile(fs::path(folder.path) / "secret.txt", "secret");
        // The web build lies outside the site folder, so its files can be reached only under the
        // server's own /__klavox/ path.
        WriteFile(web / "klavox.js", "// the web build\n");
        WriteFile(web / "klavox.wasm", std::string("\0asm", 4));
        // One link leads to a file outside, one to a page inside, and "up" to the folder above.
        // Together they show that the place a link ends at decides, not the link's own name.
        fs::create_symlink(fs::path(folder.path) / "secret.txt", root / "out.txt");
        fs::create_symlink("index.html", root / "same.html");
        fs::create_symlink(fs::path(folder.path), root / "up");
        // Resolved last, once the folder exists. The tests compare resolved paths with `root` as
        // text, which would fail if the temporary folder's own path ran through a link.
        root = fs::canonical(root);
    }
};

TEST(SiteFolder, RequestPathsStayInsideTheFolder) {
    const Site site;
    const std::string root = site.root.string();
    struct Case {
        const char* path;
        PathVerdict verdict;
        const char* file;  // relative to the folder, for File and Directory
    };
    // Escapes are decoded before the path is judged: %69 is "i" and finds the page, while %2e%2e
    // is ".." and is refused like the plain form. An escaped slash, a backslash, a zero byte and a
    // broken escape are refused too. Repeated slashes count as one. A "." segment is refused even
    // where it would stay inside, and a link within the folder resolves to its target's name.
    const Case cases[] = {
        {"/index.html", PathVerdict::File, "index.html"},
        {"/", PathVerdict::Directory, ""},
        {"/pics", PathVerdict::Directory, "pics"},
        {"/pics/tile.gif", PathVerdict::File, "pics/tile.gif"},
        {"//pics//tile.gif", PathVerdict::File, "pics/tile.gif"},
        {"/my%20page.html", PathVerdict::File, "my page.html"},
        {"/%69ndex.html", PathVerdict::File, "index.html"},
        {"/same.html", PathVerdict::File, "index.html"},
        {"/missing.html", PathVerdict::Missing, ""},
        {"/../secret.txt", PathVerdict::Refused, ""},
        {"/pics/../../secret.txt", PathVerdict::Refused, ""},
        {"/pics/./tile.gif", PathVerdict::Refused, ""},
        {"/%2e%2e/secret.txt", PathVerdict::Refused, ""},
        {"/pics%2f..%2f..%2fsecret.txt", PathVerdict::Refused, ""},
        {"/pics%5ctile.gif", PathVerdict::Refused, ""},
        {"/pics\\tile.gif", PathVerdict::Refused, ""},
        {"/index.html%00.txt", PathVerdict::Refused, ""},
        {"/bad%zzescape", PathVerdict::Refused, ""},
        {"/out.txt", PathVerdict::Refused, ""},
        {"/up/secret.txt", PathVerdict::Refused, ""},
        {"relative.html", PathVerdict::Refused, ""},
    };
    for (const Case& c : cases) {
        std::string resolved;
        EXPECT_EQ(ResolveRequestPath(root, c.path, &resolved), c.verdict) << c.path;
        // The resolved path is compared for these two verdicts and left unchecked for the others.
        // An empty `file` means the folder itself, with no slash at the end.
        if (c.verdict == PathVerdict::File || c.verdict == PathVerdict::Directory) {
            EXPECT_EQ(resolved, c.file[0] ? root + "/" + c.file : root) << c.path;
        }
    }
}

TEST(SiteFolder, TheScriptGoesIntoTheHeadAndNothingElseChanges) {
    const std::string tag = "<script src=\"/__klavox/klavox.js\"></script>";
    struct Case {
        const char* page;
        const char* want;
    };
    // TAG marks where the script must land. That is right behind the opening head tag, whatever
    // its case or attributes; a head inside a comment, a <header>, or a head after <body> does not
    // count. Without a head it goes behind <html>, else behind the doctype, else to the very
    // start.
    const Case cases[] = {
        {"<html><head><title>t</title></head><body></body></html>",
         "<html><head>TAG<title>t</title></head><body></body></html>"},
        {"<HTML>\r\n<HEAD PROFILE=\"x\">\r\n<BODY>", "<HTML>\r\n<HEAD PROFILE=\"x\">TAG\r\n<BODY>"},
        {"<!-- <head> in a comment --><html><head>", "<!-- <head> in a comment --><html><head>TAG"},
        {"<html><header>not a head</header><body>", "<html>TAG<header>not a head</header><body>"},
        {"<!DOCTYPE html><body><p>no head", "<!DOCTYPE html>TAG<body><p>no head"},
        {"<p>a bare fragment", "TAG<p>a bare fragment"},
        {"<html><body><head>late</head>", "<html>TAG<body><head>late</head>"},
        {"", "TAG"},
    };
    for (const Case& c : cases) {
        std::string want = c.want;
        // Puts the real tag in place of the marker's three letters, which occur once in each
        // expected text.
        want.replace(want.find("TAG"), 3, tag);
        EXPECT_EQ(InjectIntoHead(c.page, tag), want) << c.page;
    }
    // Bytes of any character set pass through as they are.
    const std::string latin1 = "<head>\xe9\xff\x80</head>";
    EXPECT_EQ(InjectIntoHead(latin1, "T"), "<head>T\xe9\xff\x80</head>");
}

// The extension is matched without regard to case, and a name without one falls back to the
// general binary type.
TEST(SiteFolder, ContentTypesFollowTheExtension) {
    EXPECT_EQ(ContentTypeFor("/s/index.HTML"), "text/html");
    EXPECT_EQ(ContentTypeFor("a.htm"), "text/html");
    EXPECT_EQ(ContentTypeFor("a.nmz"), "application/x-klavox");
    EXPECT_EQ(ContentTypeFor("a.mid"), "audio/midi");
    EXPECT_EQ(ContentTypeFor("a.wav"), "audio/wav");
    EXPECT_EQ(ContentTypeFor("a.gif"), "image/gif");
    EXPECT_EQ(ContentTypeFor("klavox.wasm"), "application/wasm");
    EXPECT_EQ(ContentTypeFor("klavox.js"), "text/javascript");
    EXPECT_EQ(ContentTypeFor("README"), "application/octet-stream");
}

// ---- Over 127.0.0.1 ---------------------------------------------------------------------------

struct Reply {
    // Stays 0 when the transfer itself fails, so a server that does not answer cannot be taken for
    // one that replied.
    long status = 0;
    std::string type, body, location;
};

// libcurl calls this for each piece of a body, so the pieces are appended. Returning anything but
// the full byte count would make it abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A GET of `path` exactly as written (no dot segments resolved by the client).
Reply Get(const std::string& server, const std::string& path) {
    Reply r;
    CURL* c = curl_easy_init();
    const std::string url = server + path;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Without this libcurl would turn "/../secret.txt" into "/secret.txt" before sending, and the
    // server would not see the dots under test.
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    // Keeps a proxy set in the environment from taking the request to 127.0.0.1.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    if (curl_easy_perform(c) == CURLE_OK) {
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
        // The text belongs to the curl handle and goes away with it, so it is copied into the
        // reply before the cleanup below. The same holds for the redirect address, which libcurl
        // reports in absolute form.
        char* type = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            r.type = type;
        char* location = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            r.location = location;
    }
    curl_easy_cleanup(c);
    return r;
}

// Owns one running `klavox serve`. The constructor starts it and waits for its address, a test
// talks to `url`, and `Interrupt` ends it. An empty `url` means that it did not come up in time,
// so tests check that first and show the log.
struct Served {
    pid_t pid = -1;
    std::string log, url;
    // Set once `Interrupt` has collected the process; until then the destructor still has to end
    // it.
    std::optional<int> status;

    Served(const Site& site, std::vector<std::string> args, std::vector<std::string> env = {}) {
        log = site.folder.path + "/serve.log";
        // Port 0 lets the system choose a free one, so the real port has to be read from the log.
        // The extra arguments follow these.
        args.insert(args.begin(), {"serve", site.root.string(), "--port", "0"});
        env.push_back("KLAVOX_WEB=" + site.web.string());
        pid = klavox_test::Spawn(KLAVOX_PROGRAM, args, env, log);
        // Up to 200 waits of 50 ms, about ten seconds.
        for (int i = 0; i < 200 && url.empty(); ++i) {
            const std::string text = ReadFileText(log);
            if (text.find('\n') != std::string::npos && text.rfind("http://127.0.0.1:", 0) == 0)
                url = text.substr(0, text.find('\n') - 1);  // without the last "/"
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Served() {
        // Once the process has been collected its number may belong to another one, so it must not
        // be signalled again.
        if (pid > 0 && !status) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Stops it as Ctrl+C does; true when it ended within the time.
    bool Interrupt() {
        kill(pid, SIGINT);
        for (int i = 0; i < 100; ++i) {
            int s = 0;
            // WNOHANG returns at once while the process still runs, which lets the loop give up
            // after 100 waits of 50 ms, about five seconds. The raw status is kept for the caller
            // to take apart.
            if (waitpid(pid, &s, WNOHANG) == pid) {
                status = s;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

TEST(KlavoxServe, PagesGetTheScriptAndEverythingElseGoesOutAsItIs) {
    const Site site;
    Served s(site, {});
    ASSERT_FALSE(s.url.empty()) << ReadFileText(s.log);
    const std::string page = ReadFileText((site.root / "index.html").string());
    const Reply index = Get(s.url, "/index.html");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.type, "text/html");
    // The first check compares with the function tested above, and the next one spells out the
    // expected text, so a mistake in that function would not hide here.
    EXPECT_EQ(index.body, InjectIntoHead(page, "<script src=\"/__klavox/klavox.js\"></script>"));
    EXPECT_NE(index.body.find("<HEAD><script src=\"/__klavox/klavox.js\"></script><TITLE>Caf\xe9"),
              std::string::npos);
    EXPECT_EQ(Get(s.url, "/").body, index.body) << "a folder's index page";
    struct Case {
        const char* path;
        long status;
        const char* type;
        std::string body;
    };
    const Case cases[] = {
        {"/show.nmz", 200, "application/x-klavox", std::string("NMZ\0\x01\x02", 6)},
        {"/tune.mid", 200, "audio/midi", "MThd"},
        {"/pics/tile.gif", 200, "image/gif", "GIF89a"},
        {"/__klavox/klavox.js", 200, "text/javascript", "// the web build\n"},
        {"/__klavox/klavox.wasm", 200, "application/wasm", std::string("\0asm", 4)},
        {"/my%20page.html", 200, "text/html",
         "<head><script src=\"/__klavox/klavox.js\"></script></head>spaced"},
        {"/../secret.txt", 403, "text/plain", ""},
        {"/pics/../../secret.txt", 403, "text/plain", ""},
        {"/%2e%2e/secret.txt", 403, "text/plain", ""},
        {"/pics%2f..%2f..%2fsecret.txt", 403, "text/plain", ""},
        {"/out.txt", 403, "text/plain", ""},
        {"/up/secret.txt", 403, "text/plain", ""},
        {"/__klavox/../index.html", 403, "text/plain", ""},
        {"/missing.nmz", 404, "text/plain", ""},
    };
    for (const Case& c : cases) {
        const Reply r = Get(s.url, c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.type, c.type) << c.path;
        // Bodies are compared for successful replies only; the wording of the error replies is
        // left open.
        if (c.status == 200) {
            EXPECT_EQ(r.body, c.body) << c.path;
        }
        // Several of the refused paths contain this word themselves, so an error reply that
        // repeated the path would fail as well as one that sent the file.
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << c.path;
    }
    // The redirect adds the slash that the listing's relative links need: from "/pics" a link to
    // "notes.txt" would lead to "/notes.txt".
    const Reply folder = Get(s.url, "/pics");
    EXPECT_EQ(folder.status, 301);
    EXPECT_EQ(folder.location, s.url + "/pics/");
    const Reply listing = Get(s.url, "/pics/");
    EXPECT_NE(listing.body.find("<a href=\"notes.txt\">notes.txt</a>"), std::string::npos)
        << listing.body;
    ASSERT_TRUE(s.Interrupt()) << "Ctrl+C did not stop it";
    // The process has to end by the signal itself and not by a normal exit, so that a shell sees
    // it was interrupted. It still gets to write its last line first.
    EXPECT_TRUE(WIFSIGNALED(*s.status) && WTERMSIG(*s.status) == SIGINT);
    EXPECT_NE(ReadFileText(s.log).find("Stopped."), std::string::npos) << ReadFileText(s.log);
}

TEST(KlavoxServe, OpenHandsTheUrlToTheDesktop) {
    const Site site;
    // A stand-in for xdg-open that writes down what it was given.
    const fs::path bin = fs::path(site.folder.path) / "bin";
    const fs::path opened = fs::path(site.folder.path) / "opened.txt";
    WriteFile(bin / "xdg-open", "#!/bin/sh\necho \"$@\" > " + opened.string() + "\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    Served s(site, {"--open"}, {"PATH=" + bin.string() + ":/usr/bin:/bin"});
    ASSERT_FALSE(s.url.empty()) << ReadFileText(s.log);
    for (int i = 0; i < 100 && !fs::exists(opened); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The shell creates the file before echo has written to it, so its existence alone does not
    // mean that the text is there.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadFileText(opened.string()), s.url + "/\n");
    EXPECT_TRUE(s.Interrupt());
}

TEST(KlavoxServe, MistakesGetClearMessages) {
    const Site site;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* said;
    };
    // Wrong arguments give the usage status, while a well-formed command whose folder is missing
    // gives the failure status.
    const Case cases[] = {
        {{"serve"}, kExitUsage, "no folder given"},
        {{"serve", "a", "b"}, kExitUsage, "one folder at a time"},
        {{"serve", "a", "--port", "70000"}, kExitUsage, "--port '70000'"},
        {{"serve", "a", "--open=yes"}, kExitUsage, "--open takes no value"},
        {{"serve", "/nonexistent/site"}, kExitFailure, "/nonexistent/site: No such file"},
    };
    for (const Case& c : cases) {
        const Outcome o = Klavox(c.args);
        EXPECT_EQ(o.status, c.status) << c.said;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
    }
    // Points at a folder that exists but holds no web build. The variable is removed right after
    // the call, so later tests in this process do not inherit it.
    setenv("KLAVOX_WEB", (site.root / "pics").c_str(), 1);
    const Outcome noBuild = Klavox({"serve", site.root.string()});
    unsetenv("KLAVOX_WEB");
    EXPECT_EQ(noBuild.status, kExitFailure);
    EXPECT_NE(noBuild.err.find("scripts/web makes it"), std::string::npos) << noBuild.err;
    EXPECT_TRUE(Klavox({"serve", "--help"}).out.starts_with("Usage: klavox serve DIR"));
}

}  // namespace
