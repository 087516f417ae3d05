/*
 * Draws objects from small files built in memory and compares the traced GDI calls with worked
 * results. LoadObjects turns draw functions into a loaded animation, a DrawCall names the objects,
 * step and tween values, and Draw runs DrawObject once on a memory DC and sorts the trace into a
 * Drawn. Points are offset, moved, scaled and turned about the centre of objectFrom, blended
 * towards a morph target if there is one, and brought to the view scale last. The ramp direction
 * is shared state that passes from one draw function to the next. The closing tests use damaged
 * indices and counts and missing buffers.
 */
#include "player/render/draw_object.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/system.h"
#include "player/render/drawing_resources.h"
#include "tests/player/render/render_test_support.h"
#include "tests/support/player_harness.h"

namespace {

using nmzwriter::DrawFunction;
using nmzwriter::File;
using nmzwriter::Object;
using nmzwriter::Point;
using render_testing::Pen;
using render_testing::Segment;

// Also the default design size of the files below, so the view scale is 1 unless a case gives
// another design size.
constexpr int16_t kWindowWidth = 200;
constexpr int16_t kWindowHeight = 150;

DrawFunction Lines(std::vector<Point> points, int16_t lineColour = 1) {
    DrawFunction d;
    d.lineColour = lineColour;
    d.lineWidth = 1;
    d.points = std::move(points);
    return d;
}

// What one DrawObject call did, from the trace.
struct Drawn {
    // Starts as the caller's bounds and is widened by DrawObject, so it shows the seed wherever
    // nothing was drawn.
    FrameBounds bounds;
    std::vector<Segment> segments;
    std::vector<Pen> pens;
    std::vector<int16_t> brushes;
    std::vector<std::string> polygons;
    std::vector<std::string> ellipses;
    std::vector<std::string> fillModes;
    size_t yields = 0;
    size_t deletes = 0;
};

struct DrawCall {
    int16_t objectA = 0;
    // Left empty, it means a plain drawing without a morph.
    std::optional<int16_t> objectB;
    TweenValues values;
    int16_t step = 0;
    // The blend is step / steps of the way to the target, so the defaults of 0 and 1 stand at the
    // source.
    int16_t steps = 1;
    int16_t objectFrom = 0;
    int16_t objectTo = 0;
    FrameBounds bounds;
};

// Draws into a memory DC that holds the frame buffer and the palette, as the frame renderer's.
Drawn Draw(const DrawCall& call) {
    const HDC dc = CreateCompatibleDC(0);
    const HGDIOBJ previous = SelectObject(dc, drawing.bufferBitmap);
    SelectPalette(dc, drawing.currentPalette, FALSE);
    Drawn out;
    out.bounds = call.bounds;
    win16::TraceClear();
    // Tracing covers DrawObject alone; the DC set-up before it and the clean-up after it would
    // otherwise add their own calls to the counts.
    win16::TraceEnable(true);
    DrawObject(call.objectA, call.objectB, call.values, call.step, call.steps, call.objectFrom,
               call.objectTo, dc, out.bounds);
    win16::TraceEnable(false);
    out.segments = render_testing::TracedSegments();
    out.pens = render_testing::TracedPens();
    out.brushes = render_testing::TracedBrushes();
    out.polygons = render_testing::TraceWith("Polygon(");
    out.ellipses = render_testing::TraceWith("Ellipse(");
    out.fillModes = render_testing::TraceWith("SetPolyFillMode(");
    out.yields = render_testing::CountYields();
    out.deletes = render_testing::CountTrace("DeleteObject(");
    win16::TraceClear();
    // GDI does not delete a bitmap that is still selected into a DC, so the shared frame buffer is
    // taken out before the DC goes.
    SelectObject(dc, previous);
    DeleteDC(dc);
    return out;
}

// The segments of a polyline through `points`.
std::vector<Segment> Polyline(const std::vector<Point>& points) {
    std::vector<Segment> out;
    // Written as i + 1 < size because size is unsigned: size - 1 would wrap to a huge number for
    // an empty list. A single point gives no segment.
    for (size_t i = 0; i + 1 < points.size(); ++i)
        out.push_back({points[i].x, points[i].y, points[i + 1].x, points[i + 1].y});
    return out;
}

class DrawObjectTest : public testing::Test {
protected:
    void SetUp() override { testing_support::StartPlayer(kWindowWidth, kWindowHeight); }

