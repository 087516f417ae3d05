// GDI objects and DCs: the handle table, stock objects, selection and deletion rules, DC
// defaults, device capabilities, window DCs through the window-system seam, the call trace and
// fault injection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/win16/internal.h"
#include "tests/platform/gdi_test_support.h"

namespace {

using gditest::Canvas;
using gditest::GdiTest;
using gditest::MakeCanvas;

// Calls the GDI object and DC functions through their handles and checks what they return, reading
// pixels back from a surface where drawing matters. Many checks use the fact that selecting an
// object returns the one it replaces, which shows the DC's state. Memory and printer DCs end with
// DeleteDC, window DCs with DeleteWindowDC. FakeWindows stands behind the window hooks with static
// state: a test edits the target, then raises the generation so that existing DCs take up the
// change.
TEST_F(GdiTest, StockObjectsExistAndCannotBeDeleted) {
    const int16_t ids[] = {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH,     DKGRAY_BRUSH,
                           BLACK_BRUSH, NULL_BRUSH,   WHITE_PEN,      BLACK_PEN,
                           NULL_PEN,    SYSTEM_FONT,  DEFAULT_PALETTE};
    std::vector<HGDIOBJ> seen;
    for (int16_t id : ids) {
        HGDIOBJ h = GetStockObject(id);
        ASSERT_NE(h, 0) << id;
        EXPECT_EQ(GetStockObject(id), h);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), h), 0) << id;
        seen.push_back(h);
        EXPECT_EQ(DeleteObject(h), FALSE) << id;
        EXPECT_EQ(GetStockObject(id), h);
    }
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), OBJ_PEN);
    EXPECT_EQ(GetObjectType(GetStockObject(NULL_BRUSH)), OBJ_BRUSH);
    EXPECT_EQ(GetObjectType(GetStockObject(DEFAULT_PALETTE)), OBJ_PAL);
    EXPECT_EQ(GetObjectType(GetStockObject(SYSTEM_FONT)), OBJ_FONT);
    for (int16_t bad : {-1, 9, 10, 11, 12, 14, 16, 300})
        EXPECT_EQ(GetStockObject(bad), 0) << bad;
}

// There is no direct query for a selected pen or brush, so the defaults are read from what
// SelectObject hands back. Selecting the stock objects again then returns the test's own pen and
// brush.
TEST_F(GdiTest, NewDcHasThePlatformDefaults) {
    HDC dc = CreateCompatibleDC(0);
    ASSERT_NE(dc, 0);
    EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
    EXPECT_EQ(SelectObject(dc, pen), GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(dc, brush), GetStockObject(WHITE_BRUSH));
    // The system font is already selected, so replacing it with itself returns the same handle.
    EXPECT_EQ(SelectObject(dc, GetStockObject(SYSTEM_FONT)), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), pen);
    EXPECT_EQ(SelectObject(dc, GetStockObject(WHITE_BRUSH)), brush);
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
    EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    EXPECT_EQ(GetPolyFillMode(dc), ALTERNATE);
    EXPECT_EQ(SetPolyFillMode(dc, WINDING), ALTERNATE);
    // An unknown mode returns 0 and changes nothing: the next call still reports WINDING as the
    // previous mode.
    EXPECT_EQ(SetPolyFillMode(dc, 3), 0);
    EXPECT_EQ(SetPolyFillMode(dc, ALTERNATE), WINDING);
    EXPECT_EQ(SelectPalette(dc, GetStockObject(DEFAULT_PALETTE), FALSE),
              GetStockObject(DEFAULT_PALETTE));

    // The default bitmap: 1x1, monochrome, and what the first SelectObject of a bitmap returns.
    HBITMAP bitmap = CreateCompatibleBitmap(0, 4, 4);
    HBITMAP initial = SelectObject(dc, bitmap);
    ASSERT_NE(initial, 0);
    BITMAP info{};
    // GetObject returns the number of bytes it filled in, or 0 for a dead handle.
    ASSERT_EQ(GetObject(initial, sizeof info, &info), static_cast<int16_t>(sizeof info));
    EXPECT_EQ(info.bmWidth, 1);
    EXPECT_EQ(info.bmHeight, 1);
    EXPECT_EQ(info.bmBitsPixel, 1);
    // Putting the initial bitmap back frees the 4x4 one from the DC.
    EXPECT_EQ(SelectObject(dc, initial), bitmap);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(brush));
}

