// Ellipse and Rectangle: boxes without their right and bottom edges, the outline inside the box
// for every pen width, the interior with the brush, null pens and brushes, reversed corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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

TEST_F(GdiTest, SmallEllipseWithPenAndBrush) {
    Canvas c = MakeCanvas(8, 7);
    Tools(c, 1, true);
    EXPECT_TRUE(Ellipse(c.dc, 1, 0, 7, 6));
    EXPECT_EQ(Picture(c, {{kRed, 'r'}}), Art(R"(
        ..####..
        .##rr##.
        .#rrrr#.
        .#rrrr#.
        .##rr##.
        ..####..
        ........
    )"));
    // Without a pen the brush takes the whole ellipse; without a brush the inside stays.
    Canvas f = MakeCanvas(8, 7);
    Tools(f, 0, true);
    Ellipse(f.dc, 1, 0, 7, 6);
    EXPECT_EQ(Picture(f, {{kRed, 'r'}}), Art(R"(
        ..rrrr..
        .rrrrrr.
        .rrrrrr.
        .rrrrrr.
        .rrrrrr.
        ..rrrr..
        ........
    )"));
    Canvas o = MakeCanvas(8, 7);
    Tools(o, 1, false);
    Ellipse(o.dc, 7, 6, 1, 0);  // reversed corners: the same box
    EXPECT_EQ(Picture(o), Art(R"(
        ..####..
        .##..##.
        .#....#.
        .#....#.
        .##..##.
        ..####..
        ........
    )"));
}

TEST_F(GdiTest, SmallRectangleWithPenAndBrush) {
    struct Case {
        int16_t pen;
        bool brush;
        std::string picture;
    } cases[] = {
        {1, true, Art(R"(
            ........
            .#####..
            .#rrr#..
            .#rrr#..
            .#####..
            ........
        )")},
        {2, true, Art(R"(
            ........
            .#####..
            .#####..
            .##r##..
            .#####..
            .#####..
        )")},
        {0, true, Art(R"(
            ........
            .rrrrr..
            .rrrrr..
            .rrrrr..
            .rrrrr..
            ........
        )")},
        {1, false, Art(R"(
            ........
            .#####..
            .#...#..
            .#...#..
            .#####..
            ........
        )")},
    };
    for (const Case& k : cases) {
        Start();
        Canvas c = MakeCanvas(8, 6);
        Tools(c, k.pen, k.brush);
        // The second box is 1..6 x 1..6 for the 2-pixel pen, so its interior is one pixel.
        if (k.pen == 2)
            Rectangle(c.dc, 6, 6, 1, 1);
        else
            Rectangle(c.dc, 6, 5, 1, 1);
        EXPECT_EQ(Picture(c, {{kRed, 'r'}}), k.picture) << "pen " << k.pen;
    }
}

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

TEST_F(GdiTest, ShapesStayInTheirBoxForEveryPen) {
    // Box 5..45 x 4..30: whatever the pen and brush, what is drawn fills exactly that box, the
    // pen's outline inside it and the brush within the outline.
    const Shape shapes[] = {Ellipse, Rectangle};
    for (Shape shape : shapes) {
        for (int16_t pen : {0, 1, 3, 8}) {
            for (bool brush : {true, false}) {
                Start();
                Canvas c = MakeCanvas(50, 36);
                Tools(c, pen, brush);
                shape(c.dc, 45, 30, 5, 4);
                const Box all = InkBox(c, [](COLORREF v) { return v != RGB(255, 255, 255); });
                const Box pens = InkBox(c, [](COLORREF v) { return v == RGB(0, 0, 0); });
                const Box fills = InkBox(c, [](COLORREF v) { return v == kRed; });
                if (pen == 0 && !brush) {
                    EXPECT_EQ(all, Box{});
                    continue;
                }
                EXPECT_EQ(all, (Box{5, 4, 45, 30})) << pen << " " << brush;
                const Box penBox = pen > 0 ? Box{5, 4, 45, 30} : Box{};
                const Box fillBox = !brush    ? Box{}
                                    : pen > 0 ? Box{5 + pen, 4 + pen, 45 - pen, 30 - pen}
                                              : Box{5, 4, 45, 30};
                EXPECT_EQ(pens, penBox) << pen << " " << brush;
                EXPECT_EQ(fills, fillBox) << pen << " " << brush;
                // The middle row crosses the outline exactly `pen` pixels deep on each side.
                for (int16_t x = 5; x < 5 + pen; ++x) {
                    EXPECT_EQ(GetPixel(c.dc, x, 17), RGB(0, 0, 0)) << x;
                    EXPECT_EQ(GetPixel(c.dc, 49 - x, 17), RGB(0, 0, 0)) << x;
                }
                EXPECT_NE(GetPixel(c.dc, 5 + pen, 17), RGB(0, 0, 0));
                EXPECT_NE(GetPixel(c.dc, 44 - pen, 17), RGB(0, 0, 0));
            }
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
    // Its left edge, with a wide pen, lands right on the surface.
    Canvas e = MakeCanvas(20, 20);
    Tools(e, 3, true);
    Ellipse(e.dc, 0, -32000, 32000, 32000);
    EXPECT_EQ(GetPixel(e.dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(e.dc, 2, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(e.dc, 3, 0), kRed);
}

}  // namespace
