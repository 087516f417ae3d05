// Reading frames off a surface: the row reader against the per-pixel colours, and the frame
// reader, which converts only what changed, against a full reading after every kind of drawing,
// at every depth, with a palette change and a new area.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win16/user.h"
#include "tests/platform/gdi_test_support.h"

namespace {

using gditest::Canvas;
using gditest::GdiTest;
using gditest::MakeCanvas;

// Every pixel of the surface through PixelToColor, as 0x00RRGGBB.
std::vector<uint32_t> PixelByPixel(const win16::Surface& s, const win16::IRect& r) {
    std::vector<uint32_t> out;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const COLORREF c = win16::PixelToColor(s, s.Get(x, y));
            out.push_back((uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) |
                          GetBValue(c));
        }
    return out;
}

// The pixels of `now` outside the reader's last update, where they must be those of `before`
// (the Read before), that differ from them; the frame is `width` pixels wide.
int32_t ChangedOutsideTheUpdate(const win16::FrameReader& reader,
                                const std::vector<uint32_t>& before,
                                const std::vector<uint32_t>& now, int32_t width) {
    const win16::IRect u = reader.Updated();
    int32_t missed = 0;
    for (size_t i = 0; i < now.size(); ++i) {
        const auto x = static_cast<int32_t>(i % static_cast<size_t>(width));
        const auto y = static_cast<int32_t>(i / static_cast<size_t>(width));
        const bool inside = x >= u.left && x < u.right && y >= u.top && y < u.bottom;
        missed += !inside && (i >= before.size() || before[i] != now[i]) ? 1 : 0;
    }
    return missed;
}

struct Step {
    const char* name;
    std::function<void(const Canvas&)> draw;
};

class FrameReading : public GdiTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FrameReading, ChangedPartsAreReadAgainAndNothingElseIsMissed) {
    const int32_t bits = GetParam();
    Start(64, 48, bits);
    Canvas c = MakeCanvas(40, 30);
    win16::Surface& s = *const_cast<win16::Surface*>(win16::SurfaceOfBitmap(c.bitmap));
    const POINT star[] = {{20, 0}, {32, 28}, {0, 10}, {39, 10}, {8, 28}};
    const Step steps[] = {
        {"nothing", [](const Canvas&) {}},
        {"polygon",
         [&](const Canvas& k) {
             SelectObject(k.dc, CreateSolidBrush(RGB(200, 30, 30)));
             SelectObject(k.dc, GetStockObject(NULL_PEN));
             Polygon(k.dc, star, 5);
         }},
        {"wide line",
         [](const Canvas& k) {
             SelectObject(k.dc, CreatePen(PS_SOLID, 5, RGB(0, 0, 255)));
             MoveToEx(k.dc, 2, 25, nullptr);
             LineTo(k.dc, 37, 4);
         }},
        {"ellipse",
         [](const Canvas& k) {
             SelectObject(k.dc, CreateSolidBrush(RGB(0, 160, 0)));
             Ellipse(k.dc, 30, 20, 45, 35);
         }},
        {"pixel", [](const Canvas& k) { SetPixel(k.dc, 39, 29, RGB(255, 255, 0)); }},
        {"inverting blit", [](const Canvas& k) { BitBlt(k.dc, 5, 5, 10, 8, 0, 0, 0, DSTINVERT); }},
        {"copying blit",
         [](const Canvas& k) { BitBlt(k.dc, 20, 0, 20, 15, k.dc, 0, 10, SRCCOPY); }},
        {"text", [](const Canvas& k) { TextOut(k.dc, 1, 1, "Ab", 2); }},
    };
    win16::FrameReader reader;
    const win16::IRect whole = s.Bounds();
    // Each reading against the one before: only its update may differ from it.
    std::vector<uint32_t> before;
    for (const Step& step : steps) {
        step.draw(c);
        const std::vector<uint32_t> now = reader.Read(s, whole);
        EXPECT_EQ(now, PixelByPixel(s, whole)) << bits << " bits, " << step.name;
        EXPECT_EQ(ChangedOutsideTheUpdate(reader, before, now, s.width), 0)
            << bits << " bits, " << step.name;
        before = now;
    }
    reader.Read(s, whole);
    EXPECT_TRUE(reader.Updated().Empty()) << "nothing was drawn since the last reading";
    // A part of the surface (all of it new), then the whole again.
    const win16::IRect part{3, 4, 30, 20};
    EXPECT_EQ(reader.Read(s, part), PixelByPixel(s, part)) << bits << " bits, part";
    EXPECT_EQ(ChangedOutsideTheUpdate(reader, {}, PixelByPixel(s, part), part.right - part.left), 0)
        << bits << " bits, part";
    SetPixel(c.dc, 10, 10, RGB(1, 2, 3));
    EXPECT_EQ(reader.Read(s, whole), PixelByPixel(s, whole)) << bits << " bits, whole again";
    // The row reader and the whole-frame readings agree with the colours pixel by pixel.
    EXPECT_EQ(win16::SurfaceToRgb(s, part), PixelByPixel(s, part)) << bits << " bits";
    std::vector<uint32_t> row(20, 0xDEADBEEF);
    win16::SurfaceRgbReader(s).Row(7, -5, 15, row.data());
    const std::vector<uint32_t> expected = PixelByPixel(s, win16::IRect{0, 7, 15, 8});
    EXPECT_EQ(std::vector<uint32_t>(row.begin(), row.begin() + 15), expected)
        << bits << " bits: a row starting left of the surface is clipped";
    EXPECT_EQ(row[15], 0xDEADBEEFu);
}