TEST_F(GdiTest, SelectedObjectsAreNotDeleted) {
    Canvas c = MakeCanvas(4, 4);
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(9, 9, 9));
    HGDIOBJ oldPen = SelectObject(c.dc, pen);
    // A refused deletion must leave the object whole, so the pen's width and colour are read back
    // afterwards.
    EXPECT_EQ(DeleteObject(pen), FALSE);
    EXPECT_EQ(DeleteObject(c.bitmap), FALSE);
    EXPECT_EQ(DeleteObject(c.dc), FALSE);  // DCs go through DeleteDC
    LOGPEN lp{};
    EXPECT_EQ(GetObject(pen, sizeof lp, &lp), static_cast<int16_t>(sizeof lp));
    EXPECT_EQ(lp.lopnWidth.x, 2);
    EXPECT_EQ(lp.lopnColor, RGB(9, 9, 9));
    SelectObject(c.dc, oldPen);
    EXPECT_EQ(DeleteObject(pen), TRUE);
    // Once deleted, the handle is dead both for queries and for a second deletion.
    EXPECT_EQ(GetObject(pen, sizeof lp, &lp), 0);
    EXPECT_EQ(DeleteObject(pen), FALSE);
    // Deleting the DC releases what was selected into it.
    HBRUSH brush = CreateSolidBrush(RGB(1, 1, 1));
    // The brush stays selected, and so does the canvas bitmap. Both can be deleted below only
    // because DeleteDC lets go of them first.
    SelectObject(c.dc, brush);
    EXPECT_TRUE(DeleteDC(c.dc));
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(DeleteObject(c.bitmap));
}

TEST_F(GdiTest, ABitmapLivesInOneMemoryDcAtATime) {
    HDC a = CreateCompatibleDC(0), b = CreateCompatibleDC(0);
    HBITMAP bm = CreateCompatibleBitmap(0, 8, 8);
    HGDIOBJ oldA = SelectObject(a, bm);
    ASSERT_NE(oldA, 0);
    // The bitmap is still in the first DC, so the second gets 0; once the first takes its old
    // bitmap back, the same call succeeds.
    EXPECT_EQ(SelectObject(b, bm), 0);
    SelectObject(a, oldA);
    EXPECT_NE(SelectObject(b, bm), 0);
    // Not into a window or printer DC.
    HDC screen = win16::internal::CreateWindowDC(0, nullptr);
    HBITMAP other = CreateCompatibleBitmap(0, 2, 2);
    EXPECT_EQ(SelectObject(screen, other), 0);
    HDC printer = win16::CreatePrinterDC(10, 10);
    EXPECT_EQ(SelectObject(printer, other), 0);
    // A palette goes through SelectPalette only.
    EXPECT_EQ(SelectObject(a, GetStockObject(DEFAULT_PALETTE)), 0);
    EXPECT_TRUE(DeleteDC(b));
    EXPECT_TRUE(DeleteDC(a));
    EXPECT_TRUE(DeleteDC(printer));
    EXPECT_TRUE(win16::internal::DeleteWindowDC(screen));
}

