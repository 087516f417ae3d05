// Helpers for the renderer's tests: loading a built file into the player, presenting the view
// the way the playback tick does, reading pixels and picking drawing calls out of the trace.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win16/types.h"
#include "tools/nmzwriter/nmz_writer.h"

namespace render_testing {

// A palette whose entry i has red i, so a pixel's red channel names the palette index it was
// drawn with (green and blue keep neighbouring entries apart to the eye).
std::array<nmzwriter::Colour, kColourCount> IndexPalette();

// A file of `width` × `height` design units with the index palette and no objects or records.
nmzwriter::File EmptyFile(int16_t width, int16_t height);

// Writes `file` out, loads it into the player and lays the view out again for the plug-in
// window, as the tick does after a load. Returns LoadNmzFile's result.
int16_t Load(const nmzwriter::File& file);

// The end of a re-layout as the tick runs it: the window hidden and the page repainted beneath
// it, PresentView, and the window shown again.
void Present();

// The pixels (0x00RRGGBB, row by row) of the plug-in window's area of the screen, of a bitmap,
// and what a pixel's red channel says: the palette index it was drawn with.
std::vector<uint32_t> WindowPixels();
std::vector<uint32_t> BitmapPixels(HBITMAP bitmap);
constexpr uint32_t kPageGrey = 0xC0C0C0;

// Trace entries that start with `prefix`, and their number.
std::vector<std::string> TraceWith(const std::string& prefix);
size_t CountTrace(const std::string& prefix);
// The number of yields: PeekMessage calls that look at every message and remove none.
size_t CountYields();

// The segments drawn (MoveToEx then LineTo) and the pens made, in trace order.
struct Segment {
    int16_t x1, y1, x2, y2;
    bool operator==(const Segment&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Segment& s) {
    return out << "(" << s.x1 << ", " << s.y1 << ")-(" << s.x2 << ", " << s.y2 << ")";
}
std::vector<Segment> TracedSegments();
struct Pen {
    int16_t width;
    int16_t colour;  // the palette index of its PALETTEINDEX colour
    bool operator==(const Pen&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Pen& p) {
    return out << "pen " << p.width << " in " << p.colour;
}
std::vector<Pen> TracedPens();
// Palette indexes of the solid brushes made, in trace order.
std::vector<int16_t> TracedBrushes();

}  // namespace render_testing
