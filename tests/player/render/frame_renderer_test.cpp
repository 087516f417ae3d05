/*
 * Drives RenderFrame one call at a time and checks what each call leaves in the player state, the
 * GDI trace, the window and the bitmaps. A test builds an animation from nmzwriter types, loads
 * and presents it, then renders records by index. The step index lives in the global player state,
 * so a record is run to its ending call before the next one starts. Expected copies are rebuilt as
 * trace text from DC numbers found in the same trace. The test palette stores each index in the
 * red channel, so a pixel shifted right by 16 gives the colour drawn.
 */
#include "player/render/frame_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/nmz/nmz_loader.h"
#include "player/render/drawing_resources.h"
#include "tests/player/render/render_test_support.h"
#include "tests/support/player_harness.h"

namespace {

using nmzwriter::DrawFunction;
using nmzwriter::File;
using nmzwriter::Object;
using nmzwriter::Point;
using nmzwriter::Record;
using render_testing::kPageGrey;

constexpr int16_t kWidth = 200;
constexpr int16_t kHeight = 150;

DrawFunction Lines(std::vector<Point> points, int16_t lineColour = 1, int16_t lineWidth = 1) {
    DrawFunction d;
    d.lineColour = lineColour;
    d.lineWidth = lineWidth;
    d.points = std::move(points);
    return d;
}

// A filled square of 20 design units with its top-left corner at (x, y), outlined all round.
Object Square(int16_t x, int16_t y, int16_t fillColour = 50) {
    // The sums are formed as int, so they are narrowed back explicitly for the braced Point lists
    // below.
    const auto x2 = static_cast<int16_t>(x + 20);
    const auto y2 = static_cast<int16_t>(y + 20);
    // Repeating the first corner closes the outline: five points give four segments, which is why
    // tests that draw one square expect four CreatePen entries.
    DrawFunction d = Lines({{x, y}, {x2, y}, {x2, y2}, {x, y2}, {x, y}}, 60);
    d.fillColour = fillColour;
    return Object{{d}};
}

File WithObjects(std::vector<Object> objects, std::vector<Record> records) {
    File f = render_testing::EmptyFile(kWidth, kHeight);
    f.objects = std::move(objects);
    f.records = std::move(records);
    return f;
}

// The three DCs of the call in the trace: the window's and the two memory DCs made from it.
struct TracedDcs {
    unsigned window = 0, background = 0, buffer = 0;
};
// Works out which DC number played which part in the traced call. The window's DC is the one
// CreateCompatibleDC was given; the memory DCs are known by the bitmap selected into them. A part
// that never appears in the trace stays 0.
TracedDcs DcsOfTrace() {
    TracedDcs dcs;
    for (const std::string& entry : win16::TraceEntries()) {
        unsigned a = 0, b = 0;
        if (std::sscanf(entry.c_str(), "CreateCompatibleDC(%u)", &a) == 1) {
            dcs.window = a;
        } else if (std::sscanf(entry.c_str(), "SelectObject(%u, %u)", &a, &b) == 2) {
            // Only the first DC that received the bitmap counts; the test for 0 keeps a later
            // selection of the same handle from replacing it.
            if (b == drawing.backgroundBitmap && dcs.background == 0)
                dcs.background = a;
            if (b == drawing.bufferBitmap && dcs.buffer == 0)
                dcs.buffer = a;
        }
    }
    return dcs;
}

// Builds the exact text the trace holds for one SRCCOPY BitBlt, so a whole copy can be compared as
// a string: destination DC and rectangle first, then source DC and origin.
std::string Copy(unsigned dst, int x, int y, int w, int h, unsigned src, int sx, int sy) {
    char text[128];
    std::snprintf(text, sizeof text, "BitBlt(%u, %d, %d, %d, %d, %u, %d, %d, 0x00CC0020)", dst, x,
                  y, w, h, src, sx, sy);
    return text;
}

// A rectangle as left, top, right, bottom, for comparisons.
std::array<int16_t, 4> Sides(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}
using Sides4 = std::array<int16_t, 4>;

// The box of the pixels that differ from the page's grey, as left, top, right, bottom
// (inclusive); all -1 when there are none.
struct Box {
    int left = -1, top = -1, right = -1, bottom = -1;
    size_t pixels = 0;
    bool operator==(const Box&) const = default;
};
// Scans the pixels row by row and grows the box around those that are not grey. At width 200,
// index 2010 is x = 2010 % 200 = 10 and y = 2010 / 200 = 10.
Box NonGreyBox(const std::vector<uint32_t>& pixels, int width) {
    Box box;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] == kPageGrey)
            continue;
        const int x = static_cast<int>(i) % width, y = static_cast<int>(i) / width;
        // The first hit replaces the -1 sides, which would otherwise win every minimum. The new
        // box already counts this pixel as 1, so the increment made in the condition is not lost.
        if (box.pixels++ == 0) {
            box = Box{x, y, x, y, 1};
            continue;
        }
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x);
        box.bottom = std::max(box.bottom, y);
    }
    return box;
}
// Expects x and y inside the image, since the index is not checked. Images narrower or wider than
// the fixture's window need their own width.
uint32_t PixelAt(const std::vector<uint32_t>& pixels, int x, int y, int width = kWidth) {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

// Starts a fresh player for each test. Tests that loop over cases restart it themselves, because
// the player, drawing and frameRenderer globals would otherwise carry over from one case to the
// next.
class FrameRendererTest : public testing::Test {
protected:
    void SetUp() override { testing_support::StartPlayer(kWidth, kHeight); }

    void LoadAndPresent(const File& f) {
        // A failed ASSERT leaves only this helper: Present is skipped, but the calling test goes
        // on.
        ASSERT_EQ(render_testing::Load(f), 0);
        render_testing::Present();
    }

    // One call of the renderer with the trace on, as the tick makes it.
    void Render(int16_t record) {
        // Clearing first limits the entries to this one call. Tracing is switched off again
        // afterwards, while the entries stay readable for the checks.
        win16::TraceClear();
        win16::TraceEnable(true);
        EXPECT_EQ(RenderFrame(record, player.pluginWindow), 0);
        win16::TraceEnable(false);
    }

    // The palette index of the first pen the last call made: which object it drew.
    int16_t FirstPenColour() {
        // Objects are given distinct line colours, so the first pen tells them apart. The result
        // is -1 when the call made no pen.
        const std::vector<render_testing::Pen> pens = render_testing::TracedPens();
        return pens.empty() ? -1 : pens.front().colour;
    }
};

// ---- When it draws ------------------------------------------------------------------------------

TEST_F(FrameRendererTest, WithoutACompleteLoadItOnlyYields) {
    struct Case {
        const char* name;
        bool partialLoad;
    };
    for (const Case c : {Case{"NothingLoaded", false}, Case{"FailedAfterTheObjects", true}}) {
        testing_support::StartPlayer(kWidth, kHeight);
        if (c.partialLoad) {
            // The damaged record count makes the load fail late, so points are already in memory
            // although the load as a whole returned -1. The renderer must not draw from such a
            // half-filled state.
            File f = WithObjects({Square(10, 10)}, {Record{}});
            f.damage.recordCount = 0;  // fails after the draw functions have been read
            ASSERT_EQ(render_testing::Load(f), -1);
            ASSERT_NE(loadedAnimation.loadedPoints, 0u);
        }
        // Values a fresh start would not have, so that the checks below can tell a step index left
        // alone from a ramp flag that was reset.
        player.stepIndex = 5;
        objectDrawing.rampDown = 1;
        Render(0);
        // The whole trace is compared, so a single DC or pen taken before the early return would
        // fail here.
        EXPECT_EQ(win16::TraceEntries(),
                  (std::vector<std::string>{"PeekMessage(0, 0x0000, 0x0000, 0)"}))
            << c.name;
        EXPECT_EQ(player.stepIndex, 5) << c.name;
        EXPECT_EQ(objectDrawing.rampDown, 0) << c.name;
    }
}

TEST_F(FrameRendererTest, RecordOfThreeStepsDrawsThreeTimesAndEndsAtTheFourthCall) {
    Record r;
    r.steps = 3;
    // Loading sets firstFrame to 1, which the first call of the loop depends on.
    LoadAndPresent(WithObjects({Square(10, 10)}, {r}));
    for (int16_t call = 1; call <= 3; ++call) {
        Render(0);
        EXPECT_EQ(player.stepIndex, call);
        EXPECT_EQ(render_testing::CountTrace("CreatePen("), 4u);
        // The first call adds two copies of the whole background, one to the buffer and one to the
        // window, to the two area copies made for every step.
        EXPECT_EQ(render_testing::CountTrace("BitBlt("), call == 1 ? 4u : 2u);
        // Everything taken is given back.
        EXPECT_EQ(win16::WindowDCsInUse(), 0);
        EXPECT_EQ(drawing.windowDC, 0);
        EXPECT_EQ(render_testing::CountTrace("DeleteDC("), 2u);
        player.firstFrame = 0;  // as the tick does after each call
    }
    // The step index has reached the record's 3 steps, so this call only yields and resets it to
    // 0, leaving the player ready for another record.
    Render(0);
    EXPECT_EQ(player.stepIndex, 0);
    EXPECT_EQ(render_testing::CountTrace("CreatePen("), 0u);
    EXPECT_EQ(render_testing::CountTrace("BitBlt("), 0u);
    EXPECT_EQ(render_testing::CountYields(), 1u);
}

TEST_F(FrameRendererTest, RecordsWithoutStepsDrawNothingAndEndAtOnce) {
    struct Case {
        const char* name;
        int16_t recordIndex;
        int16_t steps;
        int16_t markedAfter;  // a set-up of a record that draws into the background marks it
    };
    // A record that lies in the buffer is set up, and so marked, even when it has no steps; an
    // index outside it leaves the mark at -1. Index 32767 starts at byte 32767 * 44 = 1,441,748,
    // far beyond what 16-bit arithmetic could hold.
    const Case cases[] = {
        {"StepsZero", 0, 0, 0},
        {"StepsNegative", 0, -3, 0},
        // Indexes whose 44 bytes lie outside the animation buffer: a record of no steps.
        {"PastTheBuffer", 800, 5, -1},
        {"Negative", -1, 5, -1},
        {"Largest", 32767, 5, -1},
    };
    for (const Case& c : cases) {
        testing_support::StartPlayer(kWidth, kHeight);
        Record r;
        r.steps = c.steps;
        r.recordFlags = kRecordFlagIntoBackground;
        LoadAndPresent(WithObjects({Square(10, 10)}, {r}));
        // The second call shows that the step index is still 0 and that the record ends again
        // instead of beginning to draw.
        for (int call = 0; call < 2; ++call) {
            Render(c.recordIndex);
            EXPECT_EQ(player.stepIndex, 0) << c.name;
            EXPECT_EQ(render_testing::CountTrace("CreatePen("), 0u) << c.name;
        }
        EXPECT_EQ(player.markedRecord, c.markedAfter) << c.name;
        // Dividing by zero steps would leave an infinity or a NaN in the increment, and neither
        // equals 0.
        EXPECT_EQ(frameRenderer.tweenSet.pairs[0].step, 0.0f) << c.name;
    }
}

// ---- Tweening and the object of each step -------------------------------------------------------

TEST(TweenValues, StartPlusStepTimesIncrementInSinglePrecisionTruncated) {
    struct Case {
        const char* name;
        int16_t from, to, steps, step, value;
    };
    // Each value is from + step * ((to - from) / steps), cut toward zero. For TruncatesTowardZero
    // that is 2 * (-10 / 3) = -6.67, giving -6 rather than -7. For WideDifference, 60000 / 4 =
    // 15000 is added to -30000; in 16 bits the difference would wrap to -5536.
    const Case cases[] = {
        {"Exact", 0, 100, 20, 7, 35},
        {"LastStepStopsShortOfTheEnd", 0, 100, 20, 19, 95},
        {"TruncatesTowardZero", 0, -10, 3, 2, -6},
        // 4 / 100 is stored as the float just below 0.04, so 25 steps stop short of 1.
        {"SinglePrecisionIncrement", 0, 4, 100, 25, 0},
        {"SinglePrecisionIncrementLater", 0, 4, 100, 50, 1},
        // The difference is formed beyond 16 bits.
        {"WideDifference", -30000, 30000, 4, 1, -15000},
        {"StartAlone", 7, 7, 9, 8, 7},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, AnimationRecord::kSize> bytes{};
        // moveX: from at 12, to at 28; steps at 36.
        const auto put = [&](size_t at, int16_t v) {
            bytes[at] = static_cast<uint8_t>(v & 0xFF);
            bytes[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        };
        put(12, c.from);
        put(28, c.to);
        put(36, c.steps);
        TweenSet set;
        StartTweenSet(set, AnimationRecord{bytes});
        // The 4 / 100 cases also fix the width of the product. The stored increment is 10737418 /
        // 2^28, and 25 times it is just below 1; rounding that product to the nearest float would
        // give exactly 1. It therefore has to be truncated before any such rounding.
        EXPECT_EQ(TweenValuesAt(set, c.step).moveX, c.value) << c.name;
        // The bytes of moveY were left zero, so a wrong offset for moveX would show up here or in
        // the check above.
        EXPECT_EQ(TweenValuesAt(set, c.step).moveY, 0) << c.name;
    }
}

TEST_F(FrameRendererTest, ChoosesTheObjectOfEachStep) {
    struct Case {
        const char* name;
        int16_t objectFrom, objectTo, steps;
        uint16_t flags;
        std::vector<int16_t> objects;
    };
    // The flip lists follow from + (step - 1) * (to - from + 1) / steps, cut toward zero, with
    // step 0 showing the from object. For 2 to 4 in 6 steps the increment is 3 / 6 = 0.5, which
    // gives 2, 2, 2.5, 3, 3.5, 4. Backwards from 3 to 0 in 4 steps it is -2 / 4 = -0.5, which
    // gives 3, 3, 2.5, 2, so object 0 is not reached.
    const Case cases[] = {
        {"FlipOneObjectPerStep", 0, 3, 4, 0, {0, 0, 1, 2}},
        {"FlipHalfAnObjectPerStep", 2, 4, 6, 0, {2, 2, 2, 3, 3, 4}},
        {"FlipBackwards", 3, 0, 4, 0, {3, 3, 2, 2}},
        {"MorphDrawsItsSourceAlways", 1, 3, 3, kRecordFlagMorph, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        testing_support::StartPlayer(kWidth, kHeight);
        std::vector<Object> objects;
        for (int16_t k = 0; k < 5; ++k)
            objects.push_back(Object{{Lines({{10, 10}, {20, 20}}, static_cast<int16_t>(k + 1))}});
        Record r;
        r.objectFrom = c.objectFrom;
        r.objectTo = c.objectTo;
        r.steps = c.steps;
        r.recordFlags = c.flags;
        LoadAndPresent(WithObjects(objects, {r}));
        std::vector<int16_t> drawn;
        for (int16_t step = 0; step < c.steps; ++step) {
            Render(0);
            // Object k was given line colour k + 1, so taking 1 away gives the object's index. A
            // call without pens would record -2, which matches no object.
            drawn.push_back(static_cast<int16_t>(FirstPenColour() - 1));
        }
        EXPECT_EQ(drawn, c.objects) << c.name;
    }
}

// ---- What is copied where -----------------------------------------------------------------------

TEST_F(FrameRendererTest, CopiesTheUnionWithThePreviousAreaAndErasesIt) {
    Record r;
    r.moveXFrom = 0;
    r.moveXTo = 20;
    r.steps = 2;
    LoadAndPresent(WithObjects({Object{{Lines({{20, 30}, {40, 35}}, 1, 4)}}}, {r}));
    // Without this the first call would also copy the whole background, and the trace would hold
    // four copies instead of two.
    player.firstFrame = 0;
    // The view's offset belongs to the window only: it is added to the destination of the window
    // copy, while buffer and background coordinates stay relative to the view.
    drawing.viewLeft = 3;
    drawing.viewTop = 2;

    // Pen 4: half of it and one pixel around the segment's box. The area starts at 0, 0, 0, 0.
    Render(0);
    TracedDcs dcs = DcsOfTrace();
    // The line's box 20, 30, 40, 35 grows by 4 / 2 + 1 = 3 to 17, 27, 43, 38. Joined with the
    // initial empty area at the origin, it becomes 0, 0, 43, 38. The window is filled before the
    // buffer is erased; the other order would show the bare background.
    EXPECT_EQ(render_testing::TraceWith("BitBlt("),
              (std::vector<std::string>{Copy(dcs.window, 3, 2, 43, 38, dcs.buffer, 0, 0),
                                        Copy(dcs.buffer, 0, 0, 43, 38, dcs.background, 0, 0)}));
    EXPECT_EQ(Sides(frameRenderer.previousDirtyRect), (Sides4{17, 27, 43, 38}));

    Render(0);  // moved by 10
    dcs = DcsOfTrace();
    // The new area is 27 to 53 across and the previous one 17 to 43, so the union is 17 to 53,
    // which is 36 wide. In the window it starts at 17 + 3 = 20 and 27 + 2 = 29.
    EXPECT_EQ(render_testing::TraceWith("BitBlt("),
              (std::vector<std::string>{Copy(dcs.window, 20, 29, 36, 11, dcs.buffer, 17, 27),
                                        Copy(dcs.buffer, 17, 27, 36, 11, dcs.background, 17, 27)}));
    // What is kept is this step's own area, not the union; otherwise the copied area would grow
    // with every step.
    EXPECT_EQ(Sides(frameRenderer.previousDirtyRect), (Sides4{27, 27, 53, 38}));
}

TEST_F(FrameRendererTest, AnAreaReachingFarOutsideTheViewIsCopiedAndErasedInsideIt) {
    // A line of 40,000 units across the view: its area is wider (or taller) than 16 bits hold.
    struct Case {
        const char* name;
        Point from, to;
        int x, y;             // a pixel of the line inside the view
        int left, top, w, h;  // the area copied and erased
    };
    // The wide line spans 40,000 units, more than the 32,767 an int16_t holds, so it must be
    // clipped to the 200 columns of the view before it is narrowed. Across the line, pen width 1
    // adds 1 / 2 + 1 = 1 on each side, giving rows 39 to 41 and a height of 2.
    const Case cases[] = {
        {"wide", {-20000, 40}, {20000, 40}, 100, 40, 0, 39, 200, 2},
        {"tall", {60, -20000}, {60, 20000}, 60, 75, 59, 0, 2, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        LoadAndPresent(WithObjects({Object{{Lines({c.from, c.to}, 1)}}}, {Record{}}));
        player.firstFrame = 0;
        // An inverted rectangle adds nothing to a union, so the copies below show this line's area
        // alone.
        frameRenderer.previousDirtyRect = RECT{10000, 10000, -10000, -10000};  // drew nothing
        Render(0);
        const TracedDcs dcs = DcsOfTrace();
        EXPECT_EQ(render_testing::TraceWith("BitBlt("),
                  (std::vector<std::string>{
                      Copy(dcs.window, c.left, c.top, c.w, c.h, dcs.buffer, c.left, c.top),
                      Copy(dcs.buffer, c.left, c.top, c.w, c.h, dcs.background, c.left, c.top)}));
        EXPECT_EQ(PixelAt(render_testing::WindowPixels(), c.x, c.y) >> 16, 1u);
        // Equal bitmaps mean that the erasing copy reached every pixel the line had changed in the
        // buffer.
        EXPECT_EQ(render_testing::BitmapPixels(drawing.bufferBitmap),
                  render_testing::BitmapPixels(drawing.backgroundBitmap));
    }
}

TEST_F(FrameRendererTest, TheLastPenOfTheFrameBeforeWidensTheNextArea) {
    Record wide;
    wide.objectFrom = wide.objectTo = 0;
    Record thin;
    thin.objectFrom = thin.objectTo = 1;
    LoadAndPresent(WithObjects(
        {Object{{Lines({{10, 10}, {20, 20}}, 1, 10)}}, Object{{Lines({{50, 50}, {60, 60}}, 1, 0)}}},
        {wide, thin}));
    Render(0);
    // Without this call the step index would still be 1 when record 1 is rendered, and that record
    // would not start at its first step.
    Render(0);  // ends the record
    EXPECT_EQ(frameRenderer.carriedLineWidth, 10);
    Render(1);
    // The margin comes from the carried width: 10 / 2 + 1 = 6 around 50 to 60 gives 44 to 66. The
    // object's own pen of width 0 would have given 49 to 61.
    EXPECT_EQ(Sides(frameRenderer.previousDirtyRect), (Sides4{44, 44, 66, 66}));
    EXPECT_EQ(frameRenderer.carriedLineWidth, 0);
}

TEST_F(FrameRendererTest, AFrameThatDrawsNothingRefreshesThePreviousAreaOnly) {
    Record first, empty, later;
    first.objectFrom = first.objectTo = 0;
    empty.objectFrom = empty.objectTo = 1;
    later.objectFrom = later.objectTo = 0;
    later.moveXFrom = later.moveXTo = 100;
    // The middle object has a single point, so it has no segment to draw and produces no area of
    // its own.
    LoadAndPresent(WithObjects({Object{{Lines({{10, 10}, {20, 20}})}}, Object{{Lines({{50, 50}})}}},
                               {first, empty, later}));
    player.firstFrame = 0;
    Render(0);
    Render(0);
    const RECT firstArea = frameRenderer.previousDirtyRect;
    EXPECT_EQ(Sides(firstArea), (Sides4{9, 9, 21, 21}));

    Render(1);
    TracedDcs dcs = DcsOfTrace();
    // Including the DC number in the prefix picks out the copies to the window and leaves out
    // those that erase the buffer.
    EXPECT_EQ(render_testing::TraceWith("BitBlt(" + std::to_string(dcs.window) + ","),
              (std::vector<std::string>{Copy(dcs.window, 9, 9, 12, 12, dcs.buffer, 9, 9)}));
    // Left beyond right and top beyond bottom mark an area where nothing was drawn. A zero
    // rectangle would not do, because the next union would then stretch to the origin.
    EXPECT_GT(frameRenderer.previousDirtyRect.left, frameRenderer.previousDirtyRect.right);
    EXPECT_GT(frameRenderer.previousDirtyRect.top, frameRenderer.previousDirtyRect.bottom);
    Render(1);

    Render(2);
    dcs = DcsOfTrace();
    // Only the square from 109 to 121 is copied: the moved line with its margin of 1. The area of
    // the first record no longer takes part.
    EXPECT_EQ(render_testing::TraceWith("BitBlt(" + std::to_string(dcs.window) + ","),
              (std::vector<std::string>{Copy(dcs.window, 109, 9, 12, 12, dcs.buffer, 109, 9)}));
}

TEST_F(FrameRendererTest, AMovingObjectLeavesNoTrail) {
    Record r;
    r.moveXTo = 120;
    r.steps = 4;
    LoadAndPresent(WithObjects({Square(10, 10)}, {r}));
    size_t pixels = 0;
    // The move of 120 in 4 steps gives 30 per step, so the left side goes through 10, 40, 70 and
    // 100 and never reaches 130.
    for (int step = 0; step < 4; ++step) {
        Render(0);
        player.firstFrame = 0;
        const Box box = NonGreyBox(render_testing::WindowPixels(), kWidth);
        // Only the square of this step shows: fill and outline, the last pixels of the right and
        // bottom edges included.
        EXPECT_EQ(box.left, 10 + 30 * step) << step;
        EXPECT_EQ(box.right, 30 + 30 * step) << step;
        EXPECT_EQ(box.top, 10) << step;
        EXPECT_EQ(box.bottom, 30) << step;
        if (step == 0)
            pixels = box.pixels;
        // The count of the first step serves as the measure: more pixels later would be a
        // remainder of an earlier position, fewer would be a gap erased out of the square.
        EXPECT_EQ(box.pixels, pixels) << step;
        // And the buffer has been erased back to the background.
        EXPECT_EQ(render_testing::BitmapPixels(drawing.bufferBitmap),
                  render_testing::BitmapPixels(drawing.backgroundBitmap))
            << step;
    }
}

TEST_F(FrameRendererTest, ADrawingIntoTheBackgroundStaysAfterItsRecord) {
    Record still;
    still.steps = 2;
    still.recordFlags = kRecordFlagIntoBackground;
    Record moving;
    moving.objectFrom = moving.objectTo = 1;
    moving.moveYTo = 40;
    moving.steps = 2;
    LoadAndPresent(WithObjects({Square(10, 10, 50), Square(100, 10, 70)}, {still, moving}));
    EXPECT_EQ(player.markedRecord, -1);
    for (int16_t record : {int16_t{0}, int16_t{1}}) {
        // Two calls draw the steps and the third ends the record, so the next record begins at
        // step 0.
        for (int call = 0; call < 3; ++call) {
            Render(record);
            player.firstFrame = 0;
        }
    }
    // The second record lacks the background flag, so the mark still names the first.
    EXPECT_EQ(player.markedRecord, 0);
    const std::vector<uint32_t> window = render_testing::WindowPixels();
    const std::vector<uint32_t> background = render_testing::BitmapPixels(drawing.backgroundBitmap);
    // The first record's square, in the window and in the background.
    EXPECT_EQ(PixelAt(window, 20, 20) >> 16, 50u);
    EXPECT_EQ(PixelAt(background, 20, 20) >> 16, 50u);
    // The second record's last frame shows, but only in the window; its first left no trail.
    EXPECT_EQ(PixelAt(window, 110, 40) >> 16, 70u);
    EXPECT_EQ(PixelAt(background, 110, 40), kPageGrey);
    EXPECT_EQ(PixelAt(window, 110, 15), kPageGrey);
    // The buffer matches the background with the first square in it, so erasing brings back what
    // was drawn there and not the bare page.
    EXPECT_EQ(render_testing::BitmapPixels(drawing.bufferBitmap), background);
}

TEST_F(FrameRendererTest, WhileALayoutIsPendingNeitherTheWindowNorTheBufferIsTouched) {
    LoadAndPresent(WithObjects({Square(10, 10)}, {Record{}}));
    player.firstFrame = 0;
    const std::vector<uint32_t> before = render_testing::WindowPixels();
    player.layoutPending = 1;
    Render(0);
    EXPECT_EQ(render_testing::CountTrace("BitBlt("), 0u);
    EXPECT_EQ(render_testing::WindowPixels(), before);
    // Drawing into the buffer still takes place. The square stays there because the copy that
    // would erase it is held back together with the copy to the window.
    EXPECT_EQ(PixelAt(render_testing::BitmapPixels(drawing.bufferBitmap), 20, 20) >> 16, 50u);
    EXPECT_EQ(player.stepIndex, 1);
    // The area is still recorded, 10 - 1 to 30 + 1, and the step still counts, so the animation
    // keeps its pace during the wait.
    EXPECT_EQ(Sides(frameRenderer.previousDirtyRect), (Sides4{9, 9, 31, 31}));
}

TEST_F(FrameRendererTest, TheFirstFrameAfterALoadStartsFromTheWholeBackground) {
    Record r;
    r.steps = 2;
    LoadAndPresent(WithObjects({Square(10, 10)}, {r}));
    ASSERT_EQ(player.firstFrame, 1);
    drawing.viewLeft = 3;
    drawing.viewTop = 2;
    Render(0);
    const TracedDcs dcs = DcsOfTrace();
    const std::vector<std::string> copies = render_testing::TraceWith("BitBlt(");
    ASSERT_EQ(copies.size(), 4u);
    EXPECT_EQ(copies[0], Copy(dcs.buffer, 0, 0, kWidth, kHeight, dcs.background, 0, 0));
    // One row more than the view.
    EXPECT_EQ(copies[1], Copy(dcs.window, 3, 2, kWidth, kHeight + 1, dcs.background, 0, 0));
    // Before anything is drawn.
    const auto& trace = win16::TraceEntries();
    const auto firstPen = std::find_if(trace.begin(), trace.end(), [](const std::string& e) {
        return e.rfind("CreatePen(", 0) == 0;
    });
    // The search stops at the first pen and returns that position when the copy is not found
    // before it, so inequality proves the order.
    EXPECT_EQ(std::find(trace.begin(), firstPen, copies[1]) != firstPen, true);
    // Only at the record's first step.
    Render(0);
    EXPECT_EQ(render_testing::CountTrace("BitBlt("), 2u);
}

// ---- Resource failures
// ---------------------------------------------------------------------------

TEST_F(FrameRendererTest, ResourceFailuresAreShownAndStopTheAnimationButNotTheCall) {
    struct Case {
        const char* name;
        win16::FaultPoint point;
        int skip;
        std::vector<std::string> banners;
    };
    // The skip count picks out the call that fails. Bitmaps are selected for the background and
    // then the buffer; palettes for the window, the background and the buffer. A change of that
    // order in the renderer changes these numbers. Only the window's palette may fail without a
    // banner.
    const Case cases[] = {
        {"BackgroundBitmap", win16::FaultPoint::SelectObject, 0, {"No Buffer 3"}},
        {"WindowPalette", win16::FaultPoint::SelectPalette, 0, {}},
        {"BackgroundPalette", win16::FaultPoint::SelectPalette, 1, {"No Palette"}},
        {"BufferBitmap", win16::FaultPoint::SelectObject, 1, {"No Buffer"}},
        {"BufferPalette", win16::FaultPoint::SelectPalette, 2, {"No Palette"}},
    };
    for (const Case& c : cases) {
        testing_support::StartPlayer(kWidth, kHeight);
        LoadAndPresent(WithObjects({Square(10, 10)}, {Record{}}));
        // Empties the list, so that only banners raised by the rendered frame are compared below.
        testing_support::TakeBanners();
        ASSERT_EQ(player.animationReady, 1);
        // Set after loading and presenting, whose own selections would otherwise use up the skip
        // count or the fault.
        win16::FailNextCalls(c.point, 1, c.skip);
        Render(0);
        win16::ClearFaults();
        EXPECT_EQ(testing_support::TakeBanners(), c.banners) << c.name;
        EXPECT_EQ(player.animationReady, c.banners.empty() ? 1 : 0) << c.name;
        // The frame is drawn to its end in spite of the failure: the step counts, all four sides
        // get pens and the window's DC is released.
        EXPECT_EQ(player.stepIndex, 1) << c.name;
        EXPECT_EQ(render_testing::CountTrace("CreatePen("), 4u) << c.name;
        EXPECT_EQ(win16::WindowDCsInUse(), 0) << c.name;
    }
}

// ---- Yields -------------------------------------------------------------------------------------

TEST_F(FrameRendererTest, YieldsOnEntryAndBeforeDrawingAStep) {
    Record r;
    LoadAndPresent(WithObjects({Object{{Lines({{1, 1}, {5, 5}, {9, 1}})}}}, {r}));
    Render(0);
    // That is 7 yields: one on entry, one before the step is drawn, and then 3 and 2, matching the
    // function's three points and two segments.
    EXPECT_EQ(render_testing::CountYields(), 1u + 1u + 3u + 2u);
    Render(0);
    EXPECT_EQ(render_testing::CountYields(), 1u);
}

// ---- One frame through the rasteriser -----------------------------------------------------------

#ifndef KLX_RENDER_GOLDEN_DIR
#error "KLX_RENDER_GOLDEN_DIR names the folder of the golden images"
#endif

// A 64 × 48 window showing a 96 × 72 design: a filled star (winding), a colour-ramped zigzag of
// wide segments and a chain of filled ellipses, turned, scaled, moved and recoloured by the
// record, over the page's grey. Set KLX_UPDATE_GOLDEN=1 to write the image anew (then look at
// it before committing it).
TEST(GoldenFrame, MatchesTheGoldenImage) {
    // The window is two thirds of the design in both directions, so the picture also passes
    // through the layout's scaling.
    testing_support::StartPlayer(64, 48);
    File f = render_testing::EmptyFile(96, 72);
    DrawFunction star = Lines({{48, 6}, {60, 62}, {14, 26}, {82, 26}, {36, 62}}, 200, 2);
    star.fillColour = 80;
    star.drawFlags = kDrawFlagWindingFill;
    DrawFunction zigzag = Lines(
        {{6, 66}, {18, 54}, {30, 66}, {42, 54}, {54, 66}, {66, 54}, {78, 66}, {90, 54}}, 10, 3);
    zigzag.drawFlags = kDrawFlagColourRamp;
    DrawFunction beads = Lines({{4, 4}, {16, 14}, {28, 4}, {40, 14}}, 30, 1);
    beads.fillColour = 150;
    beads.drawFlags = kDrawFlagEllipses;
    beads.offsetX = 2;
    f.objects = {Object{{star, zigzag, beads}}};
    Record r;
    r.angleXFrom = r.angleYFrom = 60;
    r.scaleXFrom = r.scaleYFrom = -10;
    r.moveXFrom = 3;
    r.moveYFrom = -2;
    r.colourShiftFrom = 5;
    // With one step only step 0 is drawn, where the increment is multiplied by 0. The From values
    // alone decide the picture.
    r.steps = 1;
    f.records = {r};
    ASSERT_EQ(render_testing::Load(f), 0);
    render_testing::Present();
    RenderFrame(0, player.pluginWindow);

    // The rectangle is in screen coordinates, as needed to cut the window's part out of the screen
    // surface.
    RECT window;
    GetWindowRect(player.pluginWindow, &window);
    const win16::IRect part{window.left, window.top, window.right, window.bottom};
    const std::string golden = std::string(KLX_RENDER_GOLDEN_DIR) + "/frame.png";
    const char* update = std::getenv("KLX_UPDATE_GOLDEN");
    // Other values of the variable are ignored. After an update the test goes on to compare with
    // the image it has just written, so such a run proves only that the image survives saving and
    // loading.
    if (update != nullptr && std::string(update) == "1") {
        ASSERT_TRUE(win16::SaveSurfacePng(win16::ScreenSurface(), &part, golden.c_str()));
    }

    int32_t width = 0, height = 0;
    std::vector<uint32_t> expected;
    ASSERT_TRUE(win16::LoadPngRgb(golden.c_str(), &width, &height, &expected)) << golden;
    // The pixels are a flat list, and an image of 48 by 64 would hold just as many, so the shape
    // is checked before the contents.
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 48);
    EXPECT_EQ(win16::SurfaceToRgb(win16::ScreenSurface(), part), expected);
}

}  // namespace