TEST_F(GdiTest, PenAndBrushHandlesAreRecycled) {
    // The player makes and deletes a pen per segment: the table never runs out.
    HPEN first = CreatePen(PS_SOLID, 1, 0);
    DeleteObject(first);
    // Makes 200,000 objects in total, far more than the table holds at once: the second half of
    // the test fills it with fewer than 70,000. This passes only if deleted slots are used again.
    for (int i = 0; i < 100000; ++i) {
        HPEN p = CreatePen(PS_SOLID, static_cast<int16_t>(i % 40), PALETTEINDEX(i % 256));
        HBRUSH b = CreateSolidBrush(PALETTEINDEX(i % 256));
        ASSERT_NE(p, 0);
        ASSERT_NE(b, 0);
        ASSERT_TRUE(DeleteObject(p));
        ASSERT_TRUE(DeleteObject(b));
    }
    // A full table refuses, and takes objects again once one is freed.
    std::vector<HGDIOBJ> made;
    // Pens are made until one is refused. The limit inside ends the test if the table never fills
    // up.
    for (;;) {
        HPEN p = CreatePen(PS_SOLID, 1, 0);
        if (p == 0)
            break;
        made.push_back(p);
        ASSERT_LT(made.size(), 70000u);
    }
    EXPECT_GT(made.size(), 10000u);
    // All kinds of object share one table, DCs included, so pens alone can use up the room for a
    // brush or a memory DC.
    EXPECT_EQ(CreateSolidBrush(0), 0);
    EXPECT_EQ(CreateCompatibleDC(0), 0);
    ASSERT_TRUE(DeleteObject(made.back()));
    // The slot freed by a pen serves for a brush.
    EXPECT_NE(CreateSolidBrush(0), 0);
}

TEST_F(GdiTest, PenWidthsAndStyles) {
    struct Case {
        // Widths below 1 are stored as 1, so 0 and -7 both read back as 1. An unknown style makes
        // no pen, and the stored width in those rows is not looked at.
        int16_t style, width, storedWidth;
        bool made;
    } cases[] = {
        {PS_SOLID, 0, 1, true},   {PS_SOLID, 1, 1, true}, {PS_SOLID, -7, 1, true},
        {PS_SOLID, 32, 32, true}, {PS_NULL, 0, 1, true},  {PS_INSIDEFRAME, 3, 3, true},
        {7, 1, 0, false},         {-1, 1, 0, false},
    };
    for (const Case& c : cases) {
        HPEN p = CreatePen(c.style, c.width, RGB(1, 2, 3));
        EXPECT_EQ(p != 0, c.made) << c.style << " " << c.width;
        if (!p)
            continue;
        LOGPEN lp{};
        GetObject(p, sizeof lp, &lp);
        EXPECT_EQ(lp.lopnWidth.x, c.storedWidth);
        EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(c.style));
        DeleteObject(p);
    }
}

TEST_F(GdiTest, DeviceCapsFollowTheDisplay) {
    struct Case {
        int32_t bits;
        // Only the 8-bit display has a palette: 256 entries, with 20 reported as its number of
        // colours. Deeper displays report no palette and -1.
        int16_t rasterPalette, sizePalette, numColors;
    } cases[] = {{8, RC_PALETTE, 256, 20}, {16, 0, 0, -1}, {24, 0, 0, -1}};
    for (const Case& c : cases) {
        // Sets up the display again at each depth; the DCs of one round are deleted before the
        // next begins.
        Start(320, 200, c.bits);
        HDC screen = win16::internal::CreateWindowDC(0, nullptr);
        HDC mem = CreateCompatibleDC(screen);
        // The memory DC answers for the display as well, although the bitmap first selected into
        // it is 1x1 and monochrome.
        for (HDC dc : {screen, mem}) {
            EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), c.bits);
            EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
            EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE, c.rasterPalette);
            EXPECT_NE(GetDeviceCaps(dc, RASTERCAPS) & RC_BITBLT, 0);
            EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), c.sizePalette);
            EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), c.numColors);
            EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 320);
            EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 200);
        }
        DeleteDC(mem);
        win16::internal::DeleteWindowDC(screen);
    }
    // DC 0 is not taken for the screen here; the query gives 0.
    EXPECT_EQ(GetDeviceCaps(0, BITSPIXEL), 0);
}

