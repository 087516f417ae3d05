// The error banner: the one way the player shows a failure.
//
// The player has no dialogs. A failure is written into the plug-in window as two lines, a request
// to report the error and the message, which stay while the player waits for about four seconds.
#pragma once

#include <cstdint>

#include "platform/win16/types.h"

// The support address the banner asks users to write to, until a front end sets another.
constexpr char kDefaultSupportAddress[] = "support@klavox.example";

// The address shown in the banner (cut to 127 characters); null restores the default.
void SetSupportAddress(const char* address);
const char* SupportAddress();

// Blanks the drawing area of `window`: white, framed by a thin black line two pixels inside.
void ClearPluginWindow(HWND window);

// Shows `message` in the plug-in window and waits three to four seconds. Returns 0.
int16_t ShowErrorBanner(const char* message);

// For front ends: a function told of every message the banner shows, or null for none.
using ErrorBannerObserver = void (*)(const char* message);
void SetErrorBannerObserver(ErrorBannerObserver observer);
