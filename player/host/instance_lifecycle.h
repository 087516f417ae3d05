// Plug-in instances: one for every embed of the player's type in a page. An instance takes over
// the window the browser made for it by installing the player's window procedure, forces it to
// the player's placement, runs the playback timer on it, and hands the playlists back to the
// browser as saved data when it ends. All instances share the library's state; the one whose
// window was set last owns the timer, the palette and the sounds.
#pragma once

#include <cstdint>

#include "platform/npapi/npapi.h"
#include "platform/win16/types.h"
#include "player/core/instance_list.h"

// How many attributes of an embed are looked at, at most.
constexpr int kMaxAttributes = 256;

// Creates an instance: the playlists come from the saved data when the browser kept a whole
// record of an earlier visit, else from the embed's attributes ("anim", "midi", "wave", "link",
// "background", any letter case) in page order. Saved data with no buffer, or one shorter than
// the record, counts as none and is not kept.
NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                char* argv[], NPSavedData* saved);
// Ends an instance: records the sounds' play times, puts the browser's procedure back on its
// window and hands the playlist record back through `save`: the saved data NPP_New restored from,
// unchanged, or a new record in the browser's memory. Saved data the browser handed over stays
// the browser's either way; with a null `save` no record is made.
NPError NPP_Destroy(NPP instance, NPSavedData** save);
// Binds, rebinds or unbinds the instance's window, and (at most once per clock second) forces
// the window to the player's placement, writes that placement back into `window` and restarts
// the playback timer on it.
NPError NPP_SetWindow(NPP instance, NPWindow* window);
// Prints an embedded instance as a grey frame on the printer's device context; a full-page
// instance leaves printing to the browser.
void NPP_Print(NPP instance, NPPrint* platformPrint);
