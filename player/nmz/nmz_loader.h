// The loader: turns a local ".nmz" file into the animation the renderer draws.
//
// The file is read once, front to back, each block straight into its place: the palette into the
// colour table, the object table, the draw functions and the records into their work buffers.
// Each check that fails closes the file, shows its numbered message in the error banner and makes
// the load fail; what the blocks before it replaced stays replaced.
#pragma once

#include <cstdint>

#include "platform/win16/types.h"

// What the loader keeps of the file besides the buffers.
struct LoadedAnimation {
    int16_t objectCount = 0;
    uint32_t loadedPoints = 0;  // elementCount + 1; 0 means no draw functions were loaded
    uint16_t fileLoaded = 0;    // a file has loaded completely; never cleared
};

extern LoadedAnimation loadedAnimation;

// Puts the loader's state back to that of a fresh library load (for tests).
void ResetLoadedAnimation();

// Loads the file at `path` (a NUL-terminated local path). 0 when it was loaded, -1 when not.
// `window` is the plug-in window; it plays no part in the load. A path longer than
// currentFileName holds (511 characters) is refused at once and leaves currentFileName as it was.
int16_t LoadNmzFile(HWND window, const char* path);

// Reads the file named by currentFileName. 0 or -1.
int16_t ReadNmzFile();

// Sets playback back to the first step of the first record of a freshly loaded file.
void ResetPlaybackState();
