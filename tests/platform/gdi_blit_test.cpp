// BitBlt: copies clipped at every side of both surfaces, copies within one surface, window DCs
// as source and destination, format conversions, and the other raster operations.
#include <gtest/gtest.h>

#include "platform/win16/internal.h"
#include "tests/platform/gdi_test_support.h"

namespace {

using gditest::Art;
using gditest::Canvas;
using gditest::GdiTest;
using gditest::MakeCanvas;
using gditest::Picture;

// A colour that names its pixel.
COLORREF Mark(int x, int y) {
    return RGB(static_cast<BYTE>(10 + x), static_cast<BYTE>(10 + y), 99);
}

void Paint(const Canvas& c) {
    for (int16_t y = 0; y < c.height; ++y)
        for (int16_t x = 0; x < c.width; ++x)
            SetPixel(c.dc, x, y, Mark(x, y));
}

TEST_F(GdiTest, BlitsAreClippedAtEverySideOfBothSurfaces) {
    struct Case {
        int16_t x, y, w, h, sx, sy;
    } cases[] = {
        {0, 0, 8, 6, 0, 0},        // all of it
        {-3, 1, 6, 3, 0, 0},       // past the destination's left
        {5, 1, 6, 3, 0, 0},        // past its right
        {1, -2, 3, 5, 0, 0},       // past its top
        {1, 4, 3, 5, 0, 0},        // past its bottom
        {1, 1, 5, 4, -2, 0},       // from before the source's left
        {1, 1, 5, 4, 6, 0},        // past its right
        {1, 1, 5, 4, 0, -3},       // above its top
        {1, 1, 5, 4, 0, 4},        // below its bottom
        {-5, -5, 20, 20, -2, -1},  // everything at once
        {2, 2, 0, 3, 0, 0},        // empty
        {2, 2, 3, -3, 0, 0},       // negative
        {30000, 30000, 32767, 32767, -32768, -32768},
    };
    for (const Case& k : cases) {
        Start();
        Canvas src = MakeCanvas(8, 6), dst = MakeCanvas(8, 6);
        Paint(src);
        EXPECT_TRUE(BitBlt(dst.dc, k.x, k.y, k.w, k.h, src.dc, k.sx, k.sy, SRCCOPY));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                // Copied where both the destination pixel lies in the block and its source
                // pixel in the source; untouched elsewhere.
                const int sx = x - k.x + k.sx, sy = y - k.y + k.sy;
                const bool copied = x >= k.x && x < k.x + k.w && y >= k.y && y < k.y + k.h &&
                                    sx >= 0 && sx < 8 && sy >= 0 && sy < 6;
                const COLORREF want = copied ? Mark(sx, sy) : RGB(255, 255, 255);
                ASSERT_EQ(GetPixel(dst.dc, static_cast<int16_t>(x), static_cast<int16_t>(y)), want)
                    << "case " << k.x << "," << k.y << " " << k.w << "x" << k.h << " from " << k.sx
                    << "," << k.sy << " at " << x << "," << y;
            }
    }
}

TEST_F(GdiTest, BlitWithinOneSurfaceMovesThePictureIntact) {
    for (int dir = 0; dir < 4; ++dir) {
        Start();
        Canvas c = MakeCanvas(8, 8);
        Paint(c);
        const int16_t dx = dir == 0 ? 2 : dir == 1 ? -2 : 0, dy = dir == 2 ? 3 : dir == 3 ? -3 : 0;
        BitBlt(c.dc, dx, dy, 8, 8, c.dc, 0, 0, SRCCOPY);
        for (int16_t y = 0; y < 8; ++y)
            for (int16_t x = 0; x < 8; ++x) {
                const int sx = x - dx, sy = y - dy;
                const COLORREF want =
                    sx >= 0 && sx < 8 && sy >= 0 && sy < 8 ? Mark(sx, sy) : Mark(x, y);
                ASSERT_EQ(GetPixel(c.dc, x, y), want) << dir << ": " << x << "," << y;
            }
    }
}

void PaintScreen() {
    win16::Surface& screen = win16::ScreenSurface();
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            const COLORREF c = Mark(x, y);
            screen.Set(
                x, y,
                (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c));
        }
}

TEST_F(GdiTest, WindowDcsClipWritesAndReadTheWholeScreen) {
    // A screen DC limited to two pieces, A and then B, over a painted screen.
    Start(16, 12, 24);
    PaintScreen();
    win16::Region clip;
    clip.Add(win16::IRect{6, 5, 10, 8});
    clip.Add(win16::IRect{10, 8, 13, 11});
    HDC window = win16::internal::CreateWindowDC(0, &clip);
    Canvas c = MakeCanvas(16, 12);
    // Reading takes everything, clip or not.
    BitBlt(c.dc, 0, 0, 16, 12, window, 0, 0, SRCCOPY);
    for (int16_t y = 0; y < 12; ++y)
        for (int16_t x = 0; x < 16; ++x)
            ASSERT_EQ(GetPixel(c.dc, x, y), Mark(x, y));
    // Writing lands only inside the pieces.
    BitBlt(c.dc, 0, 0, 16, 12, 0, 0, 0, BLACKNESS);
    BitBlt(window, 0, 0, 16, 12, c.dc, 0, 0, SRCCOPY);
    const win16::Surface& screen = win16::ScreenSurface();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside =
                (x >= 6 && x < 10 && y >= 5 && y < 8) || (x >= 10 && x < 13 && y >= 8 && y < 11);
            ASSERT_EQ(screen.Get(x, y) == 0, inside) << x << "," << y;
        }
    // A copy from the screen to itself: piece B reads where piece A writes, and still sees the
    // screen as it was before the copy.
    PaintScreen();
    BitBlt(window, 0, 0, 16, 12, window, -4, -3, SRCCOPY);
    for (int16_t y = 0; y < 12; ++y)
        for (int16_t x = 0; x < 16; ++x) {
            const bool inside =
                (x >= 6 && x < 10 && y >= 5 && y < 8) || (x >= 10 && x < 13 && y >= 8 && y < 11);
            ASSERT_EQ(GetPixel(window, x, y), inside ? Mark(x - 4, y - 3) : Mark(x, y))
                << x << "," << y;
        }
    win16::internal::DeleteWindowDC(window);
}

