// Presentation: refreshes the whole view after the plug-in window has waited hidden for a new
// layout.
//
// The animation's palette is realized, the screen under the hidden window is taken as the new
// background, the frame buffer starts as a copy of it, and the window is painted from the
// buffer. From then on the frame renderer draws over that background and erases back to it.
#pragma once

#include "platform/win16/types.h"

// Does nothing until the bitmaps have been made once. Hides the plug-in window; the caller shows
// it again.
void PresentView(HWND window);
