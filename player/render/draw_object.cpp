#include "player/render/draw_object.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "platform/win16/gdi.h"
#include "platform/win16/user.h"
#include "player/core/int16_math.h"
#include "player/core/nmz_format.h"
#include "player/nmz/draw_function_walk.h"
#include "player/nmz/nmz_loader.h"
#include "player/render/drawing_resources.h"

ObjectDrawingState objectDrawing;

void ResetObjectDrawing() {
    objectDrawing = ObjectDrawingState{};
}

void YieldToOtherTasks() {
    MSG message;
    PeekMessage(&message, 0, 0, 0, PM_NOREMOVE);
}

namespace {

// Single-precision constants of the arithmetic; products and sums are formed in double.
constexpr float kPercent = 0.01f;
constexpr float kHalf = 0.5f;
constexpr float kRadiansPerAngleUnit = 0.0027777778f;  // 1/360
constexpr int16_t kAngleBias = 360;
constexpr int16_t kFullScale = 100;  // a scale value of 0 means 100 %
// The ramp turns down once the colour has risen more than this far above its base.
constexpr int16_t kRampSpan = 15;

// How the points of one draw function reach view pixels.
struct PointTransform {
    int16_t shiftX = 0;  // the record's move plus the draw function's offset
    int16_t shiftY = 0;
    int16_t pivotX = 0;  // the turning centre
    int16_t pivotY = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    bool turns = false;
    double cosX = 1.0;
    double sinX = 0.0;
    double cosY = 1.0;
    double sinY = 0.0;
};

// (record value + header value + 100) × 0.01, stored in single precision: 100 % is exactly 1.
float ScaleFactor(int16_t recordScale, int16_t headerScale) {
    const int16_t percent = Add16(Add16(recordScale, headerScale), kFullScale);
    return static_cast<float>(static_cast<double>(percent) * static_cast<double>(kPercent));
}

// About angle / 360 radians: (angle + 360) / 360 − 1, with 1/360 in single precision.
double AngleRadians(int16_t angle) {
    return static_cast<double>(Add16(angle, kAngleBias)) *
               static_cast<double>(kRadiansPerAngleUnit) -
           1.0;
}

PointTransform TransformFor(DrawFunctionHeader header, const TweenValues& values, POINT pivot) {
    PointTransform t;
    t.shiftX = Add16(values.moveX, GetOffsetX(header));
    t.shiftY = Add16(values.moveY, GetOffsetY(header));
    t.pivotX = pivot.x;
    t.pivotY = pivot.y;
    t.scaleX = ScaleFactor(values.scaleX, GetScaleX(header));
    t.scaleY = ScaleFactor(values.scaleY, GetScaleY(header));
    const int16_t angleX = Add16(values.angleX, GetAngleX(header));
    const int16_t angleY = Add16(values.angleY, GetAngleY(header));
    t.turns = angleX != 0 || angleY != 0;
    if (t.turns) {
        const double rx = AngleRadians(angleX);
        const double ry = AngleRadians(angleY);
        t.cosX = std::cos(rx);
        t.sinX = std::sin(rx);
        t.cosY = std::cos(ry);
        t.sinY = std::sin(ry);
    }
    return t;
}

// Moves, scales about the centre, turns about the centre and scales to the view. The view
// origin is not added: the frame renderer places the view when it copies to the window.
POINT TransformPoint(const PointTransform& t, DrawElement point) {
    int16_t x = Add16(GetX(point), t.shiftX);
    int16_t y = Add16(GetY(point), t.shiftY);
    x = Add16(t.pivotX, TruncToInt16(static_cast<double>(Sub16(x, t.pivotX)) *
                                     static_cast<double>(t.scaleX)));
    y = Add16(t.pivotY, TruncToInt16(static_cast<double>(Sub16(y, t.pivotY)) *
                                     static_cast<double>(t.scaleY)));
    if (t.turns) {
        // Both coordinates turn from the same differences; unequal angles skew the shape.
        const double dx = Sub16(x, t.pivotX);
        const double dy = Sub16(y, t.pivotY);
        x = Add16(t.pivotX, TruncToInt16(dx * t.cosX - dy * t.sinX));
        y = Add16(t.pivotY, TruncToInt16(dx * t.sinY + dy * t.cosY));
    }
    return POINT{TruncToInt16(static_cast<double>(x) * static_cast<double>(drawing.viewScaleX)),
                 TruncToInt16(static_cast<double>(y) * static_cast<double>(drawing.viewScaleY))};
}

// From `from` towards `to`, `step` steps of `steps` along the way.
int16_t Blend(int16_t from, int16_t to, int16_t step, int16_t steps) {
    return Add16(from, TruncToInt16(static_cast<double>(Sub16(to, from)) /
                                    static_cast<double>(steps) * static_cast<double>(step)));
}

// The record of object `index`, when it lies inside the loaded object table.
std::optional<ObjectRecord> TableObject(int16_t index) {
    if (index < 0 || index >= loadedAnimation.objectCount)
        return std::nullopt;
    return ObjectRecordAt(BlockBytes(drawing.objectBuffer), index);
}

// The centre of object `index`, moved by the record's move values.
POINT TurningCentre(int16_t index, const TweenValues& values) {
    const std::optional<ObjectRecord> object = TableObject(index);
    const int16_t centreX = object ? GetCentreX(*object) : 0;
    const int16_t centreY = object ? GetCentreY(*object) : 0;
    return POINT{Add16(values.moveX, centreX), Add16(values.moveY, centreY)};
}

// The fill-function buffer as the array of points it holds for GDI: two 16-bit coordinates each.
static_assert(sizeof(POINT) == 4);
std::span<POINT> WorkPoints() {
    const GlobalBlock& block = drawing.fillFunctionBuffer;
    if (block.data == nullptr || reinterpret_cast<uintptr_t>(block.data) % alignof(POINT) != 0)
        return {};
    return std::span<POINT>(reinterpret_cast<POINT*>(block.data), block.size / sizeof(POINT));
}

COLORREF PaletteColour(int16_t index) {
    return PALETTEINDEX(static_cast<WORD>(index));
}

// One step of the colour ramp: up by one until the colour stands more than kRampSpan above its
// base, then down by one until it falls below the base, and so on.
int16_t StepRamp(int16_t colour, int16_t base) {
    if (!objectDrawing.rampDown) {
        if (colour > Add16(base, kRampSpan)) {
            objectDrawing.rampDown = 1;
            return Sub16(colour, 1);
        }
        return Add16(colour, 1);
    }
    if (colour < base) {
        objectDrawing.rampDown = 0;
        return Add16(colour, 1);
    }
    return Sub16(colour, 1);
}

// What one object's drawing works with.
struct ObjectContext {
    std::span<const uint8_t> array;  // the draw-function array
    std::span<POINT> work;           // the fill-function buffer
    const TweenValues& values;
    int16_t step;
    int16_t steps;
    POINT sourceCentre;
    POINT targetCentre;
    HDC dc;
    FrameBounds& bounds;
};

// The target draw function of a morph, standing at `element`.
struct MorphTarget {
    DrawFunctionHeader header;
    uint64_t element;
};

DrawElement PointOf(std::span<const uint8_t> array, uint64_t header, int16_t index) {
    return *DrawElementAt(array, static_cast<uint32_t>(header + DrawFunctionHeader::kElements +
                                                       static_cast<uint64_t>(index)));
}

// Where the blended points go: after the target's point count and one spare entry, as long as
// that fits the buffer and lies wholly after the source points; otherwise over the source
// points, each blended point replacing the source point it came from.
size_t MorphBase(int16_t targetCount, int16_t count, size_t capacity) {
    const int64_t base = int64_t{targetCount} + 1;
    if (targetCount >= count - 1 && static_cast<uint64_t>(base + count) <= capacity)
        return static_cast<size_t>(base);
    return 0;
}

// Blends the `count` source points in work entries 0 … count − 1 towards the target's points and
// returns where the blended points are. Source points beyond the target's own points go towards
// its last point; a target without points leaves the source as it is.
std::span<POINT> BlendTowards(const ObjectContext& ctx, const MorphTarget& target, int16_t count) {
    const int16_t targetCount = GetPointCount(target.header);
    const int16_t usable = ReadablePointCount(ctx.array, target.element, targetCount);
    const PointTransform transform = TransformFor(target.header, ctx.values, ctx.targetCentre);
    const size_t base = MorphBase(targetCount, count, ctx.work.size());
    for (int16_t i = 0; i < count; ++i) {
        YieldToOtherTasks();
        const POINT from = ctx.work[static_cast<size_t>(i)];
        POINT blended = from;
        if (usable > 0) {
            const int16_t k = std::min<int16_t>(i, static_cast<int16_t>(usable - 1));
            const POINT to = TransformPoint(transform, PointOf(ctx.array, target.element, k));
            blended.x = Blend(from.x, to.x, ctx.step, ctx.steps);
            blended.y = Blend(from.y, to.y, ctx.step, ctx.steps);
        }
        ctx.work[base + static_cast<size_t>(i)] = blended;
    }
    return ctx.work.subspan(base, static_cast<size_t>(count));
}

void FillPolygon(HDC dc, std::span<const POINT> points, int16_t fillColour, bool winding) {
    const HBRUSH brush = CreateSolidBrush(PaletteColour(fillColour));
    const HGDIOBJ previousBrush = SelectObject(dc, brush);
    const HGDIOBJ previousPen = SelectObject(dc, GetStockObject(NULL_PEN));
    const int16_t previousMode = SetPolyFillMode(dc, winding ? WINDING : ALTERNATE);
    Polygon(dc, points.data(), static_cast<int16_t>(points.size()));
    SetPolyFillMode(dc, previousMode);
    SelectObject(dc, previousBrush);
    DeleteObject(brush);
    SelectObject(dc, previousPen);
}

void Widen(FrameBounds& bounds, POINT a, POINT b) {
    bounds.minX = std::min({bounds.minX, a.x, b.x});
    bounds.maxX = std::max({bounds.maxX, a.x, b.x});
    bounds.minY = std::min({bounds.minY, a.y, b.y});
    bounds.maxY = std::max({bounds.maxY, a.y, b.y});
}

// Draws the draw function whose header is `header`, at element `element`, with its first
// `count` points.
void DrawFunction(const ObjectContext& ctx, DrawFunctionHeader header, uint64_t element,
                  int16_t count, const std::optional<MorphTarget>& target) {
    const int16_t rampBase = GetLineColour(header);
    int16_t colour = WrapColour(Add16(rampBase, ctx.values.colourShift));
    const int16_t designWidth = Abs16(Add16(GetLineWidth(header), ctx.values.width));
    const int16_t penWidth = TruncToInt16(
        (static_cast<double>(drawing.viewScaleY) + static_cast<double>(drawing.viewScaleX)) *
        static_cast<double>(kHalf) * designWidth);
    // A negative fill colour means no fill, whatever the shift.
    const bool filled = GetFillColour(header) >= 0;
    const int16_t fillColour = WrapColour(Add16(GetFillColour(header), ctx.values.colourShift));
    const bool ellipses = HasEllipses(header);
    const bool ramp = HasColourRamp(header);
    const int16_t rampPeriod = HasRampEvery5(header) ? 4 : HasRampEvery4(header) ? 3 : 0;

    objectDrawing.lastLineWidth = penWidth;
    ctx.bounds.maxLineWidth = std::max(ctx.bounds.maxLineWidth, penWidth);

    const PointTransform transform = TransformFor(header, ctx.values, ctx.sourceCentre);
    for (int16_t i = 0; i < count; ++i) {
        YieldToOtherTasks();
        ctx.work[static_cast<size_t>(i)] =
            TransformPoint(transform, PointOf(ctx.array, element, i));
    }
    std::span<const POINT> points = ctx.work.first(static_cast<size_t>(count));
    if (target)
        points = BlendTowards(ctx, *target, count);

    if (filled && !ellipses)
        FillPolygon(ctx.dc, points, fillColour, HasWindingFill(header));

    int16_t segment = 0;
    for (size_t j = 0; j + 1 < points.size(); ++j) {
        YieldToOtherTasks();
        // The pen is made before the ramp steps, so a new colour shows from the next segment.
        const HPEN pen = CreatePen(PS_SOLID, penWidth, PaletteColour(colour));
        const HGDIOBJ previousPen = SelectObject(ctx.dc, pen);
        const POINT a = points[j];
        const POINT b = points[j + 1];
        Widen(ctx.bounds, a, b);
        if (ramp && segment == rampPeriod)
            colour = StepRamp(colour, rampBase);
        if (++segment > rampPeriod)
            segment = 0;
        if (ellipses) {
            const HBRUSH brush = filled ? CreateSolidBrush(PaletteColour(fillColour)) : 0;
            const HGDIOBJ previousBrush =
                SelectObject(ctx.dc, filled ? brush : GetStockObject(NULL_BRUSH));
            Ellipse(ctx.dc, a.x, a.y, b.x, b.y);
            SelectObject(ctx.dc, previousBrush);
            if (brush != 0)
                DeleteObject(brush);
        } else {
            MoveToEx(ctx.dc, a.x, a.y, nullptr);
            LineTo(ctx.dc, b.x, b.y);
        }
        SelectObject(ctx.dc, previousPen);
        DeleteObject(pen);
    }
}

}  // namespace

