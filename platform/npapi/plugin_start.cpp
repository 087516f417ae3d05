/*
 * Runs the start handshake between browser and plug-in, stopping at the first refusal.
 */
#include "platform/npapi/plugin_start.h"

NPError ExchangePluginTables(NP_GetEntryPointsProc getEntryPoints, NP_InitializeProc initialize,
                             NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs) {
    *pluginFuncs = NPPluginFuncs{};
    // Set after the clearing above, which would zero it.
    pluginFuncs->size = sizeof(NPPluginFuncs);
    const NPError result = getEntryPoints(pluginFuncs);
    if (result != NPERR_NO_ERROR)
        return result;
    return initialize(browserFuncs);
}
