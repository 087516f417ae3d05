/*
 * Steps the playback by calling PlaybackTick by hand and reads the record index, step index and
 * window state after it. Records and StartWith build a small animation in memory, load it and mark
 * it loaded, after which a test sets the player's fields to the situation it needs. One tick can
 * do several things in turn: serve a click or zoom request, count down a pending layout, switch to
 * a replayed record, and draw a step. The tests therefore count ticks exactly, and move the
 * calendar clock separately with WaitSeconds where clicks are concerned.
 */
#include "player/playback/playback_tick.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/win16/clock.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/nmz/nmz_loader.h"
#include "player/playback/plugin_window.h"
#include "player/render/drawing_resources.h"
#include "tests/support/player_harness.h"
#include "tools/nmzwriter/nmz_writer.h"

namespace {

using nmzwriter::DrawFunction;
using nmzwriter::File;
using nmzwriter::Object;
using nmzwriter::Record;
using testing_support::StartPlayer;

// A file of `recordCount` records of `steps` steps each, showing one small square; the header
// may claim a different number of records than are written.
File Records(int records, int16_t steps, int16_t claimedCount = 0) {
    File f;
    f.designWidth = 320;
    f.designHeight = 240;
    DrawFunction square;
    square.lineColour = 4;
    // The first point is repeated at the end, because an outline joins successive points and does
    // not close itself.
    square.points = {{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
    f.objects = {Object{{square}}};
    Record r;
    r.steps = steps;
    f.records.assign(static_cast<size_t>(records), r);
    // A claimed count of 0 means no override, so the header keeps the count the writer gives it.
    if (claimedCount != 0)
        f.damage.recordCount = claimedCount;
    return f;
}

// Starts a player with `file` loaded and ready to play, the window shown.
void StartWith(const File& file) {
    StartPlayer(320, 240);
    const std::vector<uint8_t> bytes = nmzwriter::Build(file);
    // A failing ASSERT returns from this helper alone; the calling test would go on with
    // animationLoaded not set here.
    ASSERT_EQ(testing_support::LoadAnimationBytes(bytes.data(), bytes.size()), 0);
    player.animationLoaded = 1;
}

// The record index at the start of each of `ticks` ticks.
std::vector<int> IndicesOverTicks(int ticks) {
    std::vector<int> indices;
    for (int i = 0; i < ticks; ++i) {
        // Read before the tick, so the list shows which record a tick began with, not the one it
        // moved on to.
        indices.push_back(player.recordIndex);
        PlaybackTick(player.pluginWindow);
    }
    return indices;
}

TEST(PlaybackTick, ARecordOfNStepsTakesNPlusOneTicksAndTheLastIndexPlaysBeforeTheWrap) {
    StartWith(Records(3, 1, 2));  // records 0 to 2 of one step each; the header says 2
    EXPECT_EQ(player.lastRecordIndex, 2);
    // One step takes two ticks, the second of which ends the record: 0, 0, 1, 1, 2, 2, and then
    // the wrap to 0.
    EXPECT_EQ(IndicesOverTicks(7), (std::vector<int>{0, 0, 1, 1, 2, 2, 0}));

    StartWith(Records(1, 4));
    // Four steps and the ending tick keep index 0 for five ticks; the sixth tick begins at index
    // 1.
    EXPECT_EQ(IndicesOverTicks(6), (std::vector<int>{0, 0, 0, 0, 0, 1}));
}

TEST(PlaybackTick, AMarkedRecordIsReplayedAfterAReplacementAndTheInterruptedOneStartsAgain) {
    // Ten records are written with indices 0 to 9, and the header's 9 names the last of them.
    StartWith(Records(10, 3, 9));
    player.recordIndex = 5;
    player.stepIndex = 2;
    player.markedRecord = 2;
    player.markReplayRequested = 1;
    // Record 2 is drawn from its first step to its end (3 steps and the ending tick), then
    // record 5 starts again from its first step.
    std::vector<std::pair<int, int>> drawn;
    for (int i = 0; i < 6; ++i) {
        PlaybackTick(player.pluginWindow);
        // Read after the tick, unlike in IndicesOverTicks. The first pair is {2, 1} because one
        // tick both switches to record 2 and draws its first step; {5, 0} is the ending tick,
        // which returns to record 5 but drops its old step 2.
        drawn.push_back({player.recordIndex, player.stepIndex});
    }
    EXPECT_EQ(drawn,
              (std::vector<std::pair<int, int>>{{2, 1}, {2, 2}, {2, 3}, {5, 0}, {5, 1}, {5, 2}}));
    EXPECT_EQ(player.replayState, 0);
}

TEST(PlaybackTick, NoReplayWithoutAMarkedRecordOrWhenItIsTheCurrentOne) {
    StartWith(Records(10, 3, 9));
    player.recordIndex = 5;
    player.stepIndex = 2;
    player.markReplayRequested = 1;  // markedRecord is -1
    PlaybackTick(player.pluginWindow);
    EXPECT_EQ(player.recordIndex, 5);
    // The request is ignored and the step simply goes from 2 to 3.
    EXPECT_EQ(player.stepIndex, 3);
    EXPECT_EQ(player.replayState, 0);

    player.stepIndex = 2;
    player.markedRecord = 5;
    player.markReplayRequested = 1;
    PlaybackTick(player.pluginWindow);  // the current record restarts from its first step
    EXPECT_EQ(player.recordIndex, 5);
    // The step goes from 2 back to 0 and is drawn within the same tick, which leaves it at 1.
    EXPECT_EQ(player.stepIndex, 1);
    EXPECT_EQ(player.replayState, 0);
}

TEST(PlaybackTick, APendingLayoutShowsTheWindowOnTheThirdTick) {
    StartWith(Records(1, 50));
    ShowWindow(player.pluginWindow, SW_HIDE);
    player.layoutPending = 1;
    player.layoutCountdown = 28;
    PlaybackTick(player.pluginWindow);
    PlaybackTick(player.pluginWindow);
    EXPECT_FALSE(IsWindowVisible(player.pluginWindow));
    EXPECT_EQ(player.stepIndex, 0);  // nothing is drawn while the layout is pending
    PlaybackTick(player.pluginWindow);
    EXPECT_TRUE(IsWindowVisible(player.pluginWindow));
    EXPECT_EQ(player.layoutPending, 0);
    // The third tick puts the countdown back to its starting value, ready for the next layout, and
    // draws a step as well.
    EXPECT_EQ(player.layoutCountdown, 28);
    EXPECT_EQ(player.stepIndex, 1);
}

TEST(PlaybackTick, NothingPlaysUntilAnAnimationIsLoadedAndReady) {
    StartWith(Records(1, 5));
    // Each of the two flags is switched off while the other is on, so neither can stand in for the
    // other.
    player.animationReady = 0;
    PlaybackTick(player.pluginWindow);
    EXPECT_EQ(player.stepIndex, 0);
    player.animationReady = 1;
    player.animationLoaded = 0;
    PlaybackTick(player.pluginWindow);
    EXPECT_EQ(player.stepIndex, 0);
}

// Clicks are timed by the calendar clock: run the message loop to move it.
void WaitSeconds(int seconds) {
    win16::WaitUntilCalendarTime(win16::CalendarTime() + seconds);
}

TEST(PlaybackTick, ASingleClickBecomesDueAfterOneToTwoSeconds) {
    StartWith(Records(1, 500));
    PluginLeftButtonUp();
    EXPECT_EQ(player.clickPending, 1);
    PlaybackTick(player.pluginWindow);
    EXPECT_EQ(player.clickPending, 1);
    WaitSeconds(2);
    PlaybackTick(player.pluginWindow);
    EXPECT_EQ(player.clickPending, 0);
    // Two ticks, two steps: the click waiting between them costs no drawing.
    EXPECT_EQ(player.stepIndex, 2);  // drawing went on all the while
    // No browser to ask: nothing is outstanding, and the next click counts again.
    EXPECT_EQ(player.animationRequestPending, 0);
    EXPECT_EQ(player.advanceEnabled, 1);
    PluginLeftButtonUp();
    EXPECT_EQ(player.clickPending, 1);
}

TEST(PlaybackTick, ASingleClickWaitsWhileAdvancingIsOff) {
    StartWith(Records(1, 500));
    player.advanceEnabled = 0;
    PluginLeftButtonUp();
    WaitSeconds(3);
    PlaybackTick(player.pluginWindow);
    EXPECT_EQ(player.clickPending, 1);
    EXPECT_EQ(player.animationRequestPending, 0);
}

TEST(PlaybackTick, TwoClicksToggleTheZoomAndTwoMoreBringTheWindowBack) {
    StartWith(Records(1, 500));
    // The place the window must return to when the zoom ends; the last checks of this test read
    // the same numbers back.
    SetSavedX(playlistRecord, 10);
    SetSavedY(playlistRecord, 10);
    SetSavedWidth(playlistRecord, 320);
    SetSavedHeight(playlistRecord, 240);
    GetClientRect(player.browserWindow, &player.browserClientRect);
    WaitSeconds(2);

    PluginLeftButtonUp();
    PluginLeftButtonUp();
    EXPECT_EQ(player.zoomRequested, 1);
    WaitSeconds(1);
    PlaybackTick(player.pluginWindow);
    EXPECT_EQ(player.zoomed, 1);
    EXPECT_EQ(player.zoomRequested, 0);
    EXPECT_EQ(player.animationRequestPending, 0);  // the pair made no request
    EXPECT_FALSE(IsWindowVisible(player.pluginWindow));
    // The tick above took the zoom request and hid the window; three more run the pending layout
    // down and show it again.
    for (int i = 0; i < 3; ++i)
        PlaybackTick(player.pluginWindow);
    EXPECT_TRUE(IsWindowVisible(player.pluginWindow));
    RECT r;
    GetWindowRect(player.pluginWindow, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(player.windowWidth, 800);
    EXPECT_EQ(player.windowHeight, 600 - 16);
    EXPECT_EQ(drawing.viewWidth, 800);

    WaitSeconds(2);
    PluginLeftButtonUp();
    PluginLeftButtonUp();
    WaitSeconds(1);
    // One tick to take the request and three for the layout, as in the first half.
    for (int i = 0; i < 4; ++i)
        PlaybackTick(player.pluginWindow);
    EXPECT_EQ(player.zoomed, 0);
    EXPECT_TRUE(IsWindowVisible(player.pluginWindow));
    GetWindowRect(player.pluginWindow, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right - r.left, 320);
    EXPECT_EQ(drawing.viewWidth, 320);
}

TEST(PlaybackTick, NoZoomOrRequestWhileARequestIsOutButDrawingGoesOn) {
    StartWith(Records(1, 500));
    player.zoomRequested = 1;
    player.clickPending = 1;
    player.animationRequestPending = 1;
    // Makes the click old enough to be due, so that the outstanding request is what holds it back.
    WaitSeconds(3);
    PlaybackTick(player.pluginWindow);
    EXPECT_EQ(player.zoomed, 0);
    EXPECT_EQ(player.zoomRequested, 1);
    EXPECT_EQ(player.stepIndex, 1);
}

}  // namespace

namespace {

TEST(PlaybackTick, AZoomReplaysTheMarkedRecordOnceTheViewIsPresentedAgain) {
    StartWith(Records(4, 5, 3));
    GetClientRect(player.browserWindow, &player.browserClientRect);
    player.markedRecord = 1;
    player.recordIndex = 2;
    player.stepIndex = 3;
    // No replay is requested by the test itself: the zoom has to bring it about, with record 2
    // kept in returnRecord to go back to.
    ToggleZoom();
    EXPECT_EQ(player.layoutPending, 1);
    for (int i = 0; i < 3; ++i)
        PlaybackTick(player.pluginWindow);
    EXPECT_TRUE(IsWindowVisible(player.pluginWindow));
    EXPECT_EQ(player.recordIndex, 1);  // the background drawing is made again
    EXPECT_EQ(player.stepIndex, 1);
    EXPECT_EQ(player.returnRecord, 2);
}

}  // namespace
