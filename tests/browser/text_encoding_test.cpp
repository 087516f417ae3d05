// A page's characters: its set found from a byte order mark, the server's word or a meta
// element, its bytes read in that set, and its words laid out and drawn in the system font's
// characters.
#include "browser/text_encoding.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "browser/html_page.h"
#include "browser/page_layout.h"

namespace {

// An empty declared stands for a server that names no character set. The inputs hold raw bytes,
// many of them not valid UTF-8.
struct PageBytesCase {
    const char* name;
    std::string bytes;
    const char* declared;  // by the server
    std::string utf8;      // what the parser is given
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PageBytesCase. A failure then shows the case's name instead of its raw bytes.
void PrintTo(const PageBytesCase& c, std::ostream* os) {
    *os << c.name;
}

class PageBytes : public testing::TestWithParam<PageBytesCase> {};

TEST_P(PageBytes, ReadInTheirCharacterSet) {
    const PageBytesCase& c = GetParam();
    EXPECT_EQ(browser::PageTextToUtf8(c.bytes, browser::PageCharset(c.bytes, c.declared)), c.utf8);
}

// The byte order mark beats the server's word, and the server's word beats what the bytes look
// like. In ServerWinsOverBytes, C3 A9 would be one character in UTF-8, but under ISO-8859-1 each
// byte is its own character, so four bytes come out.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageBytes,
    testing::Values(
        PageBytesCase{"Utf8Undeclared", "caf\xC3\xA9 \xE2\x80\x9Cok\xE2\x80\x9D", "",
                      "caf\xC3\xA9 \xE2\x80\x9Cok\xE2\x80\x9D"},
        PageBytesCase{"Latin1Undeclared", "caf\xE9 \xA9 1996", "", "caf\xC3\xA9 \xC2\xA9 1996"},
        PageBytesCase{"Windows1252Quotes", "\x93quoted\x94 \x80", "",
                      "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC"},
        PageBytesCase{"UndefinedByteReplaced", "a\x81z", "windows-1252", "a\xEF\xBF\xBDz"},
        PageBytesCase{"ServerWinsOverBytes", "\xC3\xA9", "ISO-8859-1", "\xC3\x83\xC2\xA9"},
        PageBytesCase{"MetaCharset", "<meta charset=\"iso-8859-1\"><p>\xC3\xA9", "",
                      "<meta charset=\"iso-8859-1\"><p>\xC3\x83\xC2\xA9"},
        PageBytesCase{"MetaHttpEquiv",
                      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Shift_JIS\">"
                      "\x93\xFA\x96\x7B",
                      "",
                      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Shift_JIS\">"
                      "\xE6\x97\xA5\xE6\x9C\xAC"},
        PageBytesCase{"ByteOrderMarkDropped", "\xEF\xBB\xBFhi", "iso-8859-1", "hi"},
        PageBytesCase{"UnknownSetReadAs1252", "caf\xE9", "x-no-such-set", "caf\xC3\xA9"}),
    [](const testing::TestParamInfo<PageBytesCase>& p) { return std::string(p.param.name); });

TEST(SystemText, KeepsLatin1AndReplacesTheRest) {
    EXPECT_EQ(browser::Utf8ToSystemText("caf\xC3\xA9 \xC2\xA9"), "caf\xE9 \xA9");
    // One character may become several: the ellipsis turns into three full stops.
    EXPECT_EQ(browser::Utf8ToSystemText("\xE2\x80\x9Cyes\xE2\x80\x9D \xE2\x80\x93 no\xE2\x80\xA6"),
              "\"yes\" - no...");
    // A valid character outside the set costs one '?', however many bytes it has: six bytes here,
    // two marks.
    EXPECT_EQ(browser::Utf8ToSystemText("\xE6\x97\xA5\xE6\x9C\xAC"), "??");
    // A cut or invalid sequence is one '?' a byte, never read past the end.
    EXPECT_EQ(browser::Utf8ToSystemText("a\xC3"), "a?");
    // These bytes would encode a surrogate, which UTF-8 forbids, so each of the three counts as
    // invalid by itself.
    EXPECT_EQ(browser::Utf8ToSystemText("\xED\xA0\x80"), "???");
}

TEST(SystemText, WordsAreMeasuredAndDrawnInTheSystemFontsCharacters) {
    browser::FontMeasure font;
    font.height = 20;
    font.ascent = 16;
    // Ten units a byte makes the width show which encoding was measured: the first word is 4 bytes
    // in system text (40) but 5 in UTF-8 (50).
    font.width = [](const std::string& s) { return static_cast<int32_t>(s.size()) * 10; };
    const auto doc = browser::ParsePage(
        browser::PageTextToUtf8("caf\xE9 na\xEFve", browser::PageCharset("caf\xE9", "")));
    const auto layout = browser::LayoutPage(
        doc, 800, font, [](const browser::FlowItem&, int32_t* w, int32_t* h) { *w = *h = 0; });
    // An assertion that stops the test, since the lines below index both texts.
    ASSERT_EQ(layout.texts.size(), 2u);
    EXPECT_EQ(layout.texts[0].text, "caf\xE9");
    EXPECT_EQ(layout.texts[0].width, 40);
    EXPECT_EQ(layout.texts[1].text, "na\xEFve");
}

}  // namespace
