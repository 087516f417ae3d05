// USER: windows, window procedures, messages, timers, painting, window device contexts,
// placement and visibility, focus and activation, mouse input and wsprintf.
//
// The platform's calls are declared at global scope under their own names; what this system adds
// for front ends and tests lives in namespace win16, in the sections marked at the end.
//
// The model: one task with one message queue. Windows have no non-client area: the window
// rectangle and the client rectangle are the same, whatever the style asks for (captions and
// borders are the front end's to draw). A top-level window stands on the screen at its x, y; a
// child is placed in its parent's client area. Siblings always clip each other, the one above
// winning.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <optional>

#include "platform/win16/types.h"

using HMENU = uint16_t;
using HICON = uint16_t;
using HCURSOR = uint16_t;
using ATOM = uint16_t;
using TIMERPROC = void (*)(HWND hwnd, UINT message, UINT id, DWORD time);

// ---- Window styles ------------------------------------------------------------------------------

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;
constexpr DWORD WS_CHILDWINDOW = WS_CHILD;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;  // a change of height repaints the whole window
constexpr UINT CS_HREDRAW = 0x0002;  // a change of width repaints the whole window
constexpr UINT CS_DBLCLKS = 0x0008;  // the window receives double clicks
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_CLASSDC = 0x0040;
constexpr UINT CS_PARENTDC = 0x0080;
constexpr UINT CS_GLOBALCLASS = 0x4000;

constexpr int16_t CW_USEDEFAULT = static_cast<int16_t>(0x8000);

// ---- Messages -----------------------------------------------------------------------------------

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSELAST = 0x0209;
constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
constexpr UINT WM_PALETTEISCHANGING = 0x0310;
constexpr UINT WM_PALETTECHANGED = 0x0311;
constexpr UINT MM_MCINOTIFY = 0x03B9;
constexpr UINT WM_USER = 0x0400;

// WM_ACTIVATE wParam; its lParam holds the other window in the low word, the minimized flag in
// the high word.
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;

// WM_SIZE wParam.
constexpr WPARAM SIZE_RESTORED = 0;

// Mouse message wParam: the buttons held after the event.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

constexpr HWND HWND_BROADCAST = 0xFFFF;

// ---- Window classes and windows -----------------------------------------------------------------

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int16_t cbClsExtra = 0;
    int16_t cbWndExtra = 0;  // bytes of per-window data reached with Get/SetWindowLong(offset)
    HINSTANCE hInstance = 0;
    HICON hIcon = 0;
    HCURSOR hCursor = 0;
    HBRUSH hbrBackground = 0;  // 0: the window procedure erases its own background
    const char* lpszMenuName = nullptr;
    const char* lpszClassName = nullptr;
};

// Returns the class atom, or 0 when the name is missing, taken (names are compared without regard
// to case) or the procedure is null.
ATOM RegisterClass(const WNDCLASS* wc);

// Sends WM_CREATE (lParam 0: far pointers do not fit a 32-bit lParam here), then WM_SIZE and
// WM_MOVE; a WM_CREATE result of -1 destroys the window again and gives 0. A WS_VISIBLE window
// appears at once; a visible top-level window becomes the active window. WS_CHILD needs a parent;
// a top-level window with a parent is owned by it. CW_USEDEFAULT for x places a top-level window
// at 0, 0; for the width, it takes the screen's size.
HWND CreateWindow(const char* className, const char* windowName, DWORD style, int16_t x, int16_t y,
                  int16_t width, int16_t height, HWND parent, HMENU menu, HINSTANCE instance,
                  void* param);
// Hides the window, sends WM_DESTROY to it and then to each of its descendants, frees them with
// their timers and queued messages, and repaints what they uncovered.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// The parent of a child, the owner of an owned top-level window, else 0.
HWND GetParent(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);

constexpr int16_t GWL_WNDPROC = -4;
constexpr int16_t GWL_ID = -12;
constexpr int16_t GWL_STYLE = -16;
constexpr int16_t GWL_EXSTYLE = -20;

