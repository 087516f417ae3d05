// What the plug-in window does with the messages it receives: paint from the off-screen frame,
// run the playback tick on the timer, turn left clicks into next-animation and zoom requests and
// right clicks into the music control.
#pragma once

#include "platform/win16/types.h"

// The playback timer's id.
constexpr UINT kPlaybackTimerId = 1;

// The procedure the player installs on the browser's plug-in window. Every message is first shown
// to the MCI notice counter; WM_PAINT is answered here, WM_TIMER of the playback timer and the
// button releases are acted on and then, like every other message, passed on to the procedure
// that was installed before the player's.
LRESULT PluginWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// WM_PAINT: copies the frame buffer to the window, unless the bitmaps do not exist yet or the
// window waits for a re-layout. The paint is validated either way.
void PaintPluginWindow(HWND window);

// WM_TIMER of the playback timer: follows the window on screen (announcing the palette again in
// background mode when it moved) and runs the playback tick while the drawing area reaches below
// the top of the screen.
void PluginTimer(HWND window);

// WM_LBUTTONUP: a first click waits to become a request for the next animation; a second click
// before that makes the pair a zoom request.
void PluginLeftButtonUp();

// WM_RBUTTONUP: makes a pending first left click due at once and, unless a next-animation
// request is out, lets the music control pause, resume or fetch the sound of the current entry.
void PluginRightButtonUp();
