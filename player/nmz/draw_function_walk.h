// Walking the draw functions of an object in the draw-function array.
//
// A draw function is a six-element header, `pointCount` points and one trailing element; the
// next one starts right after. The walk is bounded by the array it is given: it ends as soon as
// a header does not lie wholly inside the array, and a negative point count counts as none, so
// it always moves forward and always ends, whatever the object record and the headers say.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "player/core/nmz_format.h"

// The element index of the draw function that follows the one whose header is at `header`.
constexpr uint64_t NextDrawFunction(uint64_t header, int16_t pointCount) {
    return header + kDrawFunctionOverheadElements +
           static_cast<uint64_t>(pointCount > 0 ? pointCount : 0);
}

// Whether a draw function whose header starts at `header` still belongs to an object that ends
// at `endElement`.
constexpr bool DrawFunctionInObject(uint64_t header, uint32_t endElement) {
    return header + DrawFunctionHeader::kElements < endElement;
}

// The header at element `header`, when it lies inside `array` (and inside 32-bit indices).
inline std::optional<DrawFunctionHeader> DrawFunctionHeaderIn(std::span<const uint8_t> array,
                                                              uint64_t header) {
    if (header > UINT32_MAX)
        return std::nullopt;
    return DrawFunctionHeaderAt(array, static_cast<uint32_t>(header));
}

// The number of points of a header that can be read from `array`: the point count, less the
// points that would lie past the end of the array; never negative.
inline int16_t ReadablePointCount(std::span<const uint8_t> array, uint64_t header,
                                  int16_t pointCount) {
    if (pointCount <= 0)
        return 0;
    const uint64_t firstPoint = header + DrawFunctionHeader::kElements;
    const uint64_t elements = array.size() / DrawElement::kSize;
    if (firstPoint >= elements)
        return 0;
    const uint64_t room = elements - firstPoint;
    return room < static_cast<uint64_t>(pointCount) ? static_cast<int16_t>(room) : pointCount;
}