void DrawObject(int16_t objectA, std::optional<int16_t> objectB, const TweenValues& values,
                int16_t step, int16_t steps, int16_t objectFrom, int16_t objectTo, HDC dc,
                FrameBounds& bounds) {
    const std::optional<ObjectRecord> source = TableObject(objectA);
    // A morph target outside the table leaves the source unmorphed, so the picture stays.
    std::optional<ObjectRecord> target;
    if (objectB)
        target = TableObject(*objectB);
    const ObjectContext ctx{BlockBytes(drawing.drawFunctionBuffer),
                            WorkPoints(),
                            values,
                            step,
                            steps,
                            TurningCentre(objectFrom, values),
                            TurningCentre(objectTo, values),
                            dc,
                            bounds};
    if (!source || ctx.work.empty())
        return;
    if (steps < 1)
        target.reset();  // no blend without a step count to divide by

    // The source's draw functions, and in a morph the target's in step with them: the target's
    // own end is not consulted. A target that runs out of the array leaves the rest unblended.
    const uint32_t end = GetEndElement(*source);
    uint64_t h = GetFirstElement(*source);
    uint64_t q = target ? GetFirstElement(*target) : 0;
    while (DrawFunctionInObject(h, end)) {
        const std::optional<DrawFunctionHeader> header = DrawFunctionHeaderIn(ctx.array, h);
        if (!header)
            break;
        std::optional<MorphTarget> morph;
        if (target) {
            if (const std::optional<DrawFunctionHeader> g = DrawFunctionHeaderIn(ctx.array, q))
                morph = MorphTarget{*g, q};
        }
        const int16_t n = GetPointCount(*header);
        const int16_t readable = ReadablePointCount(ctx.array, h, n);
        const int16_t count =
            static_cast<int16_t>(std::min<size_t>(static_cast<size_t>(readable), ctx.work.size()));
        DrawFunction(ctx, *header, h, count, morph);
        if (readable < n)
            break;  // the object runs past the end of the array
        h = NextDrawFunction(h, n);
        if (morph)
            q = NextDrawFunction(q, GetPointCount(morph->header));
        if (DrawFunctionInObject(h, end))
            YieldToOtherTasks();
    }
}
