// Text: DrawText's format 0 (left, top, clipped, broken only at CR and LF) and the other flags,
// the background modes, measuring, the glyphs of the embedded font against a golden image, and
// PNG files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/platform/gdi_test_support.h"

namespace {

using gditest::Canvas;
using gditest::GdiTest;
using gditest::MakeCanvas;

constexpr int16_t kLine = 14;  // the system font's height: ascent 11, descent 3

struct Box {
    int left = 10000, top = 10000, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
};

Box InkBox(const Canvas& c, COLORREF ink = RGB(0, 0, 0)) {
    Box b;
    for (int16_t y = 0; y < c.height; ++y)
        for (int16_t x = 0; x < c.width; ++x)
            if (GetPixel(c.dc, x, y) == ink) {
                b.left = std::min<int>(b.left, x);
                b.top = std::min<int>(b.top, y);
                b.right = std::max<int>(b.right, x + 1);
                b.bottom = std::max<int>(b.bottom, y + 1);
            }
    return b;
}

int16_t TextWidth(HDC dc, const char* s) {
    return static_cast<int16_t>(LOWORD(GetTextExtent(dc, s, static_cast<int16_t>(strlen(s)))));
}

TEST_F(GdiTest, FormatZeroBreaksLinesOnlyAtCarriageReturnsAndLineFeeds) {
    Canvas c = MakeCanvas(200, 60);
    SetBkMode(c.dc, TRANSPARENT);
    RECT r{2, 2, 200, 60};
    EXPECT_EQ(DrawText(c.dc, "Hello\r\nWorld\nA\rB", -1, &r, 0), 4 * kLine);
    // Each line has ink within its own band of 14 rows.
    for (int line = 0; line < 4; ++line) {
        bool inked = false;
        for (int16_t y = static_cast<int16_t>(2 + line * kLine);
             y < 2 + (line + 1) * kLine && y < 60; ++y)
            for (int16_t x = 0; x < 200; ++x)
                inked |= GetPixel(c.dc, x, y) == 0;
        EXPECT_TRUE(inked) << "line " << line;
    }
    // A long line in a narrow box is not wrapped: it is cut at the box's right edge.
    Canvas n = MakeCanvas(60, 40);
    RECT narrow{2, 2, 30, 40};
    EXPECT_EQ(DrawText(n.dc, "Please Report Error", -1, &narrow, 0), kLine);
    const Box b = InkBox(n);
    EXPECT_LT(b.bottom, 2 + kLine);
    EXPECT_EQ(b.right, 30);
    EXPECT_GE(b.left, 2);
    EXPECT_GE(b.top, 2);
}

TEST_F(GdiTest, DrawTextIsClippedToItsRectangleUnlessNoClip) {
    Canvas c = MakeCanvas(80, 30);
    RECT r{10, 8, 40, 14};  // shorter than a line, narrower than the text
    DrawText(c.dc, "Clipped text", -1, &r, 0);
    Box b = InkBox(c);
    EXPECT_FALSE(b.Empty());
    EXPECT_GE(b.left, 10);
    EXPECT_GE(b.top, 8);
    EXPECT_LE(b.right, 40);
    EXPECT_LE(b.bottom, 14);
    Canvas d = MakeCanvas(80, 30);
    DrawText(d.dc, "Clipped text", -1, &r, DT_NOCLIP);
    b = InkBox(d);
    EXPECT_GT(b.right, 40);
    EXPECT_GT(b.bottom, 14);
    // The count limits the text; the banner's rectangles reach past the screen harmlessly.
    Canvas e = MakeCanvas(80, 30);
    RECT wide{20, 20, 1620, 80};
    EXPECT_EQ(DrawText(e.dc, "Il", 1, &wide, 0), kLine);
    Canvas i = MakeCanvas(80, 30);
    DrawText(i.dc, "I", -1, &wide, 0);
    EXPECT_EQ(gditest::Picture(e), gditest::Picture(i));
}

TEST_F(GdiTest, CalcRectMeasuresWithoutDrawing) {
    Canvas c = MakeCanvas(100, 60);
    RECT r{3, 4, 5, 6};
    EXPECT_EQ(DrawText(c.dc, "Hi\nthere", -1, &r, DT_CALCRECT), 2 * kLine);
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(r.top, 4);
    EXPECT_EQ(r.right, 3 + TextWidth(c.dc, "there"));
    EXPECT_EQ(r.bottom, 4 + 2 * kLine);
    EXPECT_EQ(gditest::Inked(c.dc, 100, 60), 0);
    EXPECT_EQ(HIWORD(GetTextExtent(c.dc, "x", 1)), kLine);
    TEXTMETRIC tm{};
    ASSERT_TRUE(GetTextMetrics(c.dc, &tm));
    EXPECT_EQ(tm.tmHeight, kLine);
    EXPECT_EQ(tm.tmAscent, 11);
    EXPECT_EQ(tm.tmDescent, 3);
}

TEST_F(GdiTest, AlignmentFlagsPlaceTheLine) {
    struct Case {
        UINT format;
        int left, top;  // of the ink box, relative to the left-aligned top-aligned one
    };
    Canvas base = MakeCanvas(120, 50);
    RECT r{10, 5, 110, 45};
    DrawText(base.dc, "Mid", -1, &r, 0);
    const Box b0 = InkBox(base);
    const int w = TextWidth(base.dc, "Mid");
    const Case cases[] = {
        {DT_CENTER, (100 - w) / 2, 0},
        {DT_RIGHT, 100 - w, 0},
        {DT_SINGLELINE | DT_VCENTER, 0, (40 - kLine) / 2},
        {DT_SINGLELINE | DT_BOTTOM, 0, 40 - kLine},
        {DT_VCENTER, 0, 0},  // only for single lines
        {DT_SINGLELINE | DT_BOTTOM | DT_RIGHT, 100 - w, 40 - kLine},
    };
    for (const Case& k : cases) {
        Canvas c = MakeCanvas(120, 50);
        RECT rr = r;
        DrawText(c.dc, "Mid", -1, &rr, k.format);
        const Box b = InkBox(c);
        EXPECT_EQ(b.left - b0.left, k.left) << k.format;
        EXPECT_EQ(b.top - b0.top, k.top) << k.format;
    }
    // Single-line text keeps its line ends on one line.
    Canvas s = MakeCanvas(120, 50);
    RECT rr = r;
    EXPECT_EQ(DrawText(s.dc, "A\nB", -1, &rr, DT_SINGLELINE), kLine);
    EXPECT_LT(InkBox(s).bottom, 5 + kLine);
}

TEST_F(GdiTest, WordBreakWrapsAtSpaces) {
    Canvas c = MakeCanvas(120, 60);
    const int16_t fits = TextWidth(c.dc, "aaa bbb");
    RECT r{0, 0, static_cast<int16_t>(fits + 3), 60};
    EXPECT_EQ(DrawText(c.dc, "aaa bbb ccc", -1, &r, DT_WORDBREAK), 2 * kLine);
    RECT calc = r;
    DrawText(c.dc, "aaa bbb ccc", -1, &calc, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(calc.right, fits);
    EXPECT_EQ(calc.bottom, 2 * kLine);
    // A word wider than the box stays whole on its line.
    RECT tiny{0, 0, 4, 60};
    EXPECT_EQ(DrawText(c.dc, "wide words", -1, &tiny, DT_WORDBREAK | DT_CALCRECT), 2 * kLine);
}

TEST_F(GdiTest, AmpersandUnderlinesUnlessNoPrefix) {
    Canvas prefixed = MakeCanvas(60, 20), plain = MakeCanvas(60, 20), doubled = MakeCanvas(60, 20);
    RECT r{0, 0, 60, 20};
    DrawText(prefixed.dc, "&Hi", -1, &r, 0);
    DrawText(plain.dc, "&Hi", -1, &r, DT_NOPREFIX);
    DrawText(doubled.dc, "&&Hi", -1, &r, 0);
    // The underline sits one row below the baseline, under the 'H' alone.
    const int16_t underline = 12;
    const int16_t h = TextWidth(prefixed.dc, "H");
    for (int16_t x = 0; x < 60; ++x)
        EXPECT_EQ(GetPixel(prefixed.dc, x, underline) == 0, x < h) << x;
    EXPECT_EQ(InkBox(plain).right, InkBox(doubled).right);
    EXPECT_GT(InkBox(plain).right, InkBox(prefixed).right);
}

TEST_F(GdiTest, OpaqueModeFillsTheTextBoxWithTheBackgroundColour) {
    Canvas c = MakeCanvas(60, 40);
    SetBkColor(c.dc, RGB(0, 0, 255));
    SetTextColor(c.dc, RGB(255, 0, 0));
    RECT r{5, 5, 60, 40};
    DrawText(c.dc, "Ok", -1, &r, 0);
    const Box blue = InkBox(c, RGB(0, 0, 255));
    EXPECT_EQ(blue.left, 5);
    EXPECT_EQ(blue.top, 5);
    EXPECT_EQ(blue.right, 5 + TextWidth(c.dc, "Ok"));
    EXPECT_EQ(blue.bottom, 5 + kLine);
    EXPECT_FALSE(InkBox(c, RGB(255, 0, 0)).Empty());
    EXPECT_EQ(SetBkMode(c.dc, TRANSPARENT), OPAQUE);
    Canvas t = MakeCanvas(60, 40);
    SetBkMode(t.dc, TRANSPARENT);
    DrawText(t.dc, "Ok", -1, &r, 0);
    EXPECT_TRUE(InkBox(t, RGB(0, 0, 255)).Empty());
    // TextOut draws at a point, with the same background box.
    Canvas o = MakeCanvas(60, 40);
    SetBkColor(o.dc, RGB(0, 0, 255));
    EXPECT_TRUE(TextOut(o.dc, 7, 9, "Ok", 2));
    EXPECT_EQ(InkBox(o, RGB(0, 0, 255)).left, 7);
    EXPECT_EQ(InkBox(o, RGB(0, 0, 255)).top, 9);
    EXPECT_EQ(SetBkMode(o.dc, 5), 0);
}

std::string GoldenPath(const char* name) {
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/golden/" + name;
}

TEST_F(GdiTest, BannerTextMatchesItsGoldenImage) {
    // The error banner's two lines, as the player draws them: black, format 0, on white.
    Canvas c = MakeCanvas(300, 60);
    RECT line1{20, 8, 1620, 80};
    RECT line2{20, 30, 1620, 200};
    DrawText(c.dc, "Please Report Error to support@klavox.example", -1, &line1, 0);
    DrawText(c.dc, "File Error #4 (\xC4\xD6\xDC \xE9t\xE9) 0123456789", -1, &line2, 0);
    const win16::Surface* s = win16::SurfaceOfBitmap(c.bitmap);
    ASSERT_NE(s, nullptr);
    const std::string path = GoldenPath("gdi_banner_text.png");
    // KLX_UPDATE_GOLDEN=1 writes the image anew (look at it before committing it).
    if (std::getenv("KLX_UPDATE_GOLDEN")) {
        ASSERT_TRUE(win16::SaveSurfacePng(*s, nullptr, path.c_str()));
    }
    int32_t w = 0, h = 0;
    std::vector<uint32_t> golden;
    ASSERT_TRUE(win16::LoadPngRgb(path.c_str(), &w, &h, &golden)) << path;
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 60);
    EXPECT_EQ(win16::SurfaceToRgb(*s, s->Bounds()), golden);
}

TEST_F(GdiTest, PngFilesHoldWhatTheSurfaceShows) {
    // At 8 bits the indexes are written as the system palette's colours.
    Start(16, 8, 8);
    Canvas c = MakeCanvas(6, 4);
    SetPixel(c.dc, 1, 1, RGB(255, 0, 0));
    SetPixel(c.dc, 4, 2, RGB(0, 0, 128));
    const std::string path = testing::TempDir() + "gdi_png_test.png";
    ASSERT_TRUE(win16::SaveBitmapPng(c.bitmap, path.c_str()));
    int32_t w = 0, h = 0;
    std::vector<uint32_t> rgb;
    ASSERT_TRUE(win16::LoadPngRgb(path.c_str(), &w, &h, &rgb));
    ASSERT_EQ(w, 6);
    ASSERT_EQ(h, 4);
    EXPECT_EQ(rgb[1 * 6 + 1], 0xFF0000u);
    EXPECT_EQ(rgb[2 * 6 + 4], 0x000080u);
    EXPECT_EQ(rgb[0], 0xFFFFFFu);
    // A part of a DC.
    RECT part{1, 1, 5, 3};
    ASSERT_TRUE(win16::SaveDcPng(c.dc, &part, path.c_str()));
    ASSERT_TRUE(win16::LoadPngRgb(path.c_str(), &w, &h, &rgb));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(rgb[0], 0xFF0000u);
    EXPECT_EQ(rgb[1 * 4 + 3], 0x000080u);
    // Nothing to write, or nowhere to write it.
    RECT outside{10, 10, 20, 20};
    EXPECT_FALSE(win16::SaveDcPng(c.dc, &outside, path.c_str()));
    EXPECT_FALSE(win16::SaveBitmapPng(c.bitmap, "/nonexistent-dir/x.png"));
    EXPECT_FALSE(win16::LoadPngRgb("/nonexistent-dir/x.png", &w, &h, &rgb));
    std::FILE* junk = std::fopen(path.c_str(), "wb");
    std::fputs("not a png", junk);
    std::fclose(junk);
    EXPECT_FALSE(win16::LoadPngRgb(path.c_str(), &w, &h, &rgb));
    std::remove(path.c_str());
}

}  // namespace
