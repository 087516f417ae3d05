/*
 * Holds the one shared set of drawing resources and hands out bounds-checked views of the colours
 * inside its memory blocks, which come back empty or null when a block is too small, so that
 * SetPaletteColour can skip it.
 */
#include "player/core/drawing_state.h"

#include "player/core/little_endian.h"

DrawingResources drawing;

void ResetDrawingResources() {
    drawing = DrawingResources{};
}

std::span<uint8_t> ColorTable() {
    std::span<uint8_t> info = BlockBytes(drawing.bitmapInfo);
    if (info.size() < kBitmapInfoBytes)
        return {};
    return info.subspan(kBitmapHeaderBytes, kColorTableBytes);
}

std::span<uint8_t> LogPaletteEntry(int index) {
    std::span<uint8_t> pal = BlockBytes(drawing.logPalette);
    const size_t offset = kLogPaletteEntriesOffset + 4 * static_cast<size_t>(index);
    // Entry 255 starts at 4 + 1020 = 1024 and ends at 1028, exactly the size of the block.
    if (index < 0 || index > 255 || !FitsInBuffer(pal.size(), offset, 4))
        return {};
    return pal.subspan(offset, 4);
}

const LOGPALETTE* LogPaletteRecord() {
    if (drawing.logPalette.size < kLogPaletteBytes)
        return nullptr;
    return reinterpret_cast<const LOGPALETTE*>(drawing.logPalette.data);
}

void SetPaletteColour(int index, uint8_t red, uint8_t green, uint8_t blue) {
    std::span<uint8_t> table = ColorTable();
    const size_t offset = 4 * static_cast<size_t>(index);
    // An empty table fails the fit test, so nothing is written. The fourth byte of each entry
    // keeps its value in both blocks.
    if (index >= 0 && FitsInBuffer(table.size(), offset, 4)) {
        table[offset + 0] = blue;
        table[offset + 1] = green;
        table[offset + 2] = red;
    }
    std::span<uint8_t> entry = LogPaletteEntry(index);
    if (!entry.empty()) {
        entry[0] = red;
        entry[1] = green;
        entry[2] = blue;
    }
}