TEST_F(GdiTest, PrinterDcDrawsOnItsOwnPage) {
    // A page with no width and one 9000 high are both refused with 0, without a DC to delete.
    EXPECT_EQ(win16::CreatePrinterDC(0, 10), 0);
    EXPECT_EQ(win16::CreatePrinterDC(10, 9000), 0);
    HDC p = win16::CreatePrinterDC(200, 160);
    ASSERT_NE(p, 0);
    EXPECT_EQ(GetDeviceCaps(p, HORZRES), 200);
    EXPECT_EQ(GetDeviceCaps(p, BITSPIXEL), 24);
    // The browser's print path: a grey frame 32 units wide around the embed, centred on the
    // box's outer pixels.
    HPEN pen = CreatePen(PS_SOLID, 32, RGB(128, 128, 128));
    HGDIOBJ old = SelectObject(p, pen);
    // Right and bottom are exclusive, so the outline runs through columns 20 and 179. A pen of 32
    // reaches 16 pixels before and 15 after its column: 4 to 35 on the left and 163 to 194 on the
    // right. The pixels checked below lie on either side of those edges.
    EXPECT_TRUE(Rectangle(p, 20, 20, 180, 140));
    // The pen has to leave the DC first, as a selected object is not deleted.
    SelectObject(p, old);
    DeleteObject(pen);
    const win16::Surface* page = win16::SurfaceOfDC(p);
    ASSERT_NE(page, nullptr);
    const COLORREF grey = RGB(128, 128, 128), white = RGB(255, 255, 255);
    EXPECT_EQ(win16::PixelToColor(*page, page->Get(20, 20)), grey);
    EXPECT_EQ(win16::PixelToColor(*page, page->Get(35, 35)), grey);
    EXPECT_EQ(win16::PixelToColor(*page, page->Get(36, 36)), white);
    EXPECT_EQ(win16::PixelToColor(*page, page->Get(4, 80)), grey);
    EXPECT_EQ(win16::PixelToColor(*page, page->Get(3, 80)), white);
    EXPECT_EQ(win16::PixelToColor(*page, page->Get(194, 80)), grey);
    EXPECT_EQ(win16::PixelToColor(*page, page->Get(195, 80)), white);
    EXPECT_EQ(win16::PixelToColor(*page, page->Get(162, 80)), white);
    // A window DC gives no surface here; tests that draw on the screen read ScreenSurface instead.
    EXPECT_EQ(win16::SurfaceOfDC(win16::internal::CreateWindowDC(0, nullptr)), nullptr);
    EXPECT_TRUE(DeleteDC(p));
}

// A stand-in for the window system: one window whose place and visible area the test sets.
struct FakeWindows {
    // Origin and clip are both in screen coordinates, so moving the window means changing both.
    static inline win16::internal::WindowTarget target;
    // Has to be raised after each change to the target, as this is how an existing DC learns that
    // its window's place or clip has changed.
    static inline uint32_t generation = 1;
    static bool Get(HWND hwnd, win16::internal::WindowTarget* out) {
        // Window 7 is the only one that exists. For other handles the output is left untouched.
        if (hwnd != 7)
            return false;
        *out = target;
        return true;
    }
    static uint32_t Generation() { return generation; }
};

