/*
 * Connects the browser and the player: one export hands out the plug-in's callbacks, one takes in
 * the browser's services, and one tears down. The services pointer lives in the shared player
 * state from NP_INITIALIZE until NP_SHUTDOWN clears it.
 */
#include "player/host/entry_points.h"

#include "player/core/player_state.h"
#include "player/host/instance_lifecycle.h"
#include "player/host/streams.h"
#include "player/render/drawing_resources.h"

extern "C" {

NPError NP_GETENTRYPOINTS(NPPluginFuncs* pluginFuncs) {
    // Tested before any write, so a refused table is left untouched.
    if (pluginFuncs == nullptr || pluginFuncs->size < NP_PLUGIN_FUNCS_SIZE)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    // The size stays as the browser set it; slots after the event slot are not the player's.
    pluginFuncs->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    pluginFuncs->newp = &NPP_New;
    pluginFuncs->destroy = &NPP_Destroy;
    pluginFuncs->setwindow = &NPP_SetWindow;
    pluginFuncs->newstream = &NPP_NewStream;
    pluginFuncs->destroystream = &NPP_DestroyStream;
    pluginFuncs->asfile = &NPP_StreamAsFile;
    pluginFuncs->writeready = &NPP_WriteReady;
    pluginFuncs->write = &NPP_Write;
    pluginFuncs->print = &NPP_Print;
    // Window messages arrive through the procedure NPP_SetWindow installs instead.
    pluginFuncs->event = nullptr;
    return NPERR_NO_ERROR;
}

NPError NP_INITIALIZE(NPNetscapeFuncs* browserFuncs) {
    if (browserFuncs == nullptr)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    player.hostFuncs = browserFuncs;
    // The high byte is the major version: 0x0013 is major 0, minor 19.
    if ((browserFuncs->version >> 8) != NP_VERSION_MAJOR)
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    if (browserFuncs->size < NP_NETSCAPE_FUNCS_SIZE)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    return NPP_Initialize();
}

NPError NP_SHUTDOWN() {
    NPP_Shutdown();
    player.hostFuncs = nullptr;
    return NPERR_NO_ERROR;
}

}  // extern "C"

NPError NPP_Initialize() {
    return NPERR_NO_ERROR;
}

void NPP_Shutdown() {
    SetCurrentFileName(player, "");
    // NPP_New allocates the buffers, so without any instance there is nothing to release.
    if (drawing.buffersAllocated)
        ReleaseDrawingResources();
}
