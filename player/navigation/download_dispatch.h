// What becomes of a file the player has been given as a local file: by the extension of its
// path, an animation goes to the loader, a MIDI file to the music player and a wave file to the
// wave player; anything else is ignored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win16/types.h"

// The longest path taken: the record's fields that keep the names of the pieces last opened
// hold 255 characters, as do the platform's paths.
constexpr size_t kMaxDispatchPathLength = 255;

// Takes the file at `path`. The extension is the three characters after the first "." of the
// whole path, directories included, compared without regard to case: "nmz" loads the file as
// the animation of `window` and returns 1, whatever the loader makes of it; "mid" starts it as
// the music and "wav" as the sound, unless it is the piece already opened last, and return 0.
// At most one player is left open: new music closes the wave player, a new wave (while waves
// are wanted) the music player. Any other extension, a null path and a path longer than
// kMaxDispatchPathLength change nothing and return 0.
int16_t DispatchDownloadedFile(HWND window, const char* path);
