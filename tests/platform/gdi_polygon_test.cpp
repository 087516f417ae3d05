// Polygons: the top-left fill convention at edge pixels, ALTERNATE against WINDING, the outline
// after the fill, and polygons as large and wild as the player can hand over.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win16/internal.h"
#include "tests/platform/gdi_test_support.h"

namespace {

using gditest::Art;
using gditest::Canvas;
using gditest::GdiTest;
using gditest::MakeCanvas;
using gditest::Picture;

void FillOnly(const Canvas& c, COLORREF color) {
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    SelectObject(c.dc, CreateSolidBrush(color));
}

TEST_F(GdiTest, PolygonFillTakesLeftAndTopEdgesAndLeavesRightAndBottom) {
    struct Case {
        std::vector<POINT> points;
        std::string picture;
    } cases[] = {
        // An axis-aligned square: columns 1-4 and rows 1-4, not 5.
        {{{1, 1}, {5, 1}, {5, 5}, {1, 5}}, Art(R"(
........
.####...
.####...
.####...
.####...
........
........
........
)")},
        // The same square drawn the other way round.
        {{{1, 5}, {5, 5}, {5, 1}, {1, 1}}, Art(R"(
........
.####...
.####...
.####...
.####...
........
........
........
)")},
        // A diagonal left edge through pixel centres takes them.
        {{{0, 0}, {8, 0}, {8, 8}}, Art(R"(
########
.#######
..######
...#####
....####
.....###
......##
.......#
)")},
        // The same diagonal as a right edge leaves them out.
        {{{0, 0}, {8, 8}, {0, 8}}, Art(R"(
........
#.......
##......
###.....
####....
#####...
######..
#######.
)")},
        // A right edge through pixel centres, x + y = 8, leaves them out.
        {{{0, 0}, {8, 0}, {0, 8}}, Art(R"(
########
#######.
######..
#####...
####....
###.....
##......
#.......
)")},
        // Slanted edges between centres: a pixel is in when its integer centre is.
        {{{0, 1}, {7, 0}, {3, 7}}, Art(R"(
........
#######.
.#####..
.#####..
..###...
..###...
...#....
........
)")},
        // Degenerate: a line and a point have no interior.
        {{{1, 1}, {6, 6}, {1, 1}}, Art(R"(
........
........
........
........
........
........
........
........
)")},
    };
    for (const Case& k : cases) {
        Start();
        Canvas c = MakeCanvas(8, 8);
        FillOnly(c, RGB(0, 0, 0));
        EXPECT_TRUE(Polygon(c.dc, k.points.data(), static_cast<int16_t>(k.points.size())));
        EXPECT_EQ(Picture(c), k.picture);
    }
}

// Whether pixel (x, y) is inside by the fill rule, straight from its definition: the edges
// crossing row y (upper end in, lower end out) whose first pixel on or right of the crossing
// lies at or left of x, counted by the rule.
bool InsideByDefinition(const std::vector<POINT>& pts, int x, int y, bool winding) {
    int crossings = 0, sum = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const POINT a = pts[i], b = pts[(i + 1) % pts.size()];
        if (a.y == b.y)
            continue;
        const bool down = a.y < b.y;
        const int64_t x0 = down ? a.x : b.x, y0 = down ? a.y : b.y;
        const int64_t x1 = down ? b.x : a.x, y1 = down ? b.y : a.y;
        if (y < y0 || y >= y1)
            continue;
        // ceil(n / d) <= x  <=>  n <= x d, for d > 0.
        const int64_t d = y1 - y0, n = x0 * d + (y - y0) * (x1 - x0);
        if (n <= int64_t{x} * d) {
            ++crossings;
            sum += down ? 1 : -1;
        }
    }
    return winding ? sum != 0 : (crossings & 1) != 0;
}

TEST_F(GdiTest, RandomPolygonsFillExactlyThePixelsTheRuleNames) {
    // Self-crossing polygons with points on, near and far outside the canvas, in both modes:
    // every pixel against the rule's definition. The last rounds have so many edges crossing
    // each other that the filler gives up keeping them in order on some rows and not others.
    uint32_t seed = 99;
    auto next = [&seed](int lo, int hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + static_cast<int>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    for (int round = 0; round < 30; ++round) {
        const bool winding = round % 2 == 1;
        std::vector<POINT> pts(static_cast<size_t>(round < 24 ? next(3, 60) : next(800, 3000)));
        for (POINT& p : pts) {
            const bool far = next(0, 9) == 0;
            p.x = static_cast<int16_t>(far ? next(-30000, 30000) : next(-8, 72));
            p.y = static_cast<int16_t>(far ? next(-30000, 30000) : next(-8, 56));
        }
        Start();
        Canvas c = MakeCanvas(64, 48);
        FillOnly(c, RGB(0, 0, 0));
        SetPolyFillMode(c.dc, winding ? WINDING : ALTERNATE);
        Polygon(c.dc, pts.data(), static_cast<int16_t>(pts.size()));
        int wrong = 0;
        for (int16_t y = 0; y < 48; ++y)
            for (int16_t x = 0; x < 64; ++x)
                wrong += (GetPixel(c.dc, x, y) == RGB(0, 0, 0)) !=
                         InsideByDefinition(pts, x, y, winding);
        EXPECT_EQ(wrong, 0) << "round " << round << (winding ? " winding" : " alternate") << "\n"
                            << Picture(c);
    }
}

TEST_F(GdiTest, AWidePenOutlinesAPolygonAsItsSegmentsWouldOneByOne) {
    // The outline's strokes are gathered before they are painted; the pixels are those of the
    // same strokes drawn one by one. Outlines partly and wholly beside the canvas included.
    const std::vector<std::vector<POINT>> outlines = {
        {{3, 4}, {40, 9}, {22, 37}, {30, 2}, {5, 30}},
        {{-20, 10}, {60, 12}, {58, 45}, {-5, 40}},
        {{200, 5}, {230, 15}, {210, 25}},  // beside the canvas, at its rows
    };
    for (int16_t width : {2, 3, 9, 20}) {
        for (size_t k = 0; k < outlines.size(); ++k) {
            const std::vector<POINT>& pts = outlines[k];
            Canvas whole = MakeCanvas(48, 48), pieces = MakeCanvas(48, 48);
            HPEN pen = CreatePen(PS_SOLID, width, RGB(0, 0, 0));
            SelectObject(whole.dc, GetStockObject(NULL_BRUSH));
            SelectObject(whole.dc, pen);
            SelectObject(pieces.dc, pen);
            Polygon(whole.dc, pts.data(), static_cast<int16_t>(pts.size()));
            for (size_t i = 0; i < pts.size(); ++i) {
                const POINT& a = pts[i];
                const POINT& b = pts[(i + 1) % pts.size()];
                MoveToEx(pieces.dc, a.x, a.y, nullptr);
                LineTo(pieces.dc, b.x, b.y);
            }
            EXPECT_EQ(Picture(whole), Picture(pieces)) << "width " << width << ", outline " << k;
            FreeCanvas(whole);
            FreeCanvas(pieces);
            DeleteObject(pen);
        }
    }
}

TEST_F(GdiTest, TrianglesSharingAnEdgeCoverTheSquareOnce) {
    // Two triangles splitting a square along a slanted diagonal: every pixel is taken by
    // exactly one of them.
    const POINT upper[] = {{0, 0}, {13, 0}, {13, 9}};
    const POINT lower[] = {{0, 0}, {13, 9}, {0, 9}};
    Canvas a = MakeCanvas(13, 9), b = MakeCanvas(13, 9);
    FillOnly(a, RGB(0, 0, 0));
    FillOnly(b, RGB(0, 0, 0));
    Polygon(a.dc, upper, 3);
    Polygon(b.dc, lower, 3);
    for (int16_t y = 0; y < 9; ++y)
        for (int16_t x = 0; x < 13; ++x) {
            const bool inA = GetPixel(a.dc, x, y) == 0, inB = GetPixel(b.dc, x, y) == 0;
            EXPECT_NE(inA, inB) << x << "," << y;
        }
}

TEST_F(GdiTest, AlternateLeavesTheStarsCentreWindingFillsIt) {
    const POINT star[] = {{10, 0}, {16, 18}, {0, 7}, {20, 7}, {4, 18}};
    Canvas alternate = MakeCanvas(21, 21), winding = MakeCanvas(21, 21);
    FillOnly(alternate, RGB(0, 0, 0));
    FillOnly(winding, RGB(0, 0, 0));
    EXPECT_EQ(SetPolyFillMode(winding.dc, WINDING), ALTERNATE);
    Polygon(alternate.dc, star, 5);
    Polygon(winding.dc, star, 5);
    EXPECT_EQ(Picture(alternate), Art(R"(
.....................
..........#..........
..........#..........
.........##..........
.........###.........
.........###.........
........####.........
########.....#######.
..######.....######..
...####......#####...
.....##.......##.....
......#.......#......
......##.....#.......
......###...###......
......####.####......
.....####...###......
.....##.......##.....
.....#.........#.....
.....................
.....................
.....................
)"));
    EXPECT_EQ(Picture(winding), Art(R"(
.....................
..........#..........
..........#..........
.........##..........
.........###.........
.........###.........
........####.........
####################.
..#################..
...###############...
.....###########.....
......#########......
......########.......
......#########......
......####.####......
.....####...###......
.....##.......##.....
.....#.........#.....
.....................
.....................
.....................
)"));
    // The pentagon in the middle is crossed twice: empty under ALTERNATE, full under WINDING.
    for (POINT p : {POINT{10, 10}, POINT{8, 11}, POINT{12, 11}, POINT{10, 13}}) {
        EXPECT_EQ(GetPixel(alternate.dc, p.x, p.y), RGB(255, 255, 255)) << p.x << "," << p.y;
        EXPECT_EQ(GetPixel(winding.dc, p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y;
    }
    // The points of the star are filled alike; WINDING only ever adds.
    int alternateInk = 0, windingInk = 0;
    for (int16_t y = 0; y < 21; ++y)
        for (int16_t x = 0; x < 21; ++x) {
            const bool a = GetPixel(alternate.dc, x, y) == 0, w = GetPixel(winding.dc, x, y) == 0;
            if (a) {
                EXPECT_TRUE(w) << x << "," << y;
            }
            alternateInk += a;
            windingInk += w;
        }
    for (POINT p : {POINT{10, 2}, POINT{2, 7}, POINT{18, 7}, POINT{5, 16}, POINT{14, 16}}) {
        EXPECT_EQ(GetPixel(alternate.dc, p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y;
        EXPECT_EQ(GetPixel(winding.dc, p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y;
    }
    EXPECT_GT(windingInk - alternateInk, 30);
}

TEST_F(GdiTest, PolygonOutlinesTheClosedFigureOverItsFill) {
    Canvas c = MakeCanvas(8, 8);
    SelectObject(c.dc, CreateSolidBrush(RGB(255, 0, 0)));
    const POINT square[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
    Polygon(c.dc, square, 4);
    EXPECT_EQ(Picture(c, {{RGB(255, 0, 0), 'r'}}), Art(R"(
........
.#####..
.#rrr#..
.#rrr#..
.#rrr#..
.#####..
........
........
)"));
    // A null brush leaves the inside alone; a wide pen strokes every side, closing one too.
    Canvas w = MakeCanvas(12, 12);
    SelectObject(w.dc, GetStockObject(NULL_BRUSH));
    SelectObject(w.dc, CreatePen(PS_SOLID, 2, RGB(0, 0, 0)));
    const POINT box[] = {{3, 3}, {9, 3}, {9, 9}, {3, 9}};
    Polygon(w.dc, box, 4);
    EXPECT_EQ(Picture(w), Art(R"(
............
............
..########..
..########..
..##....##..
..##....##..
..##....##..
..##....##..
..########..
..########..
............
............
)"));
    EXPECT_FALSE(Polygon(c.dc, square, 1));
    EXPECT_FALSE(Polygon(c.dc, square, -4));
    EXPECT_FALSE(Polygon(c.dc, nullptr, 4));
    EXPECT_FALSE(Polygon(0, square, 4));
}

TEST_F(GdiTest, HugeWildPolygonsStayInsideTheClipAndFinish) {
    // 16,383 points spread over the whole 16-bit range, into a screen DC clipped to a window.
    Start(200, 150, 24);
    win16::Region clip;
    clip.Add(win16::IRect{50, 40, 120, 90});
    HDC dc = win16::internal::CreateWindowDC(0, &clip);
    ASSERT_NE(dc, 0);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    SelectObject(dc, GetStockObject(WHITE_PEN));
    std::vector<POINT> points(16383);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int16_t>(seed >> 16);
    };
    for (POINT& p : points)
        p = POINT{next(), next()};
    for (int16_t mode : {ALTERNATE, WINDING}) {
        SetPolyFillMode(dc, mode);
        EXPECT_TRUE(Polygon(dc, points.data(), static_cast<int16_t>(points.size())));
    }
    // A polygon reaching just past every side of the screen, and one far beyond it.
    const POINT spans[] = {{-32768, -32768}, {32767, -32768}, {32767, 32767}, {-32768, 32767}};
    EXPECT_TRUE(Polygon(dc, spans, 4));
    const win16::Surface& screen = win16::ScreenSurface();
    int inside = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x)
            if (screen.Get(x, y) != 0) {
                ASSERT_TRUE(x >= 50 && x < 120 && y >= 40 && y < 90) << x << "," << y;
                ++inside;
            }
    EXPECT_EQ(inside, 70 * 50);
    win16::internal::DeleteWindowDC(dc);
}

}  // namespace
