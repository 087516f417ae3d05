#include "player/playback/playback_tick.h"

#include "platform/win16/clock.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/navigation/playlist_requests.h"
#include "player/render/drawing_resources.h"
#include "player/render/frame_renderer.h"
#include "player/render/presentation.h"
#include "player/sound/mci_players.h"

int16_t LayoutRestart() {
    return player.backgroundMode ? 0 : 28;
}

void AwaitRelayout() {
    player.markReplayRequested = 1;
    player.layoutPending = 1;
    player.layoutCountdown = LayoutRestart();
}

namespace {

// Requests that come due with time: the entry's wave, the next animation after a single click,
// the zoom after a double click, the rest of the start-up. The tick skips them while a
// next-animation request is out.
void FireTimedRequests(int32_t now) {
    // The wave of the entry whose music was requested, once that music has arrived.
    if (player.advanceEnabled && !player.musicRequestPending && player.waveRequestDue &&
        now > player.musicRequestTime + 1)
        RequestAudio(player.requestInstance, kRequestWave);
    if (player.clickPending && !player.zoomRequested && player.advanceEnabled) {
        if (now > player.lastClickTime + 1) {
            // A single click: the next animation. The click is used up whatever the outcome.
            // The request stays outstanding until a stream ends; when the browser was asked for
            // no file at all (no entry to ask for, a refusal), no stream will, and a later click
            // may ask again at once.
            player.animationRequestSent = 0;
            const int16_t linked = RequestNextAnimation();
            player.clickPending = 0;
            if (linked || player.animationRequestSent) {
                player.animationRequestPending = 1;
                player.advanceEnabled = 0;
            }
        }
    } else if (player.zoomRequested) {
        if (now > player.lastZoomTime) {
            ToggleZoom();
            player.lastZoomTime = now - 2;
            player.lastClickTime = now - 2;
            player.zoomRequested = 0;
        }
    }
    if (player.startupPending && now > player.startupTime + 1) {
        StartupStep();
        player.startupPending = 0;
    }
}

// The pending re-layout, when its countdown runs out, and otherwise one step of the current
// record (or of the marked record being replayed).
void PlayOneStep(HWND window) {
    if (player.markReplayRequested) {
        if (player.markedRecord > -1)
            player.replayState = 2;
        player.markReplayRequested = 0;
    }
    if (player.layoutPending)
        ++player.layoutCountdown;
    if (player.layoutCountdown > 30) {
        player.layoutPending = 0;
        player.layoutCountdown = LayoutRestart();
        UpdateLayout(window, 0, 0, player.windowWidth, player.windowHeight);
        PresentView(player.pluginWindow);
        if (!IsWindowVisible(player.pluginWindow))
            ShowWindow(player.pluginWindow, SW_SHOW);
    }
    if (player.layoutPending)
        return;

    if (player.replayState < 2) {
        RenderFrame(player.recordIndex, window);
    } else if (player.markedRecord > -1 && player.markedRecord < player.lastRecordIndex &&
               player.markedRecord != player.recordIndex) {
        player.returnRecord = player.recordIndex;
        player.recordIndex = player.markedRecord;
        player.stepIndex = 0;
        RenderFrame(player.recordIndex, window);
        player.replayState = 1;
    } else {
        player.stepIndex = 0;  // the current record starts again from its first step
        RenderFrame(player.recordIndex, window);
        player.replayState = 0;
    }
    player.firstFrame = 0;

    if (player.stepIndex == 0) {
        if (player.replayState == 0) {
            ++player.recordIndex;
        } else {
            // The replayed record has ended: the interrupted one starts again.
            player.replayState = 0;
            if (player.returnRecord > -1)
                player.recordIndex = player.returnRecord;
        }
    }
    if (player.recordIndex > player.lastRecordIndex)
        player.recordIndex = 0;
}

}  // namespace

void PlaybackTick(HWND window) {
    const int32_t now = win16::CalendarTime();
    if (!player.animationRequestPending)
        FireTimedRequests(now);
    if (player.animationLoaded && player.animationReady)
        PlayOneStep(window);
    // Whatever else the tick did, finished music and sounds start again.
    RestartFinishedSounds();
}

void ToggleZoom() {
    const HWND plugin = player.pluginWindow;
    if (player.zoomed) {
        player.windowWidth = GetSavedWidth(playlistRecord);
        player.windowHeight = GetSavedHeight(playlistRecord);
        ShowWindow(plugin, SW_HIDE);
        player.zoomed = 0;
        // Back to the saved placement, where the window was before it was zoomed.
        SetWindowPos(plugin, 0, GetSavedX(playlistRecord), GetSavedY(playlistRecord),
                     player.windowWidth, player.windowHeight, SWP_NOZORDER | SWP_NOACTIVATE);
        UpdateLayout(plugin, 0, 0, player.windowWidth, player.windowHeight);
    } else {
        const RECT& client = player.browserClientRect;
        player.windowWidth = client.right;
        player.windowHeight = client.bottom;
        player.zoomed = 1;
        ShowWindow(plugin, SW_HIDE);
        SetWindowPos(plugin, 0, client.left, client.top, player.windowWidth, player.windowHeight,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(plugin, SW_HIDE);
        POINT origin{client.left, client.top};
        ClientToScreen(plugin, &origin);
        ScreenToClient(player.browserWindow, &origin);
        player.zoomOrigin = origin;
        player.windowHeight =
            static_cast<int16_t>(player.windowHeight - (player.zoomOrigin.y + 16));
        UpdateLayout(plugin, 0, 0, player.windowWidth, player.windowHeight);
    }
    // Both ways the window waits hidden for the tick's re-layout, which presents the view at the
    // new size and shows the window again.
    AwaitRelayout();
}
