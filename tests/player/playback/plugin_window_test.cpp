/*
 * Sends messages to a plug-in window bound through NPP_New and NPP_SetWindow style calls, and
 * checks both what the player does with them and what it passes on. Bind starts a test browser,
 * creates the instance and its window, and discards the messages caused by that set-up. The
 * browser's recording procedure answers 7, so a result of 7 together with a recorded line shows
 * that a message went through. Paint messages are the exception, being answered by the player
 * itself. Timer messages with the playback id run a tick, which links the clicks to requests,
 * layout and palette announcements.
 */
#include "player/playback/plugin_window.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/win16/clock.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/host/instance_lifecycle.h"
#include "player/render/drawing_resources.h"
#include "tests/support/plugin_instances.h"
#include "tests/support/test_host.h"

namespace {

using host_test::TakeBrowserMessages;

// Has to match the text the recording procedure writes: message number, wParam and lParam in
// decimal, separated by single spaces.
std::string Message(UINT message, WPARAM wParam, LPARAM lParam) {
    return std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam);
}

// A page with one instance bound to a plug-in window at (10, 10); the browser's procedure of
// that window records what reaches it.
struct BoundInstance {
    HWND page = 0;
    HWND plugin = 0;
    // The player keeps a pointer to this member in requestInstance, so a BoundInstance must stay
    // in place while messages are sent to its window.
    _NPP instance{};
    NPWindow window{};
};

void Bind(BoundInstance& b, int32_t bitsPerPixel = 24) {
    testing_support::PlayerHarness& h = host_test::StartBrowser(bitsPerPixel);
    b.page = h.page;
    b.plugin = host_test::MakePluginWindow(h.page);
    ASSERT_EQ(host_test::NewInstance(&b.instance, host_test::Attributes(host_test::Pairs{})),
              NPERR_NO_ERROR);
    b.window = host_test::WindowRecord(b.plugin, 10, 10, 320, 241);
    // The instance has to exist before its window is set; this call puts the player's procedure in
    // front of the browser's.
    ASSERT_EQ(NPP_SetWindow(&b.instance, &b.window), NPERR_NO_ERROR);
    player.requestInstance = &b.instance;
    // Empties the record, so that the tests see just the messages they send.
    TakeBrowserMessages();
}

LRESULT Send(const BoundInstance& b, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessage(b.plugin, message, wParam, lParam);
}

TEST(PluginWindow, EveryMessageButPaintReachesTheBrowsersProcedureWithItsResult) {
    BoundInstance b;
    Bind(b);
    EXPECT_EQ(Send(b, WM_PAINT), 0);
    // A match at position 0 means "starts with". The space after the number matters: without it
    // 15, the value of WM_PAINT, would also match a message such as 150.
    for (const std::string& m : TakeBrowserMessages())
        EXPECT_NE(m.rfind(std::to_string(WM_PAINT) + " ", 0), 0u) << m;

    EXPECT_EQ(Send(b, MM_MCINOTIFY, 1, 0x1234), 7);
    EXPECT_EQ(Send(b, WM_TIMER, 2, 0), 7);  // another timer: only passed on
    EXPECT_EQ(Send(b, WM_LBUTTONUP, 0, MAKELONG(5, 6)), 7);
    EXPECT_EQ(Send(b, WM_RBUTTONUP, 0, MAKELONG(7, 8)), 7);
    EXPECT_EQ(Send(b, WM_TIMER, kPlaybackTimerId, 0), 7);
    EXPECT_EQ(TakeBrowserMessages(),
              (std::vector<std::string>{Message(MM_MCINOTIFY, 1, 0x1234), Message(WM_TIMER, 2, 0),
                                        Message(WM_LBUTTONUP, 0, MAKELONG(5, 6)),
                                        Message(WM_RBUTTONUP, 0, MAKELONG(7, 8)),
                                        Message(WM_TIMER, kPlaybackTimerId, 0)}));
}