    // Loads one object of the given draw functions (and any further objects) at scale 1.
    void LoadObjects(std::vector<Object> objects, int16_t designWidth = kWindowWidth,
                     int16_t designHeight = kWindowHeight) {
        File f = render_testing::EmptyFile(designWidth, designHeight);
        f.objects = std::move(objects);
        // One default record gives the file something to play; the drawing tests pass their own
        // values to DrawObject and do not use it.
        f.records = {nmzwriter::Record{}};
        ASSERT_EQ(render_testing::Load(f), 0);
    }
};

// ---- Where the points go --------------------------------------------------------------------

struct TransformCase {
    const char* name;
    DrawFunction drawFunction;  // a polyline; its segments show the transformed points
    TweenValues values;
    std::vector<Point> expected;
    // A design width of 300 in a window of 200 gives a scale of 2/3; one of 100 gives 2.
    int16_t designWidth = kWindowWidth;  // the view scale is the window size over this
    int16_t designHeight = kWindowHeight;
};
// The test list and failures show the case by its name.
void PrintTo(const TransformCase& c, std::ostream* os) {
    *os << c.name;
}

// Lets a case change a few fields inside one expression. The setter is a plain function pointer,
// so the lambdas passed here cannot capture anything.
DrawFunction With(std::vector<Point> points, void (*set)(DrawFunction&)) {
    DrawFunction d = Lines(std::move(points));
    set(d);
    return d;
}

class Transform : public DrawObjectTest, public testing::WithParamInterface<TransformCase> {};

TEST_P(Transform, PlacesThePoints) {
    const TransformCase& c = GetParam();
    LoadObjects({Object{{c.drawFunction}}}, c.designWidth, c.designHeight);
    DrawCall call;
    call.values = c.values;
    EXPECT_EQ(Draw(call).segments, Polyline(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Transform,
    testing::Values(
        // Scale values 0 and angles 0: the points stay, moved by the offset and the record.
        TransformCase{"OffsetAndMove",
                      With({{0, 0}, {10, 0}, {10, 10}},
                           [](DrawFunction& d) {
                               // The first point goes from (0, 0) by the offset (5, 7) and the
                               // move (20, 30) to (25, 37).
                               d.offsetX = 5;
                               d.offsetY = 7;
                           }),
                      TweenValues{.moveX = 20, .moveY = 30},
                      {{25, 37}, {35, 37}, {35, 47}}},
        // Angles of 90 turn by about 0.25 radian about the centre, here (0, 0).
        TransformCase{"HeaderAngles90",
                      With({{30, 0}, {0, 40}, {-30, 0}, {0, -40}},
                           [](DrawFunction& d) {
                               // 90 / 360 is 0.25 radian, with cosine 0.969 and sine 0.247: (30,
                               // 0) becomes (29.07, 7.42) and is cut to (29, 7), and (0, 40)
                               // becomes (-9.9, 38.76), cut to (-9, 38).
                               d.angleX = 90;
                               d.angleY = 90;
                           }),
                      TweenValues{},
                      {{29, 7}, {-9, 38}, {-29, -7}, {9, -38}}},
        // Record and header angles add up.
        TransformCase{"RecordAndHeaderAngles",
                      With({{30, 0}, {0, 40}, {-30, 0}, {0, -40}},
                           [](DrawFunction& d) {
                               // 50 here and 40 in the record add to 90, so the expected points
                               // are those of the case above.
                               d.angleX = 50;
                               d.angleY = 50;
                           }),
                      TweenValues{.angleX = 40, .angleY = 40},
                      {{29, 7}, {-9, 38}, {-29, -7}, {9, -38}}},
        // Unequal angles skew: x turns by angleX's sine and cosine, y by angleY's. An angle of 0
        // still turns by the rounding left in (0 + 360) × 1/360 − 1, about 2.4e-8 radian, enough
        // to take 40 to 39.999… and so to 39.
        TransformCase{
            "UnequalAnglesSkew",
            With({{30, 0}, {0, 40}, {-30, 0}, {0, -40}}, [](DrawFunction& d) { d.angleX = 90; }),
            TweenValues{},
            {{29, 0}, {-9, 39}, {-29, 0}, {9, -39}}},
        // A factor of 0.5 truncates toward the centre: ±7 becomes ±3.
        TransformCase{"HalfScaleTruncatesTowardTheCentre",
                      With({{7, 7}, {-7, -7}, {7, -7}},
                           [](DrawFunction& d) {
                               // -25 here and -25 in the record add to -50, a factor of 0.5. 3.5
                               // is cut to 3 and -3.5 to -3, which is toward zero and not down to
                               // -4.
                               d.scaleX = -25;
                               d.scaleY = -25;
                           }),
                      TweenValues{.scaleX = -25, .scaleY = -25},
                      {{3, 3}, {-3, -3}, {3, -3}}},
        // -100 collapses every x onto the centre (20, 5).
        TransformCase{"ScaleMinus100Collapses",
                      With({{10, 0}, {20, 5}, {30, 10}}, [](DrawFunction& d) { d.scaleX = -100; }),
                      TweenValues{},
                      {{20, 0}, {20, 5}, {20, 10}}},
        // 16-bit sums wrap.
        TransformCase{"SumsWrap",
                      With({{32767, 0}, {32767, 10}}, [](DrawFunction&) {}),
                      TweenValues{.moveX = 1},
                      {{-32768, 0}, {-32768, 10}}},
        // The view scale comes last and truncates: 200 / 300 of 10 is 6.
        TransformCase{"ViewScaleTruncates",
                      With({{10, 10}, {20, 5}, {0, -5}}, [](DrawFunction&) {}),
                      TweenValues{},
                      {{6, 6}, {13, 3}, {0, -3}},
                      300,
                      225},
        TransformCase{"ViewScaleDoubles",
                      With({{10, 10}, {20, 5}}, [](DrawFunction& d) { d.offsetX = 1; }),
                      TweenValues{.moveY = 1},
                      {{22, 22}, {42, 12}},
                      100,
                      75}),
    [](const testing::TestParamInfo<TransformCase>& param) { return param.param.name; });

TEST_F(DrawObjectTest, EveryObjectTurnsAboutTheMovedCentreOfObjectFrom) {
    // Object 0 has its centre at (50, 50); object 1 is drawn about it, moved by (10, 0).
    DrawFunction scaled = Lines({{60, 50}, {80, 50}});
    // -50 is a factor of 0.5. If object 1 turned about its own moved centre of 80, the result
    // would run from 75 to 85 instead of 65 to 75.
    scaled.scaleX = -50;
    LoadObjects({Object{{Lines({{40, 40}, {60, 60}})}}, Object{{scaled}}});
    DrawCall call;
    call.objectA = 1;
    call.objectFrom = 0;
    call.values.moveX = 10;
    // Moved to 70 and 90, then halved about 60.
    EXPECT_EQ(Draw(call).segments, (std::vector<Segment>{{65, 50, 75, 50}}));
}

// ---- Morph ----------------------------------------------------------------------------------

TEST_F(DrawObjectTest, MorphBlendsEachPointTowardsTheTarget) {
    LoadObjects({Object{{Lines({{10, 0}, {10, 0}})}}, Object{{Lines({{30, 0}, {3, 0}})}}});
    // From 10 to 30 in four steps is 5 a step. Step 3 is the last and gives 25, so the target
    // itself is not reached by the morph.
    const int16_t expectedFirst[] = {10, 15, 20, 25};
    // The change is cut toward zero before it is added: -7 × 1/4 = -1.75 becomes -1, so step 1
    // gives 9, and -7 × 2/4 = -3.5 becomes -3, giving 7.
    const int16_t expectedSecond[] = {10, 9, 7, 5};
    for (int16_t step = 0; step < 4; ++step) {
        DrawCall call;
        call.objectA = 0;
        call.objectB = 1;
        call.step = step;
        call.steps = 4;
        call.objectTo = 1;
        const Drawn d = Draw(call);
        EXPECT_EQ(d.segments,
                  (std::vector<Segment>{{expectedFirst[step], 0, expectedSecond[step], 0}}))
            << "step " << step;
    }
}

TEST_F(DrawObjectTest, MorphTakesColourAndWidthFromTheSourceAndScaleFromEach) {
    DrawFunction source = Lines({{0, 0}, {40, 0}}, 7);
    source.lineWidth = 3;
    DrawFunction target = Lines({{0, 40}, {40, 40}}, 99);
    target.lineWidth = 9;
    // Scale values are percentages added to the full size, so 100 doubles. The target is scaled
    // before the blend, which turns its 0 to 40 into -20 to 60.
    target.scaleX = 100;  // doubled about the target's own centre (20, 40)
    LoadObjects({Object{{source}}, Object{{target}}});
    DrawCall call;
    call.objectB = 1;
    call.objectTo = 1;
    call.step = 1;
    call.steps = 2;
    const Drawn d = Draw(call);
    // Half way from (0, 0)-(40, 0) to (-20, 40)-(60, 40).
    EXPECT_EQ(d.segments, (std::vector<Segment>{{-10, 20, 50, 20}}));
    // A pen is listed as width, then colour. The target's 9 and 99 must leave no trace, not even
    // blended in.
    EXPECT_EQ(d.pens, (std::vector<Pen>{{3, 7}}));
}

TEST_F(DrawObjectTest, MorphTargetWithFewerPointsLendsItsLastPoint) {
    // The third source point has no partner and goes towards (80, 0), the target's last point;
    // half way from 0 is 40, the same as for the second point.
    LoadObjects({Object{{Lines({{0, 0}, {0, 0}, {0, 0}})}}, Object{{Lines({{40, 0}, {80, 0}})}}});
    DrawCall call;
    call.objectB = 1;
    call.objectTo = 1;
    call.step = 1;
    call.steps = 2;
    EXPECT_EQ(Draw(call).segments, Polyline({{20, 0}, {40, 0}, {40, 0}}));
}

TEST_F(DrawObjectTest, MorphTargetWithoutPointsLeavesTheSource) {
    // With no last point to lend, there is nothing to blend towards, so the source is drawn
    // unchanged at half way too.
    LoadObjects({Object{{Lines({{5, 6}, {7, 8}})}}, Object{{Lines({})}}});
    DrawCall call;
    call.objectB = 1;
    call.objectTo = 1;
    call.step = 1;
    call.steps = 2;
    EXPECT_EQ(Draw(call).segments, Polyline({{5, 6}, {7, 8}}));
}

TEST_F(DrawObjectTest, MorphNeedingMoreWorkEntriesThanTheBufferBlendsInPlace) {
    // A target that claims nearly the whole buffer: its blended points would start past the
    // end of the fill-function buffer; they are blended over the source points instead.
    DrawFunction target = Lines({{30, 0}, {3, 0}});
    // Changes just the count stored in the file; the target still has two real points, and those
    // are the ones the blend below uses.
    target.pointCountOverride = 16381;
    LoadObjects({Object{{Lines({{10, 0}, {10, 0}})}}, Object{{target}}});
    DrawCall call;
    call.objectB = 1;
    call.objectTo = 1;
    call.step = 2;
    call.steps = 4;
    // Half way from 10 to 30 is 20, and from 10 to 3 it is 10 - 3 = 7, as in an ordinary morph:
    // blending in place changes where the result is kept, not its value.
    EXPECT_EQ(Draw(call).segments, (std::vector<Segment>{{20, 0, 7, 0}}));
}

TEST_F(DrawObjectTest, MorphWalksTheTargetsDrawFunctionsInStep) {
    // The second source draw function goes towards the second target one; the target's own end
    // is not consulted, so a third source draw function goes towards what follows: object 2.
    const Object source{
        {Lines({{0, 0}, {0, 0}}), Lines({{0, 0}, {0, 0}}), Lines({{0, 0}, {0, 0}})}};
    const Object target{{Lines({{10, 0}, {10, 0}}), Lines({{20, 0}, {20, 0}})}};
    const Object next{{Lines({{40, 0}, {40, 0}})}};
    // The order matters: next must directly follow target, because the walk through the target's
    // draw functions runs on into it.
    LoadObjects({source, target, next});
    DrawCall call;
    call.objectB = 1;
    call.objectTo = 1;
    call.step = 1;
    call.steps = 2;
    // Half way from 0 to 10, 20 and 40: the first two come from the target, the third from the
    // object after it.
    EXPECT_EQ(Draw(call).segments,
              (std::vector<Segment>{{5, 0, 5, 0}, {10, 0, 10, 0}, {20, 0, 20, 0}}));
}

// ---- Colours, pens and fills ----------------------------------------------------------------

struct StyleCase {
    const char* name;
    int16_t lineColour, fillColour, lineWidth;
    TweenValues values;
    Pen pen;
    // The brush colours expected, empty where the shape must not be filled.
    std::vector<int16_t> brushes;
    int16_t designWidth = kWindowWidth;
    int16_t designHeight = kWindowHeight;
};
void PrintTo(const StyleCase& c, std::ostream* os) {
    *os << c.name;
}

class Style : public DrawObjectTest, public testing::WithParamInterface<StyleCase> {};

TEST_P(Style, ChoosesPenAndFill) {
    const StyleCase& c = GetParam();
    // Three points make two segments, and a pen is made for each, which is why the same pen is
    // expected twice below.
    DrawFunction d = Lines({{0, 0}, {10, 0}, {10, 10}}, c.lineColour);
    d.fillColour = c.fillColour;
    d.lineWidth = c.lineWidth;
    LoadObjects({Object{{d}}}, c.designWidth, c.designHeight);
    DrawCall call;
    call.values = c.values;
    // A seed above 0 shows that the bounds keep the larger value: a pen of width 0 leaves the 1 in
    // place.
    call.bounds.maxLineWidth = 1;
    const Drawn drawn = Draw(call);
    EXPECT_EQ(drawn.pens, (std::vector<Pen>{c.pen, c.pen}));
    EXPECT_EQ(drawn.brushes, c.brushes);
    // A polygon is drawn for each brush, so an unfilled shape must have neither.
    EXPECT_EQ(drawn.polygons.size(), c.brushes.size());
    EXPECT_EQ(objectDrawing.lastLineWidth, c.pen.width);
    EXPECT_EQ(drawn.bounds.maxLineWidth, std::max<int16_t>(1, c.pen.width));
}

// Colours wrap by 255: 250 + 10 = 260 becomes 5, and 3 - 5 = -2 becomes 253. A fill of -2 stays
// unfilled although a shift of 10 would bring it to 8, so the sign is judged before the shift.
// Widths add before the sign is dropped, 2 - 5 = -3 giving 3, and are then scaled and cut: 3 × 200
// / 100 = 6 and 3 × 200 / 300 = 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, Style,
    testing::Values(
        StyleCase{"ShiftWrapsUpBy255", 250, -1, 1, TweenValues{.colourShift = 10}, {1, 5}, {}},
        StyleCase{"ShiftWrapsDownBy255", 3, 3, 1, TweenValues{.colourShift = -5}, {1, 253}, {253}},
        StyleCase{"NegativeFillMeansNoFill", 3, -2, 1, TweenValues{.colourShift = 10}, {1, 13}, {}},
        StyleCase{"FillWithoutShift", 3, 0, 1, TweenValues{}, {1, 3}, {0}},
        StyleCase{"NegativeWidthDrawsItsAbsoluteValue", 1, -1, -3, TweenValues{}, {3, 1}, {}},
        StyleCase{"RecordWidthAdds", 1, -1, 2, TweenValues{.width = -5}, {3, 1}, {}},
        StyleCase{"WidthZero", 1, -1, 0, TweenValues{}, {0, 1}, {}},
        StyleCase{"ViewScaleWidens", 1, -1, 3, TweenValues{}, {6, 1}, {}, 100, 75},
        StyleCase{"ViewScaleTruncates", 1, -1, 3, TweenValues{}, {2, 1}, {}, 300, 225},
        StyleCase{"NarrowPenKeepsTheWiderSeed", 1, -1, 0, TweenValues{}, {0, 1}, {}}),
    [](const testing::TestParamInfo<StyleCase>& param) { return param.param.name; });

// Calls DrawObject directly instead of through Draw, because the DC's number appears in the
// expected trace and its fill mode is read afterwards, while the DC still exists.
TEST_F(DrawObjectTest, FillUsesTheFillModeAndNoPenAndRestoresBoth) {
    DrawFunction winding = Lines({{0, 0}, {50, 0}, {25, 40}});
    winding.fillColour = 9;
    // The winding shape comes first, so a mode that was not put back would carry over into the
    // alternate one.
    winding.drawFlags = kDrawFlagWindingFill;
    DrawFunction alternate = winding;
    alternate.drawFlags = 0;
    LoadObjects({Object{{winding, alternate}}});
    const HDC dc = CreateCompatibleDC(0);
    const HGDIOBJ previous = SelectObject(dc, drawing.bufferBitmap);
    FrameBounds bounds;
    win16::TraceClear();
    win16::TraceEnable(true);
    DrawObject(0, std::nullopt, TweenValues{}, 0, 1, 0, 0, dc, bounds);
    win16::TraceEnable(false);
    const std::string d = std::to_string(dc);
    // Mode 2 is WINDING and 1 is ALTERNATE. The four calls are set and restore for the first
    // shape, then set and restore for the second.
    EXPECT_EQ(render_testing::TraceWith("SetPolyFillMode("),
              (std::vector<std::string>{
                  "SetPolyFillMode(" + d + ", 2)", "SetPolyFillMode(" + d + ", 1)",
                  "SetPolyFillMode(" + d + ", 1)", "SetPolyFillMode(" + d + ", 1)"}));
    EXPECT_EQ(render_testing::TraceWith("Polygon("),
              (std::vector<std::string>{"Polygon(" + d + ", 3)", "Polygon(" + d + ", 3)"}));
    // The null pen is selected for each of the two fills, so the polygon draws no border of its
    // own beside the traced segments.
    EXPECT_EQ(render_testing::CountTrace("GetStockObject(8)"), 2u);  // NULL_PEN
    EXPECT_EQ(GetPolyFillMode(dc), ALTERNATE);
    SelectObject(dc, previous);
    DeleteDC(dc);
}

TEST_F(DrawObjectTest, EveryPenAndBrushMadeIsDeleted) {
    DrawFunction d = Lines({{0, 0}, {50, 0}, {25, 40}, {0, 0}});
    d.fillColour = 4;
    DrawFunction e = Lines({{0, 0}, {10, 10}, {20, 0}});
    e.fillColour = 5;
    e.drawFlags = kDrawFlagEllipses;
    LoadObjects({Object{{d, e}}});
    // Four points make three segments and three points make two ellipses, hence five pens. One
    // polygon brush and two ellipse brushes make three, and 5 + 3 = 8 deletes.
    const Drawn drawn = Draw(DrawCall{});
    EXPECT_EQ(drawn.pens.size(), 5u);     // one per segment and per ellipse
    EXPECT_EQ(drawn.brushes.size(), 3u);  // the fill and one per ellipse
    EXPECT_EQ(drawn.deletes, 8u);
}

// ---- Colour ramp ----------------------------------------------------------------------------

std::vector<int16_t> Colours(const std::vector<Pen>& pens) {
    std::vector<int16_t> out;
    for (const Pen& p : pens)
        out.push_back(p.colour);
    return out;
}

// Makes segments + 1 points, 4 apart in x and switching between 0 and 10 in y, so a ramp of a
// chosen length can be drawn.
std::vector<Point> Zigzag(int segments) {
    std::vector<Point> points;
    for (int i = 0; i <= segments; ++i)
        points.push_back({static_cast<int16_t>(4 * i), static_cast<int16_t>(i % 2 ? 10 : 0)});
    return points;
}

struct RampCase {
    const char* name;
    uint16_t flags;
    // One colour per segment; the length of this list also decides how many segments are drawn.
    std::vector<int16_t> colours;
};
void PrintTo(const RampCase& c, std::ostream* os) {
    *os << c.name;
}

class Ramp : public DrawObjectTest, public testing::WithParamInterface<RampCase> {};

TEST_P(Ramp, StepsTheOutlineColour) {
    const RampCase& c = GetParam();
    DrawFunction d = Lines(Zigzag(static_cast<int>(c.colours.size())), 10);
    d.drawFlags = c.flags;
    LoadObjects({Object{{d}}});
    EXPECT_EQ(Colours(Draw(DrawCall{}).pens), c.colours);
}

// The outline starts at its base of 10 and gains 1 per segment up to 26, which is 16 above the
// base, then falls to 9, one below it, and climbs again. With a period of 5 or 4 the colour holds
// for that many segments before it changes. The period bits do nothing without the ramp bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ramp,
    testing::Values(
        RampCase{"EverySegment",
                 kDrawFlagColourRamp,
                 {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 25, 24, 23,
                  22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  10, 11, 12, 13, 14}},
        RampCase{"Every5th",
                 kDrawFlagColourRamp | kDrawFlagRampEvery5,
                 {10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 12, 12}},
        RampCase{"Every4th",
                 kDrawFlagColourRamp | kDrawFlagRampEvery4,
                 {10, 10, 10, 10, 11, 11, 11, 11, 12, 12}},
        RampCase{"BothBitsActAsEvery5th",
                 kDrawFlagColourRamp | kDrawFlagRampEvery5 | kDrawFlagRampEvery4,
                 {10, 10, 10, 10, 10, 11, 11}},
        RampCase{"PeriodWithoutRamp", kDrawFlagRampEvery5, {10, 10, 10, 10, 10, 10, 10}}),
    [](const testing::TestParamInfo<RampCase>& param) { return param.param.name; });

TEST_F(DrawObjectTest, RampDirectionCarriesIntoTheNextDrawFunction) {
    // 18 segments go just past the top: the 17th has colour 26 and the 18th has 25, so the
    // direction is down when the next draw function begins.
    DrawFunction up = Lines(Zigzag(18), 10);
    up.drawFlags = kDrawFlagColourRamp;
    DrawFunction next = Lines(Zigzag(4), 10);
    next.drawFlags = kDrawFlagColourRamp;
    LoadObjects({Object{{up, next}}});
    const std::vector<int16_t> colours = Colours(Draw(DrawCall{}).pens);
    // Stops the test if colours are missing, since the indices 16 and 17 and the range from 18
    // below would lie outside the list.
    ASSERT_EQ(colours.size(), 22u);
    EXPECT_EQ(colours[16], 26);
    EXPECT_EQ(colours[17], 25);
    // Read after both draw functions: the second went from 10 down to 9, below its base, and so
    // turned the ramp up again.
    EXPECT_EQ(objectDrawing.rampDown, 0);
    // The second draw function starts afresh at its base but still going down.
    EXPECT_EQ(std::vector<int16_t>(colours.begin() + 18, colours.end()),
              (std::vector<int16_t>{10, 9, 10, 11}));
}

TEST_F(DrawObjectTest, RampIsNotWrappedAndUsesTheBaseWithoutTheShift) {
    DrawFunction d = Lines(Zigzag(8), 250);
    d.drawFlags = kDrawFlagColourRamp;
    LoadObjects({Object{{d}}});
    DrawCall call;
    // The shift wraps the start, 250 + 10 - 255 = 5, but the base used for turning stays 250.
    call.values.colourShift = 10;  // starts at 5, below its base of 250: it climbs
    EXPECT_EQ(Colours(Draw(call).pens), (std::vector<int16_t>{5, 6, 7, 8, 9, 10, 11, 12}));
    DrawFunction high = Lines(Zigzag(8), 250);
    high.drawFlags = kDrawFlagColourRamp;
    LoadObjects({Object{{high}}});
    // The colours run on past 255 to 257: the wrap belongs to the shift, not to the ramp.
    EXPECT_EQ(Colours(Draw(DrawCall{}).pens),
              (std::vector<int16_t>{250, 251, 252, 253, 254, 255, 256, 257}));
}

// ---- Ellipses and bounds ----------------------------------------------------------------------

TEST_F(DrawObjectTest, EllipsesChainPointPairsAndWidenTheBounds) {
    // The pairs overlap: points 1 and 2 make the first ellipse, points 2 and 3 the second, so
    // three points give two.
    DrawFunction d = Lines({{10, 20}, {40, 50}, {30, 5}});
    d.drawFlags = kDrawFlagEllipses;
    DrawFunction filled = d;
    filled.fillColour = 6;
    LoadObjects({Object{{d}}, Object{{filled}}});

    const Drawn hollow = Draw(DrawCall{});
    EXPECT_EQ(hollow.segments.size(), 0u);
    EXPECT_EQ(hollow.polygons.size(), 0u);
    ASSERT_EQ(hollow.ellipses.size(), 2u);
    EXPECT_NE(hollow.ellipses[0].find(", 10, 20, 40, 50)"), std::string::npos);
    // The corners are passed in the order of the points, unsorted: right and bottom are smaller
    // than left and top here.
    EXPECT_NE(hollow.ellipses[1].find(", 40, 50, 30, 5)"), std::string::npos);
    EXPECT_TRUE(hollow.brushes.empty());
    // The smallest and largest coordinates over both pairs: x from 10 to 40 and y from 5 to 50,
    // where the 5 comes from the last point.
    EXPECT_EQ(hollow.bounds.minX, 10);
    EXPECT_EQ(hollow.bounds.maxX, 40);
    EXPECT_EQ(hollow.bounds.minY, 5);
    EXPECT_EQ(hollow.bounds.maxY, 50);

    DrawCall second;
    second.objectA = 1;
    // Set along with objectA, so that the second object is turned about its own centre.
    second.objectFrom = 1;
    const Drawn solid = Draw(second);
    EXPECT_EQ(solid.ellipses.size(), 2u);
    EXPECT_EQ(solid.polygons.size(), 0u);  // ellipses are never filled as a polygon
    EXPECT_EQ(solid.brushes, (std::vector<int16_t>{6, 6}));
}

TEST_F(DrawObjectTest, OnePointDrawsNothingAndKeepsTheBounds) {
    DrawFunction d = Lines({{10, 20}});
    d.drawFlags = kDrawFlagEllipses;
    // One point under the ellipse flag and one as an outline: both kinds need two points before
    // they draw.
    LoadObjects({Object{{d, Lines({{30, 30}})}}});
    const Drawn drawn = Draw(DrawCall{});
    EXPECT_TRUE(drawn.pens.empty());
    EXPECT_TRUE(drawn.ellipses.empty());
    // The bounds still hold their starting values, with minimum above maximum, which shows that
    // nothing was drawn.
    EXPECT_EQ(drawn.bounds.minX, 10000);
    EXPECT_EQ(drawn.bounds.maxX, -10000);
    EXPECT_EQ(drawn.bounds.minY, 10000);
    EXPECT_EQ(drawn.bounds.maxY, -10000);
}

// ---- Yields -------------------------------------------------------------------------------------

TEST_F(DrawObjectTest, YieldsBeforeEveryPointSegmentAndFurtherDrawFunction) {
    const Object two{{Lines({{0, 0}, {5, 5}, {9, 0}}), Lines({{1, 1}, {2, 2}, {3, 3}, {4, 4}})}};
    LoadObjects({two, two});
    // 3 points and 2 segments, 1 between, 4 points and 3 segments.
    EXPECT_EQ(Draw(DrawCall{}).yields, 13u);
    DrawCall morph;
    morph.objectB = 1;
    morph.objectTo = 1;
    // The step stays at 0, so the blend changes no point, but it still visits all seven: 13 + 7 =
    // 20.
    morph.steps = 2;
    // And one for each morph point.
    EXPECT_EQ(Draw(morph).yields, 20u);
}

// ---- Damaged objects and missing buffers ------------------------------------------------------

TEST_F(DrawObjectTest, ObjectsOutsideTheTableDrawNothingAndMorphTargetsThereLeaveTheSource) {
    LoadObjects({Object{{Lines({{0, 0}, {10, 10}})}}, Object{{Lines({{5, 5}, {6, 6}})}}});
    // The file has objects 0 and 1, so -1 and 2 lie just outside on either side; the others try
    // values about the byte limit and the lowest 16-bit number.
    for (int16_t index : {int16_t{-1}, int16_t{2}, int16_t{255}, int16_t{256}, int16_t{-32768}}) {
        DrawCall flip;
        flip.objectA = index;
        EXPECT_TRUE(Draw(flip).pens.empty()) << index;
        // The picture stays: object 0 is drawn as it is, at every step.
        DrawCall morphTarget;
        morphTarget.objectB = index;
        // The target is out of range both as the shape to blend to and as the object whose centre
        // is used.
        morphTarget.objectTo = index;
        morphTarget.step = 1;
        morphTarget.steps = 2;
        EXPECT_EQ(Draw(morphTarget).segments, (std::vector<Segment>{{0, 0, 10, 10}})) << index;
    }
    // A turning centre from outside the table is (0, 0): object 1 halved about it.
    DrawFunction half = Lines({{10, 10}, {20, 20}});
    half.scaleX = -50;
    half.scaleY = -50;
    LoadObjects({Object{{half}}});
    DrawCall outside;
    // The file now holds a single object, so 7 names none; halving about (0, 0) takes 10 to 5 and
    // 20 to 10.
    outside.objectFrom = 7;
    EXPECT_EQ(Draw(outside).segments, (std::vector<Segment>{{5, 5, 10, 10}}));
}

TEST_F(DrawObjectTest, DamagedObjectRecordsStayInsideTheArrayAndEnd) {
    struct Case {
        const char* name;
        // Changes the object before the file is written, so that the bad numbers arrive through
        // the normal load.
        void (*damage)(Object&);
        // Compared with the number of pens, since one pen is made for a segment.
        size_t segments;
    };
    // The 3 of the first case are the two segments of the damaged object and the one of the object
    // after it. In the last case the first draw function gives 1 segment, and the second reads
    // 16383 - 15 = 16368 points, which make 16367 segments, so 16368 in total.
    const Case cases[] = {
        // The walk runs on through the whole array, drawing what it finds there.
        {"EndFarBeyond", [](Object& o) { o.endElementOverride = 0xFFFFFFFF; }, 3},
        {"FirstBeyondTheArray", [](Object& o) { o.firstElementOverride = 0xFFFFFFF0; }, 0},
        {"HeaderPastTheArray",
         [](Object& o) {
             o.firstElementOverride = 16380;
             o.endElementOverride = 0xFFFFFFFF;
         },
         0},
        // Counts as no points: the walk moves on by the header and trailing element only.
        {"NegativePointCount", [](Object& o) { o.drawFunctions[0].pointCountOverride = -5; }, 0},
        // The points past the end of the array are not read.
        {"PointsPastTheArray", [](Object& o) { o.drawFunctions[1].pointCountOverride = 32767; },
         1 + (16383 - 15) - 1},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that one case's damage does not reach the next. The object
        // loaded after it is what a walk running past the end comes upon.
        Object o{{Lines({{0, 0}, {1, 1}}), Lines({{2, 2}, {3, 3}})}};
        c.damage(o);
        LoadObjects({o, Object{{Lines({{7, 7}, {8, 8}})}}});
        EXPECT_EQ(Draw(DrawCall{}).pens.size(), c.segments) << c.name;
    }
}

TEST_F(DrawObjectTest, MissingBuffersDrawNothing) {
    LoadObjects({Object{{Lines({{0, 0}, {10, 10}})}}});
    // Released on its own first, while the object and draw function buffers are still there: even
    // a plain outline needs the fill-function buffer.
    ReleaseGlobalBlock(drawing.fillFunctionBuffer);
    EXPECT_TRUE(Draw(DrawCall{}).pens.empty());
    // Now the other two go as well, and the call must still return without drawing.
    ReleaseGlobalBlock(drawing.drawFunctionBuffer);
    ReleaseGlobalBlock(drawing.objectBuffer);
    EXPECT_TRUE(Draw(DrawCall{}).pens.empty());
}

}  // namespace
