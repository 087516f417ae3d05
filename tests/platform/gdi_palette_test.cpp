// Palettes: PALETTEINDEX colours at 24 bits (stored as RGB) and at 8 bits (stored as the system
// palette index the entry was realised to), the static colours, foreground and background
// realisation, and refused palettes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win16/internal.h"
#include "tests/platform/gdi_test_support.h"

namespace {

using gditest::Canvas;
using gditest::GdiTest;
using gditest::MakeCanvas;

// A LOGPALETTE block as the player fills one: the two words, then the entries.
struct PaletteBlock {
    std::vector<uint8_t> bytes;
    explicit PaletteBlock(const std::vector<PALETTEENTRY>& entries, WORD version = 0x300) {
        bytes.resize(4 + 4 * std::max<size_t>(entries.size(), 1));
        const WORD count = static_cast<WORD>(entries.size());
        std::memcpy(bytes.data(), &version, 2);
        std::memcpy(bytes.data() + 2, &count, 2);
        if (!entries.empty())
            std::memcpy(bytes.data() + 4, entries.data(), 4 * entries.size());
    }
    const LOGPALETTE* get() const { return reinterpret_cast<const LOGPALETTE*>(bytes.data()); }
};

HPALETTE MakePalette(const std::vector<PALETTEENTRY>& entries) {
    PaletteBlock block(entries);
    return CreatePalette(block.get());
}

// Draws one pixel with a brush of `color` through a one-pixel rectangle.
void FillPixel(HDC dc, int16_t x, int16_t y, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    // Without a pen the brush stops a pixel short of the right and bottom: a 2 x 2 box fills one.
    Rectangle(dc, x, y, static_cast<int16_t>(x + 2), static_cast<int16_t>(y + 2));
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

uint32_t RawPixel(HBITMAP bitmap, int x, int y) {
    return win16::SurfaceOfBitmap(bitmap)->Get(x, y);
}

TEST_F(GdiTest, PaletteColoursAt24BitsAreStoredAsTheirRgb) {
    Canvas c = MakeCanvas(4, 1);
    // With the default palette, indexes name the twenty static colours.
    FillPixel(c.dc, 0, 0, PALETTEINDEX(3));
    EXPECT_EQ(RawPixel(c.bitmap, 0, 0), 0x808000u);
    HPALETTE pal = MakePalette({{10, 20, 30, 0}, {200, 100, 50, 0}, {1, 2, 3, 0}});
    ASSERT_NE(pal, 0);
    EXPECT_EQ(SelectPalette(c.dc, pal, FALSE), GetStockObject(DEFAULT_PALETTE));
    EXPECT_EQ(RealizePalette(c.dc), 0u);  // no system palette to change
    FillPixel(c.dc, 1, 0, PALETTEINDEX(1));
    FillPixel(c.dc, 2, 0, PALETTEINDEX(7));  // past the end: entry 0
    EXPECT_EQ(SetPixel(c.dc, 3, 0, PALETTEINDEX(2)), RGB(1, 2, 3));
    EXPECT_EQ(RawPixel(c.bitmap, 1, 0), 0xC86432u);
    EXPECT_EQ(RawPixel(c.bitmap, 2, 0), 0x0A141Eu);
    EXPECT_EQ(GetPixel(c.dc, 3, 0), RGB(1, 2, 3));
    // Plain RGB is stored as it is.
    FillPixel(c.dc, 0, 0, RGB(11, 22, 33));
    EXPECT_EQ(RawPixel(c.bitmap, 0, 0), 0x0B1621u);
}

TEST_F(GdiTest, TheEightBitDisplayStartsWithTheTwentyStaticColours) {
    Start(32, 16, 8);
    HDC screen = win16::internal::CreateWindowDC(0, nullptr);
    PALETTEENTRY sys[256];
    ASSERT_EQ(GetSystemPaletteEntries(screen, 0, 256, sys), 256u);
    struct Case {
        int index;
        BYTE r, g, b;
    } statics[] = {{0, 0, 0, 0},         {1, 128, 0, 0},       {7, 192, 192, 192},
                   {8, 192, 220, 192},   {9, 166, 202, 240},   {246, 255, 251, 240},
                   {247, 160, 160, 164}, {248, 128, 128, 128}, {249, 255, 0, 0},
                   {252, 0, 0, 255},     {255, 255, 255, 255}};
    for (const Case& s : statics) {
        EXPECT_EQ(sys[s.index].peRed, s.r) << s.index;
        EXPECT_EQ(sys[s.index].peGreen, s.g) << s.index;
        EXPECT_EQ(sys[s.index].peBlue, s.b) << s.index;
    }
    // The default palette maps indexes and plain colours onto the statics.
    Canvas c = MakeCanvas(4, 1);
    FillPixel(c.dc, 0, 0, PALETTEINDEX(10));  // the eleventh default entry: system 246
    FillPixel(c.dc, 1, 0, RGB(250, 10, 5));   // nearest: red
    FillPixel(c.dc, 2, 0, RGB(190, 190, 195));
    EXPECT_EQ(RawPixel(c.bitmap, 0, 0), 246u);
    EXPECT_EQ(RawPixel(c.bitmap, 1, 0), 249u);
    EXPECT_EQ(RawPixel(c.bitmap, 2, 0), 7u);
    EXPECT_EQ(GetPixel(c.dc, 1, 0), RGB(255, 0, 0));
    win16::internal::DeleteWindowDC(screen);
}

TEST_F(GdiTest, PaletteColoursAt8BitsAreTheSystemIndexesTheyWereRealisedTo) {
    Start(32, 16, 8);
    HDC screen = win16::internal::CreateWindowDC(0, nullptr);
    HPALETTE pal = MakePalette({{10, 20, 30, 0},
                                {255, 0, 0, 0},   // a static colour: collapses onto it
                                {10, 20, 30, 0},  // a repeat: shares the first slot
                                {10, 20, 30, PC_NOCOLLAPSE}});  // takes a slot of its own
    ASSERT_NE(SelectPalette(screen, pal, FALSE), 0);
    EXPECT_EQ(RealizePalette(screen), 2u);
    EXPECT_EQ(RealizePalette(screen), 0u);  // nothing changes the second time
    PALETTEENTRY sys[2];
    GetSystemPaletteEntries(screen, 10, 2, sys);
    EXPECT_EQ(RGB(sys[0].peRed, sys[0].peGreen, sys[0].peBlue), RGB(10, 20, 30));
    EXPECT_EQ(RGB(sys[1].peRed, sys[1].peGreen, sys[1].peBlue), RGB(10, 20, 30));

    // A memory DC with the palette selected but not realised draws the realised indexes.
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bm = CreateCompatibleBitmap(screen, 4, 1);
    SelectObject(mem, bm);
    SelectPalette(mem, pal, FALSE);
    for (int16_t i = 0; i < 4; ++i)
        FillPixel(mem, i, 0, PALETTEINDEX(i));
    EXPECT_EQ(RawPixel(bm, 0, 0), 10u);
    EXPECT_EQ(RawPixel(bm, 1, 0), 249u);
    EXPECT_EQ(RawPixel(bm, 2, 0), 10u);
    EXPECT_EQ(RawPixel(bm, 3, 0), 11u);
    EXPECT_EQ(GetPixel(mem, 3, 0), RGB(10, 20, 30));
    // Plain RGB takes the nearest entry of the DC's palette.
    FillPixel(mem, 0, 0, RGB(12, 22, 28));
    EXPECT_EQ(RawPixel(bm, 0, 0), 10u);

    // A background palette takes the entries still free.
    HPALETTE other = MakePalette({{1, 1, 1, 0}, {2, 2, 2, 0}});
    HDC second = CreateCompatibleDC(screen);
    SelectPalette(second, other, TRUE);
    EXPECT_EQ(RealizePalette(second), 2u);
    GetSystemPaletteEntries(screen, 12, 2, sys);
    EXPECT_EQ(sys[0].peRed, 1);
    EXPECT_EQ(sys[1].peRed, 2);
    // In the foreground it takes the free entries from the start: the first palette's pixels
    // now show its colours until that palette is realised again.
    SelectPalette(second, other, FALSE);
    EXPECT_EQ(RealizePalette(second), 2u);
    EXPECT_EQ(GetPixel(mem, 1, 0), RGB(255, 0, 0));  // statics never move
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(1, 1, 1));
    EXPECT_EQ(RealizePalette(screen), 2u);
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(10, 20, 30));

