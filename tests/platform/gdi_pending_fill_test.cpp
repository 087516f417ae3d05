// Shapes that cover the whole clip: their fill is left pending on the surface and the next such
// shape replaces it, and yet every pixel read, copied or drawn over is what painting each shape
// at once gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win16/gdi.h"
#include "tests/platform/gdi_test_support.h"

namespace {

using gditest::Canvas;
using gditest::GdiTest;
using gditest::MakeCanvas;

// The small canvas, and the large one whose middle it is: a shape that covers the small one
// covers a part of the large one only, which is then painted at once.
constexpr int16_t kSmallW = 40, kSmallH = 30;
constexpr int16_t kLargeW = 1000, kLargeH = 800;
constexpr int16_t kOffsetX = 480, kOffsetY = 385;

struct Random {
    uint32_t seed;
    int Next(int lo, int hi) {  // [lo, hi]
        seed = seed * 1664525u + 1013904223u;
        return lo + static_cast<int>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
    }
};

// One drawing call, in the small canvas's coordinates.
struct Shape {
    enum Kind { WideLine, ThinLine, Polygon, Ellipse } kind;
    int16_t x[4], y[4];
    int16_t pen;  // width; 0: no pen
    bool brush, winding;
    COLORREF penColour, brushColour;
};

Shape RandomShape(Random& r) {
    Shape s{};
    s.kind = static_cast<Shape::Kind>(r.Next(0, 3));
    const int reach = s.kind == Shape::Polygon ? 150 : s.kind == Shape::Ellipse ? 300 : 100;
    for (int i = 0; i < 4; ++i) {
        s.x[i] = static_cast<int16_t>(r.Next(-reach, kSmallW + reach));
        s.y[i] = static_cast<int16_t>(r.Next(-reach, kSmallH + reach));
    }
    // Pens up to 280 wide: wide enough to cover the small canvas, never the large one.
    s.pen = static_cast<int16_t>(s.kind == Shape::ThinLine ? 1
                                 : r.Next(0, 3) == 0       ? 0
                                                           : r.Next(2, 280));
    if (s.kind == Shape::WideLine && s.pen == 0)
        s.pen = 120;
    s.brush = r.Next(0, 3) != 0;
    s.winding = r.Next(0, 1) != 0;
    s.penColour = RGB(r.Next(0, 255), r.Next(0, 255), r.Next(0, 255));
    s.brushColour = RGB(r.Next(0, 255), r.Next(0, 255), r.Next(0, 255));
    return s;
}

void Draw(HDC dc, const Shape& s, int16_t dx, int16_t dy) {
    HPEN pen = s.pen > 0 ? CreatePen(PS_SOLID, s.pen, s.penColour) : 0;
    HBRUSH brush = s.brush ? CreateSolidBrush(s.brushColour) : 0;
    HGDIOBJ oldPen = SelectObject(dc, pen != 0 ? pen : GetStockObject(NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, brush != 0 ? brush : GetStockObject(NULL_BRUSH));
    POINT p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = POINT{static_cast<int16_t>(s.x[i] + dx), static_cast<int16_t>(s.y[i] + dy)};
    switch (s.kind) {
        case Shape::WideLine:
        case Shape::ThinLine:
            MoveToEx(dc, p[0].x, p[0].y, nullptr);
            LineTo(dc, p[1].x, p[1].y);
            break;
        case Shape::Polygon:
            SetPolyFillMode(dc, s.winding ? WINDING : ALTERNATE);
            Polygon(dc, p, s.winding ? 4 : 3);
            break;
        case Shape::Ellipse:
            Ellipse(dc, p[0].x, p[0].y, p[1].x, p[1].y);
            break;
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    if (brush != 0)
        DeleteObject(brush);
    if (pen != 0)
        DeleteObject(pen);
}

// The small canvas against the large one's middle, pixel by pixel; the first difference.
std::string Difference(const Canvas& small, const Canvas& large) {
    for (int16_t y = 0; y < kSmallH; ++y) {
        for (int16_t x = 0; x < kSmallW; ++x) {
            const COLORREF a = GetPixel(small.dc, x, y);
            const COLORREF b = GetPixel(large.dc, static_cast<int16_t>(x + kOffsetX),
                                        static_cast<int16_t>(y + kOffsetY));
            if (a != b)
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    }
    return "";
}

class PendingFill : public GdiTest, public ::testing::WithParamInterface<int32_t> {};

// Random shapes in runs, most of them covering the small canvas, between which the canvas is
// read pixel by pixel, copied whole to a third canvas or only drawn on further.
TEST_P(PendingFill, LeavesEveryPixelAsPaintingAtOnce) {
    Start(64, 48, GetParam());
    const Canvas small = MakeCanvas(kSmallW, kSmallH);
    const Canvas large = MakeCanvas(kLargeW, kLargeH);
    const Canvas copy = MakeCanvas(kSmallW, kSmallH);
    const win16::Surface* smallSurface = win16::SurfaceOfBitmap(small.bitmap);
    const win16::Surface* largeSurface = win16::SurfaceOfBitmap(large.bitmap);
    Random r{30};
    int pending = 0, replaced = 0;
    for (int k = 0; k < 1500; ++k) {
        const Shape s = RandomShape(r);
        const bool wasPending = smallSurface->HasPending();
        Draw(small.dc, s, 0, 0);
        Draw(large.dc, s, kOffsetX, kOffsetY);
        ASSERT_FALSE(largeSurface->HasPending()) << "shape " << k << " covers the large canvas";
        pending += smallSurface->HasPending() ? 1 : 0;
        replaced += wasPending && smallSurface->HasPending() ? 1 : 0;
        switch (r.Next(0, 9)) {
            case 0: {  // read every pixel
                const std::string d = Difference(small, large);
                ASSERT_EQ(d, "") << "after shape " << k;
                break;
            }
            case 1: {  // copied, from the small canvas and from the large one's middle
                BitBlt(copy.dc, 0, 0, kSmallW, kSmallH, small.dc, 0, 0, SRCCOPY);
                const std::vector<uint32_t> fromSmall =
                    win16::SurfaceToRgb(*win16::SurfaceOfBitmap(copy.bitmap), {0, 0, 40, 30});
                BitBlt(copy.dc, 0, 0, kSmallW, kSmallH, large.dc, kOffsetX, kOffsetY, SRCCOPY);
                EXPECT_TRUE(fromSmall == win16::SurfaceToRgb(*win16::SurfaceOfBitmap(copy.bitmap),
                                                             {0, 0, 40, 30}))
                    << "after shape " << k;
                break;
            }
            default:
                break;
        }
    }
    EXPECT_EQ(Difference(small, large), "");
    // The shapes did cover the small canvas, often one after another.
    EXPECT_GT(pending, 300);
    EXPECT_GT(replaced, 100);
}

INSTANTIATE_TEST_SUITE_P(Depths, PendingFill, ::testing::Values(24, 8),
                         [](const ::testing::TestParamInfo<int32_t>& p) {
                             return "At" + std::to_string(p.param) + "Bits";
                         });

}  // namespace