TEST_F(GdiTest, WindowDcDrawsAtTheWindowsPlaceWithinItsVisibleArea) {
    FakeWindows::target.originX = 10;
    FakeWindows::target.originY = 5;
    FakeWindows::target.clip.rects = {win16::IRect{10, 5, 20, 15}};
    win16::internal::SetWindowSystemHooks({FakeWindows::Get, FakeWindows::Generation});

    EXPECT_EQ(win16::internal::CreateWindowDC(8, nullptr), 0);  // not a window
    HDC dc = win16::internal::CreateWindowDC(7, nullptr);
    ASSERT_NE(dc, 0);
    EXPECT_EQ(win16::internal::WindowOfDC(dc), 7);
    EXPECT_EQ(GetObjectType(dc), OBJ_DC);
    // DeleteDC refuses a window DC and leaves it usable, as the drawing below shows.
    EXPECT_EQ(DeleteDC(dc), FALSE);

    // White pen and white brush make every pixel drawn differ from 0, which is what the count
    // below looks for.
    SelectObject(dc, GetStockObject(WHITE_PEN));
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    SelectObject(dc, white);
    Rectangle(dc, -5, -5, 40, 40);  // covers far more than the window
    win16::Surface& screen = win16::ScreenSurface();
    int inked = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x)
            if (screen.Get(x, y) != 0) {
                ++inked;
                EXPECT_TRUE(x >= 10 && x < 20 && y >= 5 && y < 15) << x << "," << y;
            }
    // The rectangle would cover far more, but the visible area is 10 by 10 pixels.
    EXPECT_EQ(inked, 100);
    EXPECT_EQ(SetPixel(dc, 0, 0, RGB(1, 2, 3)), RGB(1, 2, 3));
    // DC point (0, 0) is screen point (10, 5). The surface value has red in its high byte, unlike
    // a COLORREF, which has it in the low one.
    EXPECT_EQ(screen.Get(10, 5), 0x010203u);
    // Column 10 of the window is screen column 20, the exclusive right edge of the clip. A clipped
    // pixel returns CLR_INVALID.
    EXPECT_EQ(SetPixel(dc, 10, 0, RGB(1, 2, 3)), CLR_INVALID);

    // The window moves: the DC follows once the layout generation changes.
    FakeWindows::target.originX = 30;
    FakeWindows::target.clip.rects = {win16::IRect{30, 5, 40, 15}};
    ++FakeWindows::generation;
    // With the origin now at (30, 5), the point (1, 1) lands on (31, 6).
    SetPixel(dc, 1, 1, RGB(9, 9, 9));
    EXPECT_EQ(screen.Get(31, 6), 0x090909u);
    // Hidden: nothing is drawn, but reading still sees the screen at the window's place.
    FakeWindows::target.clip.rects.clear();
    ++FakeWindows::generation;
    EXPECT_EQ(SetPixel(dc, 2, 2, RGB(8, 8, 8)), CLR_INVALID);
    // Reads the pixel set before the window was hidden, so an empty clip stops writing but not
    // reading.
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(9, 9, 9));

    // An extra clip (the update region of a paint) narrows a DC further.
    FakeWindows::target.clip.rects = {win16::IRect{30, 5, 40, 15}};
    ++FakeWindows::generation;
    win16::Region update;
    // Only screen pixels (30, 5) to (31, 6) belong to the update. The point (3, 3) is (33, 8),
    // inside the window but outside the update, so it is refused.
    update.Add(win16::IRect{30, 5, 32, 7});
    HDC paint = win16::internal::CreateWindowDC(7, &update);
    EXPECT_NE(SetPixel(paint, 0, 0, RGB(5, 5, 5)), CLR_INVALID);
    EXPECT_EQ(SetPixel(paint, 3, 3, RGB(5, 5, 5)), CLR_INVALID);
    EXPECT_TRUE(win16::internal::DeleteWindowDC(paint));
    EXPECT_TRUE(win16::internal::DeleteWindowDC(dc));
    // A second deletion of the same handle reports failure.
    EXPECT_FALSE(win16::internal::DeleteWindowDC(dc));
}

TEST_F(GdiTest, ScreenDcWorksWithoutAWindowSystem) {
    HDC dc = win16::internal::CreateWindowDC(0, nullptr);
    ASSERT_NE(dc, 0);
    EXPECT_EQ(win16::internal::WindowOfDC(dc), 0);
    // The last column of the screen is 63, so this pixel is drawn and the one at 64 is refused.
    EXPECT_EQ(SetPixel(dc, 63, 47, RGB(0, 0, 255)), RGB(0, 0, 255));
    EXPECT_EQ(win16::ScreenSurface().Get(63, 47), 0x0000FFu);
    EXPECT_EQ(SetPixel(dc, 64, 47, RGB(0, 0, 255)), CLR_INVALID);
    EXPECT_EQ(win16::internal::CreateWindowDC(3, nullptr), 0);  // no window system, no window 3
    HDC mem = CreateCompatibleDC(0);
    EXPECT_EQ(win16::internal::WindowOfDC(mem), 0);
    // The two ways of deleting do not mix: DeleteWindowDC turns down a memory DC just as DeleteDC
    // turns down a window DC.
    EXPECT_FALSE(win16::internal::DeleteWindowDC(mem));
    EXPECT_TRUE(win16::internal::DeleteWindowDC(dc));
}

