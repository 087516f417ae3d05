#include "player/host/streams.h"

#include <cstring>
#include <string_view>

#include "platform/win16/user.h"
#include "player/core/error_banner.h"
#include "player/core/player_state.h"
#include "player/navigation/download_dispatch.h"
#include "player/render/drawing_resources.h"

NPError NPP_NewStream(NPP instance, NPMIMEType, NPStream* stream, NPBool, uint16_t* stype) {
    if (instance == nullptr)
        return NPERR_INVALID_INSTANCE_ERROR;
    if (stype != nullptr)
        *stype = NP_ASFILE;
    // A URL longer than 511 characters is not kept (a cut one would be the base of requests for
    // files that do not exist): the base is then empty until the next stream.
    SetStreamUrl(player, stream != nullptr && stream->url != nullptr ? stream->url : "");
    if (!player.firstAnimationReceived)
        TakeAnimationNameFromUrl();
    return NPERR_NO_ERROR;
}

int32_t NPP_WriteReady(NPP, NPStream*) {
    return player.writeReadySize;
}

int32_t NPP_Write(NPP, NPStream*, int32_t, int32_t len, void*) {
    return len;
}

NPError NPP_DestroyStream(NPP instance, NPStream*, NPReason) {
    if (instance == nullptr)
        return NPERR_INVALID_INSTANCE_ERROR;
    // The end of a stream ends the outstanding next-animation request. When no animation came
    // of it (an animation that arrives has already ended the request and allowed the next), a
    // later click may ask again: otherwise no click would ever be answered on this page.
    if (player.animationRequestPending)
        player.advanceEnabled = 1;
    player.animationRequestPending = 0;
    return NPERR_NO_ERROR;
}

void NPP_StreamAsFile(NPP instance, NPStream*, const char* fname) {
    if (instance == nullptr)
        return;
    player.requestInstance = instance;
    // No file (a failed download) or a name longer than a path can be: nothing arrived.
    if (fname == nullptr || strnlen(fname, kMaxDispatchPathLength + 1) > kMaxDispatchPathLength)
        return;
    if (player.pluginWindow == 0) {
        ShowErrorBanner("Start Up Failure");
        return;
    }
    if (!drawing.buffersAllocated)
        AllocateWorkBuffers();
    UpdateLayout(player.pluginWindow, 0, 0, player.windowWidth, player.windowHeight);
    if (DispatchDownloadedFile(player.pluginWindow, fname) == 1) {
        player.firstAnimationReceived = 1;
        player.animationLoaded = 1;
        ShowWindow(player.pluginWindow, SW_HIDE);
        if (player.backgroundMode && player.browserWindow != 0)
            SendMessage(player.browserWindow, WM_PALETTECHANGED, player.pluginWindow, 0);
        // The tick lays the window out again and shows it on its third run.
        player.layoutPending = 1;
        player.layoutCountdown = 28;
        player.advanceEnabled = 1;
        player.animationRequestPending = 0;
    }
    player.musicRequestPending = 0;
}

int16_t TakeAnimationNameFromUrl() {
    SetPlayIndex(playlistRecord, 0);
    const std::string_view url = GetStreamUrl(player);
    const size_t separator = url.find_last_of("/\\");
    if (separator == std::string_view::npos)
        return -1;
    SetListEntryCut(playlistRecord, Playlist::Anim, 0, url.substr(separator + 1));
    return 0;
}
