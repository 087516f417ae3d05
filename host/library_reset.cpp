#include "host/library_reset.h"

#include "host/player_state.h"
#include "nmz/nmz_loader.h"
#include "playback/error_banner.h"
#include "render/drawing_resources.h"
#include "render/frame_renderer.h"

void ResetPlayerLibrary() {
    ResetPlayerState();
    ResetDrawingResources();
    ResetFrameRenderer();
    ResetLoadedAnimation();
    SetSupportAddress(nullptr);
    SetErrorBannerObserver(nullptr);
}
