// Palettes: PALETTEINDEX colours at 24 bits (stored as RGB) and at 8 bits (stored as the system
// palette index the entry was realised to), PALETTERGB and plain colours, the static colours,
// the active window's foreground realisation against the others' background one, the palette
// messages of a palette display, and refused palettes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win16/internal.h"
#include "platform/win16/user.h"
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

// What the palette windows heard: the window, the message and its wParam.
struct Heard {
    HWND window;
    UINT message;
    WPARAM wParam;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> heard;

// The palette announcements heard, in the order of their windows.
std::vector<Heard> Announced() {
    std::vector<Heard> out;
    for (const Heard& h : heard)
        if (h.message == WM_PALETTECHANGED)
            out.push_back(h);
    std::stable_sort(out.begin(), out.end(),
                     [](const Heard& x, const Heard& y) { return x.window < y.window; });
    return out;
}

LRESULT PaletteSpyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PALETTECHANGED || message == WM_QUERYNEWPALETTE || message == WM_ACTIVATE)
        heard.push_back(Heard{hwnd, message, message == WM_ACTIVATE ? LOWORD(wParam) : wParam});
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// A visible top-level window, which becomes the active one.
HWND MakeWindow(int16_t x) {
    WNDCLASS wc{};
    wc.lpfnWndProc = &PaletteSpyProc;
    wc.lpszClassName = "PaletteSpy";
    RegisterClass(&wc);
    return CreateWindow("PaletteSpy", "", WS_POPUP | WS_VISIBLE, x, 0, 8, 8, 0, 0, 0, nullptr);
}

COLORREF SystemColour(HDC dc, UINT index) {
    PALETTEENTRY e{};
    GetSystemPaletteEntries(dc, index, 1, &e);
    return RGB(e.peRed, e.peGreen, e.peBlue);
}

// `count` colours that none of the static ones is near.
std::vector<PALETTEENTRY> Ramp(int count, BYTE green, BYTE blue) {
    std::vector<PALETTEENTRY> out;
    for (int i = 0; i < count; ++i)
        out.push_back(PALETTEENTRY{static_cast<BYTE>(i + 40), green, blue, 0});
    return out;
}

TEST_F(GdiTest, PaletteColoursAt8BitsAreTheSystemIndexesTheyWereRealisedTo) {
    Start(32, 16, 8);
    HWND window = MakeWindow(0);
    HDC screen = GetDC(window);
    HPALETTE pal = MakePalette({{10, 20, 30, 0},
                                {255, 0, 0, 0},   // a static colour: collapses onto it
                                {10, 20, 30, 0},  // a repeat: shares the first slot
                                {10, 20, 30, PC_NOCOLLAPSE}});  // takes a slot of its own
    ASSERT_NE(SelectPalette(screen, pal, FALSE), 0);
    EXPECT_EQ(RealizePalette(screen), 2u);
    EXPECT_EQ(RealizePalette(screen), 0u);  // nothing changes the second time
    EXPECT_EQ(SystemColour(screen, 10), RGB(10, 20, 30));
    EXPECT_EQ(SystemColour(screen, 11), RGB(10, 20, 30));

    // A memory DC with the palette selected but not realised draws the realised indexes.
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bm = CreateCompatibleBitmap(screen, 8, 1);
    SelectObject(mem, bm);
    SelectPalette(mem, pal, FALSE);
    for (int16_t i = 0; i < 4; ++i)
        FillPixel(mem, i, 0, PALETTEINDEX(i));
    EXPECT_EQ(RawPixel(bm, 0, 0), 10u);
    EXPECT_EQ(RawPixel(bm, 1, 0), 249u);
    EXPECT_EQ(RawPixel(bm, 2, 0), 10u);
    EXPECT_EQ(RawPixel(bm, 3, 0), 11u);
    EXPECT_EQ(GetPixel(mem, 3, 0), RGB(10, 20, 30));
    // A palette-relative colour takes the nearest entry of the DC's palette; a plain one the
    // nearest static colour, whatever palette the DC holds.
    FillPixel(mem, 4, 0, PALETTERGB(12, 22, 28));
    FillPixel(mem, 5, 0, RGB(12, 22, 28));
    FillPixel(mem, 6, 0, PALETTERGB(250, 10, 10));
    EXPECT_EQ(RawPixel(bm, 4, 0), 10u);
    EXPECT_EQ(RawPixel(bm, 5, 0), 0u);
    EXPECT_EQ(RawPixel(bm, 6, 0), 249u);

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
    EXPECT_FALSE(DeleteObject(big));  // still selected into the window's DC
    SelectPalette(screen, GetStockObject(DEFAULT_PALETTE), FALSE);
    EXPECT_TRUE(DeleteObject(big));
    EXPECT_TRUE(DeleteObject(pal));
    DeleteDC(mem);
    ReleaseDC(window, screen);
}

