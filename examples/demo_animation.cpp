#include "examples/demo_animation.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

using nmzwriter::Colour;
using nmzwriter::DrawFunction;
using nmzwriter::File;
using nmzwriter::Object;
using nmzwriter::Point;
using nmzwriter::Record;

namespace {

constexpr double kPi = std::numbers::pi;
// A turn by `radians` as an angle value: the player turns by about value / 360 radians.
constexpr int16_t Turn(double radians) {
    return static_cast<int16_t>(radians * 360.0);
}

// ---- Palette
// -------------------------------------------------------------------------------------- Ramps of
// 32 entries each, so that outlines with the colour ramp (which runs from its colour up 16 entries
// and back) and colour shifts stay inside one ramp. The three bloom ramps run side by side from ice
// blue through rose to red, so that one colour shift moves a body, its outline and its core along
// together.
constexpr int16_t kSky = 1;          // 1-32: night sky, from the zenith down to the horizon
constexpr int16_t kHills = 33;       // 33-56: hills, dark to light
constexpr int16_t kRainbow = 57;     // 57-88: the hue wheel
constexpr int16_t kGold = 89;        // 89-120: gold, dark to pale
constexpr int16_t kIce = 121;        // 121-152: ice blue, dark to pale
constexpr int16_t kBloom = 153;      // 153-184: ice blue, violet, rose, coral, red
constexpr int16_t kBloomDeep = 185;  // 185-216: the same, deep
constexpr int16_t kBloomPale = 217;  // 217-248: the same, pale
constexpr int16_t kGrey = 249;       // 249-255: light greys up to white
constexpr int16_t kWhite = 255;

Colour Mix(Colour a, Colour b, double t) {
    auto channel = [t](uint8_t x, uint8_t y) {
        return static_cast<uint8_t>(std::lround(x + (y - x) * t));
    };
    return {channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue), 0};
}

// Fills entries first … first + count - 1 with a gradient through `stops`.
void Ramp(File& f, int first, int count, const std::vector<Colour>& stops) {
    for (int i = 0; i < count; ++i) {
        const double at = static_cast<double>(i) / (count - 1) * (stops.size() - 1);
        const size_t k = std::min(static_cast<size_t>(at), stops.size() - 2);
        f.palette[first + i] = Mix(stops[k], stops[k + 1], at - k);
    }
}

Colour Hue(double h) {
    // h in [0, 1): a bright, slightly softened colour wheel.
    auto c = [h](double offset) {
        const double v = 0.5 + 0.5 * std::cos(2 * kPi * (h - offset));
        return static_cast<uint8_t>(std::lround(40 + 215 * v));
    };
    return {c(0.0), c(1.0 / 3), c(2.0 / 3), 0};
}

void MakePalette(File& f) {
    f.palette[0] = {0, 0, 0, 0};
    Ramp(f, kSky, 32, {{6, 8, 28}, {22, 20, 72}, {70, 36, 110}, {168, 72, 118}, {240, 146, 110}});
    Ramp(f, kHills, 24, {{4, 12, 22}, {14, 40, 54}, {40, 92, 92}, {120, 170, 150}});
    for (int i = 0; i < 32; ++i)
        f.palette[kRainbow + i] = Hue(i / 32.0);
    Ramp(f, kGold, 32, {{70, 40, 6}, {190, 130, 30}, {255, 214, 90}, {255, 248, 214}});
    Ramp(f, kIce, 32, {{6, 30, 70}, {30, 110, 180}, {120, 210, 250}, {236, 252, 255}});
    Ramp(f, kBloom, 32,
         {{40, 130, 210}, {130, 80, 200}, {220, 70, 150}, {240, 80, 90}, {235, 70, 30}});
    Ramp(f, kBloomDeep, 32,
         {{8, 40, 100}, {50, 20, 90}, {100, 10, 60}, {110, 10, 30}, {110, 20, 0}});
    Ramp(f, kBloomPale, 32,
         {{200, 240, 255}, {220, 210, 255}, {255, 200, 230}, {255, 210, 190}, {255, 226, 120}});
    Ramp(f, kGrey, 7, {{150, 150, 170}, {255, 255, 255}});
}

