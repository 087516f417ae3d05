// The frame renderer: draws one step of one animation record and shows it in the plug-in window.
//
// At the first step of a record it fills the record's interpolation state. Each call then
// chooses the object (or the pair of a morph) for the step, has it drawn off screen into the
// frame buffer (or into the background, for a record that draws into the background), copies
// the changed rectangle, together with the previous frame's, to the window, erases it in the
// buffer again from the background, and advances the step counter. The call after the last step
// draws nothing and sets the step counter back to 0: the record has ended.
#pragma once

#include <array>
#include <cstdint>

#include "platform/win16/types.h"
#include "player/core/nmz_format.h"
#include "player/render/draw_object.h"

// Start value and per-step increment of one of a record's eight values.
struct TweenPair {
    float start = 0.0f;
    float step = 0.0f;
};

// A record's interpolation state, filled at its first step.
struct TweenSet {
    std::array<TweenPair, kTweenedCount> pairs{};  // indexed by Tweened
    uint16_t morphMode = 0;
    uint16_t drawIntoBackground = 0;
    float objectPosition = 0.0f;
    // Flip mode: objects advanced per step; morph mode: the morph target.
    float objectStep = 0.0f;
};

// What the renderer keeps from call to call; a new file or instance starts with what the
// previous one left.
struct FrameRendererState {
    TweenSet tweenSet;
    // The area the previous drawing call changed (that call's own, not the union it copied), in
    // view pixels.
    RECT previousDirtyRect{};
    // The pen width of the last draw function drawn by an earlier call.
    int16_t carriedLineWidth = 0;
};

extern FrameRendererState frameRenderer;

// Puts the renderer's state, and that of the object drawing it drives, back to that of a fresh
// library load.
void ResetFrameRenderer();

// Fills `set` from `record`; a step count below 1 gives increments of 0 instead of a division.
void StartTweenSet(TweenSet& set, AnimationRecord record);
// The record's eight values at step `step`: start + step × increment, truncated toward zero.
TweenValues TweenValuesAt(const TweenSet& set, int16_t step);

// Draws step stepIndex of record `recordIndex` into `window`, or ends the record. Always 0.
// A record index whose record does not lie inside the animation buffer is a record of no steps.
int16_t RenderFrame(int16_t recordIndex, HWND window);
