/*
 * Feeds small pages to the parser and checks the document it builds: a flat list of flow items for
 * layout, with embeds, links, colours and title kept beside it. Flow order is compared as a
 * compact string made by one helper, so a single expectation covers a whole page. The attribute
 * scanner and the colour and length parsers are also called directly, where odd spellings are
 * easier to list. The limit tests build oversized pages and check that the surplus is dropped or
 * cut and that the document records it.
 */
#include "browser/html_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using browser::FlowKind;
using browser::ParsePage;

// Writes the flow as one string, a mark for each item and text in brackets: "one", a line break
// and "two" give "[one]|[two]". A kind without a case here would add nothing, so a new kind needs
// a mark of its own to be seen by the tests.
std::string Kinds(const browser::PageDocument& doc) {
    std::string s;
    for (const auto& item : doc.items) {
        switch (item.kind) {
            case FlowKind::Text:
                s += "[" + item.text + "]";
                break;
            case FlowKind::Break:
                s += "|";
                break;
            case FlowKind::Block:
                s += "/";
                break;
            case FlowKind::Paragraph:
                s += "P";
                break;
            case FlowKind::Rule:
                s += "-";
                break;
            case FlowKind::Image:
                s += "I";
                break;
            case FlowKind::Embed:
                s += "E";
                break;
        }
    }
    return s;
}

// Names are turned to lower case while values keep their spelling. The source and size are also
// read into fields of their own, yet stay in the attribute list.
TEST(HtmlPage, EmbedAttributesKeepPageOrderAndValues) {
    const auto doc = ParsePage(
        "<body><EMBED SRC=\"intro.nmz\" Width=320 height='200' midi=m0 anim=a.nmz "
        "MIDI=\"m 1.mid\" wave=w1.wav anim=b.nmz link=\"page2.html\"></body>");
    ASSERT_EQ(doc.embeds.size(), 1u);
    const auto& e = doc.embeds[0];
    // Repeated names stay, in order: the playlists are built from them.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"src", "intro.nmz"}, {"width", "320"},  {"height", "200"},
        {"midi", "m0"},       {"anim", "a.nmz"}, {"midi", "m 1.mid"},
        {"wave", "w1.wav"},   {"anim", "b.nmz"}, {"link", "page2.html"}};
    ASSERT_EQ(e.attributes.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(e.attributes[i].name, want[i].first) << i;
        EXPECT_EQ(e.attributes[i].value, want[i].second) << i;
    }
    EXPECT_EQ(e.src, "intro.nmz");
    EXPECT_EQ(e.width, 320);
    EXPECT_EQ(e.height, 200);
    EXPECT_FALSE(e.hidden);
}

TEST(HtmlPage, StartTagAttributesAsWritten) {
    struct Case {
        const char* name;
        const char* tag;
        std::vector<std::pair<std::string, std::string>> attributes;
    };
    // In the references case, "&amp;", "&lt;", "&#65;" and "&#x42;" become "&", "<", "A" and "B",
    // while "&copy" without a semicolon stays as written. A quote left open takes everything to
    // the end of the text, the ">" too. A sign at the start belongs to the name, so "=x=1" is the
    // name "=x" with the value "1".
    const Case cases[] = {
        {"quotes and bare values",
         "<EMBED a='x y' B=\"q\" c=bare d>",
         {{"a", "x y"}, {"b", "q"}, {"c", "bare"}, {"d", ""}}},
        {"references", "<embed t=\"a&amp;b&lt;&#65;&#x42;&copy\">", {{"t", "a&b<AB&copy"}}},
        {"spaces around the sign", "<embed  x = 1\n y\t=\t'2' / >", {{"x", "1"}, {"y", "2"}}},
        {"unclosed quote", "<embed src=\"a.nmz>", {{"src", "a.nmz>"}}},
        {"repeated names",
         "<embed anim=a anim=b ANIM=c>",
         {{"anim", "a"}, {"anim", "b"}, {"anim", "c"}}},
        {"no space after a quoted value",
         "<embed a=\"1\"b='2'/c>",
         {{"a", "1"}, {"b", "2"}, {"c", ""}}},
        {"a name beginning with the sign", "<embed =x=1>", {{"=x", "1"}}},
    };
    for (const Case& c : cases) {
        const auto got = browser::ScanStartTagAttributes(c.tag);
        // The sizes must agree before the loop, which indexes the expected list by the scanned
        // one.
        ASSERT_EQ(got.size(), c.attributes.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.attributes[i].first) << c.name;
            EXPECT_EQ(got[i].value, c.attributes[i].second) << c.name;
        }
    }
}

