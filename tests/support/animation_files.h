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

}  // namespace testing_support