// GWL_WNDPROC: the procedure, as a LONG_PTR; GWL_STYLE, GWL_ID, GWL_EXSTYLE: those values; an
// offset of 0 or more: a 32-bit value of the class's per-window bytes. 0 for anything else.
LONG_PTR GetWindowLong(HWND hwnd, int16_t index);
// Stores the value and returns the one it replaced (the old procedure for GWL_WNDPROC, which is
// how a window is subclassed). A null procedure is refused (0 is returned, nothing changes).
LONG_PTR SetWindowLong(HWND hwnd, int16_t index, LONG_PTR value);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// WM_PAINT: BeginPaint and EndPaint; WM_ERASEBKGND: fills the update area with the class
// background brush (result 1), or does nothing when the class has none (result 0); WM_CLOSE:
// DestroyWindow; WM_ACTIVATE becoming active: SetFocus on the window. Everything else: 0.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Messages -----------------------------------------------------------------------------------

struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;  // tick count when it was posted or generated
    POINT pt;        // cursor position then, in screen coordinates
};

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

// Posts to the queue (HWND_BROADCAST: to every top-level window; 0: to the task, for
// GetMessage to hand out with hwnd 0). FALSE for a window that does not exist or a full queue
// (256 messages).
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once (HWND_BROADCAST: every top-level window, result 0). 0 for a
// window that does not exist.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Looks for a message, in this order: posted messages, WM_QUIT, mouse input, WM_PAINT for a
// visible window with something to repaint (parents before their children), WM_TIMER of a due
// timer. `hwnd` limits the search to one window (0: all); `first`..`last` to a range of
// messages (0, 0: all). PM_REMOVE takes the message; a WM_PAINT stays until the window is
// validated. Never waits and never moves the clock.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT flags);
// Like PeekMessage with PM_REMOVE, but waits (the clock moves to the next due timer or the next
// end of an MCI play) when nothing is there. FALSE for WM_QUIT. When nothing can ever arrive (no
// message, no paint, no timer, no MCI play still to end; input comes from the same thread), it
// gives WM_QUIT rather than wait for ever.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last);
// Turns key messages into character messages. Input here has no keyboard, so there is never
// anything to translate: FALSE.
BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of the message's window (or the timer's TIMERPROC) and returns its result.
// A WM_PAINT whose procedure neither painted nor validated the window is validated here, so that
// a forgetful procedure cannot make the queue hand out WM_PAINT for ever.
LRESULT DispatchMessage(const MSG* msg);
void PostQuitMessage(int16_t exitCode);

// ---- Timers -------------------------------------------------------------------------------------

// Starts (or restarts) timer `id` of the window with a period of `ms` milliseconds (0 counts as
// 1). Its WM_TIMER arrives when no other message is waiting; while one is waiting the timer
// raises no second one. With `proc`, DispatchMessage calls it instead of the window procedure.
// Returns `id`, or 0 on failure: no such window, id 0, 32 timers already running, or an injected
// fault. With hwnd 0 the system chooses the id.
UINT SetTimer(HWND hwnd, UINT id, UINT ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT id);

// ---- Painting and device contexts ---------------------------------------------------------------

struct PAINTSTRUCT {
    HDC hdc = 0;
    BOOL fErase = FALSE;  // TRUE: the background still needs erasing
    RECT rcPaint;         // the area to repaint, client coordinates
    BOOL fRestore = FALSE;
    BOOL fIncUpdate = FALSE;
    BYTE rgbReserved[16] = {};
};

