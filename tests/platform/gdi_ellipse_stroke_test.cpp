// A wide pen along an ellipse, against the slow way of stroking it kept here as the reference:
// the pen's own shape and its step to the next point stamped at every point of the traced
// outline, all the way round, over the brush's rows. Random ellipses, pens and canvases, many
// cut by the canvas's edges, at both depths that draw through different span paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win16/gdi/objects.h"
#include "platform/win16/gdi/raster.h"
#include "tests/platform/gdi_test_support.h"

namespace {

using gditest::Canvas;
using gditest::GdiTest;
using gditest::MakeCanvas;
using win16::gdi::DoubledPoint;
using win16::gdi::IPoint;

struct Random {
    uint32_t seed;
    int Next(int lo, int hi) {  // [lo, hi]
        seed = seed * 1664525u + 1013904223u;
        return lo + static_cast<int>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
    }
};

struct Case {
    int16_t l, t, r, b;
    int16_t pen;
    bool insideFrame, brush;
};

std::string Describe(const Case& k) {
    return "box " + std::to_string(k.l) + "," + std::to_string(k.t) + " - " + std::to_string(k.r) +
           "," + std::to_string(k.b) + ", pen " + std::to_string(k.pen) +
           (k.insideFrame ? " inside the frame" : "") + (k.brush ? ", brush" : "");
}

const COLORREF kPen = RGB(10, 20, 200), kBrush = RGB(220, 30, 40);

// The closed outline of the ellipse through the centres of the outer pixels of [l, r) x [t, b)
// (3 or more pixels each way), in stroke order from the right side's middle up over the top:
// the four mirrored quadrants of the trace, a pixel met twice in a row kept once.
std::vector<IPoint> Outline(int64_t l, int64_t t, int64_t r, int64_t b) {
    std::vector<DoubledPoint> quadrant;
    win16::gdi::TraceEllipseQuadrant(r - l - 1, b - t - 1, &quadrant);
    const int64_t cx2 = l + r - 1, cy2 = t + b - 1;
    const int64_t n = static_cast<int64_t>(quadrant.size());
    std::vector<IPoint> loop;
    const int sx[4] = {1, -1, -1, 1}, sy[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; ++k) {
        for (int64_t j = 0; j < n; ++j) {
            const DoubledPoint& d = quadrant[static_cast<size_t>(k % 2 == 0 ? j : n - 1 - j)];
            const IPoint p{static_cast<int32_t>((cx2 + sx[k] * d.x2) / 2),
                           static_cast<int32_t>((cy2 + sy[k] * d.y2) / 2)};
            if (loop.empty() || loop.back().x != p.x || loop.back().y != p.y)
                loop.push_back(p);
        }
    }
    if (loop.size() > 1 && loop.front().x == loop.back().x && loop.front().y == loop.back().y)
        loop.pop_back();
    return loop;
}

// The reference: the brush between the outermost outline points of each row, then at every
// outline point the pen's shape and the body of its stroke to the next point (a one-pixel pen:
// the point).
void ReferenceEllipse(HDC hdc, const Case& k) {
    win16::gdi::DcData* dc = win16::gdi::LookupDC(hdc);
    win16::gdi::Target target;
    ASSERT_TRUE(dc && win16::gdi::DrawTarget(*dc, &target));
    const int32_t bits = target.surface->bitsPerPixel;
    int64_t l = std::min(k.l, k.r), r = std::max(k.l, k.r);
    int64_t t = std::min(k.t, k.b), b = std::max(k.t, k.b);
    const int32_t w = k.pen;
    if (k.insideFrame) {
        l += w / 2;
        t += w / 2;
        r += 1 - (w + 1) / 2;
        b += 1 - (w + 1) / 2;
    }
    ASSERT_GE(r - l, 3);
    ASSERT_GE(b - t, 3);
    const std::vector<IPoint> loop = Outline(l, t, r, b);
    win16::gdi::SpanPainter painter(target, win16::gdi::ColorToPixel(*dc, bits, kBrush));
    if (k.brush) {
        // Each row of the canvas from its outermost outline point to the other.
        const win16::IRect& rows = target.clipBounds;
        std::vector<int64_t> lo(static_cast<size_t>(rows.bottom - rows.top), INT64_MAX);
        std::vector<int64_t> hi(lo.size(), INT64_MIN);
        for (const IPoint& p : loop) {
            if (p.y < rows.top || p.y >= rows.bottom)
                continue;
            const size_t i = static_cast<size_t>(p.y - rows.top);
            lo[i] = std::min<int64_t>(lo[i], p.x);
            hi[i] = std::max<int64_t>(hi[i], p.x + 1);
        }
        for (size_t i = 0; i < lo.size(); ++i) {
            if (lo[i] < hi[i])
                painter.Span(rows.top + static_cast<int32_t>(i), lo[i], hi[i]);
        }
    }
    painter.SetValue(win16::gdi::ColorToPixel(*dc, bits, kPen));
    if (w == 1) {  // a one-pixel pen: the outline's points
        for (const IPoint& p : loop)
            painter.Span(p.y, p.x, int64_t{p.x} + 1);
        return;
    }
    for (size_t i = 0; i < loop.size(); ++i) {
        const IPoint& p = loop[i];
        const IPoint& q = loop[(i + 1) % loop.size()];
        const int32_t dx = q.x - p.x, dy = q.y - p.y;
        if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) {
            win16::gdi::RasterStrokeStep(painter, p.x, p.y, dx, dy, w);
        } else {
            win16::gdi::RasterPenShape(painter, p.x, p.y, w);
            win16::gdi::RasterStrokeBody(painter, p.x, p.y, q.x, q.y, w);
        }
    }
}

