/*
 * Returns the player's shared state to its start by running the separate resets in turn, then
 * clears the support address and banner observer.
 */
#include "host/library_reset.h"

#include "host/player_state.h"
#include "navigation/playlist_requests.h"
#include "nmz/nmz_loader.h"
#include "playback/error_banner.h"
#include "render/drawing_resources.h"
#include "render/frame_renderer.h"

void ResetPlayerLibrary() {
    ResetPlayerState();
    ResetDrawingResources();
    ResetFrameRenderer();
    ResetLoadedAnimation();
    ResetPlaylistRequests();
    SetSupportAddress(nullptr);
    SetErrorBannerObserver(nullptr);
}