TEST(HtmlPage, TagSoupParsesAsBrowsersParseIt) {
    // Unclosed paragraphs, a table without rows, a stray end tag, an embed in a cell, and
    // content browsers do not show.
    const auto doc = ParsePage(
        "<title> My  Page </title><body bgcolor=#102030 text=white link=\"lime\" "
        "background=\"tile.gif\"><p>one<p>two</b><table><td>a<td><embed src=x.nmz hidden>"
        "</table><script>var x = '<embed src=no.nmz>';</script><noembed>no plug-in</noembed>"
        "<center>mid</center><hr><img src=pic.gif width=10 alt=pic><br>end");
    // Outer spaces are dropped and inner runs shrink to one: " My  Page " gives "My Page".
    EXPECT_EQ(doc.title, "My Page");
    EXPECT_EQ(doc.background, RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(doc.text, RGB(255, 255, 255));
    EXPECT_EQ(doc.link, RGB(0, 255, 0));
    EXPECT_EQ(doc.backgroundImage, "tile.gif");
    ASSERT_EQ(doc.embeds.size(), 1u);
    // In the string below, each paragraph puts a P at both of its ends, so the second one closes
    // only after the table. The stray end tag, the script and the noembed text leave no mark, and
    // "-I|[end]" is the rule, the image, the break and the last text.
    EXPECT_TRUE(doc.embeds[0].hidden);
    // Without a doctype the table stays inside the open paragraph, which <center> ends.
    EXPECT_EQ(Kinds(doc), "P[one]PP[two]//[a][ ]E[ ]//P/[mid]/-I|[end]");
    bool centred = false;
    for (const auto& item : doc.items)
        centred = centred || (item.text == "mid" && item.centered);
    EXPECT_TRUE(centred);
}

// The first base address wins and the later one is ignored. Items refer to their link by its index
// in the link list, so 0 means "second.html".
TEST(HtmlPage, BaseHrefLinksAndHeadings) {
    const auto doc = ParsePage(
        "<head><base href=\"http://h.example/shows/\"><base href=\"ignored/\"></head>"
        "<h2 align=center>Title</h2><a href=\"second.html\">next <b>page</b></a> after");
    EXPECT_EQ(doc.baseHref, "http://h.example/shows/");
    ASSERT_EQ(doc.links.size(), 1u);
    EXPECT_EQ(doc.links[0], "second.html");
    // The bold part splits the link's text over several items, so the pieces are joined before
    // comparing.
    std::string linked;
    for (const auto& item : doc.items) {
        if (item.link == 0)
            linked += item.text;
        if (item.text == "Title") {
            EXPECT_EQ(item.heading, 2);
            EXPECT_TRUE(item.centered);
        }
    }
    EXPECT_EQ(linked, "next page");
}

TEST(HtmlPage, LimitsHoldForHostilePages) {
    std::string many;
    for (int i = 0; i < 3000; ++i)
        many += "<embed src=a.nmz>";
    const auto doc = ParsePage(many);
    EXPECT_EQ(doc.embeds.size(), browser::kMaxEmbeds);
    // Embeds past the limit are counted rather than silently lost, so kept and dropped add up to
    // the 3000 written.
    EXPECT_EQ(doc.droppedEmbeds, 3000 - browser::kMaxEmbeds);

    const std::string huge(1 << 20, 'v');
    const auto big = ParsePage("<embed src=a.nmz anim=\"" + huge + "\">");
    ASSERT_EQ(big.embeds.size(), 1u);
    // Index 1 is the anim value, after src. Its 1,048,576 characters are cut to the limit, and the
    // attribute itself stays.
    EXPECT_EQ(big.embeds[0].attributes[1].value.size(), browser::kMaxAttributeBytes);

    // Deep nesting is walked without recursion.
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<div>";
    deep += "bottom";
    const auto nested = ParsePage(deep);
    // The word at the bottom comes after all 20000 tags and so may lie past the cut, which is why
    // any item at all is enough here.
    EXPECT_FALSE(nested.items.empty());
    EXPECT_TRUE(nested.cut) << "only the first tags are read";

    // Ten bytes over the size limit set the same flag as too many tags do.
    const std::string tooLong(browser::kMaxHtmlBytes + 10, 'x');
    EXPECT_TRUE(ParsePage(tooLong).cut);
}

// Three-digit colours double each digit, so "#FFF" is 255 three times; the "#" and outer spaces
// are optional, but five digits or a non-hex letter give no colour. Lengths take the leading
// digits and ignore what follows, as in "320px", and a number too big for 32 bits ends at 4096
// instead of wrapping.
TEST(HtmlPage, ColoursAndLengths) {
    EXPECT_EQ(browser::ParseHtmlColour("#FFF"), RGB(255, 255, 255));
    EXPECT_EQ(browser::ParseHtmlColour(" 00ff80 "), RGB(0, 255, 128));
    EXPECT_EQ(browser::ParseHtmlColour("Navy"), RGB(0, 0, 128));
    EXPECT_FALSE(browser::ParseHtmlColour("#12345").has_value());
    EXPECT_FALSE(browser::ParseHtmlColour("#GG0000").has_value());
    EXPECT_EQ(browser::ParseHtmlLength("320px"), 320);
    EXPECT_EQ(browser::ParseHtmlLength(" 99999999999"), 4096);
    EXPECT_FALSE(browser::ParseHtmlLength("wide").has_value());
}

}  // namespace
