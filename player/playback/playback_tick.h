// The playback tick: the player's main loop body, run on every tick of the playback timer.
//
// One tick, in this order: the time-based requests (the next animation after a single click, the
// zoom after a double click, the start-up step); the end of a pending re-layout, which presents
// the view and shows the window again; one step of the current animation record, moving the
// record index on (with the replay of a marked record after the window was re-placed); and the
// restart of sounds that have finished.
#pragma once

#include <cstdint>

#include "platform/win16/types.h"

void PlaybackTick(HWND window);

// The countdown a re-layout restarts from: it ends on the third tick, or the 31st in background
// mode.
int16_t LayoutRestart();

// The window waits hidden until the tick's re-layout presents the view at its new size and
// shows it. The re-layout takes the page as the new background, so, as after any re-placement,
// the last record that drew into the background is replayed.
void AwaitRelayout();

// Switches the plug-in window between the player's saved placement and the browser's whole
// client area.
void ToggleZoom();
