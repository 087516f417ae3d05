// The library's three exports, by which the browser starts and stops the player, and the
// player's global set-up and teardown.
#pragma once

#include "platform/npapi/npapi.h"

extern "C" {

// Fills the browser's table of plug-in functions (version 0.6; no event handler). A table whose
// size does not reach the event slot is refused.
NPError NP_GETENTRYPOINTS(NPPluginFuncs* pluginFuncs);
// Keeps the browser's table of services (the pointer, not a copy). A table of another major
// version, or one that does not reach the plug-in reload slot, is refused; the version is tested
// first.
NPError NP_INITIALIZE(NPNetscapeFuncs* browserFuncs);
// Tears the player's drawing and sound resources down and forgets the browser's table.
NPError NP_SHUTDOWN();

}  // extern "C"

// Nothing to set up: the first instance does it.
NPError NPP_Initialize();
// Forgets the file being opened and, when the work buffers exist, stops the timer, closes the
// sound devices and releases the drawing resources.
void NPP_Shutdown();
