// The playback tick: the player's main loop body, run on every tick of the playback timer.
//
// One tick, in this order: the time-based requests (the next animation after a single click, the
// zoom after a double click, the start-up step); the end of a pending re-layout, which presents
// the view and shows the window again; one step of the current animation record, moving the
// record index on (with the replay of a marked record after the window was re-placed); and the
// restart of sounds that have finished.
#pragma once

#include "platform/win16/types.h"

void PlaybackTick(HWND window);

// Switches the plug-in window between the player's saved placement and the browser's whole
// client area.
void ToggleZoom();
