/*
 * Calls one reset function per module, because some state, such as the audio request flags, is
 * file-local and only its own module can clear it.
 */
#include "player/host/library_reset.h"

#include "player/core/error_banner.h"
#include "player/core/player_state.h"
#include "player/navigation/playlist_requests.h"
#include "player/nmz/nmz_loader.h"
#include "player/render/drawing_resources.h"
#include "player/render/frame_renderer.h"

void ResetPlayerLibrary() {
    ResetPlayerState();
    ResetDrawingResources();
    ResetFrameRenderer();
    ResetLoadedAnimation();
    ResetPlaylistRequests();
    SetSupportAddress(nullptr);
    SetErrorBannerObserver(nullptr);
}