// ---- Shapes
// ---------------------------------------------------------------------------------------

Point P(double x, double y) {
    return {static_cast<int16_t>(std::lround(x)), static_cast<int16_t>(std::lround(y))};
}

// A polyline through `corners`, with extra points so that no segment is longer than `step`: the
// colour ramp then changes smoothly along it.
std::vector<Point> Stroke(const std::vector<Point>& corners, double step) {
    std::vector<Point> out{corners.front()};
    for (size_t i = 1; i < corners.size(); ++i) {
        const Point a = corners[i - 1], b = corners[i];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        const int pieces = std::max(1, static_cast<int>(std::ceil(length / step)));
        for (int k = 1; k <= pieces; ++k) {
            const double t = static_cast<double>(k) / pieces;
            out.push_back(P(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t));
        }
    }
    return out;
}

// `n` points around an ellipse, the first repeated at the end to close the outline.
std::vector<Point> Loop(double cx, double cy, double rx, double ry, int n, double phase = 0) {
    std::vector<Point> out;
    for (int i = 0; i <= n; ++i) {
        const double a = phase + 2 * kPi * (i % n) / n;
        out.push_back(P(cx + rx * std::cos(a), cy + ry * std::sin(a)));
    }
    return out;
}

std::vector<Point> Box(double x0, double y0, double x1, double y1) {
    return {P(x0, y0), P(x1, y0), P(x1, y1), P(x0, y1), P(x0, y0)};
}

// A filled shape whose outline is drawn in its own colour with the thinnest pen.
DrawFunction Solid(std::vector<Point> points, int16_t colour, uint16_t flags = 0) {
    DrawFunction f;
    f.lineColour = colour;
    f.lineWidth = 0;
    f.fillColour = colour;
    f.drawFlags = flags;
    f.points = std::move(points);
    return f;
}

DrawFunction Line(std::vector<Point> points, int16_t colour, int16_t width, uint16_t flags = 0) {
    DrawFunction f;
    f.lineColour = colour;
    f.lineWidth = width;
    f.fillColour = -1;
    f.drawFlags = flags;
    f.points = std::move(points);
    return f;
}

// One ellipse in the box of its two points.
DrawFunction Dot(double cx, double cy, double rx, double ry, int16_t fill, int16_t line) {
    DrawFunction f = Solid({P(cx - rx, cy - ry), P(cx + rx, cy + ry)}, fill, kDrawFlagEllipses);
    f.lineColour = line;
    return f;
}

// Deterministic scatter for the stars.
struct Scatter {
    uint32_t state;
    double Next() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    }
};

// ---- The scene
// ------------------------------------------------------------------------------------

Object Sky() {
    Object o;
    constexpr int kBands = 16;
    for (int i = 0; i < kBands; ++i) {
        const double top = i * 22.0;
        o.drawFunctions.push_back(
            Solid(Box(0, top, 639, top + 22), static_cast<int16_t>(kSky + 2 * i)));
    }
    return o;
}

Object Stars() {
    Object o;
    Scatter s{1996};
    for (int i = 0; i < 46; ++i) {
        const double x = 8 + s.Next() * 624, y = 6 + s.Next() * 250;
        const double r = 1 + std::floor(s.Next() * 2.6);
        const auto c = static_cast<int16_t>(s.Next() < 0.3 ? kGold + 28 : kGrey + i % 6);
        o.drawFunctions.push_back(Dot(x, y, r, r, c, c));
    }
    // A few bright sparkles: four-pointed stars.
    const double sparkles[][3] = {{90, 70, 11}, {250, 40, 8}, {330, 150, 9}, {600, 200, 7}};
    for (const auto& sp : sparkles) {
        std::vector<Point> star;
        for (int k = 0; k <= 8; ++k) {
            const double a = kPi / 4 * (k % 8) - kPi / 2;
            const double r = k % 2 ? sp[2] / 4 : sp[2];
            star.push_back(P(sp[0] + r * std::cos(a), sp[1] + r * std::sin(a)));
        }
        o.drawFunctions.push_back(Solid(star, kWhite));
    }
    return o;
}