TEST(PluginWindow, PaintCopiesTheFrameOnlyOnceTheBitmapsAreLaidOut) {
    BoundInstance b;
    Bind(b);
    ShowWindow(b.plugin, SW_SHOW);
    ASSERT_EQ(player.layoutPending, 1);
    win16::TraceEnable(true);
    win16::TraceClear();
    Send(b, WM_PAINT);
    // Counts the traced calls whose text begins with BitBlt; the comparison yields 0 or 1, which
    // is added up.
    const auto blits = [] {
        int n = 0;
        for (const std::string& call : win16::TraceEntries())
            n += call.rfind("BitBlt", 0) == 0;
        return n;
    };
    EXPECT_EQ(blits(), 0);  // waiting for its re-layout
    // Does by hand what the playback ticks would do for a pending layout, so that the next paint
    // has laid-out bitmaps to copy from.
    UpdateLayout(b.plugin, 0, 0, player.windowWidth, player.windowHeight);
    player.layoutPending = 0;
    win16::TraceClear();
    Send(b, WM_PAINT);
    EXPECT_EQ(blits(), 1);
    win16::TraceEnable(false);
    for (const std::string& m : TakeBrowserMessages())
        EXPECT_NE(m.rfind(std::to_string(WM_PAINT) + " ", 0), 0u) << m;
}

TEST(PluginWindow, ClicksAreCountedBeforeTheyArePassedOn) {
    BoundInstance b;
    Bind(b);
    // Taken once for the whole test: no message loop runs below, so the calendar clock stays at
    // this second.
    const int32_t now = win16::CalendarTime();
    Send(b, WM_LBUTTONUP);
    EXPECT_EQ(player.clickPending, 1);
    EXPECT_EQ(player.lastClickTime, now);
    Send(b, WM_RBUTTONUP);  // makes the pending click due at once
    EXPECT_EQ(player.lastClickTime, now - 2);
    player.lastZoomTime = now - 5;
    // This click pairs with the one still pending, so clickPending falls from 1 to 0 and a zoom is
    // requested in place of an animation.
    Send(b, WM_LBUTTONUP);
    EXPECT_EQ(player.clickPending, 0);
    EXPECT_EQ(player.zoomRequested, 1);

    // While a next-animation request is out, clicks only move the click time.
    player.zoomRequested = 0;
    player.animationRequestPending = 1;
    player.lastClickTime = 0;
    Send(b, WM_LBUTTONUP);
    EXPECT_EQ(player.clickPending, 0);
    EXPECT_EQ(player.lastClickTime, now - 2);
    // Three left clicks and one right click: even the click that was not counted reached the
    // browser.
    EXPECT_EQ(TakeBrowserMessages().size(), 4u);
}

TEST(PluginWindow, TheTimerRunsTheTickThatTurnsAClickIntoARequest) {
    BoundInstance b;
    Bind(b);
    SetAnimCount(playlistRecord, 1);
    SetListEntry(playlistRecord, Playlist::Anim, 1, "next.nmz");
    SetStreamUrl(player, "http://site/a/first.nmz");
    Send(b, WM_LBUTTONUP);
    // A click is not due at once. Two seconds make it old enough, so the next playback tick turns
    // it into a request.
    win16::WaitUntilCalendarTime(win16::CalendarTime() + 2);
    // A timer with another id must not run the tick, even though the click is already due.
    Send(b, WM_TIMER, 2);
    EXPECT_TRUE(testing_support::TakeHostCalls().empty());
    // The list entry replaces the last part of the stream URL, giving next.nmz in the folder of
    // first.nmz.
    Send(b, WM_TIMER, kPlaybackTimerId);
    EXPECT_EQ(testing_support::TakeHostCalls(),
              (std::vector<std::string>{"GetURL http://site/a/next.nmz (null)",
                                        "Status Getting Animation File.."}));
}

TEST(PluginWindow, AWindowAboveTheScreenGetsTicksThatDoNothing) {
    BoundInstance b;
    Bind(b);
    SetAnimCount(playlistRecord, 1);
    SetListEntry(playlistRecord, Playlist::Anim, 1, "next.nmz");
    Send(b, WM_LBUTTONUP);
    win16::WaitUntilCalendarTime(win16::CalendarTime() + 2);
    // The page scrolled so far that the whole drawing area lies above the screen's top.
    SetWindowPos(b.plugin, 0, 10, -300, 320, 240, SWP_NOZORDER | SWP_NOACTIVATE);
    Send(b, WM_TIMER, kPlaybackTimerId);
    EXPECT_TRUE(testing_support::TakeHostCalls().empty());
    // The click is kept, not lost: it was due, but the tick left it untouched.
    EXPECT_EQ(player.clickPending, 1);
}

