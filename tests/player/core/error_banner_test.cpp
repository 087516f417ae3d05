/*
 * Shows error banners and reads the result back from the emulated screen's pixels, the clock and
 * the trace. StartPlayer opens each test because the banner draws into the global player's window.
 * ShowErrorBanner returns only after its waiting time has passed on the platform clock, so the
 * pixels can be examined straight after the call.
 */
#include "player/core/error_banner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win16/clock.h"
#include "platform/win16/gdi.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/render/drawing_resources.h"
#include "tests/support/player_harness.h"

namespace {

using testing_support::StartPlayer;
using testing_support::TakeBanners;

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

// The screen pixel at a point of the plug-in window's client area.
uint32_t ClientPixel(int16_t x, int16_t y) {
    // The screen surface is addressed in screen coordinates, so the client point is converted
    // first.
    POINT p{x, y};
    ClientToScreen(player.pluginWindow, &p);
    return win16::ScreenSurface().Get(p.x, p.y);
}

// Whether any pixel of the client rows [top, bottom) and columns [left, right) is black.
bool AnyBlack(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    for (int16_t y = top; y < bottom; ++y)
        for (int16_t x = left; x < right; ++x)
            if (ClientPixel(x, y) == kBlack)
                return true;
    return false;
}

TEST(ErrorBanner, DrawsBothLinesWhereTheyBelongInAClearedWindow) {
    StartPlayer(400, 240);
    // CalendarTime counts whole seconds. With the end at startupTime + 4, as checked below, the
    // wait measures 4 if before equals startupTime and 3 if before is already one second later.
    const int32_t before = win16::CalendarTime();
    ShowErrorBanner("No Timer");
    const int32_t waited = win16::CalendarTime() - before;
    EXPECT_GE(waited, 3);
    EXPECT_LE(waited, 4);
    EXPECT_EQ(player.startupTime + 4, win16::CalendarTime());

    // The frame: a black line two pixels inside the view, white inside it.
    EXPECT_EQ(ClientPixel(2, 50), kBlack);
    // In a view 400 wide and 240 high, two pixels inside the far edges means column 400 - 3 = 397
    // and row 240 - 3 = 237.
    EXPECT_EQ(ClientPixel(397, 50), kBlack);
    EXPECT_EQ(ClientPixel(50, 2), kBlack);
    EXPECT_EQ(ClientPixel(50, 237), kBlack);
    EXPECT_NE(ClientPixel(1, 50), kWhite);  // outside the frame nothing is cleared
    EXPECT_EQ(ClientPixel(5, 5), kWhite);

    // Line 1 from (20, 20), line 2 from (20, 120), nothing in between or to their left.
    EXPECT_TRUE(AnyBlack(20, 20, 390, 80));
    EXPECT_TRUE(AnyBlack(20, 120, 120, 180));
    // The strips start at 3, just inside the frame line at 2, and their end bounds are exclusive,
    // so neither the frame nor the text at 20 is counted.
    EXPECT_FALSE(AnyBlack(3, 3, 20, 237));
    EXPECT_FALSE(AnyBlack(3, 3, 397, 20));
    EXPECT_FALSE(AnyBlack(20, 80, 397, 120));
    EXPECT_EQ(win16::WindowDCsInUse(), 0);
}

TEST(ErrorBanner, TheSecondOfTwoBannersReplacesTheFirst) {
    StartPlayer(400, 240);
    ShowErrorBanner("No Buffer");
    // Row 130 runs through the second text line, which starts at 120. The pixels of a banner shown
    // alone serve as the reference.
    std::vector<uint32_t> alone;
    for (int16_t x = 20; x < 200; ++x)
        alone.push_back(ClientPixel(x, 130));

    StartPlayer(400, 240);
    const int32_t before = win16::CalendarTime();
    ShowErrorBanner("No Memory for Draw Functions");
    ShowErrorBanner("No Buffer");
    const int32_t waited = win16::CalendarTime() - before;
    // Two waits of three to four seconds each add up to six to eight.
    EXPECT_GE(waited, 6);
    EXPECT_LE(waited, 8);
    std::vector<uint32_t> second;
    for (int16_t x = 20; x < 200; ++x)
        second.push_back(ClientPixel(x, 130));
    EXPECT_EQ(second, alone);
    EXPECT_EQ(TakeBanners(),
              (std::vector<std::string>{"No Memory for Draw Functions", "No Buffer"}));
}

TEST(ErrorBanner, ShowsAWindowHiddenForARelayout) {
    StartPlayer(320, 240);
    ShowWindow(player.pluginWindow, SW_HIDE);
    ShowErrorBanner("File Error #1");
    EXPECT_TRUE(IsWindowVisible(player.pluginWindow));
    EXPECT_TRUE(AnyBlack(20, 120, 120, 180));
}

TEST(ErrorBanner, BeforeAnyWindowItDrawsOnTheScreen) {
    StartPlayer(320, 240);
    // With no window the banner falls back to the screen, so the pixels are read from the surface
    // directly and not through ClientPixel.
    player.pluginWindow = 0;
    ShowErrorBanner("Start Up Failure");
    const win16::Surface& screen = win16::ScreenSurface();
    EXPECT_EQ(screen.Get(2, 50), kBlack);
    bool black = false;
    for (int x = 20; x < 200 && !black; ++x)
        for (int y = 120; y < 180 && !black; ++y)
            black = screen.Get(x, y) == kBlack;
    EXPECT_TRUE(black);
}

TEST(ErrorBanner, SupportAddressIsASetting) {
    StartPlayer(320, 240);
    EXPECT_STREQ(SupportAddress(), kDefaultSupportAddress);
    SetSupportAddress("help@example.org");
    EXPECT_STREQ(SupportAddress(), "help@example.org");
    // The trace records the drawn text, which lets the address be checked as a string and not as
    // pixels.
    win16::TraceEnable(true);
    ShowErrorBanner("No Timer");
    bool drawn = false;
    for (const std::string& e : win16::TraceEntries())
        drawn |= e.find("Please Report Error to help@example.org") != std::string::npos;
    EXPECT_TRUE(drawn);
    // Null brings back the default, and also keeps the changed address from reaching later tests.
    SetSupportAddress(nullptr);
    EXPECT_STREQ(SupportAddress(), kDefaultSupportAddress);
}

}  // namespace
