#include "player/render/frame_renderer.h"

#include <algorithm>
#include <optional>

#include "platform/win16/gdi.h"
#include "platform/win16/user.h"
#include "player/core/error_banner.h"
#include "player/core/int16_math.h"
#include "player/core/player_state.h"
#include "player/nmz/nmz_loader.h"
#include "player/render/drawing_resources.h"

FrameRendererState frameRenderer;

void ResetFrameRenderer() {
    frameRenderer = FrameRendererState{};
    ResetObjectDrawing();
}

void StartTweenSet(TweenSet& set, AnimationRecord record) {
    const int16_t steps = GetSteps(record);
    for (size_t q = 0; q < kTweenedCount; ++q) {
        const int16_t from = GetFrom(record, static_cast<Tweened>(q));
        const int16_t to = GetTo(record, static_cast<Tweened>(q));
        set.pairs[q].start = from;
        set.pairs[q].step =
            steps < 1 ? 0.0f
                      : static_cast<float>((static_cast<double>(to) - static_cast<double>(from)) /
                                           static_cast<double>(steps));
    }
    set.morphMode = IsMorph(record) ? 1 : 0;
    set.drawIntoBackground = IsIntoBackground(record) ? 1 : 0;
    const int16_t objectFrom = GetObjectFrom(record);
    const int16_t objectTo = GetObjectTo(record);
    set.objectPosition = objectFrom;
    if (set.morphMode) {
        set.objectStep = objectTo;
    } else {
        set.objectStep = steps < 1 ? 0.0f
                                   : static_cast<float>((static_cast<double>(objectTo) + 1.0 -
                                                         static_cast<double>(objectFrom)) /
                                                        static_cast<double>(steps));
    }
}

TweenValues TweenValuesAt(const TweenSet& set, int16_t step) {
    const auto at = [&](Tweened q) {
        const TweenPair& pair = set.pairs[static_cast<size_t>(q)];
        return TruncToInt16(static_cast<double>(pair.start) +
                            static_cast<double>(step) * static_cast<double>(pair.step));
    };
    return TweenValues{at(Tweened::AngleX), at(Tweened::AngleY),     at(Tweened::ScaleX),
                       at(Tweened::ScaleY), at(Tweened::MoveX),      at(Tweened::MoveY),
                       at(Tweened::Width),  at(Tweened::ColourShift)};
}

