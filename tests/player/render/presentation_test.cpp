/*
 * Checks how PresentView takes the page beneath the plug-in window into the background bitmap,
 * copies that to the buffer and, unless a layout is pending, paints the window from the buffer.
 * Each test starts its own player, sets the global state that decides the case, and reads the
 * result from the GDI trace or the bitmaps. The order of the copies matters, since each one's
 * source is the previous one's destination.
 */
#include "player/render/presentation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/render/drawing_resources.h"
#include "tests/player/render/render_test_support.h"
#include "tests/support/player_harness.h"

namespace {

using render_testing::kPageGrey;

constexpr int16_t kWidth = 120;
constexpr int16_t kHeight = 90;

// Paints the plug-in window's area of the screen red, as a frame left on it would be.
void PaintWindowRed() {
    const HDC dc = GetDC(player.pluginWindow);
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, red);
    DeleteObject(red);
    ReleaseDC(player.pluginWindow, dc);
}

// Traces a single PresentView call with the window left as it is. Hiding it first is up to the
// test.
void Present() {
    win16::TraceClear();
    win16::TraceEnable(true);
    PresentView(player.pluginWindow);
    win16::TraceEnable(false);
}

TEST(PresentView, BeforeAnyBitmapDoesNothing) {
    // Without allocation bitmapsReady stays 0, the state in which PresentView must return before
    // it makes any traced call.
    testing_support::StartPlayer(kWidth, kHeight, /*allocate=*/false);
    ASSERT_EQ(drawing.bitmapsReady, 0);
    Present();
    EXPECT_TRUE(win16::TraceEntries().empty());
    EXPECT_TRUE(IsWindowVisible(player.pluginWindow));
}

TEST(PresentView, TakesThePageBeneathTheHiddenWindowAsBackgroundAndBuffer) {
    testing_support::StartPlayer(kWidth, kHeight);
    PaintWindowRed();
    // The re-layout wait: hidden, and the page has repainted beneath the window.
    ShowWindow(player.pluginWindow, SW_HIDE);
    // Lets the page handle the repaint caused by hiding the window; until then the red would still
    // be on the screen.
    win16::RunMessagesFor(0);
    Present();
    EXPECT_FALSE(IsWindowVisible(player.pluginWindow));
    const std::vector<uint32_t> background = render_testing::BitmapPixels(drawing.backgroundBitmap);
    ASSERT_EQ(background.size(), size_t{kWidth} * kHeight);
    // Every pixel must be grey; one red pixel left over would make the count fall short.
    EXPECT_EQ(std::count(background.begin(), background.end(), kPageGrey),
              static_cast<ptrdiff_t>(background.size()));
    EXPECT_EQ(render_testing::BitmapPixels(drawing.bufferBitmap), background);
    EXPECT_EQ(win16::WindowDCsInUse(), 0);
    EXPECT_EQ(drawing.windowDC, 0);
}

TEST(PresentView, CopiesOneRowMoreThanTheViewAndPaintsOnlyWithoutAPendingLayout) {
    for (uint16_t pending : {uint16_t{0}, uint16_t{1}}) {
        testing_support::StartPlayer(kWidth, kHeight);
        drawing.viewLeft = 4;
        drawing.viewTop = 3;
        player.layoutPending = pending;
        Present();
        const std::vector<std::string> copies = render_testing::TraceWith("BitBlt(");
        // A pending layout drops only the last copy, the one to the window. Background and buffer
        // are filled in both cases.
        ASSERT_EQ(copies.size(), pending ? 2u : 3u);
        // Background from the window's DC, buffer from the background, window from the buffer.
        unsigned dst = 0, src = 0, window = 0, background = 0, buffer = 0;
        int x = 0, y = 0, w = 0, h = 0, sx = 0, sy = 0;
        // Eight conversions read both DC numbers and all coordinates; the raster operation at the
        // end is left unread. The DC numbers found here are what the later copies are compared
        // with.
        ASSERT_EQ(std::sscanf(copies[0].c_str(), "BitBlt(%u, %d, %d, %d, %d, %u, %d, %d",
                              &background, &x, &y, &w, &h, &window, &sx, &sy),
                  8);
        EXPECT_EQ((std::vector<int>{x, y, w, h, sx, sy}),
                  (std::vector<int>{0, 0, kWidth, kHeight + 1, 0, 0}));
        ASSERT_EQ(std::sscanf(copies[1].c_str(), "BitBlt(%u, %d, %d, %d, %d, %u, %d, %d", &buffer,
                              &x, &y, &w, &h, &src, &sx, &sy),
                  8);
        EXPECT_EQ(src, background);
        EXPECT_EQ((std::vector<int>{x, y, w, h, sx, sy}),
                  (std::vector<int>{0, 0, kWidth, kHeight + 1, 0, 0}));
        if (!pending) {
            ASSERT_EQ(std::sscanf(copies[2].c_str(), "BitBlt(%u, %d, %d, %d, %d, %u, %d, %d", &dst,
                                  &x, &y, &w, &h, &src, &sx, &sy),
                      8);
            EXPECT_EQ(dst, window);
            EXPECT_EQ(src, buffer);
            // The view's offset 4, 3 appears only in this destination. The height is 90 + 1 = 91
            // rows, as in the two copies before it.
            EXPECT_EQ((std::vector<int>{x, y, w, h, sx, sy}),
                      (std::vector<int>{4, 3, kWidth, kHeight + 1, 0, 0}));
        }
        // The palette is selected and realized in all three DCs.
        EXPECT_EQ(render_testing::CountTrace("SelectPalette("), 3u);
        EXPECT_EQ(render_testing::CountTrace("RealizePalette("), 3u);
    }
}

TEST(PresentView, TellsTheBrowserWindowOfThePaletteInBackgroundMode) {
    struct Case {
        const char* name;
        uint16_t backgroundMode;
        bool browserWindow;
        bool sent;
    };
    // The message needs both a background mode other than 0 and a browser window; each of the last
    // two cases takes one of them away.
    const Case cases[] = {
        {"BackgroundModeWithBrowser", 1, true, true},
        {"NoBackgroundMode", 0, true, false},
        {"NoBrowserWindow", 1, false, false},
    };
    for (const Case& c : cases) {
        const testing_support::PlayerHarness& h = testing_support::StartPlayer(kWidth, kHeight);
        player.backgroundMode = c.backgroundMode;
        if (!c.browserWindow)
            player.browserWindow = 0;
        Present();
        // 0x0311 is WM_PALETTECHANGED. Its first parameter names the window that changed the
        // palette, here the plug-in's own, so that a receiver can recognise the sender.
        const std::string expected = "SendMessage(" + std::to_string(h.page) + ", 0x0311, " +
                                     std::to_string(h.plugin) + ", 0)";
        EXPECT_EQ(render_testing::TraceWith("SendMessage("),
                  c.sent ? std::vector<std::string>{expected} : std::vector<std::string>{})
            << c.name;
    }
}

}  // namespace