// Adds `rect` (null: the whole client area) to the window's update area; `erase` asks for
// WM_ERASEBKGND at BeginPaint. A window without WS_CLIPCHILDREN passes the area on to the children
// it covers, since its painting may draw over them. hwnd 0: every window, entirely.
void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
void ValidateRect(HWND hwnd, const RECT* rect);
// The bounding box of the update area in client coordinates; TRUE when there is one. With
// `erase`, an erase still pending is done now.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
// Takes a DC clipped to the update area, erases the background when asked for, validates the
// window and fills `ps`. Returns 0 (and validates nothing) when no DC can be had.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// Sends WM_PAINT at once when the window has something to repaint.
void UpdateWindow(HWND hwnd);
// Fills a rectangle of a DC with a brush (right and bottom edges excluded).
int16_t FillRect(HDC hdc, const RECT* rect, HBRUSH brush);

// A DC that draws at the window's client origin, clipped to the visible part of its client area;
// hwnd 0: the whole screen. As on the platform, at most 5 such DCs (GetDC, GetWindowDC,
// BeginPaint) are out at a time; the next request gets 0 until one is released.
HDC GetDC(HWND hwnd);
// The same as GetDC: windows here have no non-client area.
HDC GetWindowDC(HWND hwnd);
// 1 when `hdc` came from GetDC or GetWindowDC of `hwnd` and is now released, else 0.
int16_t ReleaseDC(HWND hwnd, HDC hdc);

// ---- Placement and visibility -------------------------------------------------------------------

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;  // nothing is repainted: not the window, not what it uncovers
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOCOPYBITS = 0x0100;  // what stays visible is repainted instead of moved

constexpr HWND HWND_TOP = 0;
constexpr HWND HWND_BOTTOM = 1;

// Moves, sizes, restacks, shows or hides a window. What stays visible of a moved window is moved
// with it on the screen; what it uncovers is repainted by the windows now seen there, what it
// newly shows by itself. Sends WM_SHOWWINDOW, WM_MOVE and WM_SIZE as things change. A top-level
// window that is shown becomes active unless SWP_NOACTIVATE.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int16_t x, int16_t y, int16_t cx, int16_t cy,
                  UINT flags);
BOOL MoveWindow(HWND hwnd, int16_t x, int16_t y, int16_t width, int16_t height, BOOL repaint);

constexpr int16_t SW_HIDE = 0;
constexpr int16_t SW_SHOWNORMAL = 1;
constexpr int16_t SW_NORMAL = 1;
constexpr int16_t SW_SHOWNOACTIVATE = 4;
constexpr int16_t SW_SHOW = 5;
constexpr int16_t SW_SHOWNA = 8;
constexpr int16_t SW_RESTORE = 9;

// SW_HIDE hides; SW_SHOWNORMAL, SW_SHOW and SW_RESTORE show and activate a top-level window;
// SW_SHOWNOACTIVATE and SW_SHOWNA show without activating. Windows have no minimized or
// maximized state here, so other commands change nothing. Returns whether the window was
// visible before.
BOOL ShowWindow(HWND hwnd, int16_t command);
// TRUE when the window and all its ancestors have WS_VISIBLE.
BOOL IsWindowVisible(HWND hwnd);
void GetClientRect(HWND hwnd, RECT* rect);
// The window's rectangle in screen coordinates.
void GetWindowRect(HWND hwnd, RECT* rect);
void ClientToScreen(HWND hwnd, POINT* point);
void ScreenToClient(HWND hwnd, POINT* point);
// The deepest visible, enabled window under a screen point; 0 over no window.
HWND WindowFromPoint(POINT point);

// ---- Focus and activation -----------------------------------------------------------------------

HWND GetActiveWindow();
// Activates a top-level window (a child activates its top-level window): WM_ACTIVATE goes to the
// window losing and to the window gaining activation. Returns the window active before.
HWND SetActiveWindow(HWND hwnd);
// Gives the keyboard focus: WM_KILLFOCUS to the old window, WM_SETFOCUS to the new, activating
// the new window's top-level window. hwnd 0 takes the focus away. Returns the previous focus, or
// 0 (nothing changed) for a window that does not exist.
HWND SetFocus(HWND hwnd);
HWND GetFocus();

// ---- System values ------------------------------------------------------------------------------

