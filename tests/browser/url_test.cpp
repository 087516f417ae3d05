#include "browser/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    const std::string longRef(browser::kMaxUrlLength + 1, 'a');
    EXPECT_EQ(browser::ResolveUrl("http://h.example/", longRef), "");
    EXPECT_EQ(browser::ResolveUrl("http://h.example/", std::string("a\0b", 3)), "");
}

TEST(Url, SchemesAndWhatLooksLikeAUrl) {
    EXPECT_EQ(browser::UrlScheme("HTTP://h/"), "http");
    EXPECT_EQ(browser::UrlScheme("/tmp/page.html"), "");
    EXPECT_EQ(browser::UrlScheme("9p://x"), "");
    EXPECT_TRUE(browser::LooksLikeUrl("file:///x"));
    EXPECT_FALSE(browser::LooksLikeUrl("C:\\PAGES\\INDEX.HTM")) << "a drive letter is a path";
    EXPECT_FALSE(browser::LooksLikeUrl("pages/index.html"));
}

TEST(Url, LocalPathsGoThereAndBackUnchanged) {
    const std::string path = "/tmp/odd dir/#1 ?x%41.html";
    const std::string url = browser::FileUrlFromPath(path);
    EXPECT_EQ(url.rfind("file:///tmp/odd%20dir/%231%20%3Fx%2541.html", 0), 0u) << url;
    std::string back;
    ASSERT_TRUE(browser::PathFromFileUrl(url, &back));
    EXPECT_EQ(back, path);
    EXPECT_EQ(browser::UrlFileName(url), "#1 ?x%41.html");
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
    EXPECT_EQ(browser::UrlExtension("http://h.example/a/Intro.NMZ?x=1#y"), "nmz");
    EXPECT_EQ(browser::UrlExtension("http://h.example/a.b/noext"), "");
    EXPECT_EQ(browser::UrlExtension("http://h.example/dir/"), "");
    EXPECT_EQ(browser::UrlFileName("http://h.example/a/b%20c.mid"), "b c.mid");
}

}  // namespace
