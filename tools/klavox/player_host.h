// What a browser gives the player, cut down to what `klavox render` needs to play one file: a
// system started under virtual time, a page window painted in its colour, a child plug-in window
// on it, and the plug-in library (libNPKlx16.so) loaded through KERNEL and driven through its
// three exports and the tables they exchange, as a browser drives it. The browser will take this
// job over.
//
// The page is the plug-in window with a margin of page around it: the window stands at
// (kPageMargin, kPageMargin) and the page reaches kPageMargin beyond it on the right and
// kPageMargin + kZoomStrip below, so that a zoomed window (the page's width, and its height less
// the strip the player leaves at the bottom) is as much larger than the window as the page
// allows, and centred on it. The page covers the whole screen.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win16/types.h"

constexpr int16_t kPageMargin = 16;
// The player ends a zoomed window 16 pixels above the bottom of the page.
constexpr int16_t kZoomStrip = 16;
// Largest plug-in window side the host makes.
constexpr int16_t kMaxPluginSide = 4096;

struct PlayerHostConfig {
    int16_t width = 640;  // the plug-in window as the page embeds it
    int16_t height = 480;
    COLORREF pageColour = RGB(192, 192, 192);
};

struct PlayerHost {
    HWND page = 0;
    HWND plugin = 0;
    // The plug-in window's rectangle as the page embeds it, in screen coordinates.
    RECT embed{};
    // The tick count at which the playback timer was started; its ticks come every 20 ms after.
    DWORD timerStart = 0;
};

// The plug-in library the host loads: $KLAVOX_PLUGIN when set, else the one built with klavox.
std::string PluginLibraryPath();

// Starts the system, makes the page and the plug-in window, loads the plug-in library, creates
// its instance and sets its window, which the player takes over at its own placement (width x
// height - 1, as it keeps a first placement) with its playback timer running. A size outside 1
// to kMaxPluginSide is clamped into it. Null, with the reason in `error`, when the library
// cannot be loaded or refuses to start.
const PlayerHost* StartPlayerHost(const PlayerHostConfig& config, std::string& error);

// Delivers the file at `path` to the instance as the page's own stream, as a browser does: copied
// into the host's cache as a local file with a DOS name, announced as a stream from its file URL,
// and handed over as that local file. False, with the reason in `error`, when it cannot be copied.
bool DeliverAnimation(const std::string& path, std::string& error);

// Ends the instance, shuts the player down, unloads the library and removes the cache.
void StopPlayerHost();
