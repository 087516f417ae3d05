// Hooks between the parts of the system; not for the player or the browser.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/win16/surface.h"
#include "platform/win16/system.h"
#include "platform/win16/types.h"

namespace win16::internal {

// ---- Start-up -------------------------------------------------------------------------------

// Every part of the system registers how it begins afresh; SystemStart runs the hooks in order
// of `order` (clock 10, kernel 20, GDI 30, USER 40, MMSYSTEM 50), after the screen is made.
using ResetHook = void (*)(const SystemConfig& config);
void RegisterReset(int order, ResetHook hook);

// Registers `hook` when the library containing the definition is loaded.
struct ResetRegistration {
    ResetRegistration(int order, ResetHook hook) { RegisterReset(order, hook); }
};

// ---- USER and GDI: device contexts of windows ----------------------------------------------

// Where a window's device context draws on the screen.
struct WindowTarget {
    int32_t originX = 0;  // the window's client origin in screen coordinates
    int32_t originY = 0;
    // Where drawing may land, in screen coordinates: the visible part of the client area (the
    // client area clipped by every ancestor's client area, less the children of a window with
    // WS_CLIPCHILDREN, less visible siblings above it). Empty while the window or an ancestor is
    // hidden. For window 0 it is the whole screen.
    Region clip;
};

// Provided by USER and installed at its reset. Returns false when `hwnd` is not a window.
struct WindowSystemHooks {
    bool (*getWindowTarget)(HWND hwnd, WindowTarget* out) = nullptr;
    // Changes whenever any window is created, destroyed, moved, sized, shown or hidden, so that
    // GDI may cache a window's target.
    uint32_t (*layoutGeneration)() = nullptr;
    // True when `hwnd` is the active window or lies below it: only such a window's palette can
    // be realized in the foreground.
    bool (*inActiveWindow)(HWND hwnd) = nullptr;
    // A realization through a DC of `by` (0: no window's) changed the system palette: every
    // top-level window hears WM_PALETTECHANGED.
    void (*systemPaletteChanged)(HWND by) = nullptr;
};
void SetWindowSystemHooks(const WindowSystemHooks& hooks);
const WindowSystemHooks& GetWindowSystemHooks();

// Provided by GDI, called by USER's GetDC, GetWindowDC and BeginPaint. `extraClip`, in screen
// coordinates, further limits drawing (the update region during painting); null for none.
// Reading from such a DC (as a blit source) reads the screen at the window's place, whatever the
// clip. Returns 0 when no DC can be made.
HDC CreateWindowDC(HWND hwnd, const Region* extraClip);
// Frees a DC made by CreateWindowDC (ReleaseDC, EndPaint). Returns false for any other handle.
bool DeleteWindowDC(HDC hdc);
// The window a DC made by CreateWindowDC belongs to; 0 for other DCs.
HWND WindowOfDC(HDC hdc);

// ---- MMSYSTEM and the message loop ------------------------------------------------------------

// Installed by MMSYSTEM at its reset. `nextDue` tells the clock millisecond at which the next play
// of an MCI device ends (nothing while none plays): a waiting message loop wakes then, as for a
// due timer. `runDue` carries out what is due by the present (plays that have ended stop and post
// their notices; the sound is rendered up to now); USER calls it whenever it looks at the queue.
struct MediaClockHooks {
    std::optional<int64_t> (*nextDue)() = nullptr;
    void (*runDue)() = nullptr;
};
void SetMediaClockHooks(const MediaClockHooks& hooks);
const MediaClockHooks& GetMediaClockHooks();

// ---- Front ends during long work ----------------------------------------------------------------

// Calls the keep-alive hook (clock.h) when one is set, time runs for real, the hook's interval has
// passed since its last call and no call of it is running. PeekMessage calls it.
void KeepFrontEndAlive();

}  // namespace win16::internal