void DrawEllipse(HDC dc, const Case& k) {
    const HGDIOBJ pen =
        SelectObject(dc, CreatePen(k.insideFrame ? PS_INSIDEFRAME : PS_SOLID, k.pen, kPen));
    const HGDIOBJ brush =
        SelectObject(dc, k.brush ? CreateSolidBrush(kBrush) : GetStockObject(NULL_BRUSH));
    Ellipse(dc, k.l, k.t, k.r, k.b);
    DeleteObject(SelectObject(dc, pen));
    if (k.brush)
        DeleteObject(SelectObject(dc, brush));
    else
        SelectObject(dc, brush);
}

// How many pixels of the canvas are not white.
size_t Inked(const Canvas& c) {
    const std::vector<uint32_t> px =
        win16::SurfaceToRgb(*win16::SurfaceOfBitmap(c.bitmap), {0, 0, c.width, c.height});
    return static_cast<size_t>(
        std::count_if(px.begin(), px.end(), [](uint32_t v) { return v != 0xFFFFFFu; }));
}

// The first pixel where the two canvases differ, as text; empty when none does.
std::string FirstDifference(const Canvas& a, const Canvas& b) {
    const win16::IRect all{0, 0, a.width, a.height};
    const std::vector<uint32_t> pa = win16::SurfaceToRgb(*win16::SurfaceOfBitmap(a.bitmap), all);
    const std::vector<uint32_t> pb = win16::SurfaceToRgb(*win16::SurfaceOfBitmap(b.bitmap), all);
    for (size_t i = 0; i < pa.size(); ++i) {
        if (pa[i] != pb[i])
            return "pixel " + std::to_string(i % static_cast<size_t>(a.width)) + "," +
                   std::to_string(i / static_cast<size_t>(a.width));
    }
    return "";
}

// A canvas size, and how far beyond it ellipses begin and how large they and their pens grow.
struct Setting {
    const char* name;
    int16_t width, height;
    int reach, size, pen;
    int32_t bits;
};

void PrintTo(const Setting& s, std::ostream* os) {
    *os << s.name;
}

class EllipseStroke : public GdiTest, public ::testing::WithParamInterface<Setting> {};

TEST_P(EllipseStroke, PaintsWhatStampingThePenAtEveryPointPaints) {
    const Setting& s = GetParam();
    Start(64, 48, s.bits);
    Random random{static_cast<uint32_t>(s.width * 7919 + s.pen + s.bits)};
    int partial = 0;  // rounds that painted some of the canvas, not all
    for (int round = 0; round < 150; ++round) {
        Case k;
        k.pen = static_cast<int16_t>(random.Next(8, s.pen));
        k.insideFrame = random.Next(0, 4) == 0;
        k.brush = random.Next(0, 2) != 0;
        const int minSide = 3 + (k.insideFrame ? k.pen : 0);
        // Ellipses flat, tall and round, most of them placed so that their outline or the
        // pen's edge passes through the canvas, the rest anywhere about it.
        const int shape = random.Next(0, 3);
        const int w = random.Next(minSide, shape == 1 ? minSide + 12 : s.size);
        const int h = random.Next(minSide, shape == 2 ? minSide + 12 : s.size);
        int left = random.Next(-s.reach - w, s.width + s.reach);
        int top = random.Next(-s.reach - h, s.height + s.reach);
        if (random.Next(0, 4) != 0) {
            const double angle = random.Next(0, 6283) / 1000.0;
            // On the canvas, or half the pen's width off it, so the pen's edge crosses it.
            const int x = random.Next(0, s.width) + random.Next(-1, 1) * k.pen / 2;
            const int y = random.Next(0, s.height) + random.Next(-1, 1) * k.pen / 2;
            left = x - static_cast<int>(w / 2.0 * (1 + std::cos(angle)));
            top = y - static_cast<int>(h / 2.0 * (1 + std::sin(angle)));
        }
        k.l = static_cast<int16_t>(left);
        k.t = static_cast<int16_t>(top);
        k.r = static_cast<int16_t>(left + w);
        k.b = static_cast<int16_t>(top + h);
        if (random.Next(0, 1) == 1) {
            std::swap(k.l, k.r);
            std::swap(k.t, k.b);
        }
        const Canvas drawn = MakeCanvas(s.width, s.height);
        const Canvas reference = MakeCanvas(s.width, s.height);
        DrawEllipse(drawn.dc, k);
        ReferenceEllipse(reference.dc, k);
        ASSERT_EQ(FirstDifference(drawn, reference), "")
            << "round " << round << ": " << Describe(k);
        const size_t inked = Inked(reference);
        partial += inked > 0 && inked < static_cast<size_t>(s.width) * s.height ? 1 : 0;
        gditest::FreeCanvas(drawn);
        gditest::FreeCanvas(reference);
    }
    EXPECT_GT(partial, 40);
}

