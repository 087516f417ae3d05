// USER's own state and the calls between its source files; not for the player or the browser.
//
// Windows live in a handle table and form a tree: top-level windows in one list, children in
// their parent's list, each list ordered from the top of the z-order down. Everything that calls
// a window procedure may see windows created or destroyed meanwhile, so such code keeps handles
// and looks windows up again after every call out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win16/internal.h"
#include "platform/win16/kernel/handle_table.h"
#include "platform/win16/surface.h"
#include "platform/win16/user.h"

namespace win16::user {

struct WindowClass {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int16_t wndExtra = 0;
    HINSTANCE instance = 0;
    HBRUSH background = 0;
};

struct Window {
    HWND handle = 0;
    const WindowClass* cls = nullptr;  // classes live as long as the system
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = 0;             // children only
    HWND owner = 0;              // owned top-level windows only
    std::vector<HWND> children;  // top of the z-order first
    int32_t x = 0;  // in the parent's client coordinates; on the screen for top-level windows
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::string title;
    UINT id = 0;
    HINSTANCE instance = 0;
    std::vector<uint8_t> extra;  // the class's per-window bytes
    Region update;               // what needs repainting, client coordinates
    bool erasePending = false;
    uint32_t paintSerial = 0;  // counts validations, so DispatchMessage sees a WM_PAINT answered
    bool destroying = false;
};

struct UserData {
    std::vector<std::unique_ptr<WindowClass>> classes;
    HandleTable<Window> windows{0x0100};
    std::vector<HWND> topLevel;  // top of the z-order first
    uint32_t layoutGeneration = 1;
    HWND active = 0;
    HWND focus = 0;
    POINT cursor;
    // Set when some window may have something to repaint; cleared when a search finds none.
    bool paintMaybePending = false;
};

extern UserData userData;
inline UserData& User() {
    return userData;
}
Window* Lookup(HWND hwnd);
// The list `w` is ordered in: its parent's children, or the top-level windows.
std::vector<HWND>& Siblings(const Window& w);
HWND TopLevelOf(HWND hwnd);
// True when `hwnd` is `ancestor` or lies below it.
bool IsInSubtree(HWND hwnd, HWND ancestor);
// Calls the window procedure (no trace); 0 for a window that does not exist.
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Geometry and visibility (visibility.cpp) ----

// The window's client origin and rectangle on the screen.
void ScreenOrigin(const Window& w, int32_t* x, int32_t* y);
IRect ScreenRect(const Window& w);
// The window and all its ancestors have WS_VISIBLE.
bool IsShown(const Window& w);
// Where the window's client area can be seen on the screen: its rectangle inside every
// ancestor's and the screen, less the visible siblings above it at every level.
Region VisibleArea(const Window& w);
// The visible area less the window's visible children: the pixels the window shows itself.
Region OwnArea(const Window& w);
// Where the window's DC draws: the visible area, less its children with WS_CLIPCHILDREN.
Region DrawingArea(const Window& w);

Region Offset(const Region& r, int32_t dx, int32_t dy);
void SubtractRegion(Region& from, const Region& cut);
Region IntersectRegions(const Region& a, const Region& b);

// The visible pixels of every shown window before a change of layout.
struct LayoutEntry {
    HWND hwnd;
    int32_t originX;
    int32_t originY;
    Region own;  // screen coordinates
};
using LayoutSnapshot = std::vector<LayoutEntry>;
LayoutSnapshot TakeLayout();
// After windows were created, destroyed, moved, sized, restacked, shown or hidden: tells GDI
// (a new layout generation) and, with `redraw`, repaints. What a window still shows is moved
// with it on the screen (with `copyBits`), what it shows anew is invalidated on it.
void ApplyLayoutChange(const LayoutSnapshot& before, bool redraw, bool copyBits);

// The seam with GDI: where a window's DC draws, and a count that changes with every change of
// layout.
bool GetWindowTarget(HWND hwnd, internal::WindowTarget* out);
uint32_t LayoutGeneration();

// ---- Painting (paint.cpp) ----

// Adds `area` (client coordinates; clipped to the client area) to the update area, and passes it
// on to covered children of a window without WS_CLIPCHILDREN.
void InvalidateArea(Window& w, const Region& area, bool erase);
void InvalidateWhole(Window& w, bool erase);
// The first shown window with something to repaint, parents before children, top windows first;
// `filter` limits the search to one window (0: any).
HWND FindWindowToPaint(HWND filter);

// ---- Messages and timers (message.cpp, timer.cpp) ----

// The next message in PeekMessage's order that matches the filter; with `remove` it is taken
// from the queue (a WM_PAINT stays until its window is validated).
bool TakeMessage(MSG* msg, HWND filter, UINT first, UINT last, bool remove);
// A message stamped with the present tick count and cursor position.
MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PurgeMessagesOf(HWND hwnd);
void KillTimersOf(HWND hwnd);
// Takes (or, without `remove`, copies) the due WM_TIMER that was raised first among those that
// match the filter. False when none is due.
bool TakeDueTimer(HWND filter, UINT first, UINT last, bool remove, MSG* out);
// The earliest moment at which a timer matching the filter raises WM_TIMER; the present for
// one raised already. Nothing when no timer matches.
std::optional<int64_t> NextTimerDue(HWND filter, UINT first, UINT last);
TIMERPROC TimerProcOf(HWND hwnd, UINT id);
// When a waiting loop must look at the queue again: the next due timer matching the filter or
// the next end of an MCI play, whichever comes first. Nothing when neither is coming.
std::optional<int64_t> NextWakeUp(HWND filter, UINT first, UINT last);
bool MessageInRange(UINT message, UINT first, UINT last);

// ---- Focus and activation (focus.cpp) ----

// After a window is hidden or about to be destroyed: moves the focus out of it and, when it was
// the active window, activates the topmost other visible top-level window.
void LoseFocusAndActivation(HWND hwnd);
void ForgetWindow(HWND hwnd);

// ---- Palette messages (palette_messages.cpp) ----

// The screen keeps its pixels as indices into the system palette.
bool PaletteDisplay();
// `hwnd` is the active window or lies below it.
bool InActiveWindow(HWND hwnd);
// Sends WM_PALETTECHANGED (wParam `by`) to every top-level window.
void SystemPaletteChanged(HWND by);
// Sends WM_QUERYNEWPALETTE to a top-level window that is being activated, on a palette display.
void QueryNewPalette(HWND top);

// ---- Input (input.cpp) ----

void QueueInput(const MSG& msg);

}  // namespace win16::user
