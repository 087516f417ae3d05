// The plug-in instances' records: each instance hangs one on its pdata, and the player keeps them
// in one list (player.instanceList) to find the instance of a window.
#pragma once

#include <cstdint>

#include "platform/npapi/npapi.h"
#include "platform/win16/types.h"

// The record each instance hangs on its pdata, taken from the browser's memory.
struct InstanceData {
    NPWindow* window;         // the NPWindow recorded at the last (re)binding; null at creation
    HWND hwnd;                // the window whose procedure this instance replaced; 0 = none
    uint16_t mode;            // NP_EMBED or NP_FULL as given to NPP_New; recorded only
    WNDPROC previousWndProc;  // the procedure the player's replaced; put back on unbinding
    NPSavedData* savedData;   // restored from at creation, or made at the end; null: none
    InstanceData* next;       // next record of player.instanceList; null at the tail
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(InstanceData) == 20, "the instance record with 4-byte pointers");
#endif

// Puts `data` into player.instanceList for `window` (at the tail, unless it is already there).
void LinkInstance(HWND window, InstanceData* data);
// Takes `data` out of player.instanceList; a record that is not listed is left alone.
void UnlinkInstance(InstanceData* data);
// The first record of player.instanceList bound to `window`, or null.
InstanceData* FindInstanceByWindow(HWND window);