namespace {

// What a record index outside the animation buffer stands for: a record of no steps, which
// ends at once and draws nothing.
constexpr std::array<uint8_t, AnimationRecord::kSize> kNoRecord{};

AnimationRecord RecordAtIndex(int16_t index) {
    if (const std::optional<AnimationRecord> record =
            AnimationRecordAt(BlockBytes(drawing.animationBuffer), index)) {
        return *record;
    }
    return AnimationRecord{kNoRecord};
}

// A resource the frame needs is missing: the banner says which, and the tick stops calling.
void ReportResourceFailure(const char* message) {
    ShowErrorBanner(message);
    player.animationReady = 0;
}

// The area one frame changed: its box, widened by half the widest pen and one pixel. A frame
// that drew nothing gives an inverted rectangle, which vanishes from any union with a real one.
RECT ChangedArea(const FrameBounds& bounds) {
    const int16_t margin = Add16(static_cast<int16_t>(bounds.maxLineWidth >> 1), 1);
    return RECT{Sub16(bounds.minX, margin), Sub16(bounds.minY, margin), Add16(bounds.maxX, margin),
                Add16(bounds.maxY, margin)};
}

RECT Union(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// The part of `area` inside the view. Only that part can change what the window shows; an area
// reaching far outside it (large coordinates, strong scales, the zoom) would otherwise give the
// copies a width or height beyond 16 bits.
RECT ClipToView(const RECT& area) {
    return RECT{std::max<int16_t>(area.left, 0), std::max<int16_t>(area.top, 0),
                std::min(area.right, drawing.viewWidth), std::min(area.bottom, drawing.viewHeight)};
}

// The memory DCs of one call and the window DC they are compatible with.
struct FrameDCs {
    HDC window;
    HDC background;
    HDC buffer;
};

// Draws step stepIndex of `record`, shows the changed area and erases it from the buffer again.
void DrawStep(const FrameDCs& dcs, AnimationRecord record) {
    YieldToOtherTasks();
    TweenSet& set = frameRenderer.tweenSet;
    const int16_t step = player.stepIndex;
    const int16_t objectFrom = GetObjectFrom(record);
    const TweenValues values = TweenValuesAt(set, step);

    // Flip mode shows the object computed for the step before: steps 0 and 1 both show
    // objectFrom. Morph mode always draws objectFrom towards its target.
    const int16_t objectA = TruncToInt16(set.objectPosition);
    std::optional<int16_t> objectB;
    if (set.morphMode) {
        objectB = TruncToInt16(set.objectStep);
    } else {
        set.objectPosition =
            static_cast<float>(static_cast<double>(objectFrom) +
                               static_cast<double>(step) * static_cast<double>(set.objectStep));
    }

    FrameBounds bounds;
    bounds.maxLineWidth = frameRenderer.carriedLineWidth;
    const HDC target = set.drawIntoBackground ? dcs.background : dcs.buffer;
    DrawObject(objectA, objectB, values, step, GetSteps(record), objectFrom, GetObjectTo(record),
               target, bounds);

    // This frame's area together with the previous one's: what the previous frame drew is
    // refreshed too, so a moving object leaves no trail.
    const RECT changed = ChangedArea(bounds);
    const RECT area = ClipToView(Union(changed, frameRenderer.previousDirtyRect));
    const int16_t width = Sub16(area.right, area.left);
    const int16_t height = Sub16(area.bottom, area.top);
    // While a new layout is awaited the window is hidden: neither it nor the buffer is touched.
    if (!player.layoutPending && width > 0 && height > 0) {
        BitBlt(dcs.window, Add16(drawing.viewLeft, area.left), Add16(drawing.viewTop, area.top),
               width, height, target, area.left, area.top, SRCCOPY);
        BitBlt(dcs.buffer, area.left, area.top, width, height, dcs.background, area.left, area.top,
               SRCCOPY);
    }
    frameRenderer.previousDirtyRect = changed;
    frameRenderer.carriedLineWidth = objectDrawing.lastLineWidth;
    player.stepIndex = Add16(player.stepIndex, 1);
}

}  // namespace

int16_t RenderFrame(int16_t recordIndex, HWND window) {
    YieldToOtherTasks();
    objectDrawing.rampDown = 0;
    if (loadedAnimation.loadedPoints == 0 || loadedAnimation.fileLoaded == 0)
        return 0;

    drawing.windowDC = GetDC(window);
    const FrameDCs dcs{drawing.windowDC, CreateCompatibleDC(drawing.windowDC),
                       CreateCompatibleDC(drawing.windowDC)};
    // A failure is shown and the call goes on with whatever the DCs hold.
    const HGDIOBJ heldByBackground = SelectObject(dcs.background, drawing.backgroundBitmap);
    if (heldByBackground == 0)
        ReportResourceFailure("No Buffer 3");
    SelectPalette(dcs.window, drawing.currentPalette, FALSE);
    if (SelectPalette(dcs.background, drawing.currentPalette, FALSE) == 0)
        ReportResourceFailure("No Palette");
    const HGDIOBJ heldByBuffer = SelectObject(dcs.buffer, drawing.bufferBitmap);
    if (heldByBuffer == 0)
        ReportResourceFailure("No Buffer");
    if (SelectPalette(dcs.buffer, drawing.currentPalette, FALSE) == 0)
        ReportResourceFailure("No Palette");

    const AnimationRecord record = RecordAtIndex(recordIndex);
    const int16_t steps = GetSteps(record);
    if (player.stepIndex == 0) {
        StartTweenSet(frameRenderer.tweenSet, record);
        if (frameRenderer.tweenSet.drawIntoBackground)
            player.markedRecord = recordIndex;
        if (player.firstFrame) {
            // The first frame after a load starts from the whole background, on the window one
            // row more than the view.
            BitBlt(dcs.buffer, 0, 0, drawing.viewWidth, drawing.viewHeight, dcs.background, 0, 0,
                   SRCCOPY);
            BitBlt(dcs.window, drawing.viewLeft, drawing.viewTop, drawing.viewWidth,
                   Add16(drawing.viewHeight, 1), dcs.background, 0, 0, SRCCOPY);
        }
    }
    // A record ends at the call after its last step; one of fewer than 1 step draws nothing.
    if (steps > player.stepIndex && steps >= 1)
        DrawStep(dcs, record);
    else
        player.stepIndex = 0;

    if (heldByBackground != 0)
        SelectObject(dcs.background, heldByBackground);
    if (heldByBuffer != 0)
        SelectObject(dcs.buffer, heldByBuffer);
    DeleteDC(dcs.background);
    DeleteDC(dcs.buffer);
    ReleaseDC(window, drawing.windowDC);
    drawing.windowDC = 0;
    return 0;
}