// Two windows with palettes of their own: the active window's comes to the foreground and shows
// all of its colours, the other one gets what is left; every change of the system palette is
// announced to every top-level window; what is on the screen keeps its indexes; the static
// entries never change.
TEST_F(GdiTest, OnlyTheActiveWindowsPaletteComesToTheForeground) {
    Start(32, 16, 8);
    HWND a = MakeWindow(0);
    HWND b = MakeWindow(8);
    SetActiveWindow(a);
    HDC da = GetDC(a), db = GetDC(b);
    HPALETTE pa = MakePalette(Ramp(150, 0, 100));
    HPALETTE pb = MakePalette(Ramp(150, 200, 0));
    PALETTEENTRY statics[256];
    GetSystemPaletteEntries(da, 0, 256, statics);
    heard.clear();

    // b is not active: its palette goes into the free entries there are.
    SelectPalette(db, pb, FALSE);
    EXPECT_EQ(RealizePalette(db), 150u);
    EXPECT_EQ(Announced(),
              (std::vector<Heard>{{a, WM_PALETTECHANGED, b}, {b, WM_PALETTECHANGED, b}}));
    FillPixel(db, 0, 0, PALETTEINDEX(0));
    EXPECT_EQ(GetPixel(db, 0, 0), RGB(40, 200, 0));

    // a's palette is given every free entry: its colours are all there, and b's pixels show
    // them until b realises again.
    heard.clear();
    SelectPalette(da, pa, FALSE);
    EXPECT_EQ(RealizePalette(da), 150u);
    EXPECT_EQ(Announced(),
              (std::vector<Heard>{{a, WM_PALETTECHANGED, a}, {b, WM_PALETTECHANGED, a}}));
    for (UINT i = 0; i < 150; ++i)
        ASSERT_EQ(SystemColour(da, 10 + i), RGB(40 + i, 0, 100)) << i;
    EXPECT_EQ(GetPixel(db, 0, 0), RGB(40, 0, 100));

    // Realised again, b takes the 86 entries left and maps the rest to the nearest colours.
    heard.clear();
    EXPECT_EQ(RealizePalette(db), 86u);
    EXPECT_EQ(Announced().size(), 2u);
    FillPixel(db, 1, 0, PALETTEINDEX(0));
    FillPixel(db, 2, 0, PALETTEINDEX(149));
    EXPECT_EQ(GetPixel(db, 1, 0), RGB(40, 200, 0));
    EXPECT_EQ(GetPixel(db, 2, 0), RGB(125, 200, 0));  // the nearest there is: one of its own
    EXPECT_EQ(GetPixel(db, 0, 0), RGB(40, 0, 100));   // what was drawn before keeps its index

    // Nothing changes, nothing is announced: a realisation of the foreground palette again, by a
    // memory DC too, or the active window's palette selected as a background palette.
    heard.clear();
    HDC mem = CreateCompatibleDC(da);
    SelectPalette(mem, pa, FALSE);
    EXPECT_EQ(RealizePalette(mem), 0u);
    EXPECT_EQ(RealizePalette(da), 0u);
    SelectPalette(da, pa, TRUE);
    EXPECT_EQ(RealizePalette(da), 0u);
    EXPECT_TRUE(Announced().empty());

    // Once b is active its palette comes to the foreground, and a's maps into what b left.
    SetActiveWindow(b);
    heard.clear();
    SelectPalette(db, pb, FALSE);
    EXPECT_EQ(RealizePalette(db), 150u);
    for (UINT i = 0; i < 150; ++i)
        ASSERT_EQ(SystemColour(db, 10 + i), RGB(40 + i, 200, 0)) << i;
    EXPECT_EQ(RealizePalette(mem), 86u);  // a's palette is no longer in the foreground
    EXPECT_EQ(Announced(), (std::vector<Heard>{{a, WM_PALETTECHANGED, b},
                                               {a, WM_PALETTECHANGED, 0},  // a memory DC's
                                               {b, WM_PALETTECHANGED, b},
                                               {b, WM_PALETTECHANGED, 0}}));

    PALETTEENTRY now[256];
    GetSystemPaletteEntries(da, 0, 256, now);
    for (int i : {0, 1, 5, 9, 246, 250, 255}) {
        EXPECT_EQ(now[i].peRed, statics[i].peRed) << i;
        EXPECT_EQ(now[i].peGreen, statics[i].peGreen) << i;
        EXPECT_EQ(now[i].peBlue, statics[i].peBlue) << i;
    }
    DeleteDC(mem);
    ReleaseDC(a, da);
    ReleaseDC(b, db);
}

TEST_F(GdiTest, AWindowBeingActivatedIsAskedForItsPaletteOnAPaletteDisplay) {
    for (int32_t bits : {8, 16, 24}) {
        Start(32, 16, bits);
        HWND a = MakeWindow(0);
        HWND b = MakeWindow(8);
        heard.clear();
        SetActiveWindow(a);
        std::vector<Heard> want = {{b, WM_ACTIVATE, WA_INACTIVE}, {a, WM_ACTIVATE, WA_ACTIVE}};
        if (bits == 8)
            want.insert(want.begin() + 1, Heard{a, WM_QUERYNEWPALETTE, 0});
        EXPECT_EQ(heard, want) << bits;
        // Without a system palette nothing is realised and nothing announced.
        HDC dc = GetDC(a);
        HPALETTE pal = MakePalette(Ramp(4, 1, 2));
        SelectPalette(dc, pal, FALSE);
        heard.clear();
        EXPECT_EQ(RealizePalette(dc), bits == 8 ? 4u : 0u);
        EXPECT_EQ(Announced().size(), bits == 8 ? 2u : 0u);
        ReleaseDC(a, dc);
    }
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
