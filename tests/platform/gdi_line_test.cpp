// Lines: the one-pixel rasterisation with its missing last pixel, wide pens with round ends,
// the current position, and hostile coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "platform/win16/internal.h"
#include "tests/platform/gdi_test_support.h"

namespace {

using gditest::Art;
using gditest::Canvas;
using gditest::GdiTest;
using gditest::MakeCanvas;
using gditest::Picture;

using Pixels = std::set<std::pair<int, int>>;

Pixels Inked(const Canvas& c) {
    Pixels out;
    for (int16_t y = 0; y < c.height; ++y)
        for (int16_t x = 0; x < c.width; ++x)
            if (GetPixel(c.dc, x, y) != RGB(255, 255, 255))
                out.insert({x, y});
    return out;
}

TEST_F(GdiTest, OnePixelLinesLeaveOutTheirLastPixel) {
    struct Case {
        int16_t x0, y0, x1, y1;
        Pixels pixels;
    } cases[] = {
        {1, 1, 5, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {5, 1, 1, 1, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
        {1, 1, 1, 4, {{1, 1}, {1, 2}, {1, 3}}},
        {1, 4, 1, 1, {{1, 4}, {1, 3}, {1, 2}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}}},
        // Ties go back toward the start point, so a line and its reverse differ.
        {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {4, 2, 0, 0, {{4, 2}, {3, 2}, {2, 1}, {1, 1}}},
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}}},
        {0, 0, 6, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}}},
        {2, 2, 2, 2, {}},
    };
    for (const Case& k : cases) {
        Start();
        Canvas c = MakeCanvas(8, 8);
        MoveToEx(c.dc, k.x0, k.y0, nullptr);
        EXPECT_TRUE(LineTo(c.dc, k.x1, k.y1));
        EXPECT_EQ(Inked(c), k.pixels)
            << k.x0 << "," << k.y0 << " -> " << k.x1 << "," << k.y1 << "\n"
            << Picture(c);
    }
}

TEST_F(GdiTest, LineToMovesTheCurrentPositionSoAPolylineJoinsOnce) {
    Canvas c = MakeCanvas(8, 6);
    POINT old{};
    MoveToEx(c.dc, 1, 1, &old);
    EXPECT_EQ(old.x, 0);
    EXPECT_EQ(old.y, 0);
    LineTo(c.dc, 6, 1);
    LineTo(c.dc, 6, 4);
    LineTo(c.dc, 1, 4);
    MoveToEx(c.dc, 0, 0, &old);
    EXPECT_EQ(old.x, 1);
    EXPECT_EQ(old.y, 4);
    EXPECT_EQ(Picture(c), Art(R"(
........
.######.
......#.
......#.
..#####.
........
)"));
    // A null pen draws nothing but still moves.
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    MoveToEx(c.dc, 0, 5, nullptr);
    LineTo(c.dc, 7, 5);
    MoveToEx(c.dc, 0, 0, &old);
    EXPECT_EQ(old.x, 7);
    EXPECT_EQ(gditest::Inked(c.dc, 8, 6), 13);
}

TEST_F(GdiTest, WidePensDrawRoundEndsOfTheirWidth) {
    struct Case {
        int16_t width, x0, y0, x1, y1;
        std::string picture;
    } cases[] = {
        // Even width: the axis runs along pixel corners, four rows exactly.
        {4, 2, 3, 10, 3, Art(R"(
..............
.##########...
############..
############..
.##########...
..............
..............
..............
)")},
        // Odd width: the axis runs through pixel centres; the corners of the ends are cut.
        {5, 3, 3, 9, 3, Art(R"(
..............
..#########...
.###########..
.###########..
.###########..
..#########...
..............
..............
)")},
        // Upright: the same shape turned.
        {4, 3, 2, 3, 5, Art(R"(
..##..........
.####.........
.####.........
.####.........
.####.........
.####.........
..##..........
..............
)")},
    };
    for (const Case& k : cases) {
        Start();
        Canvas c = MakeCanvas(14, 8);
        HPEN pen = CreatePen(PS_SOLID, k.width, RGB(0, 0, 0));
        SelectObject(c.dc, pen);
        MoveToEx(c.dc, k.x0, k.y0, nullptr);
        LineTo(c.dc, k.x1, k.y1);
        EXPECT_EQ(Picture(c), k.picture) << "width " << k.width;
    }
}

TEST_F(GdiTest, WideStrokeKeepsPixelsWithinHalfTheWidthOfTheSegment) {
    // A slanted wide stroke, checked against the distance rule pixel by pixel.
    Canvas c = MakeCanvas(40, 30);
    HPEN pen = CreatePen(PS_SOLID, 7, RGB(0, 0, 0));
    SelectObject(c.dc, pen);
    MoveToEx(c.dc, 6, 20, nullptr);
    LineTo(c.dc, 31, 8);
    // Odd width: the axis joins the centres of pixels (6, 20) and (31, 8).
    const double ax = 6.5, ay = 20.5, bx = 31.5, by = 8.5, r = 3.5;
    int mismatches = 0;
    for (int16_t y = 0; y < 30; ++y)
        for (int16_t x = 0; x < 40; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double dx = bx - ax, dy = by - ay;
            double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
            t = std::clamp(t, 0.0, 1.0);
            const double ex = ax + t * dx - px, ey = ay + t * dy - py;
            const double d2 = ex * ex + ey * ey;
            if (std::abs(d2 - r * r) < 1e-9)
                continue;  // on the rim: either way
            const bool want = d2 < r * r;
            const bool have = GetPixel(c.dc, x, y) == RGB(0, 0, 0);
            if (want != have)
                ++mismatches;
        }
    EXPECT_EQ(mismatches, 0) << Picture(c);
}

TEST_F(GdiTest, HostileLineCoordinatesStayInsideTheClip) {
    // The screen DC clipped to a small area: no line, however far its ends, writes elsewhere.
    win16::Region clip;
    clip.Add(win16::IRect{20, 10, 40, 30});
    HDC dc = win16::internal::CreateWindowDC(0, &clip);
    ASSERT_NE(dc, 0);
    const int16_t widths[] = {0, 1, 2, 9, 200, 32767};
    const POINT ends[][2] = {
        {{-32768, -32768}, {32767, 32767}},  {{32767, -32768}, {-32768, 32767}},
        {{-32768, 20}, {32767, 20}},         {{30, -32768}, {30, 32767}},
        {{-32768, -32768}, {-32768, 32767}}, {{32767, 32767}, {32767, 32767}},
    };
    for (int16_t w : widths) {
        HPEN pen = CreatePen(PS_SOLID, w, RGB(255, 255, 255));
        HGDIOBJ old = SelectObject(dc, pen);
        for (const auto& e : ends) {
            MoveToEx(dc, e[0].x, e[0].y, nullptr);
            EXPECT_TRUE(LineTo(dc, e[1].x, e[1].y));
        }
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    const win16::Surface& screen = win16::ScreenSurface();
    int inside = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x)
            if (screen.Get(x, y) != 0) {
                ASSERT_TRUE(x >= 20 && x < 40 && y >= 10 && y < 30) << x << "," << y;
                ++inside;
            }
    EXPECT_EQ(inside, 400);  // the widest pen covered the whole clip
    win16::internal::DeleteWindowDC(dc);
}

}  // namespace
