// Small animations made in code, for tests that need one to load and play.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/nmzwriter/nmz_writer.h"

namespace testing_support {

// A 320 x 240 animation of two records, its one object a small square outlined in palette
// colour 4.
inline std::vector<uint8_t> SmallSquareAnimation() {
    nmzwriter::File f;
    f.designWidth = 320;
    f.designHeight = 240;
    nmzwriter::DrawFunction square;
    square.lineColour = 4;
    square.points = {{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
    f.objects = {nmzwriter::Object{{square}}};
    f.records.resize(2);
    return nmzwriter::Build(f);
}

// A design of 64 x 48 with one red 12 x 12 square that moves 40 units to the right over
// `steps` steps; palette entry 1 is red, 2 blue, the rest black.
inline nmzwriter::File MovingSquare(int16_t steps = 20) {
    nmzwriter::File f;
    f.designWidth = 64;
    f.designHeight = 48;
    f.palette[1] = nmzwriter::Colour{255, 0, 0, 0};
    f.palette[2] = nmzwriter::Colour{0, 0, 255, 0};
    nmzwriter::DrawFunction square;
    square.lineColour = 1;
    square.lineWidth = 1;
    square.fillColour = 1;
    square.points = {{4, 18}, {16, 18}, {16, 30}, {4, 30}};
    f.objects.push_back(nmzwriter::Object{{square}});
    nmzwriter::Record move;
    move.moveXFrom = 0;
    move.moveXTo = 40;
    move.steps = steps;
    f.records.push_back(move);
    return f;
}

// Animations of 640 x 480 whose every frame asks for as much painting as a valid file can: one
// object of one draw function with as many points as the file may hold, drawn each tick.
enum class CostlyShape {
    WidePenSegments,   // an outline of 16,375 segments with a pen far wider than the view
    WidePenEllipses,   // a chain of 16,375 filled ellipses whose pen covers the view
    CoveringPolygons,  // 1,489 filled rectangles, each larger than the view
    CrossingEllipses,  // a chain of 16,375 ellipses larger than the view, their pen across it
    PartialEllipses,   // a chain of 16,375 filled ellipses, each over part of the view, wide pens
};

inline nmzwriter::File CostlyAnimation(CostlyShape shape) {
    nmzwriter::File f;
    for (int i = 1; i < 256; ++i)
        f.palette[static_cast<size_t>(i)] =
            nmzwriter::Colour{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 128, 0};
    uint32_t seed = 27;
    const auto next = [&seed](int lo, int hi) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int16_t>(lo +
                                    static_cast<int>((seed >> 8) % static_cast<uint32_t>(hi - lo)));
    };
    nmzwriter::Object object;
    const size_t points = kMaxDrawElements - 7;  // the header, the points and the trailing one
    if (shape == CostlyShape::CoveringPolygons) {
        for (size_t i = 0; i + 11 <= kMaxDrawElements; i += 11) {
            nmzwriter::DrawFunction box;
            box.lineColour = static_cast<int16_t>(1 + i % 200);
            box.fillColour = static_cast<int16_t>(2 + i % 200);
            const int16_t l = next(-900, -10), t = next(-900, -10);
            const int16_t r = next(650, 1500), b = next(490, 1500);
            box.points = {{l, t}, {r, t}, {r, b}, {l, b}};
            object.drawFunctions.push_back(box);
        }
    } else {
        nmzwriter::DrawFunction d;
        d.lineColour = 7;
        if (shape == CostlyShape::WidePenSegments) {
            d.lineWidth = 2000;
            for (size_t i = 0; i < points; ++i)
                d.points.push_back({next(0, 640), next(0, 480)});
        } else if (shape == CostlyShape::PartialEllipses) {
            // Boxes of corners anywhere around the view: no ellipse covers it, each paints much.
            d.lineWidth = 200;
            d.fillColour = 9;
            d.drawFlags = kDrawFlagEllipses;
            for (size_t i = 0; i < points; ++i)
                d.points.push_back({next(-300, 940), next(-300, 780)});
        } else {
            // Boxes from a corner above and left of the view to one below and right of it.
            const bool over = shape == CostlyShape::WidePenEllipses;
            d.lineWidth = over ? 4000 : 300;
            d.fillColour = 9;
            d.drawFlags = kDrawFlagEllipses;
            const int near = over ? -600 : -2000, far = over ? 1240 : 2500;
            for (size_t i = 0; i < points; ++i)
                d.points.push_back(i % 2 ? nmzwriter::Point{next(over ? 840 : 700, far),
                                                            next(over ? 680 : 600, far)}
                                         : nmzwriter::Point{next(near, over ? -200 : -100),
                                                            next(near, over ? -200 : -100)});
        }
        object.drawFunctions.push_back(d);
    }
    f.objects.push_back(object);
    nmzwriter::Record still;
    still.steps = 30000;
    f.records.push_back(still);
    return f;
}

}  // namespace testing_support