INSTANTIATE_TEST_SUITE_P(Depths, FrameReading, ::testing::Values(8, 16, 24),
                         [](const ::testing::TestParamInfo<int32_t>& depth) {
                             return std::to_string(depth.param) + "_bits";
                         });

TEST_F(GdiTest, FrameReaderSeesNewPaletteColoursOnAnEightBitScreen) {
    Start(64, 48, 8);
    // The palette comes to the foreground through the active window's DC.
    WNDCLASS wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "PaletteOwner";
    RegisterClass(&wc);
    const HWND owner =
        CreateWindow("PaletteOwner", "", WS_POPUP | WS_VISIBLE, 0, 0, 8, 8, 0, 0, 0, nullptr);
    const HDC ownerDC = GetDC(owner);
    Canvas c = MakeCanvas(16, 8);
    win16::Surface& s = *const_cast<win16::Surface*>(win16::SurfaceOfBitmap(c.bitmap));
    SelectObject(c.dc, CreateSolidBrush(PALETTEINDEX(0)));
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    win16::FrameReader reader;
    // A realised palette, then new colours for it realised again: the system palette's entries
    // change under pixels that nobody wrote again.
    struct {
        WORD version, count;
        PALETTEENTRY entries[1];
    } log{0x300, 1, {{10, 20, 30, PC_RESERVED}}};
    HPALETTE pal = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&log));
    SelectPalette(ownerDC, pal, FALSE);
    RealizePalette(ownerDC);
    SelectPalette(c.dc, pal, FALSE);
    Rectangle(c.dc, 0, 0, 9, 9);
    EXPECT_EQ(reader.Read(s, s.Bounds()), PixelByPixel(s, s.Bounds()));
    const std::vector<uint32_t> before = PixelByPixel(s, s.Bounds());
    const PALETTEENTRY changed{200, 100, 50, PC_RESERVED};
    SetPaletteEntries(pal, 0, 1, &changed);
    RealizePalette(ownerDC);
    ASSERT_NE(PixelByPixel(s, s.Bounds()), before) << "the pixels should show the new colour";
    EXPECT_EQ(reader.Read(s, s.Bounds()), PixelByPixel(s, s.Bounds()));
    EXPECT_EQ(ChangedOutsideTheUpdate(reader, before, PixelByPixel(s, s.Bounds()), s.width), 0);
    SelectPalette(ownerDC, GetStockObject(DEFAULT_PALETTE), FALSE);
    ReleaseDC(owner, ownerDC);
}

}  // namespace
