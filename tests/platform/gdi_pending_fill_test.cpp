// Shapes that cover the whole clip: their fill is left pending on the surface and the next such
// shape replaces it, and yet every pixel read, copied or drawn over is what painting each shape
// at once gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/user.h"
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

// A box in the small canvas, often all of it, reaching up to `out` pixels past its edges.
RECT RandomBox(Random& r, int out) {
    if (r.Next(0, 2) == 0)
        return RECT{0, 0, kSmallW, kSmallH};
    const auto x0 = static_cast<int16_t>(r.Next(-out, kSmallW - 1)),
               y0 = static_cast<int16_t>(r.Next(-out, kSmallH - 1));
    return RECT{x0, y0, static_cast<int16_t>(r.Next(x0 + 1, kSmallW + out)),
                static_cast<int16_t>(r.Next(y0 + 1, kSmallH + out))};
}

// Random shapes in runs, most of them covering the small canvas, between which the canvas is
// read pixel by pixel, copied in part or whole to a third canvas, has a picture copied over a
// part or all of it, or is only drawn on further.
TEST_P(PendingFill, LeavesEveryPixelAsPaintingAtOnce) {
    Start(64, 48, GetParam());
    const Canvas small = MakeCanvas(kSmallW, kSmallH);
    const Canvas large = MakeCanvas(kLargeW, kLargeH);
    const Canvas copy = MakeCanvas(kSmallW, kSmallH);
    // A picture of many colours, to copy over the canvases.
    const Canvas picture = MakeCanvas(kSmallW, kSmallH);
    for (int16_t y = 0; y < kSmallH; ++y) {
        for (int16_t x = 0; x < kSmallW; ++x)
            SetPixel(picture.dc, x, y, RGB(x * 6, y * 8, (x * y) & 0xFF));
    }
    const win16::Surface* smallSurface = win16::SurfaceOfBitmap(small.bitmap);
    const win16::Surface* largeSurface = win16::SurfaceOfBitmap(large.bitmap);
    Random r{30};
    int pending = 0, replaced = 0;
    for (int k = 0; k < 1500; ++k) {
        const Shape s = RandomShape(r);
        const bool wasPending = smallSurface->HasPending();
        Draw(small.dc, s, 0, 0);
        Draw(large.dc, s, kOffsetX, kOffsetY);
        // (What a copy onto it or a shape over part of it left pending may still be.)
        ASSERT_FALSE(largeSurface->HasPendingCover())
            << "shape " << k << " covers the large canvas";
        pending += smallSurface->HasPending() ? 1 : 0;
        replaced += wasPending && smallSurface->HasPending() ? 1 : 0;
        switch (r.Next(0, 9)) {
            case 0: {  // read every pixel
                const std::string d = Difference(small, large);
                ASSERT_EQ(d, "") << "after shape " << k;
                break;
            }
            case 1: {  // copied, from the small canvas and from the large one's middle
                const RECT b = RandomBox(r, 0);
                const auto w = static_cast<int16_t>(b.right - b.left),
                           h = static_cast<int16_t>(b.bottom - b.top);
                const auto to = static_cast<int16_t>(r.Next(-5, 5));
                BitBlt(copy.dc, 0, 0, kSmallW, kSmallH, 0, 0, 0, BLACKNESS);
                BitBlt(copy.dc, static_cast<int16_t>(b.left + to), b.top, w, h, small.dc, b.left,
                       b.top, SRCCOPY);
                const std::vector<uint32_t> fromSmall =
                    win16::SurfaceToRgb(*win16::SurfaceOfBitmap(copy.bitmap), {0, 0, 40, 30});
                BitBlt(copy.dc, 0, 0, kSmallW, kSmallH, 0, 0, 0, BLACKNESS);
                BitBlt(copy.dc, static_cast<int16_t>(b.left + to), b.top, w, h, large.dc,
                       static_cast<int16_t>(b.left + kOffsetX),
                       static_cast<int16_t>(b.top + kOffsetY), SRCCOPY);
                EXPECT_TRUE(fromSmall == win16::SurfaceToRgb(*win16::SurfaceOfBitmap(copy.bitmap),
                                                             {0, 0, 40, 30}))
                    << "after shape " << k;
                break;
            }
            case 2: {  // a picture copied over a part or all of each
                const RECT b = RandomBox(r, 5);
                const auto w = static_cast<int16_t>(b.right - b.left),
                           h = static_cast<int16_t>(b.bottom - b.top);
                const auto from = static_cast<int16_t>(r.Next(-5, 5));
                BitBlt(small.dc, b.left, b.top, w, h, picture.dc,
                       static_cast<int16_t>(b.left + from), b.top, SRCCOPY);
                BitBlt(large.dc, static_cast<int16_t>(b.left + kOffsetX),
                       static_cast<int16_t>(b.top + kOffsetY), w, h, picture.dc,
                       static_cast<int16_t>(b.left + from), b.top, SRCCOPY);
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

class PendingCopy : public GdiTest, public ::testing::WithParamInterface<int32_t> {};

// Copies left pending among four canvases, which are drawn on, copied between (one onto
// itself too), deleted and made again in random order, against four canvases that are the same
// but settled after every call: every pixel reads the same.
TEST_P(PendingCopy, LeavesEveryPixelAsCopyingAtOnce) {
    Start(64, 48, GetParam());
    constexpr int kCanvases = 4;
    Canvas lazy[kCanvases], settled[kCanvases];
    for (int i = 0; i < kCanvases; ++i) {
        lazy[i] = MakeCanvas(kSmallW, kSmallH);
        settled[i] = MakeCanvas(kSmallW, kSmallH);
    }
    const auto settle = [&] {
        for (const Canvas& c : settled)
            win16::SurfaceOfBitmap(c.bitmap)->Settle();
    };
    Random r{77};
    int deferred = 0;
    for (int k = 0; k < 3000; ++k) {
        const int i = r.Next(0, kCanvases - 1), j = r.Next(0, kCanvases - 1);
        switch (r.Next(0, 9)) {
            case 0:
            case 1: {  // drawn on, often over the whole canvas
                const Shape s = RandomShape(r);
                Draw(lazy[i].dc, s, 0, 0);
                Draw(settled[i].dc, s, 0, 0);
                break;
            }
            case 2: {  // deleted and made again
                FreeCanvas(lazy[i]);
                FreeCanvas(settled[i]);
                lazy[i] = MakeCanvas(kSmallW, kSmallH);
                settled[i] = MakeCanvas(kSmallW, kSmallH);
                break;
            }
            case 3: {  // read whole
                for (int16_t y = 0; y < kSmallH; ++y) {
                    for (int16_t x = 0; x < kSmallW; ++x)
                        ASSERT_EQ(GetPixel(lazy[i].dc, x, y), GetPixel(settled[i].dc, x, y))
                            << "canvas " << i << " at " << x << "," << y << " after step " << k;
                }
                break;
            }
            default: {  // copied, in part or whole, somewhere in the canvas or past its edges
                const RECT b = RandomBox(r, 5);
                const auto w = static_cast<int16_t>(b.right - b.left),
                           h = static_cast<int16_t>(b.bottom - b.top);
                const auto toX = static_cast<int16_t>(b.left + r.Next(-8, 8)),
                           toY = static_cast<int16_t>(b.top + r.Next(-8, 8));
                BitBlt(lazy[j].dc, toX, toY, w, h, lazy[i].dc, b.left, b.top, SRCCOPY);
                BitBlt(settled[j].dc, toX, toY, w, h, settled[i].dc, b.left, b.top, SRCCOPY);
                deferred += win16::SurfaceOfBitmap(lazy[j].bitmap)->HasPending() ? 1 : 0;
                break;
            }
        }
        settle();
    }
    for (int i = 0; i < kCanvases; ++i) {
        for (int16_t y = 0; y < kSmallH; ++y) {
            for (int16_t x = 0; x < kSmallW; ++x)
                ASSERT_EQ(GetPixel(lazy[i].dc, x, y), GetPixel(settled[i].dc, x, y))
                    << "canvas " << i << " at " << x << "," << y;
        }
    }
    EXPECT_GT(deferred, 500);
}

// A fill left pending over a window's part of the screen, and copies from the screen of areas
// inside it, around it and across its edges: each reads what painting at once would have left.
TEST_F(GdiTest, CopiesFromAPendingPartOfTheScreenReadWhatIsThere) {
    Start(64, 48, 24);
    WNDCLASS wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "Pending";
    RegisterClass(&wc);
    const HWND window =
        CreateWindow("Pending", "", WS_POPUP | WS_VISIBLE, 10, 8, 30, 20, 0, 0, 0, nullptr);
    const HDC screen = GetDC(0);
    for (int16_t y = 0; y < 48; ++y) {
        for (int16_t x = 0; x < 64; ++x)
            SetPixel(screen, x, y, RGB(x * 4, y * 5, 77));
    }
    const HDC dc = GetDC(window);
    const HPEN pen = CreatePen(PS_SOLID, 200, RGB(250, 10, 20));
    const HGDIOBJ old = SelectObject(dc, pen);
    const auto expected = [](int16_t x, int16_t y) {
        const bool inWindow = x >= 10 && x < 40 && y >= 8 && y < 28;
        return inWindow ? RGB(250, 10, 20) : RGB(x * 4, y * 5, 77);
    };
    const struct {
        const char* name;
        int16_t x, y, w, h;
    } areas[] = {
        {"inside", 12, 9, 20, 15},
        {"the whole screen", 0, 0, 64, 48},
        {"across the top left", 5, 4, 10, 10},
        {"across the bottom right", 15, 12, 49, 36},
        {"beside", 45, 0, 19, 48},
    };
    const Canvas copy = MakeCanvas(64, 48);
    for (const auto& a : areas) {
        MoveToEx(dc, 0, 0, nullptr);
        LineTo(dc, 5, 3);
        ASSERT_TRUE(win16::ScreenSurface().HasPending()) << "the line covers the window";
        BitBlt(copy.dc, 0, 0, a.w, a.h, screen, a.x, a.y, SRCCOPY);
        int wrong = 0;
        for (int16_t y = 0; y < a.h; ++y) {
            for (int16_t x = 0; x < a.w; ++x)
                wrong += GetPixel(copy.dc, x, y) !=
                         expected(static_cast<int16_t>(a.x + x), static_cast<int16_t>(a.y + y));
        }
        EXPECT_EQ(wrong, 0) << a.name;
    }
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(window, dc);
    ReleaseDC(0, screen);
}

INSTANTIATE_TEST_SUITE_P(Depths, PendingFill, ::testing::Values(24, 8),
                         [](const ::testing::TestParamInfo<int32_t>& p) {
                             return "At" + std::to_string(p.param) + "Bits";
                         });
INSTANTIATE_TEST_SUITE_P(Depths, PendingCopy, ::testing::Values(24, 8),
                         [](const ::testing::TestParamInfo<int32_t>& p) {
                             return "At" + std::to_string(p.param) + "Bits";
                         });

}  // namespace