constexpr int16_t SM_CXSCREEN = 0;
constexpr int16_t SM_CYSCREEN = 1;
constexpr int16_t SM_CXDOUBLECLK = 36;
constexpr int16_t SM_CYDOUBLECLK = 37;

int16_t GetSystemMetrics(int16_t index);
// Milliseconds within which a second press of a button makes a double click.
UINT GetDoubleClickTime();

// ---- Formatting ---------------------------------------------------------------------------------

// The platform's formatter: %s %c %d %i %u %x %X and, with the l prefix, their 32-bit forms
// (%ld %li %lu %lx %lX); flags "-" (left-align), "0" (pad with zeros), "#" (0x before hex);
// widths and precisions as numbers in the format. Without l, a number argument is taken as a
// 16-bit value (as the platform's int was); with l as a LONG or DWORD. At most 1024 bytes are
// written, the terminating NUL included; returns the number of characters written without it.
int16_t wsprintf(char* out, const char* format, ...);
int16_t wvsprintf(char* out, const char* format, va_list args);

// =================================================================================================
// Front-end hooks: our own, not the platform's.
// =================================================================================================
//
// A front end drives the system from one thread: it feeds mouse input, runs the message loop for
// a while, and looks at the screen (ScreenSurface) in between. Under virtual time nothing moves
// unless the loop runs; the same input at the same tick counts gives the same screen.

namespace win16 {

// Registers a window class of `name` whose windows run `proc`, with `style` (CS_DBLCLKS and the
// like) and nothing else set: what hosts and tests ask of their own classes. 0 when RegisterClass
// refuses it (a name already registered among them).
ATOM RegisterWindowClass(const char* name, WNDPROC proc, UINT style = 0);

enum class MouseButton { Left, Right, Middle };

// Moves the cursor to a screen point; the window under it gets WM_MOUSEMOVE (one pending at a
// time: a later move replaces a waiting one).
void MoveMouse(int16_t x, int16_t y);
// Presses or releases a button at a screen point (the cursor goes there). The window under the
// point gets WM_xBUTTONDOWN or WM_xBUTTONUP (WM_xBUTTONDBLCLK for a second press within the
// double-click time and distance on a window of a CS_DBLCLKS class), with the point in its client
// coordinates in lParam, MAKELONG(x, y), and the buttons held in wParam. Over no window nothing
// is queued.
void PressMouseButton(MouseButton button, int16_t x, int16_t y);
void ReleaseMouseButton(MouseButton button, int16_t x, int16_t y);

// The clock millisecond (ClockMilliseconds) at which the queue next has something without new
// input: the next due timer (a moment passed already for one that is due) or the next end of an
// MCI play; nothing when neither is coming. A front end waiting for its own input sleeps until
// then.
std::optional<int64_t> NextMessageDue();

// True when PeekMessage would find something now: a posted message, input, a paint or a due
// timer.
bool MessagesPending();

enum class LoopResult {
    Deadline,  // the tick count was reached with nothing left to do before it
    Quit,      // WM_QUIT arrived; QuitExitCode() tells its code
    Busy,      // virtual time: a million messages were handled without the queue running dry
};

// Handles every message (as GetMessage and DispatchMessage would) until GetTickCount reaches
// `tickCount` (a tick count at most 24 days ahead). Whenever the queue runs dry the clock moves
// on to the next due timer, the next end of an MCI play or the deadline, whichever comes first
// (MMSYSTEM posts the play's notice then): under virtual time at once,
// under real time by sleeping. Returns once the deadline is reached and nothing due is left.
LoopResult RunMessagesUntil(DWORD tickCount);
// The same for `ms` milliseconds from now.
LoopResult RunMessagesFor(DWORD ms);
int16_t QuitExitCode();

// For tests: device contexts taken with GetDC, GetWindowDC or BeginPaint and not yet released,
// and the number of windows and running timers.
int WindowDCsInUse();
size_t WindowCount();
size_t TimerCount();

}  // namespace win16
