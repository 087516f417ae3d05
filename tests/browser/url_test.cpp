/*
 * Checks the browser's URL functions: resolving a reference against a base, turning local paths
 * into file URLs and back, taking schemes, file names and extensions apart, and bringing URLs to a
 * canonical form for comparison. Resolving and canonicalising run from tables, one named test for
 * each row, while the rest are plain tests. In both tables an empty expected string means that the
 * function refuses the input.
 */
#include "browser/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The name also becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct ResolveCase {
    const char* name;
    const char* base;
    const char* ref;
    const char* want;  // "" for a refusal
};
// The test list and failures show the case by its name.
void PrintTo(const ResolveCase& c, std::ostream* os) {
    *os << c.name;
}

class ResolveUrlTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveUrlTest, ResolvesAsBrowsersDo) {
    const ResolveCase& c = GetParam();
    EXPECT_EQ(browser::ResolveUrl(c.base, c.ref), c.want);
}

// Some rows fix less obvious rules. Surplus ".." segments stop at the root, so "../../x.wav" from
// "/a.html" gives "/x.wav". A reference starting with "//" keeps only the base's scheme. An
// unfamiliar scheme such as gopher still resolves, while javascript: is refused. A port above
// 65535 makes the whole URL invalid.
const ResolveCase kResolveCases[] = {
    {"sibling", "http://h.example/shows/intro.nmz", "next.nmz", "http://h.example/shows/next.nmz"},
    {"parent", "http://h.example/a/b/page.html", "../c.mid", "http://h.example/a/c.mid"},
    {"dot_dot_above_root", "http://h.example/a.html", "../../x.wav", "http://h.example/x.wav"},
    {"root_relative", "http://h.example/a/b.html", "/top.html", "http://h.example/top.html"},
    {"scheme_relative", "https://h.example/a.html", "//o.example/b.nmz", "https://o.example/b.nmz"},
    {"absolute_ref", "http://h.example/a.html", "http://o.example/x", "http://o.example/x"},
    {"fragment_dropped", "http://h.example/a.html", "b.html#part", "http://h.example/b.html"},
    {"query_kept", "http://h.example/a.html", "b.nmz?v=2", "http://h.example/b.nmz?v=2"},
    {"space_escaped", "http://h.example/a/", "my anim.nmz", "http://h.example/a/my%20anim.nmz"},
    {"file_sibling", "file:///srv/site/index.html", "intro.nmz", "file:///srv/site/intro.nmz"},
    {"other_scheme_parses", "http://h.example/a.html", "gopher://o.example/x",
     "gopher://o.example/x"},
    {"script_is_no_url", "http://h.example/a.html", "javascript:go()", ""},
    {"empty_ref_is_base", "http://h.example/a.html", "", "http://h.example/a.html"},
    {"bad_base", "not a url", "x.nmz", ""},
    {"bad_port", "http://h.example/a.html", "http://h.example:99999999/", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResolveUrlTest, testing::ValuesIn(kResolveCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Url, RefusesUrlsBeyondTheLengthLimit) {
    // One character over the limit in the reference alone, so the refusal doesn't depend on the
    // length of the base.
    const std::string longRef(browser::kMaxUrlLength + 1, 'a');
    EXPECT_EQ(browser::ResolveUrl("http://h.example/", longRef), "");
    // The explicit length of 3 keeps the NUL inside the string; without it the literal would end
    // after "a".
    EXPECT_EQ(browser::ResolveUrl("http://h.example/", std::string("a\0b", 3)), "");
}

TEST(Url, SchemesAndWhatLooksLikeAUrl) {
    EXPECT_EQ(browser::UrlScheme("HTTP://h/"), "http");
    EXPECT_EQ(browser::UrlScheme("/tmp/page.html"), "");
    // A scheme has to begin with a letter, so "9p" is none.
    EXPECT_EQ(browser::UrlScheme("9p://x"), "");
    EXPECT_TRUE(browser::LooksLikeUrl("file:///x"));
    EXPECT_FALSE(browser::LooksLikeUrl("C:\\PAGES\\INDEX.HTM")) << "a drive letter is a path";
    EXPECT_FALSE(browser::LooksLikeUrl("pages/index.html"));
}

TEST(Url, LocalPathsGoThereAndBackUnchanged) {
    // The path holds characters that mean something in a URL. Its "%41" must be written as
    // "%2541", or the way back would decode it to "A" and name another file.
    const std::string path = "/tmp/odd dir/#1 ?x%41.html";
    const std::string url = browser::FileUrlFromPath(path);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(url.rfind("file:///tmp/odd%20dir/%231%20%3Fx%2541.html", 0), 0u) << url;
    std::string back;
    ASSERT_TRUE(browser::PathFromFileUrl(url, &back));
    EXPECT_EQ(back, path);
    EXPECT_EQ(browser::UrlFileName(url), "#1 ?x%41.html");
    // A file URL naming another host is refused instead of being read as a local path.
    EXPECT_FALSE(browser::PathFromFileUrl("file://elsewhere.example/etc/passwd", &back));
    EXPECT_FALSE(browser::PathFromFileUrl("http://h.example/a", &back));
    EXPECT_FALSE(browser::PathFromFileUrl("file:///a%00b", &back)) << "no NUL in a path";

    // Control characters are bytes of a host path like any other.
    const std::string controls = "/tmp/two\nlines\x1b\t.html";
    const std::string controlsUrl = browser::FileUrlFromPath(controls);
    ASSERT_TRUE(browser::PathFromFileUrl(controlsUrl, &back)) << controlsUrl;
    EXPECT_EQ(back, controls);
    EXPECT_EQ(browser::UrlFileName(controlsUrl), "two\nlines\x1b\t.html");
}

TEST(Url, FileNamesAndExtensions) {
    // The query and fragment are cut off before the extension is sought, and the result is lower
    // case.
    EXPECT_EQ(browser::UrlExtension("http://h.example/a/Intro.NMZ?x=1#y"), "nmz");
    // Only the last path segment counts, so the dot in the folder "a.b" gives no extension.
    EXPECT_EQ(browser::UrlExtension("http://h.example/a.b/noext"), "");
    EXPECT_EQ(browser::UrlExtension("http://h.example/dir/"), "");
    EXPECT_EQ(browser::UrlFileName("http://h.example/a/b%20c.mid"), "b c.mid");
}

}  // namespace

struct CanonicalCase {
    const char* name;
    const char* url;
    const char* want;  // "" for a refusal
};
// Has to share the namespace of CanonicalCase, here the global one, for GoogleTest to find it.
void PrintTo(const CanonicalCase& c, std::ostream* os) {
    *os << c.name;
}

class CanonicalUrlTest : public testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalUrlTest, ComparesAsReplaySystemsDo) {
    EXPECT_EQ(browser::CanonicalUrl(GetParam().url), GetParam().want);
}