constexpr double kMoonX = 466, kMoonY = 92;

Object Moon() {
    Object o;
    o.drawFunctions.push_back(Line(Loop(kMoonX, kMoonY, 66, 66, 48), kSky + 12, 2));
    o.drawFunctions.push_back(Line(Loop(kMoonX, kMoonY, 56, 56, 48), kSky + 16, 3));
    o.drawFunctions.push_back(Dot(kMoonX, kMoonY, 44, 44, kGold + 29, kGold + 31));
    o.drawFunctions.push_back(Dot(kMoonX - 14, kMoonY - 10, 10, 8, kGold + 24, kGold + 24));
    o.drawFunctions.push_back(Dot(kMoonX + 16, kMoonY + 6, 7, 6, kGold + 25, kGold + 25));
    o.drawFunctions.push_back(Dot(kMoonX - 2, kMoonY + 20, 5, 4, kGold + 25, kGold + 25));
    return o;
}

Object Landscape() {
    Object o;
    // Far hills, a lake, and the moon's reflection on it.
    std::vector<Point> far;
    for (int x = 0; x <= 640; x += 20) {
        far.push_back(
            P(std::min(x, 639), 300 + 22 * std::sin(x / 85.0) + 12 * std::sin(x / 31.0 + 1)));
    }
    far.push_back(P(639, 479));
    far.push_back(P(0, 479));
    far.push_back(far.front());
    o.drawFunctions.push_back(Solid(far, kHills + 8));
    o.drawFunctions.push_back(Solid(Box(0, 352, 639, 479), kSky + 3));
    for (int i = 0; i < 7; ++i) {
        const double y = 364 + i * 15, half = 40 - i * 5;
        o.drawFunctions.push_back(Dot(kMoonX, y, half, 2, kGold + 22 - i, kGold + 22 - i));
    }
    // Near hills on both shores.
    const double shores[][3] = {{0, 250, 1.0}, {560, 639, -1.0}};
    for (const auto& sh : shores) {
        std::vector<Point> hill;
        for (int k = 0; k <= 12; ++k) {
            const double x = sh[0] + (sh[1] - sh[0]) * k / 12.0;
            const double t = sh[2] > 0 ? k / 12.0 : 1 - k / 12.0;  // 0 at the outer edge
            hill.push_back(P(x, 330 + 150 * t * t - 10 * std::sin(k * 1.3)));
        }
        hill.push_back(P(sh[1], 479));
        hill.push_back(P(sh[0], 479));
        hill.push_back(hill.front());
        o.drawFunctions.push_back(Solid(hill, kHills + 2));
    }
    return o;
}

// The letters of the title, as strokes in a 56 x 80 box at (x, y).
std::vector<std::vector<Point>> Letter(char c, double x, double y) {
    auto at = [x, y](double dx, double dy) { return P(x + dx, y + dy); };
    switch (c) {
        case 'K':
            return {{at(0, 0), at(0, 80)}, {at(52, 0), at(6, 42), at(56, 80)}};
        case 'L':
            return {{at(0, 0), at(0, 80), at(50, 80)}};
        case 'A':
            return {{at(0, 80), at(28, 0), at(56, 80)}, {at(13, 50), at(43, 50)}};
        case 'V':
            return {{at(0, 0), at(28, 80), at(56, 0)}};
        case 'O':
            return {Loop(x + 28, y + 40, 28, 40, 20, -kPi / 2)};
        case 'X':
            return {{at(0, 0), at(56, 80)}, {at(56, 0), at(0, 80)}};
    }
    return {};
}

