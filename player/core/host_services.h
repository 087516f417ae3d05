// The browser's services the player calls, reached through the function table the browser handed
// to NP_INITIALIZE (kept in player.hostFuncs, not copied).
#pragma once

#include <cstdint>

#include "platform/npapi/npapi.h"

// Asks the browser for a URL: with a null target it is delivered to the plug-in as a new stream;
// with a window name the browser shows it in that window. NPERR_NO_ERROR when accepted.
NPError NPN_GetURL(NPP instance, const char* url, const char* target);
// Shows a text in the browser's status line.
void NPN_Status(NPP instance, const char* message);
// Shows a text in the status line through the instance that received the latest file
// (player.requestInstance); nothing when there is none.
void ShowStatus(const char* message);
// Memory from the browser; null when it has none.
void* NPN_MemAlloc(uint32_t size);
// Gives memory taken with NPN_MemAlloc back to the browser.
void NPN_MemFree(void* ptr);
