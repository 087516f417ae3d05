// A small animation made in code, for tests that need one to load and play whatever it shows.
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

}  // namespace testing_support
