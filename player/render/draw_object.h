// Drawing one object of the loaded animation for one step of one animation record.
//
// Each draw function of the object is moved by the record's move values and its own offset,
// scaled and turned about the turning centre, scaled to the view into the fill-function work
// buffer, and then drawn from there: as a filled polygon with an outline of straight segments
// (a new pen per segment, optionally stepping its colour up and down), or as a chain of
// ellipses. In a morph each point is first blended from the source object towards the matching
// point of the target object.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/win16/types.h"

// The eight values of one step of an animation record, in 16-bit integers.
struct TweenValues {
    int16_t angleX = 0;
    int16_t angleY = 0;
    int16_t scaleX = 0;
    int16_t scaleY = 0;
    int16_t moveX = 0;
    int16_t moveY = 0;
    int16_t width = 0;
    int16_t colourShift = 0;
};

// The box of every segment end point and ellipse corner drawn by one frame, in view pixels, and
// the widest pen used. The frame renderer resets it before each frame; drawing only widens it.
struct FrameBounds {
    int16_t minX = 10000;
    int16_t maxX = -10000;
    int16_t minY = 10000;
    int16_t maxY = -10000;
    int16_t maxLineWidth = 0;
};

// What object drawing keeps from call to call.
struct ObjectDrawingState {
    // The view-scaled pen width of the last draw function drawn; it seeds the next frame's
    // widest pen.
    int16_t lastLineWidth = 0;
    // The direction of the colour ramp: it carries from draw function to draw function and from
    // object to object within one frame, and the frame renderer clears it at the start of each
    // frame.
    uint16_t rampDown = 0;
};

extern ObjectDrawingState objectDrawing;

// Puts the object drawing's state back to that of a fresh library load.
void ResetObjectDrawing();

// Lets other tasks run: peeks at the message queue without removing anything.
void YieldToOtherTasks();

// Draws object `objectA` into `dc` (a memory DC holding a bitmap and the current palette) with
// the record values `values`; with `objectB`, morphs it towards that object, `step` steps of
// `steps` along the way. The centre of object `objectFrom` (of `objectTo` for the morph target),
// moved by the record's move values, is the turning centre. Widens `bounds`.
//
// An object outside the loaded object table draws nothing; a morph towards such an object draws
// its source unmorphed; a turning centre taken from such an object is (0, 0). Nothing is read
// outside the draw-function array or written outside the fill-function buffer, whatever the records
// say; without those buffers nothing is drawn.
void DrawObject(int16_t objectA, std::optional<int16_t> objectB, const TweenValues& values,
                int16_t step, int16_t steps, int16_t objectFrom, int16_t objectTo, HDC dc,
                FrameBounds& bounds);
