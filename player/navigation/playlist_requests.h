// Walking the page's playlists: the player asks the browser for the next animation, for the
// music or wave of the current entry, or for the link page at the end of the list, and at
// start-up shows the fallback animation and resumes the saved sound. Files are always requested
// relative to the directory of the latest stream; progress goes to the browser's status line.
#pragma once

#include <cstdint>

#include "platform/npapi/npapi.h"

// The longest URL a request forms (its buffer holds 512 bytes).
constexpr size_t kMaxRequestUrlLength = 511;

// The kinds of RequestAudio.
constexpr int16_t kRequestMusic = 0;
constexpr int16_t kRequestWave = 1;

// Moves to the next playlist entry and asks for its animation; at the end of the list the link
// (target "NETSCAPE") replaces the request for entry 0. Returns 1 when the link was requested,
// otherwise 0.
int16_t RequestNextAnimation();

// Asks through `instance` for the music (kind 0) or the wave (kind 1) of the current entry. Any
// other kind requests nothing.
void RequestAudio(NPP instance, int16_t kind);

// Runs once, about two seconds after a window was set or saved data restored: loads
// "Download.nmz" from the Windows directory when no animation has arrived, and resumes the saved
// music or wave where it was.
void StartupStep();

// Forgets what the last audio requests found (for a fresh library load).
void ResetPlaylistRequests();
