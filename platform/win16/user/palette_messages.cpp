// The palette messages of a palette display: WM_PALETTECHANGED to every top-level window after a
// realization changed the system palette, and WM_QUERYNEWPALETTE to a window being activated,
// so that it may realize its palette in the foreground.
#include "platform/win16/system.h"
#include "platform/win16/user/user_internal.h"

namespace win16::user {

bool PaletteDisplay() {
    return ScreenSurface().bitsPerPixel == 8;
}

bool InActiveWindow(HWND hwnd) {
    const HWND active = User().active;
    return hwnd != 0 && active != 0 && IsInSubtree(hwnd, active);
}

void SystemPaletteChanged(HWND by) {
    // Windows made or destroyed by a handler do not change who is told.
    const std::vector<HWND> tops = User().topLevel;
    for (HWND top : tops)
        Send(top, WM_PALETTECHANGED, by, 0);
}

void QueryNewPalette(HWND top) {
    if (PaletteDisplay())
        Send(top, WM_QUERYNEWPALETTE, 0, 0);
}

}  // namespace win16::user