    // More colours than free entries: the rest go to the nearest colour there is.
    std::vector<PALETTEENTRY> many;
    for (int i = 0; i < 256; ++i)
        many.push_back(PALETTEENTRY{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), 7, 0});
    HPALETTE big = MakePalette(many);
    SelectPalette(screen, big, FALSE);
    EXPECT_EQ(RealizePalette(screen), 236u);
    SelectPalette(mem, big, FALSE);
    FillPixel(mem, 1, 0, PALETTEINDEX(0));
    FillPixel(mem, 2, 0, PALETTEINDEX(255));
    EXPECT_EQ(RawPixel(bm, 1, 0), 10u);
    EXPECT_EQ(GetPixel(mem, 2, 0), RGB(255, 0, 0));  // nearest of what the system palette holds

    SelectPalette(mem, GetStockObject(DEFAULT_PALETTE), FALSE);
    SelectPalette(second, GetStockObject(DEFAULT_PALETTE), FALSE);
    EXPECT_FALSE(DeleteObject(big));  // still selected into the screen DC
    SelectPalette(screen, GetStockObject(DEFAULT_PALETTE), FALSE);
    EXPECT_TRUE(DeleteObject(big));
    EXPECT_TRUE(DeleteObject(pal));
    EXPECT_TRUE(DeleteObject(other));
    DeleteDC(second);
    DeleteDC(mem);
    win16::internal::DeleteWindowDC(screen);
}