// The title with its first `letters` letters.
Object Title(int letters) {
    Object o;
    const char* title = "KLAVOX";
    for (int i = 0; i < letters; ++i) {
        for (auto& stroke : Letter(title[i], 102 + 76 * i, 196)) {
            const bool round = title[i] == 'O';
            o.drawFunctions.push_back(
                Line(round ? stroke : Stroke(stroke, 7), kRainbow + 2, 7, kDrawFlagColourRamp));
        }
    }
    return o;
}

// A five-pointed star drawn as one self-crossing line: the even-odd rule leaves its centre open,
// the winding rule fills it.
DrawFunction Pentagram(double cx, double cy, double r, uint16_t fillMode) {
    std::vector<Point> points;
    for (int k = 0; k <= 5; ++k) {
        const double a = -kPi / 2 + (k % 5) * 4 * kPi / 5;
        points.push_back(P(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    DrawFunction f = Solid(points, kBloom + 15, fillMode | kDrawFlagColourRamp);
    f.lineColour = kGold + 10;
    f.lineWidth = 4;
    return f;
}

Object StarPair() {
    Object o;
    o.drawFunctions.push_back(Pentagram(196, 236, 104, 0));
    o.drawFunctions.push_back(Pentagram(444, 236, 104, kDrawFlagWindingFill));
    return o;
}

Object Ribbon() {
    Object o;
    std::vector<Point> wave, counter;
    for (int x = 0; x <= 630; x += 10) {
        wave.push_back(P(x, 236 + 54 * std::sin(x / 48.0)));
        counter.push_back(P(x, 236 - 54 * std::sin(x / 48.0)));
    }
    o.drawFunctions.push_back(
        Line(counter, kIce + 4, 4, kDrawFlagColourRamp | kDrawFlagRampEvery4));
    o.drawFunctions.push_back(Line(wave, kRainbow + 8, 11, kDrawFlagColourRamp));
    return o;
}

// Two rings of round beads. Each ellipse is spanned by two neighbouring points, so the points
// step diagonally, one bead at a time, round a diamond.
Object Necklace() {
    Object o;
    const struct {
        double bead;
        int perSide;
        int16_t fill, line;
        uint16_t ramp;
    } rings[] = {{26, 6, kIce + 14, kIce + 6, 0},
                 {18, 4, kGold + 16, kGold + 6, kDrawFlagRampEvery5}};
    for (const auto& ring : rings) {
        const double steps[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        std::vector<Point> points{P(320, 240 - ring.bead * ring.perSide)};
        double x = 320, y = 240 - ring.bead * ring.perSide;
        for (const auto& d : steps) {
            for (int k = 0; k < ring.perSide; ++k) {
                x += d[0] * ring.bead;
                y += d[1] * ring.bead;
                points.push_back(P(x, y));
            }
        }
        DrawFunction f =
            Solid(points, ring.fill, kDrawFlagEllipses | kDrawFlagColourRamp | ring.ramp);
        f.lineColour = ring.line;
        f.lineWidth = 3;
        o.drawFunctions.push_back(f);
    }
    return o;
}

Object Caterpillar() {
    Object o;
    std::vector<Point> body;
    for (int k = 0; k <= 14; ++k) {
        body.push_back(P(24 * k, 300 + 10 * std::sin(k * 0.8) + (k % 2 ? 13 : -13)));
    }
    DrawFunction b = Solid(body, kHills + 22, kDrawFlagEllipses | kDrawFlagColourRamp);
    b.lineColour = kRainbow + 6;
    b.lineWidth = 2;
    o.drawFunctions.push_back(b);
    const Point head = body.back();
    o.drawFunctions.push_back(Dot(head.x + 20, head.y - 4, 19, 17, kHills + 26, kRainbow + 8));
    o.drawFunctions.push_back(Dot(head.x + 27, head.y - 10, 4, 4, kWhite, kGrey));
    o.drawFunctions.push_back(Dot(head.x + 14, head.y - 11, 4, 4, kWhite, kGrey));
    return o;
}

// Three shapes of equal point counts, draw function by draw function, so each can morph into the
// next: a ten-pointed gem, a five-petalled flower and a heart, each with a heart of its own.
constexpr int kOutline = 40;
constexpr int kCore = 15;
constexpr double kShapeX = 320, kShapeY = 236;

Object Gem() {
    std::vector<Point> outline;
    for (int i = 0; i <= kOutline; ++i) {
        const double a = -kPi / 2 + 2 * kPi * (i % kOutline) / kOutline;
        constexpr double kRadii[] = {150, 112, 88, 112};  // tip, flank, valley, flank
        const double r = kRadii[i % 4];
        outline.push_back(P(kShapeX + r * std::cos(a), kShapeY + r * std::sin(a)));
    }
    DrawFunction body = Solid(outline, kBloom);
    body.lineColour = kBloomDeep;
    body.lineWidth = 3;
    DrawFunction core = Solid(Loop(kShapeX, kShapeY, 44, 44, kCore, -kPi / 2), kBloomPale);
    return Object{{body, core}};
}

Object Flower() {
    std::vector<Point> outline;
    for (int i = 0; i <= kOutline; ++i) {
        const double a = -kPi / 2 + 2 * kPi * (i % kOutline) / kOutline;
        const double r = 150 * (0.62 + 0.38 * std::cos(5 * (a + kPi / 2)));
        outline.push_back(P(kShapeX + r * std::cos(a), kShapeY + r * std::sin(a)));
    }
    DrawFunction body = Solid(outline, kBloom + 15);
    body.lineColour = kBloomDeep + 15;
    body.lineWidth = 3;
    DrawFunction core = Solid(Loop(kShapeX, kShapeY, 36, 36, kCore, -kPi / 2), kBloomPale + 15);
    return Object{{body, core}};
}

std::vector<Point> HeartCurve(double scale, int n) {
    std::vector<Point> out;
    for (int i = 0; i <= n; ++i) {
        const double t = 2 * kPi * (i % n) / n;
        const double x = 16 * std::pow(std::sin(t), 3);
        const double y =
            13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t);
        out.push_back(P(kShapeX + scale * x, kShapeY + 12 - scale * y));
    }
    return out;
}

Object Heart() {
    DrawFunction body = Solid(HeartCurve(9, kOutline), kBloom + 30);
    body.lineColour = kBloomDeep + 30;
    body.lineWidth = 3;
    DrawFunction core = Solid(HeartCurve(3, kCore), kBloomPale + 30);
    return Object{{body, core}};
}

Object Comet() {
    Object o;
    std::vector<Point> tail;
    for (int k = 0; k <= 12; ++k) {
        const double size = 20 - 1.4 * k;
        tail.push_back(P(-22 * k, -0.15 * 22 * k + (k % 2 ? size : -size)));
    }
    DrawFunction t = Solid(tail, kGold + 20, kDrawFlagEllipses | kDrawFlagColourRamp);
    t.lineColour = kGold + 8;
    t.lineWidth = 2;
    o.drawFunctions.push_back(t);
    o.drawFunctions.push_back(Dot(4, -2, 20, 20, kGold + 30, kWhite));
    return o;
}

}  // namespace

File DemoAnimation() {
    File f;
    f.designWidth = 640;
    f.designHeight = 480;
    MakePalette(f);

    enum : int16_t {
        kSkyObject,
        kStarsObject,
        kMoonObject,
        kLandscapeObject,
        kTitleFirst,  // the title with 1 to 6 letters
        kTitleLast = kTitleFirst + 5,
        kStarPairObject,
        kRibbonObject,
        kNecklaceObject,
        kCaterpillarObject,
        kGemObject,
        kFlowerObject,
        kHeartObject,
        kCometObject,
    };
    f.objects = {Sky(), Stars(), Moon(), Landscape()};
    for (int letters = 1; letters <= 6; ++letters)
        f.objects.push_back(Title(letters));
    f.objects.insert(f.objects.end(), {StarPair(), Ribbon(), Necklace(), Caterpillar(), Gem(),
                                       Flower(), Heart(), Comet()});

    // The night landscape, built up layer by layer in the background, where it stays.
    Record scene;
    scene.objectFrom = kSkyObject;
    scene.objectTo = kLandscapeObject;
    scene.steps = 20;
    scene.recordFlags = kRecordFlagIntoBackground;
    f.records.push_back(scene);

    // The title writes itself letter by letter, then shimmers and grows a little.
    Record write;
    write.objectFrom = kTitleFirst;
    write.objectTo = kTitleLast;
    write.steps = 30;
    f.records.push_back(write);
    Record shimmer;
    shimmer.objectFrom = shimmer.objectTo = kTitleLast;
    shimmer.colourShiftFrom = 0;
    shimmer.colourShiftTo = 16;
    shimmer.scaleXTo = 12;
    shimmer.scaleYTo = 12;
    shimmer.widthTo = 4;
    shimmer.steps = 50;
    f.records.push_back(shimmer);

    // Two stars spin in from nothing: the left one filled by the even-odd rule (open centre),
    // the right one by the winding rule.
    Record spinIn;
    spinIn.objectFrom = spinIn.objectTo = kStarPairObject;
    spinIn.scaleXFrom = spinIn.scaleYFrom = -100;
    spinIn.angleXTo = spinIn.angleYTo = Turn(-2 * kPi);
    spinIn.steps = 50;
    f.records.push_back(spinIn);
    Record glow;
    glow.objectFrom = glow.objectTo = kStarPairObject;
    glow.colourShiftTo = 14;
    glow.widthTo = 6;
    glow.steps = 30;
    f.records.push_back(glow);

    // A rainbow ribbon flies through, tilting as it goes.
    Record ribbon;
    ribbon.objectFrom = ribbon.objectTo = kRibbonObject;
    ribbon.moveXFrom = -660;
    ribbon.moveXTo = 660;
    ribbon.angleXFrom = ribbon.angleYFrom = Turn(-0.3);
    ribbon.angleXTo = ribbon.angleYTo = Turn(0.3);
    ribbon.steps = 60;
    f.records.push_back(ribbon);

    // A necklace of beads grows.
    Record necklace;
    necklace.objectFrom = necklace.objectTo = kNecklaceObject;
    necklace.scaleXFrom = necklace.scaleYFrom = -80;
    necklace.scaleXTo = necklace.scaleYTo = 10;
    necklace.colourShiftTo = 6;
    necklace.steps = 50;
    f.records.push_back(necklace);

    // A caterpillar of beads crawls along the shore.
    Record crawl;
    crawl.objectFrom = crawl.objectTo = kCaterpillarObject;
    crawl.moveXFrom = -380;
    crawl.moveXTo = 660;
    crawl.moveYFrom = 40;
    crawl.moveYTo = -10;
    crawl.steps = 60;
    f.records.push_back(crawl);

    // Gem, flower and heart morph into one another, their colours shifting along.
    const struct {
        int16_t from, to, colourShift;
        int16_t turn;
    } morphs[] = {{kGemObject, kFlowerObject, 15, Turn(2 * kPi / 5)},
                  {kFlowerObject, kHeartObject, 15, 0},
                  {kHeartObject, kGemObject, -30, Turn(-2 * kPi / 5)}};
    for (const auto& m : morphs) {
        Record r;
        r.objectFrom = m.from;
        r.objectTo = m.to;
        r.colourShiftTo = m.colourShift;
        r.angleXTo = r.angleYTo = m.turn;
        r.steps = 40;
        r.recordFlags = kRecordFlagMorph;
        f.records.push_back(r);
    }

    // A comet crosses the sky and fades into the distance.
    Record comet;
    comet.objectFrom = comet.objectTo = kCometObject;
    comet.moveXFrom = -60;
    comet.moveXTo = 780;
    comet.moveYFrom = 60;
    comet.moveYTo = 190;
    comet.scaleXTo = comet.scaleYTo = -60;
    comet.steps = 44;
    f.records.push_back(comet);
    return f;
}