TEST_F(GdiTest, EveryFaultPointFailsItsCallOnce) {
    Canvas c = MakeCanvas(4, 4);
    PALETTEENTRY entries[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    // LOGPALETTE declares room for one entry only, so a larger aligned block holds the 4-byte
    // header and both entries.
    alignas(LOGPALETTE) uint8_t block[4 + sizeof entries];
    LOGPALETTE* lp = reinterpret_cast<LOGPALETTE*>(block);
    lp->palVersion = 0x300;
    lp->palNumEntries = 2;
    std::memcpy(block + 4, entries, sizeof entries);
    BITMAPINFOHEADER header{40, 4, 4, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    HPALETTE pal = CreatePalette(lp);
    ASSERT_NE(pal, 0);

    struct Case {
        win16::FaultPoint point;
        // Returns the handle widened to one type, so that calls of different kinds can share a
        // table. Each gives a nonzero value when it works; for the two selections that is the
        // object selected before.
        std::function<uint32_t()> call;
    } cases[] = {
        {win16::FaultPoint::CreatePen, [] { return CreatePen(PS_SOLID, 1, 0); }},
        {win16::FaultPoint::CreateSolidBrush, [] { return CreateSolidBrush(0); }},
        {win16::FaultPoint::CreatePalette, [&] { return CreatePalette(lp); }},
        {win16::FaultPoint::CreateDIBitmap,
         [&] { return CreateDIBitmap(c.dc, &header, 0, nullptr, nullptr, DIB_RGB_COLORS); }},
        {win16::FaultPoint::SelectObject,
         [&] { return SelectObject(c.dc, GetStockObject(BLACK_PEN)); }},
        {win16::FaultPoint::SelectPalette, [&] { return SelectPalette(c.dc, pal, FALSE); }},
    };
    for (const Case& k : cases) {
        // Lets one call through and fails the one after it. The third call shows that the fault is
        // used up, so nothing carries over to the next case.
        win16::FailNextCalls(k.point, 1, 1);
        EXPECT_NE(k.call(), 0u);  // skipped
        EXPECT_EQ(k.call(), 0u);  // failed
        EXPECT_NE(k.call(), 0u);  // back to normal
    }
}

TEST_F(GdiTest, CallsAreTracedWithTheirArguments) {
    Canvas c = MakeCanvas(8, 8);
    // Switched on after the canvas is made, so its setup calls are not in the list.
    win16::TraceEnable(true);
    HPEN pen = CreatePen(PS_SOLID, 3, PALETTEINDEX(5));
    SelectObject(c.dc, pen);
    MoveToEx(c.dc, 1, 2, nullptr);
    LineTo(c.dc, -3, 4);
    POINT pts[3] = {{0, 0}, {5, 0}, {0, 5}};
    Polygon(c.dc, pts, 3);
    BitBlt(c.dc, 0, 0, 8, 8, c.dc, 1, 1, SRCCOPY);
    win16::TraceEnable(false);
    CreatePen(PS_SOLID, 1, 0);  // not recorded
    // Handles are written in decimal and colours and raster codes in hex. PALETTEINDEX(5) shows as
    // 0x01000005, with the high byte marking a palette index. Polygon records its point count
    // without the points, and MoveToEx leaves out its pointer.
    const std::vector<std::string> expected = {
        "CreatePen(0, 3, 0x01000005)",
        "SelectObject(" + std::to_string(c.dc) + ", " + std::to_string(pen) + ")",
        "MoveToEx(" + std::to_string(c.dc) + ", 1, 2)",
        "LineTo(" + std::to_string(c.dc) + ", -3, 4)",
        "Polygon(" + std::to_string(c.dc) + ", 3)",
        "BitBlt(" + std::to_string(c.dc) + ", 0, 0, 8, 8, " + std::to_string(c.dc) +
            ", 1, 1, 0x00CC0020)",
    };
    // The entries can still be read after tracing is switched off.
    EXPECT_EQ(win16::TraceEntries(), expected);
}

}  // namespace