TEST_F(GdiTest, MonochromeBitmapsTakeTheTextAndBackgroundColours) {
    Canvas colour = MakeCanvas(4, 2);
    // A memory DC still holding its default bitmap makes monochrome bitmaps.
    HDC monoDc = CreateCompatibleDC(0);
    HBITMAP mono = CreateCompatibleBitmap(monoDc, 4, 2);
    BITMAP info{};
    GetObject(mono, sizeof info, &info);
    EXPECT_EQ(info.bmBitsPixel, 1);
    SelectObject(monoDc, mono);
    SetPixel(monoDc, 0, 0, RGB(255, 255, 255));
    SetPixel(monoDc, 1, 0, RGB(0, 0, 0));
    SetPixel(monoDc, 2, 0, RGB(200, 200, 200));  // nearer white
    SetPixel(monoDc, 3, 0, RGB(60, 60, 60));     // nearer black
    BitBlt(monoDc, 0, 1, 4, 1, 0, 0, 0, WHITENESS);
    SetTextColor(colour.dc, RGB(255, 0, 0));
    SetBkColor(colour.dc, RGB(0, 0, 255));
    BitBlt(colour.dc, 0, 0, 4, 2, monoDc, 0, 0, SRCCOPY);
    EXPECT_EQ(Picture(colour, {{RGB(255, 0, 0), 'r'}, {RGB(0, 0, 255), 'b'}}), Art(R"(
        brbr
        bbbb
    )"));
    // Colour to monochrome: the source's background colour turns white, all else black.
    Paint(colour);
    SetPixel(colour.dc, 2, 1, RGB(7, 7, 7));
    SetBkColor(colour.dc, RGB(7, 7, 7));
    BitBlt(monoDc, 0, 0, 4, 2, colour.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(Picture(monoDc, 0, 0, 4, 2), Art(R"(
        ####
        ##.#
    )"));
}

TEST_F(GdiTest, BlitsBetweenDepthsConvertThroughColours) {
    // An 8-bit display and a 24-bit printer page: colours go over as the nearest there is.
    Start(16, 8, 8);
    HDC page = win16::CreatePrinterDC(4, 1);
    Canvas c = MakeCanvas(4, 1);
    SetPixel(page, 0, 0, RGB(250, 5, 5));
    SetPixel(page, 1, 0, RGB(0, 0, 120));
    SetPixel(page, 2, 0, RGB(190, 190, 190));
    BitBlt(c.dc, 0, 0, 4, 1, page, 0, 0, SRCCOPY);
    const win16::Surface* s = win16::SurfaceOfBitmap(c.bitmap);
    EXPECT_EQ(s->Get(0, 0), 249u);
    EXPECT_EQ(s->Get(1, 0), 4u);
    EXPECT_EQ(s->Get(2, 0), 7u);
    EXPECT_EQ(s->Get(3, 0), 255u);
    // And back: the page takes the system palette's colours.
    BitBlt(page, 0, 0, 4, 1, c.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(page, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(page, 1, 0), RGB(0, 0, 128));
    EXPECT_EQ(GetPixel(page, 2, 0), RGB(192, 192, 192));
    DeleteDC(page);
}

TEST_F(GdiTest, PatternAndConstantRasterOperations) {
    Canvas c = MakeCanvas(6, 3);
    SelectObject(c.dc, CreateSolidBrush(RGB(0, 255, 0)));
    EXPECT_TRUE(BitBlt(c.dc, 1, 0, 2, 3, 0, 0, 0, PATCOPY));
    EXPECT_TRUE(BitBlt(c.dc, 3, 1, 9, 9, 0, 0, 0, BLACKNESS));
    EXPECT_TRUE(BitBlt(c.dc, 0, 2, 2, 1, 0, 0, 0, DSTINVERT));
    EXPECT_EQ(Picture(c, {{RGB(0, 255, 0), 'g'}, {RGB(255, 0, 255), 'm'}}), Art(R"(
        .gg...
        .gg###
        #mg###
    )"));
    SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    EXPECT_TRUE(BitBlt(c.dc, 0, 0, 6, 3, 0, 0, 0, PATCOPY));  // nothing to paint with
    EXPECT_TRUE(BitBlt(c.dc, 0, 0, 6, 1, 0, 0, 0, WHITENESS));
    EXPECT_EQ(Picture(c, {{RGB(0, 255, 0), 'g'}, {RGB(255, 0, 255), 'm'}}), Art(R"(
        ......
        .gg###
        #mg###
    )"));
    EXPECT_FALSE(BitBlt(c.dc, 0, 0, 6, 3, 0, 0, 0, SRCCOPY));        // no source
    EXPECT_FALSE(BitBlt(c.dc, 0, 0, 6, 3, c.dc, 0, 0, 0x00EE0086));  // not supported
    EXPECT_FALSE(BitBlt(0, 0, 0, 6, 3, c.dc, 0, 0, SRCCOPY));
}

}  // namespace
