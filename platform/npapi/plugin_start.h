// The browser's side of starting a plug-in library: its plug-in table sized and filled by the
// library's NP_GETENTRYPOINTS, then the browser's own table handed to its NP_INITIALIZE.
#pragma once

#include "platform/npapi/npapi.h"

using NP_GetEntryPointsProc = NPError (*)(NPPluginFuncs* pluginFuncs);
using NP_InitializeProc = NPError (*)(NPNetscapeFuncs* browserFuncs);
using NP_ShutdownProc = NPError (*)();

// Empties `pluginFuncs`, sets its size, lets `getEntryPoints` fill it and, when that succeeds,
// hands `browserFuncs` (which the plug-in keeps) to `initialize`. Returns the first error, or
// NPERR_NO_ERROR when the plug-in took both tables.
NPError ExchangePluginTables(NP_GetEntryPointsProc getEntryPoints, NP_InitializeProc initialize,
                             NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs);
