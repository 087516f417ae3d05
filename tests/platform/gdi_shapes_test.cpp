// Ellipse and Rectangle: boxes without their right and bottom edges, one-pixel pens on the box's
// outer pixels, wide pens centred on them, the interior with the brush, null pens and brushes,
// small and reversed boxes. The pictures were drawn by an independent implementation of the
// platform's GDI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <string>

#include "tests/platform/gdi_test_support.h"

namespace {

using gditest::Art;
using gditest::Canvas;
using gditest::GdiTest;
using gditest::MakeCanvas;
using gditest::Picture;

const COLORREF kRed = RGB(255, 0, 0);

using Shape = BOOL (*)(HDC, int16_t, int16_t, int16_t, int16_t);

// Selects a pen of `width` (0: the null pen) and a red brush (or the null brush).
void Tools(const Canvas& c, int16_t width, bool brush) {
    SelectObject(c.dc,
                 width == 0 ? GetStockObject(NULL_PEN) : CreatePen(PS_SOLID, width, RGB(0, 0, 0)));
    SelectObject(c.dc, brush ? CreateSolidBrush(kRed) : GetStockObject(NULL_BRUSH));
}

struct PictureCase {
    const char* name;
    Shape shape;
    int16_t pen;  // 0: the null pen
    bool brush;
    int16_t canvasWidth, canvasHeight;
    int16_t left, top, right, bottom;
    std::string picture;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

class ShapePicture : public GdiTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(ShapePicture, MatchesThePlatform) {
    const PictureCase& k = GetParam();
    Canvas c = MakeCanvas(k.canvasWidth, k.canvasHeight);
    Tools(c, k.pen, k.brush);
    EXPECT_TRUE(k.shape(c.dc, k.left, k.top, k.right, k.bottom));
    EXPECT_EQ(Picture(c, {{kRed, 'r'}}), k.picture);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapePicture,
    ::testing::Values(
        PictureCase{"ellipse, pen and brush", Ellipse, 1, true, 8, 7, 1, 0, 7, 6, Art(R"(
...##...
..#rr#..
.#rrrr#.
.#rrrr#.
..#rr#..
...##...
........
)")},
        PictureCase{"ellipse, brush alone", Ellipse, 0, true, 8, 7, 1, 0, 7, 6, Art(R"(
...rr...
..rrrr..
.rrrrrr.
.rrrrrr.
..rrrr..
...rr...
........
)")},
        PictureCase{"ellipse, pen alone, reversed corners", Ellipse, 1, false, 8, 7, 7, 6, 1, 0,
                    Art(R"(
...##...
..#..#..
.#....#.
.#....#.
..#..#..
...##...
........
)")},
        PictureCase{"ellipse two pixels wide, pen", Ellipse, 1, true, 12, 10, 2, 2, 4, 8, Art(R"(
............
............
..##........
..##........
..##........
..##........
..##........
..##........
............
............
)")},
        PictureCase{"ellipse two pixels wide, brush one short", Ellipse, 0, true, 12, 10, 2, 2, 4,
                    8, Art(R"(
............
............
..r.........
..r.........
..r.........
..r.........
..r.........
............
............
............
)")},
        PictureCase{"ellipse, wide pen centred on the outline", Ellipse, 4, true, 20, 16, 3, 3, 17,
                    13, Art(R"(
....................
......#######.......
....###########.....
...##############...
..################..
.########rrr######..
.######rrrrrrr####..
.#####rrrrrrrr####..
.#####rrrrrrrr####..
.######rrrrr######..
..###############...
...###############..
....#############...
......#########.....
....................
....................
)")},
        PictureCase{"small ellipse, wide pen", Ellipse, 3, true, 12, 10, 4, 4, 6, 6, Art(R"(
............
............
............
....##......
...####.....
...####.....
....##......
............
............
............
)")},
        PictureCase{"rectangle, pen and brush", Rectangle, 1, true, 8, 6, 6, 5, 1, 1, Art(R"(
........
.#####..
.#rrr#..
.#rrr#..
.#####..
........
)")},
        PictureCase{"rectangle, brush alone one short", Rectangle, 0, true, 8, 6, 6, 5, 1, 1,
                    Art(R"(
........
.rrrr...
.rrrr...
.rrrr...
........
........
)")},
        PictureCase{"rectangle, pen alone", Rectangle, 1, false, 8, 6, 6, 5, 1, 1, Art(R"(
........
.#####..
.#...#..
.#...#..
.#####..
........
)")},
        PictureCase{"one-pixel rectangle, pen", Rectangle, 1, true, 8, 6, 3, 3, 4, 4, Art(R"(
........
........
........
........
........
........
)")},
        PictureCase{"two-pixel rectangle, brush alone", Rectangle, 0, true, 8, 6, 3, 3, 5, 5,
                    Art(R"(
........
........
........
...r....
........
........
)")},
        PictureCase{"rectangle, wide pen with round corners", Rectangle, 5, true, 20, 16, 4, 4, 15,
                    11, Art(R"(
....................
....................
...#############....
..###############...
..###############...
..###############...
..###############...
..#####rrrrr#####...
..###############...
..###############...
..###############...
..###############...
...#############....
....................
....................
....................
)")}),
    [](const ::testing::TestParamInfo<PictureCase>& param) {
        std::string name;
        for (const char* p = param.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The box of the pixels that are not white; empty (left > right) when there are none.
struct Box {
    int left = 1000, top = 1000, right = -1, bottom = -1;
    bool operator==(const Box&) const = default;
};

Box InkBox(const Canvas& c, std::function<bool(COLORREF)> ink) {
    Box b;
    for (int16_t y = 0; y < c.height; ++y)
        for (int16_t x = 0; x < c.width; ++x)
            if (ink(GetPixel(c.dc, x, y))) {
                b.left = std::min<int>(b.left, x);
                b.top = std::min<int>(b.top, y);
                b.right = std::max<int>(b.right, x + 1);
                b.bottom = std::max<int>(b.bottom, y + 1);
            }
    return b;
}

TEST_F(GdiTest, WidePensReachHalfTheirWidthOutsideTheBox) {
    // Box 5..45 x 4..30, drawn with reversed corners. A one-pixel pen frames exactly the box; a
    // wide pen of width w is centred on its outer pixels, reaching w / 2 beyond the left and top
    // and (w - 1) / 2 beyond the last column and row; the brush stays inside the pen. Without a
    // pen, the rectangle's brush stops a pixel short of the right and bottom, the ellipse's not.
    struct Case {
        Shape shape;
        int16_t pen;
        Box all, brush;
    } cases[] = {
        {Ellipse, 0, {5, 4, 45, 30}, {5, 4, 45, 30}},
        {Ellipse, 1, {5, 4, 45, 30}, {6, 5, 44, 29}},
        {Ellipse, 3, {4, 3, 46, 31}, {7, 6, 43, 28}},
        {Ellipse, 8, {1, 0, 48, 33}, {9, 8, 40, 25}},
        {Rectangle, 0, {5, 4, 44, 29}, {5, 4, 44, 29}},
        {Rectangle, 1, {5, 4, 45, 30}, {6, 5, 44, 29}},
        {Rectangle, 3, {4, 3, 46, 31}, {7, 6, 43, 28}},
        {Rectangle, 8, {1, 0, 48, 33}, {9, 8, 40, 25}},
    };
    for (const Case& k : cases) {
        for (bool brush : {true, false}) {
            Start();
            Canvas c = MakeCanvas(50, 36);
            Tools(c, k.pen, brush);
            k.shape(c.dc, 45, 30, 5, 4);
            const char* what = k.shape == Ellipse ? "ellipse" : "rectangle";
            const Box all = InkBox(c, [](COLORREF v) { return v != RGB(255, 255, 255); });
            const Box pens = InkBox(c, [](COLORREF v) { return v == RGB(0, 0, 0); });
            const Box fills = InkBox(c, [](COLORREF v) { return v == kRed; });
            if (k.pen == 0 && !brush) {
                EXPECT_EQ(all, Box{}) << what;
                continue;
            }
            EXPECT_EQ(all, k.all) << what << " pen " << k.pen << " brush " << brush;
            EXPECT_EQ(pens, k.pen ? k.all : Box{}) << what << " pen " << k.pen;
            EXPECT_EQ(fills, brush ? k.brush : Box{}) << what << " pen " << k.pen;
        }
    }
}

TEST_F(GdiTest, EmptyAndHugeBoxes) {
    Canvas c = MakeCanvas(20, 20);
    Tools(c, 3, true);
    for (Shape shape : {Ellipse, Rectangle}) {
        EXPECT_TRUE(shape(c.dc, 5, 5, 5, 15));
        EXPECT_TRUE(shape(c.dc, 5, 5, 15, 5));
        EXPECT_EQ(gditest::Inked(c.dc, 20, 20), 0);
        EXPECT_FALSE(shape(0, 0, 0, 5, 5));
    }
    // A box over the whole 16-bit range: the surface is a tiny piece of its middle.
    EXPECT_TRUE(Rectangle(c.dc, -32768, -32768, 32767, 32767));
    EXPECT_EQ(GetPixel(c.dc, 10, 10), kRed);
    EXPECT_TRUE(Ellipse(c.dc, -32768, -32768, 32767, 32767));
    EXPECT_EQ(GetPixel(c.dc, 0, 0), kRed);
    // Its left edge, with a 3-pixel pen centred on column 0, lands right on the surface.
    Canvas e = MakeCanvas(20, 20);
    Tools(e, 3, true);
    Ellipse(e.dc, 0, -32000, 32000, 32000);
    EXPECT_EQ(GetPixel(e.dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(e.dc, 1, 19), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(e.dc, 2, 0), kRed);
}

}  // namespace

TEST_F(GdiTest, AWidePenEllipseCutByTheSurfaceIsTheSameAsOnALargerOne) {
    // Ellipses with wide pens, many running off a small surface: each pixel of the small surface
    // is the pixel of a larger one on which the whole outline lies, the ellipse shifted onto it.
    // The first three end and begin their outlines (at the right side's middle) on the surface
    // while it cuts off the rest; the next three have pens that cover all of it, the last one
    // its upper rows from the first step near it and the lower ones only from later steps.
    struct Case {
        int16_t pen, l, t, r, b;
    };
    std::vector<Case> cases = {{14, -22, 7, 303, 23},     {9, 208, 19, 279, 33},
                               {2, 296, -2, 429, 4},      {400, 0, 0, 200, 20},
                               {120, -100, -50, 500, 80}, {600, -1000, -230, 1358, 2000}};
    uint32_t seed = 7;
    auto next = [&seed](int lo, int hi) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int16_t>(
            lo + static_cast<int>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1)));
    };
    for (int i = 0; i < 300; ++i) {
        const int16_t pen = i % 4 == 0 ? next(9, 40) : next(2, 8);
        const int16_t l = next(-120, 300), t = next(-120, 20);
        cases.push_back({pen, l, t, static_cast<int16_t>(l + next(3, 200)),
                         static_cast<int16_t>(t + next(3, 160))});
    }
    constexpr int16_t kShift = 200;
    for (size_t round = 0; round < cases.size(); ++round) {
        const Case& k = cases[round];
        Start();
        Canvas small = MakeCanvas(358, 23), large = MakeCanvas(800, 460);
        Tools(small, k.pen, round % 2 == 0);
        Tools(large, k.pen, round % 2 == 0);
        Ellipse(small.dc, k.l, k.t, k.r, k.b);
        Ellipse(large.dc, static_cast<int16_t>(k.l + kShift), static_cast<int16_t>(k.t + kShift),
                static_cast<int16_t>(k.r + kShift), static_cast<int16_t>(k.b + kShift));
        EXPECT_EQ(gditest::Picture(small, {{kRed, 'r'}}),
                  gditest::Picture(large.dc, kShift, kShift, 358, 23, {{kRed, 'r'}}))
            << "case " << round << ": pen " << k.pen << ", box " << k.l << "," << k.t << " - "
            << k.r << "," << k.b;
    }
}
