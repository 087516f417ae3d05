/*
 * Walks an object's draw functions, grows a bounding box around their points and stores the middle
 * of that box in the object's record. The loader must fill the object table and the draw-function
 * array first, since both are read here.
 */
#include "player/nmz/object_centres.h"

#include "player/core/drawing_state.h"
#include "player/core/int16_math.h"
#include "player/core/nmz_format.h"
#include "player/nmz/draw_function_walk.h"

void ComputeObjectCentre(int16_t index) {
    std::span<uint8_t> table = BlockBytes(drawing.objectBuffer);
    const std::span<const uint8_t> array = BlockBytes(drawing.drawFunctionBuffer);
    const std::optional<ObjectRecord> object = ObjectRecordAt(table, index);
    if (!object)
        return;

    // With no readable point the bounds stay inverted and each centre coordinate comes out as 0:
    // 10000 + (-20000 >> 1) = 0.
    int16_t minX = 10000, minY = 10000;
    int16_t maxX = -10000, maxY = -10000;
    const uint32_t end = GetEndElement(*object);
    for (uint64_t h = GetFirstElement(*object); DrawFunctionInObject(h, end);) {
        const std::optional<DrawFunctionHeader> header = DrawFunctionHeaderIn(array, h);
        if (!header)
            break;
        const int16_t n = GetPointCount(*header);
        const int16_t dx = GetOffsetX(*header);
        const int16_t dy = GetOffsetY(*header);
        const int16_t readable = ReadablePointCount(array, h, n);
        for (int16_t k = 0; k < readable; ++k) {
            // The unchecked dereference relies on `readable`, which keeps the index inside the
            // array.
            const DrawElement point =
                *DrawElementAt(array, static_cast<uint32_t>(h + DrawFunctionHeader::kElements + k));
            const int16_t x = Add16(GetX(point), dx);
            const int16_t y = Add16(GetY(point), dy);
            if (x < minX)
                minX = x;
            if (x > maxX)
                maxX = x;
            if (y < minY)
                minY = y;
            if (y > maxY)
                maxY = y;
        }
        if (readable < n)
            break;  // the object runs past the end of the array
        h = NextDrawFunction(h, n);
    }

    // Half the extent is added to the minimum, rounding down: 10 to 15 gives 10 + (5 >> 1) = 12.
    const int16_t centreX = Add16(minX, static_cast<int16_t>(Sub16(maxX, minX) >> 1));
    const int16_t centreY = Add16(minY, static_cast<int16_t>(Sub16(maxY, minY) >> 1));
    SetObjectCentre(table, index, centreX, centreY);
}
