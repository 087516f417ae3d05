/*
 * Gives the render tests their common ground: a palette that makes colours readable as indexes,
 * loading and presenting as a player would, and readers for pixels and for the GDI trace. The
 * trace readers work on whatever entries are held at the moment, so tracing has to be cleared and
 * switched on around the call under test. Parsed entries come back in the order they were made.
 */
#include "tests/player/render/render_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "platform/win16/gdi.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/render/drawing_resources.h"
#include "player/render/presentation.h"
#include "tests/support/player_harness.h"

namespace render_testing {

std::array<nmzwriter::Colour, kColourCount> IndexPalette() {
    std::array<nmzwriter::Colour, kColourCount> palette{};
    for (size_t i = 0; i < kColourCount; ++i) {
        // Red equals the index. Green is i * 5 cut to 8 bits, so index 50 gives 250 while index 52
        // gives 260 - 256 = 4.
        palette[i] = nmzwriter::Colour{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 5),
                                       static_cast<uint8_t>(255 - i), 0};
    }
    return palette;
}

nmzwriter::File EmptyFile(int16_t width, int16_t height) {
    nmzwriter::File file;
    file.designWidth = width;
    file.designHeight = height;
    file.palette = IndexPalette();
    return file;
}

int16_t Load(const nmzwriter::File& file) {
    const std::vector<uint8_t> bytes = nmzwriter::Build(file);
    const int16_t result = testing_support::LoadAnimationBytes(bytes.data(), bytes.size());
    // The layout is brought up to date after a failed load as well, and the load's own result is
    // what the caller gets.
    UpdateLayout(player.pluginWindow, 0, 0, player.windowWidth, player.windowHeight);
    return result;
}

void Present() {
    // PresentView copies what the screen shows, so the window is hidden and the page given the
    // chance to repaint first. Otherwise the window's old picture would become the background.
    ShowWindow(player.pluginWindow, SW_HIDE);
    win16::RunMessagesFor(0);
    PresentView(player.pluginWindow);
    ShowWindow(player.pluginWindow, SW_SHOW);
    win16::RunMessagesFor(0);
}

std::vector<uint32_t> WindowPixels() {
    RECT r;
    GetWindowRect(player.pluginWindow, &r);
    return win16::SurfaceToRgb(win16::ScreenSurface(),
                               win16::IRect{r.left, r.top, r.right, r.bottom});
}

std::vector<uint32_t> BitmapPixels(HBITMAP bitmap) {
    const win16::Surface* surface = win16::SurfaceOfBitmap(bitmap);
    // A handle without a surface gives an empty list, not a failure, so a test that depends on the
    // contents should check the size.
    if (surface == nullptr)
        return {};
    return win16::SurfaceToRgb(*surface, surface->Bounds());
}

std::vector<std::string> TraceWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& entry : win16::TraceEntries()) {
        // Searching at position 0 alone makes this a test for the beginning of the entry. A prefix
        // with a number should include the comma after it, or 12 would also match 123.
        if (entry.rfind(prefix, 0) == 0)
            out.push_back(entry);
    }
    return out;
}

size_t CountTrace(const std::string& prefix) {
    return TraceWith(prefix).size();
}

size_t CountYields() {
    return CountTrace("PeekMessage(0, 0x0000, 0x0000, 0)");
}

// Rebuilds segments from the pen position: MoveToEx sets it, LineTo draws from it and moves it on.
// Moving to 1, 1 with lines to 5, 5 and 9, 1 gives two segments, the second starting at 5, 5. The
// DC number is read but not used, so one position serves the whole trace.
std::vector<Segment> TracedSegments() {
    std::vector<Segment> out;
    int x = 0, y = 0;
    for (const std::string& entry : win16::TraceEntries()) {
        unsigned dc = 0;
        int a = 0, b = 0;
        if (std::sscanf(entry.c_str(), "MoveToEx(%u, %d, %d)", &dc, &a, &b) == 3) {
            x = a;
            y = b;
        } else if (std::sscanf(entry.c_str(), "LineTo(%u, %d, %d)", &dc, &a, &b) == 3) {
            out.push_back(Segment{static_cast<int16_t>(x), static_cast<int16_t>(y),
                                  static_cast<int16_t>(a), static_cast<int16_t>(b)});
            x = a;
            y = b;
        }
    }
    return out;
}

std::vector<Pen> TracedPens() {
    std::vector<Pen> out;
    for (const std::string& entry : TraceWith("CreatePen(")) {
        int style = 0, width = 0;
        unsigned colour = 0;
        if (std::sscanf(entry.c_str(), "CreatePen(%d, %d, 0x%X)", &style, &width, &colour) == 3) {
            EXPECT_EQ(style, 0) << entry;
            // A high word of 0x0100 marks a PALETTEINDEX colour, whose low word is the index:
            // 0x0100003C is entry 60. A plain RGB value would make the index read below
            // meaningless.
            EXPECT_EQ(colour >> 16, 0x0100u) << entry;
            out.push_back(Pen{static_cast<int16_t>(width), static_cast<int16_t>(colour & 0xFFFF)});
        }
    }
    return out;
}

std::vector<int16_t> TracedBrushes() {
    std::vector<int16_t> out;
    for (const std::string& entry : TraceWith("CreateSolidBrush(")) {
        unsigned colour = 0;
        if (std::sscanf(entry.c_str(), "CreateSolidBrush(0x%X)", &colour) == 1) {
            // The same form as for pens, so 0x01000032 gives fill colour 50.
            EXPECT_EQ(colour >> 16, 0x0100u) << entry;
            out.push_back(static_cast<int16_t>(colour & 0xFFFF));
        }
    }
    return out;
}

}  // namespace render_testing