TEST(PluginWindow, InBackgroundModeEachMoveOnScreenIsAnnouncedOnceToTheBrowser) {
    // The second pass, with background mode off, shows that the same moves are then not announced.
    for (const uint16_t background : {1, 0}) {
        BoundInstance b;
        // A depth of 8 bits per pixel gives a display that works with a palette, which the
        // announcements are about.
        Bind(b, 8);
        player.backgroundMode = background;
        // The browser window hears every palette announcement.
        int announcements = 0;
        // A window procedure is a plain function pointer, so the lambda can capture nothing and
        // reaches the local count through this static pointer. It is set again on each pass,
        // because announcements is a new variable each time.
        static int* counter = nullptr;
        counter = &announcements;
        SetWindowLong(b.page, GWL_WNDPROC,
                      reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) {
                          if (m == WM_PALETTECHANGED)
                              ++*counter;
                          return DefWindowProc(w, m, wp, lp);
                      }));
        Send(b, WM_TIMER, kPlaybackTimerId);  // the first position counts as a move
        Send(b, WM_TIMER, kPlaybackTimerId);
        SetWindowPos(b.plugin, 0, 10, 4, 320, 240, SWP_NOZORDER | SWP_NOACTIVATE);
        Send(b, WM_TIMER, kPlaybackTimerId);
        Send(b, WM_TIMER, kPlaybackTimerId);
        // Two of the four ticks follow a new position: the first one and the one after the move to
        // 4. The repeated ticks add nothing.
        EXPECT_EQ(announcements, background ? 2 : 0) << "background " << background;
    }
}

TEST(PluginWindow, TwoInstancesOnOneWindowPassMessagesOnOnceAndNeverLoop) {
    BoundInstance b;
    Bind(b);
    // An instance bound first to another window, then moved onto b's window, which already has
    // the player's procedure: it keeps the browser's procedure of that window to put back.
    const HWND other = host_test::MakePluginWindow(b.page, 400, 10, 100, 100);
    _NPP moved{};
    ASSERT_EQ(host_test::NewInstance(&moved, host_test::Attributes(host_test::Pairs{})),
              NPERR_NO_ERROR);
    NPWindow w = host_test::WindowRecord(other, 400, 10, 100, 100);
    NPP_SetWindow(&moved, &w);
    // Relink so that the moved instance's record comes first in the list.
    InstanceData* movedData = static_cast<InstanceData*>(moved.pdata);
    InstanceData* boundData = static_cast<InstanceData*>(b.instance.pdata);
    // The lookup takes the first record bound to the window, so this order makes the moved
    // instance answer for b's window.
    player.instanceList = movedData;
    movedData->next = boundData;
    boundData->next = nullptr;
    NPWindow again = host_test::WindowRecord(b.plugin, 10, 10, 320, 241);
    NPP_SetWindow(&moved, &again);
    // Had it saved the procedure it found on the window, which is the player's own, passing a
    // message on would call the player again without end.
    ASSERT_EQ(movedData->previousWndProc, &host_test::RecordingProc);
    ASSERT_EQ(FindInstanceByWindow(b.plugin), movedData);
    TakeBrowserMessages();
    EXPECT_EQ(Send(b, WM_USER + 1), 7);
    EXPECT_EQ(TakeBrowserMessages(), (std::vector<std::string>{Message(WM_USER + 1, 0, 0)}));

    // Both end; the window is the browser's again and its messages reach the browser.
    NPP_Destroy(&b.instance, nullptr);
    NPP_Destroy(&moved, nullptr);
    EXPECT_EQ(GetWindowLong(b.plugin, GWL_WNDPROC),
              reinterpret_cast<LONG_PTR>(&host_test::RecordingProc));
    EXPECT_EQ(Send(b, WM_USER + 1), 7);
    EXPECT_EQ(TakeBrowserMessages(), (std::vector<std::string>{Message(WM_USER + 1, 0, 0)}));
}

}  // namespace
