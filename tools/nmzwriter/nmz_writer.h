// Builds ".nmz" animation files in memory, for tests, tools and demos.
//
// A file is described by its design size, its 256 colours, its objects (each a list of draw
// functions: header fields and points) and its animation records. Build() lays the blocks out
// exactly as the player reads them, with every count and size filled in from the content. For
// tests, `Damage` overrides any count or size, replaces magics, patches single bytes, cuts the
// file short or appends bytes, so that each of the reader's checks can be reached.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "player/core/nmz_format.h"

namespace nmzwriter {

struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t reserved = 0;
};

struct Point {
    int16_t x = 0;
    int16_t y = 0;
};

struct DrawFunction {
    int16_t lineColour = 0;
    int16_t lineWidth = 1;
    int16_t offsetX = 0;
    int16_t offsetY = 0;
    int16_t scaleX = 0;  // percent minus 100
    int16_t scaleY = 0;
    int16_t angleX = 0;  // about value/360 radians
    int16_t angleY = 0;
    uint16_t drawFlags = 0;
    int16_t fillColour = -1;  // negative: no fill
    std::vector<Point> points;
    // Written as pointCount instead of the number of points (the points are written all the same).
    std::optional<int16_t> pointCountOverride;
    Point trailing;             // the reserved element after the points
    uint16_t reservedWord = 0;  // header bytes 4-5
};

struct Object {
    std::vector<DrawFunction> drawFunctions;
    // Written instead of the computed element indices. By default firstElement is the object's
    // first element and endElement is one past the trailing element of its last draw function.
    std::optional<uint32_t> firstElementOverride;
    std::optional<uint32_t> endElementOverride;
    // What the file stores as the centre; the player computes its own.
    int16_t storedCentreX = 0;
    int16_t storedCentreY = 0;
};

struct Record {
    int16_t objectFrom = 0;
    int16_t objectTo = 0;
    int16_t angleXFrom = 0, angleXTo = 0;
    int16_t angleYFrom = 0, angleYTo = 0;
    int16_t scaleXFrom = 0, scaleXTo = 0;
    int16_t scaleYFrom = 0, scaleYTo = 0;
    int16_t moveXFrom = 0, moveXTo = 0;
    int16_t moveYFrom = 0, moveYTo = 0;
    int16_t widthFrom = 0, widthTo = 0;
    int16_t colourShiftFrom = 0, colourShiftTo = 0;
    int16_t steps = 1;
    uint16_t recordFlags = 0;  // kRecordFlagMorph, kRecordFlagIntoBackground
};

// Deliberate damage, applied in this order: field overrides and magics while the blocks are laid
// out, then byte patches (at file offsets), then the cut, then the trailing bytes.
struct Damage {
    std::optional<uint16_t> colourCount;
    std::optional<uint16_t> objectTableBytes;
    std::optional<uint32_t> elementCount;
    std::optional<int16_t> objectCount;
    std::optional<uint16_t> recordBytes;
    std::optional<int16_t> recordCount;
    std::optional<Magic> fileMagic;
    std::optional<Magic> objectMagic;
    std::optional<Magic> animationMagic;
    std::vector<std::pair<size_t, uint8_t>> bytePatches;  // (file offset, new value)
    std::optional<size_t> cutAt;                          // keep only the first cutAt bytes
    std::vector<uint8_t> trailingBytes;                   // appended after the last block
};

struct File {
    int16_t designWidth = 640;
    int16_t designHeight = 480;
    std::array<Colour, kColourCount> palette{};
    std::vector<Object> objects;
    std::vector<Record> records;
    Damage damage;
};

// Where each block of the built file starts, and where the file ends (before any damage that
// changes the length).
struct Layout {
    size_t fileHeader = 0;
    size_t palette = 0;
    size_t objectHeader = 0;
    size_t objectTable = 0;
    size_t drawFunctions = 0;
    size_t animationHeader = 0;
    size_t animationRecords = 0;
    size_t end = 0;
};

// Number of draw-function elements `object` occupies.
uint32_t ElementCount(const Object& object);
Layout LayoutOf(const File& file);
std::vector<uint8_t> Build(const File& file);

// Writes `bytes` to `path`, replacing the file. On failure returns false and says why in `error`.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

// The smallest useful file, 1,186 bytes: a grey ramp palette, one object of one filled triangle
// (three points) and one animation record of 10 steps.
File SmallestFile();

}  // namespace nmzwriter