// Two spellings of one address should give one string, while differences that may matter stay.
// Port 80 is dropped for http but kept for https, whose default is 443. An escaped unreserved
// character is decoded ("%41" to "A"), but an escaped "/" stays escaped, only with upper-case
// digits, since decoding it would add a path segment. A "%" that begins no escape becomes "%25".
const CanonicalCase kCanonicalCases[] = {
    {"scheme_and_host_case", "HTTP://WWW.Example.COM/Shows/A.nmz",
     "http://www.example.com/Shows/A.nmz"},
    {"default_port_dropped", "http://h.example:80/a", "http://h.example/a"},
    {"https_default_port_dropped", "https://h.example:443/a", "https://h.example/a"},
    {"other_port_kept", "http://h.example:8080/a", "http://h.example:8080/a"},
    {"https_port_80_kept", "https://h.example:80/a", "https://h.example:80/a"},
    {"fragment_dropped", "http://h.example/a.html#part", "http://h.example/a.html"},
    {"empty_path", "http://h.example", "http://h.example/"},
    {"unreserved_escapes_decoded", "http://h.example/%7Euser/%41.nmz",
     "http://h.example/~user/A.nmz"},
    {"reserved_escapes_upper_case", "http://h.example/a%2fb?q=%3d", "http://h.example/a%2Fb?q=%3D"},
    {"space_escaped", "http://h.example/my anim.nmz", "http://h.example/my%20anim.nmz"},
    {"stray_percent_escaped", "http://h.example/100%/x", "http://h.example/100%25/x"},
    {"dot_segments", "http://h.example/a/./b/../c.nmz", "http://h.example/a/c.nmz"},
    {"www_kept", "http://www.h.example/", "http://www.h.example/"},
    {"query_kept_in_order", "http://h.example/a?b=2&a=1", "http://h.example/a?b=2&a=1"},
    {"malformed", "http://h.example:99999999/", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, CanonicalUrlTest, testing::ValuesIn(kCanonicalCases),
                         [](const auto& param) { return std::string(param.param.name); });
