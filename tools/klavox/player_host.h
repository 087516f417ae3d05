// What a browser gives the player, cut down to what `klavox` needs to play one file: a system
// started under virtual time, a page window painted in its colour, a child plug-in window on it,
// and the steps the plug-in entry points take when the page's window is set and its animation
// arrives. The browser will take this job over; until then this is the only place that does it.
//
// The page is the plug-in window with a margin of page around it: the window stands at
// (kPageMargin, kPageMargin) and the page reaches kPageMargin beyond it on the right and
// kPageMargin + kZoomStrip below, so that a zoomed window (the page's width, and its height less
// the strip the player leaves at the bottom) is as much larger than the window as the page
// allows, and centred on it. The page covers the whole screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Starts the system and a fresh player, makes the page and the plug-in window, and binds the
// window as the player does when the browser sets it: the player takes the placement
// (width x height - 1, as it stores a first placement), the work buffers are taken, and the
// playback timer runs. A size outside 1 to kMaxPluginSide is clamped into it. Banner messages
// from then on are kept for TakeBannerMessages.
const PlayerHost& StartPlayerHost(const PlayerHostConfig& config);

// Delivers the file at `path` as the page's animation, as the stream that brings it does: the
// bitmaps are laid out for the window, the loader runs, and the window hides; once an animation
// is ready the third tick presents the view and shows the window. Returns the loader's result:
// 0 when the file was loaded, -1 when not.
int16_t DeliverAnimation(const char* path);

// The messages the error banner showed since the last call, in order; forgets them.
std::vector<std::string> TakeBannerMessages();