TEST_F(GdiTest, PaletteEntriesAndNearestIndex) {
    HPALETTE pal = MakePalette({{0, 0, 0, 0}, {100, 100, 100, 0}, {200, 0, 0, 0}});
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(90, 110, 100)), 1u);
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(255, 0, 0)), 2u);
    PALETTEENTRY e[4]{};
    EXPECT_EQ(GetPaletteEntries(pal, 1, 4, e), 2u);
    EXPECT_EQ(e[1].peRed, 200);
    const PALETTEENTRY repl = {5, 6, 7, 0};
    EXPECT_EQ(SetPaletteEntries(pal, 2, 1, &repl), 1u);
    EXPECT_EQ(GetPaletteEntries(pal, 2, 1, e), 1u);
    EXPECT_EQ(e[0].peBlue, 7);
    EXPECT_EQ(SetPaletteEntries(pal, 3, 1, &repl), 0u);
    EXPECT_EQ(SetPaletteEntries(GetStockObject(DEFAULT_PALETTE), 0, 1, &repl), 0u);
    WORD count = 0;
    EXPECT_EQ(GetObject(pal, sizeof count, &count), 2);
    EXPECT_EQ(count, 3);
}

TEST_F(GdiTest, MalformedPalettesAreRefused) {
    std::vector<PALETTEENTRY> ok(4, PALETTEENTRY{1, 2, 3, 0});
    EXPECT_EQ(CreatePalette(nullptr), 0);
    EXPECT_EQ(CreatePalette(PaletteBlock(ok, 0x200).get()), 0);
    EXPECT_EQ(CreatePalette(PaletteBlock({}).get()), 0);
    EXPECT_EQ(CreatePalette(PaletteBlock(std::vector<PALETTEENTRY>(257)).get()), 0);
    EXPECT_NE(CreatePalette(PaletteBlock(std::vector<PALETTEENTRY>(256)).get()), 0);
    Canvas c = MakeCanvas(2, 2);
    EXPECT_EQ(SelectPalette(c.dc, GetStockObject(BLACK_PEN), FALSE), 0);
    EXPECT_EQ(SelectPalette(0, GetStockObject(DEFAULT_PALETTE), FALSE), 0);
    EXPECT_EQ(RealizePalette(0), 0u);
}

}  // namespace