INSTANTIATE_TEST_SUITE_P(
    Canvases, EllipseStroke,
    ::testing::Values(Setting{"Tiny", 7, 5, 40, 90, 24, 24},
                      Setting{"SmallNarrowPens", 40, 30, 60, 200, 24, 24},
                      Setting{"SmallWidePens", 40, 30, 300, 600, 400, 24},
                      Setting{"Large", 300, 200, 100, 500, 120, 24},
                      Setting{"LargeHugeEllipses", 300, 200, 1500, 3000, 300, 24},
                      Setting{"LargeAt8Bits", 300, 200, 100, 500, 120, 8}),
    [](const ::testing::TestParamInfo<Setting>& p) { return std::string(p.param.name); });

// Ellipses about a small canvas, most of them over all of it, drawn over a fill of the whole
// canvas left pending: one that covers the canvas replaces that fill, so a pixel it does not
// paint after all would show the canvas under the fill. Against the sentinel painted at once
// and the reference over it.
TEST_F(GdiTest, AnEllipseOverAPendingFillLeavesWhatPaintingBothGives) {
    constexpr int16_t kW = 40, kH = 30;
    const COLORREF kSentinel = RGB(0, 250, 0);
    Random random{2027};
    int replaced = 0;
    for (int round = 0; round < 700; ++round) {
        Case k;
        const int pen = random.Next(0, 5);
        k.pen = static_cast<int16_t>(pen == 0   ? 1
                                     : pen == 1 ? random.Next(2, 20)
                                                : random.Next(8, 700));
        k.insideFrame = random.Next(0, 4) == 0;
        k.brush = random.Next(0, 3) != 0;
        // Round, flat and narrow boxes up to some thousands of pixels, about the canvas.
        const int minSide = 3 + (k.insideFrame ? k.pen : 0);
        const int big = minSide + (random.Next(0, 1) == 0 ? 400 : 4000);
        int w = random.Next(minSide, big), h = random.Next(minSide, big);
        if (random.Next(0, 3) == 0)
            (random.Next(0, 1) ? w : h) =
                minSide + random.Next(0, 2 * static_cast<int>(std::sqrt(std::max(w, h))));
        // Around the canvas, with up to the pen's width to spare; a small one somewhere on it.
        const auto place = [&](int side, int canvas) {
            return random.Next(std::min(canvas - side - k.pen, int{k.pen}),
                               std::max(canvas - side - k.pen, int{k.pen}));
        };
        const int left = place(w, kW), top = place(h, kH);
        k.l = static_cast<int16_t>(std::clamp(left, -32000, 32000));
        k.t = static_cast<int16_t>(std::clamp(top, -32000, 32000));
        k.r = static_cast<int16_t>(std::clamp(left + w, -32000, 32000));
        k.b = static_cast<int16_t>(std::clamp(top + h, -32000, 32000));
        if (k.r - k.l < minSide || k.b - k.t < minSide)
            continue;
        const Canvas drawn = MakeCanvas(kW, kH);
        const Canvas reference = MakeCanvas(kW, kH);
        const HBRUSH sentinel = CreateSolidBrush(kSentinel);
        // The pending fill: a polygon over the canvas without a pen.
        const HGDIOBJ oldPen = SelectObject(drawn.dc, GetStockObject(NULL_PEN));
        const HGDIOBJ oldBrush = SelectObject(drawn.dc, sentinel);
        const POINT square[4] = {{-5, -5}, {50, -5}, {50, 40}, {-5, 40}};
        Polygon(drawn.dc, square, 4);
        SelectObject(drawn.dc, oldBrush);
        SelectObject(drawn.dc, oldPen);
        ASSERT_TRUE(win16::SurfaceOfBitmap(drawn.bitmap)->HasPending());
        SelectObject(reference.dc, sentinel);
        BitBlt(reference.dc, 0, 0, kW, kH, 0, 0, 0, PATCOPY);
        SelectObject(reference.dc, GetStockObject(WHITE_BRUSH));
        DrawEllipse(drawn.dc, k);
        replaced += win16::SurfaceOfBitmap(drawn.bitmap)->HasPending() ? 1 : 0;
        ReferenceEllipse(reference.dc, k);
        ASSERT_EQ(FirstDifference(drawn, reference), "")
            << "round " << round << ": " << Describe(k);
        DeleteObject(sentinel);
        gditest::FreeCanvas(drawn);
        gditest::FreeCanvas(reference);
    }
    // Many of them did cover the canvas.
    EXPECT_GT(replaced, 150);
}

}  // namespace
