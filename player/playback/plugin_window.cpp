/*
 * Turns the window's messages into painting, playback steps and user requests. Left clicks start
 * nothing themselves: they leave flags and times in the shared player state, and PlaybackTick,
 * driven by the timer, acts on them later. The right button calls the music control directly.
 * Apart from painting, handled messages still travel on to the procedure found by NextProcedure.
 */
#include "player/playback/plugin_window.h"

#include "platform/win16/clock.h"
#include "platform/win16/gdi.h"
#include "platform/win16/user.h"
#include "player/core/instance_list.h"
#include "player/core/player_state.h"
#include "player/playback/music_control.h"
#include "player/playback/playback_tick.h"
#include "player/render/drawing_resources.h"
#include "player/sound/mci_players.h"

void PaintPluginWindow(HWND window) {
    PAINTSTRUCT ps;
    const HDC paintDC = BeginPaint(window, &ps);
    if (drawing.bitmapsReady && !player.layoutPending) {
        const HDC memoryDC = CreateCompatibleDC(paintDC);
        const HGDIOBJ previousBitmap = SelectObject(memoryDC, drawing.bufferBitmap);
        // The palette must be selected and realized in both contexts before the copy, so that
        // their colour indices agree.
        SelectPalette(paintDC, drawing.currentPalette, FALSE);
        RealizePalette(paintDC);
        SelectPalette(memoryDC, drawing.currentPalette, FALSE);
        RealizePalette(memoryDC);
        BitBlt(paintDC, drawing.viewLeft, drawing.viewTop,
               static_cast<int16_t>(drawing.bitmapWidth),
               static_cast<int16_t>(drawing.bitmapHeight), memoryDC, 0, 0, SRCCOPY);
        // The frame bitmap has to leave this context before it is deleted, since GDI lets a bitmap
        // be selected into one memory context at a time.
        SelectObject(memoryDC, previousBitmap);
        DeleteDC(memoryDC);
    }
    EndPaint(window, &ps);
}

void PluginTimer(HWND window) {
    // The lower right client corner in screen coordinates changes when the window is moved and
    // also when it is resized.
    POINT corner{player.windowWidth, player.windowHeight};
    ClientToScreen(window, &corner);
    player.screenCorner = corner;
    if (player.backgroundMode && (player.screenCorner.x != player.lastScreenCorner.x ||
                                  player.screenCorner.y != player.lastScreenCorner.y)) {
        if (player.browserWindow != 0)
            SendMessage(player.browserWindow, WM_PALETTECHANGED, window, 0);
        player.lastScreenCorner = player.screenCorner;
    }
    if (player.screenCorner.y > 0)
        PlaybackTick(window);
}

void PluginLeftButtonUp() {
    const int32_t now = win16::CalendarTime();
    player.lastClickTime = now - 2;
    if (player.animationRequestPending)
        return;
    if (!player.clickPending) {
        player.clickPending = 1;
        // The tick waits for now > lastClickTime + 1: a click at 100 is still held at 101 and
        // fires at 102, leaving time for a second click.
        player.lastClickTime = now;
        return;
    }
    player.clickPending = 0;
    // A pair too soon after the last accepted one is dropped: after a zoom time of 100, one at 101
    // is ignored.
    if (now > player.lastZoomTime + 1) {
        player.zoomRequested = 1;
        player.lastZoomTime = now;
    }
}

void PluginRightButtonUp() {
    player.lastClickTime = win16::CalendarTime() - 2;
    if (player.animationRequestPending)
        return;
    if (player.requestInstance != nullptr)
        MusicControl();
}

namespace {

// Where a message goes on: the procedure the window's instance replaced. A window whose record is
// gone, or whose recorded procedure is the player's own (two instances bound to one window),
// passes its messages to the default procedure instead of looping back here.
WNDPROC NextProcedure(HWND window) {
    // Later records may belong to other windows, so each is checked again.
    for (const InstanceData* d = FindInstanceByWindow(window); d != nullptr; d = d->next) {
        if (d->hwnd == window && d->previousWndProc != nullptr &&
            d->previousWndProc != &PluginWindowProc)
            return d->previousWndProc;
    }
    return &DefWindowProc;
}

}  // namespace

LRESULT PluginWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Looked up before handling, so the destination stays fixed whatever the handlers change.
    const WNDPROC next = NextProcedure(window);
    CountMciNotify(message, wParam);
    switch (message) {
        case WM_PAINT:
            PaintPluginWindow(window);
            return 0;
        case WM_TIMER:
            if (wParam == kPlaybackTimerId)
                PluginTimer(window);
            break;
        case WM_LBUTTONUP:
            PluginLeftButtonUp();
            break;
        case WM_RBUTTONUP:
            PluginRightButtonUp();
            break;
        default:
            break;
    }
    return CallWindowProc(next, window, message, wParam, lParam);
}
