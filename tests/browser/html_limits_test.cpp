// What the HTML parser is given of hostile pages: attributes past the limits are taken out of
// every tag the tokenizer could read, in a comment or a value too, and elements nested past the
// limit are left out; everything else stays as written.
#include "browser/html_limits.h"

#include <gtest/gtest.h>

#include <string>

#include "browser/html_page.h"
#include "tests/support/hostile_files.h"

namespace {

// " a0 a1 ... a<n-1>" from a<from>.
std::string Names(size_t n, size_t from = 0, const std::string& prefix = "a") {
    std::string s;
    for (size_t i = from; i < from + n; ++i)
        s += " " + prefix + std::to_string(i);
    return s;
}

bool HasText(const browser::PageDocument& doc, const std::string& text) {
    for (const auto& item : doc.items) {
        if (item.text == text)
            return true;
    }
    return false;
}

TEST(HtmlLimits, AttributesPastTheLimitsAreTakenOut) {
    const std::string x9000(9000, 'x'), x8192(browser::kMaxAttributeBytes, 'x');
    const std::string bs300 = Names(300, 0, "b");
    struct Case {
        const char* name;
        std::string page;
        std::string given;  // to the parser
    };
    const Case cases[] = {
        {"a tag keeps its first 256, up to its end", "<embed" + Names(300) + " />after",
         "<embed" + Names(256) + " >after"},
        {"repeated names count", "<embed" + Names(300, 0, "anim=x") + ">",
         "<embed" + Names(256, 0, "anim=x") + " >"},
        {"an end tag is read as a start tag", "</p" + Names(300) + ">", "</p" + Names(256) + " >"},
        {"a long value or name is cut", "<img alt=\"" + x9000 + "\" " + x9000 + "=1>",
         "<img alt=\"" + x8192 + "\" " + x8192 + "=1>"},
        {"an unquoted value ends the cut", "<img alt=" + x9000 + " src=a>",
         "<img alt=" + x8192 + " src=a>"},
        {"formatting elements keep none", "<B class=x>bold</b><font color=red size=2>",
         "<B >bold</b><font >"},
        {"a link keeps 16", "<a href=x" + Names(20) + ">", "<a href=x" + Names(15) + " >"},
        {"and 4096 bytes", "<a href=\"" + x9000 + "\" name=n>",
         "<a href=\"" + std::string(browser::kMaxLinkAttributeBytes - 4, 'x') + "\" >"},
        {"html and body share 256", "<html" + Names(100) + "><body" + Names(200, 0, "b") + ">",
         "<html" + Names(100) + "><body" + Names(156, 0, "b") + " >"},
        // Where another reading would find a tag, up to the end of the text.
        {"in a comment", "<!-- <x" + Names(300) + "> -->", "<!-- <x" + Names(256) + " > -->"},
        {"in a script, not past its end", "<script>a<b" + bs300 + "</script>x",
         "<script>a<b" + Names(256, 0, "b") + " </script>x"},
        {"nor past a comment's end", "<!-- <x" + bs300 + " -->x",
         "<!-- <x" + Names(256, 0, "b") + " -->x"},
        // What stays as written.
        {"a value holds no tag", "<img alt=\"<x" + Names(300) + ">\">",
         "<img alt=\"<x" + Names(300) + ">\">"},
        {"a script's tags keep their attributes",
         "<script>if (a<b && c) document.write('<b class=x>');</script><p>after",
         "<script>if (a<b && c) document.write('<b class=x>');</script><p>after"},
        {"tags of every kind", "<p title='a > b' class=c>x</p><br/><!-- <b> --><!--><?x y>",
         "<p title='a > b' class=c>x</p><br/><!-- <b> --><!--><?x y>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(browser::LimitHtml(c.page).html, c.given) << c.name;

    // The whole page's tags keep 65536 attributes in all.
    std::string page;
    for (int t = 0; t < 300; ++t)
        page += "<p" + Names(256) + ">";
    EXPECT_EQ(browser::LimitHtml(page).droppedAttributes, 300 * 256 - browser::kMaxPageAttributes);
}

// Elements nested past the limit are left out (their start tags; the content stays), while
// elements the parser closes on their own do not nest.
TEST(HtmlLimits, ElementsNestedPastTheLimitAreLeftOut) {
    const auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    struct Case {
        const char* name;
        std::string page;
        size_t dropped;
    };
    const Case cases[] = {
        {"nested divisions", repeat("<div>", 600) + "deep", 600 - browser::kMaxNesting},
        {"nested formatting", repeat("<b><i>", 300) + "deep", 600 - browser::kMaxNesting},
        {"closed elements", repeat("<div><span>x</span></div>", 600), 0},
        {"paragraphs, items and cells close themselves",
         repeat("<p>x", 600) + "<ul>" + repeat("<li>x", 600) + "</ul><table>" +
             repeat("<tr><td>a<td>b", 600) + "</table>",
         0},
        {"a form's end closes the form alone", repeat("<form><div>", 300) + "x",
         600 - browser::kMaxNesting},
    };
    for (const Case& c : cases) {
        const browser::LimitedHtml limited = browser::LimitHtml(c.page);
        EXPECT_EQ(limited.droppedTags, c.dropped) << c.name;
    }
    // A "<" read as text before a start tag left out goes with it: it would begin a tag with the
    // text after, of no limit.
    EXPECT_EQ(browser::LimitHtml(repeat("<b>", 300) + "<<b><b>text" + Names(300)).html,
              repeat("<b>", browser::kMaxNesting) + "text" + Names(300));
    const browser::PageDocument doc = browser::ParsePage(repeat("<div>", 600) + "deep");
    EXPECT_TRUE(HasText(doc, "deep"));
    EXPECT_EQ(doc.leftOut, (std::vector<std::string>{std::to_string(600 - browser::kMaxNesting) +
                                                     " elements nested deeper than " +
                                                     std::to_string(browser::kMaxNesting)}));
}

// One EMBED with 100,000 attributes (1.3 MB): the player gets the first 256 in page order, the
// page after it is read, and the page says what was left out.
TEST(HtmlLimits, TheFirst256AttributesOfAnEmbedReachThePlayer) {
    const browser::PageDocument doc =
        browser::ParsePage(testing_support::PageWithAttributes(100000));
    ASSERT_EQ(doc.embeds.size(), 1u);
    const auto& attributes = doc.embeds[0].attributes;
    ASSERT_EQ(attributes.size(), browser::kMaxAttributes);
    EXPECT_EQ(attributes[0].name, "src");
    for (size_t i = 1; i < attributes.size(); ++i) {
        EXPECT_EQ(attributes[i].name, "a" + std::to_string(i - 1));
        EXPECT_EQ(attributes[i].value, "v" + std::to_string(i - 1));
    }
    EXPECT_EQ(doc.leftOut, (std::vector<std::string>{"99745 attributes past the limits"}));
    EXPECT_TRUE(HasText(doc, "after the embed"));
}

}  // namespace
