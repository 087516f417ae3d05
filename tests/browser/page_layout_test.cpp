#include "browser/page_layout.h"

#include <gtest/gtest.h>

#include "browser/html_page.h"

namespace {

using browser::kPageMargin;

// Every character 10 pixels wide, lines 20 high with the baseline at 16.
browser::FontMeasure FixedFont() {
    browser::FontMeasure f;
    f.height = 20;
    f.ascent = 16;
    // Counts bytes, so test text should stay ASCII for the widths to hold.
    f.width = [](const std::string& s) { return static_cast<int32_t>(s.size()) * 10; };
    return f;
}

browser::PageLayout Layout(const std::string& html, int32_t width) {
    const auto doc = browser::ParsePage(html);
    // The callback supplies an item's size: its own width and height where not negative, otherwise
    // 30 for that side.
    return browser::LayoutPage(doc, width, FixedFont(),
                               [](const browser::FlowItem& item, int32_t* w, int32_t* h) {
                                   *w = item.width >= 0 ? item.width : 30;
                                   *h = item.height >= 0 ? item.height : 30;
                               });
}

TEST(PageLayout, WordsWrapAtTheViewsWidth) {
    // 16 + 90 pixels: "aaaa bbbb" is 90 wide and fits; "cccc" goes to the next line.
    const auto l = Layout("aaaa bbbb cccc", 2 * kPageMargin + 90);
    // Each word is a text of its own; the assertion stops the test before a missing one is
    // indexed.
    ASSERT_EQ(l.texts.size(), 3u);
    EXPECT_EQ(l.texts[0].x, kPageMargin);
    EXPECT_EQ(l.texts[1].x, kPageMargin + 50);
    EXPECT_EQ(l.texts[1].y, l.texts[0].y);
    EXPECT_EQ(l.texts[2].x, kPageMargin);
    EXPECT_EQ(l.texts[2].y, l.texts[0].y + 20);
    // A word wider than the line stands alone on its line, uncut.
    const auto narrow = Layout("abcdefghijkl", 2 * kPageMargin + 50);
    EXPECT_EQ(narrow.texts[0].width, 120);
}

TEST(PageLayout, EmbedsAreInlineBoxesOnTheBaseline) {
    const auto l = Layout("before <embed src=a.nmz width=100 height=50> after", 800);
    ASSERT_EQ(l.boxes.size(), 1u);
    const auto& box = l.boxes[0];
    EXPECT_EQ(box.kind, browser::BoxKind::Embed);
    // "before" is 60 wide and the space 10.
    EXPECT_EQ(box.x, kPageMargin + 70);
    EXPECT_EQ(box.width, 100);
    EXPECT_EQ(box.height, 50);
    // The box stands on the text's baseline: its bottom at the baseline, the text's top 16
    // above it.
    EXPECT_EQ(box.y + box.height, l.texts[0].y + 16);
    EXPECT_EQ(l.texts[1].x, box.x + box.width + 10);
    // The 50-high box outgrows the font's ascent of 16, so it sets the line's top and the words
    // move down by 34.
    EXPECT_EQ(box.y, kPageMargin);
}

TEST(PageLayout, HiddenEmbedsTakeNoRoom) {
    const auto l = Layout("a<embed src=m.mid hidden width=300 height=300>b", 800);
    ASSERT_EQ(l.boxes.size(), 1u);
    EXPECT_EQ(l.boxes[0].width, 0);
    EXPECT_EQ(l.boxes[0].height, 0);
    // "b" follows the 10 pixels of "a" directly, and the 300 by 300 attributes count for nothing.
    EXPECT_EQ(l.texts[1].x, kPageMargin + 10);
    EXPECT_EQ(l.height, kPageMargin + 20 + kPageMargin);
}

TEST(PageLayout, BreaksParagraphsRulesAndCentring) {
    const auto l = Layout("one<br>two<br><br>three<p>four<hr><center>mid</center>", 2 * 8 + 200);
    ASSERT_EQ(l.texts.size(), 5u);
    const int32_t y0 = l.texts[0].y;
    EXPECT_EQ(l.texts[1].y, y0 + 20) << "a break ends the line";
    EXPECT_EQ(l.texts[2].y, y0 + 60) << "a break on an empty line leaves an empty line";
    // The line of "three" ends at 80, and 20 blank pixels follow.
    EXPECT_EQ(l.texts[3].y, y0 + 100) << "a paragraph leaves a blank line";
    ASSERT_EQ(l.rules.size(), 1u);
    EXPECT_EQ(l.rules[0].y, y0 + 140 + 4) << "the open paragraph ends before the rule";
    EXPECT_EQ(l.texts[4].x, kPageMargin + (200 - 30) / 2) << "centred in the line";
}

TEST(PageLayout, NothingIsPlacedBelowTheCoordinateLimit) {
    std::string tall;
    // At 20 pixels a line these would need 60000 pixels, so the test bites only while the limit is
    // lower.
    for (int i = 0; i < 3000; ++i)
        tall += "line<br>";
    const auto l = Layout(tall, 400);
    EXPECT_LE(l.height, browser::kMaxPageHeight);
    for (const auto& t : l.texts)
        EXPECT_LT(t.y, browser::kMaxPageHeight);
}

}  // namespace
