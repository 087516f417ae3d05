// The functions of SDL and Xlib that the window of `klavox play` calls, defined here so that the
// klavox program is not linked against them: they are loaded when a window is first opened, and
// every other command (render, export, info, serve) starts without them.
//
// A function the window starts to call must be added here (the program does not link without
// it). Each definition is checked by the compiler against the library's own header.

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "platform/host/on_demand_library.h"

namespace {

// Entries below that begin with sdl are looked up in this library. An entry gives a function's
// parameters twice, first with their types and then as bare names to pass on. The compiler
// compares the types with SDL.h, but two names of one type in the wrong order would go unnoticed:
// x and y of SDL_CreateWindow are both int. Only functions need an entry: SDL_VERSION and
// SDL_MUSTLOCK, which the window also uses, are macros that expand where they are written.
// SDL_free is listed because SDL allocates the text that SDL_GetClipboardText returns, so SDL has
// to release it.
host::OnDemandLibrary sdl(KLX_SDL2_SONAME, "the window of klavox play");
// Serves the Xlib entries at the end of the list. The window hands them the Display that
// SDL_GetWindowWMInfo reports, so they work on SDL's own connection and open none.
// DefaultRootWindow has no entry because it is a macro that reads the Display structure. Xlib's
// Bool parameters stand as int, which is how Xlib.h defines Bool. XFree releases the property data
// that XGetWindowProperty allocates. XSetErrorHandler takes no Display: there is one handler for
// the whole process, and it can be set before a connection exists.
host::OnDemandLibrary x11(KLX_X11_SONAME, "the window of klavox play");

}  // namespace

// clang-format off
KLX_ON_DEMAND(sdl, int, SDL_Init, (Uint32 flags), (flags))
KLX_ON_DEMAND(sdl, void, SDL_Quit, (void), ())
KLX_ON_DEMAND(sdl, const char*, SDL_GetError, (void), ())
KLX_ON_DEMAND(sdl, SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value))
KLX_ON_DEMAND(sdl, void, SDL_free, (void* mem), (mem))
KLX_ON_DEMAND(sdl, SDL_Window*, SDL_CreateWindow,
              (const char* title, int x, int y, int w, int h, Uint32 flags),
              (title, x, y, w, h, flags))
KLX_ON_DEMAND(sdl, void, SDL_DestroyWindow, (SDL_Window* window), (window))
KLX_ON_DEMAND(sdl, Uint32, SDL_GetWindowID, (SDL_Window* window), (window))
KLX_ON_DEMAND(sdl, int, SDL_GetWindowDisplayIndex, (SDL_Window* window), (window))
KLX_ON_DEMAND(sdl, void, SDL_GetWindowPosition, (SDL_Window* window, int* x, int* y),
              (window, x, y))
KLX_ON_DEMAND(sdl, void, SDL_SetWindowPosition, (SDL_Window* window, int x, int y),
              (window, x, y))
KLX_ON_DEMAND(sdl, void, SDL_GetWindowSize, (SDL_Window* window, int* w, int* h), (window, w, h))
KLX_ON_DEMAND(sdl, void, SDL_SetWindowSize, (SDL_Window* window, int w, int h), (window, w, h))
KLX_ON_DEMAND(sdl, void, SDL_GetWindowSizeInPixels, (SDL_Window* window, int* w, int* h),
              (window, w, h))
KLX_ON_DEMAND(sdl, void, SDL_SetWindowTitle, (SDL_Window* window, const char* title),
              (window, title))
KLX_ON_DEMAND(sdl, void, SDL_SetWindowBordered, (SDL_Window* window, SDL_bool bordered),
              (window, bordered))
KLX_ON_DEMAND(sdl, int, SDL_SetWindowFullscreen, (SDL_Window* window, Uint32 flags),
              (window, flags))
KLX_ON_DEMAND(sdl, SDL_bool, SDL_GetWindowWMInfo, (SDL_Window* window, SDL_SysWMinfo* info),
              (window, info))
KLX_ON_DEMAND(sdl, SDL_Surface*, SDL_GetWindowSurface, (SDL_Window* window), (window))
KLX_ON_DEMAND(sdl, int, SDL_UpdateWindowSurface, (SDL_Window* window), (window))
KLX_ON_DEMAND(sdl, int, SDL_UpdateWindowSurfaceRects,
              (SDL_Window* window, const SDL_Rect* rects, int numrects), (window, rects, numrects))
KLX_ON_DEMAND(sdl, int, SDL_LockSurface, (SDL_Surface* surface), (surface))
KLX_ON_DEMAND(sdl, void, SDL_UnlockSurface, (SDL_Surface* surface), (surface))
KLX_ON_DEMAND(sdl, int, SDL_FillRect, (SDL_Surface* dst, const SDL_Rect* rect, Uint32 color),
              (dst, rect, color))
KLX_ON_DEMAND(sdl, Uint32, SDL_MapRGB, (const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b),
              (format, r, g, b))
KLX_ON_DEMAND(sdl, int, SDL_GetDesktopDisplayMode, (int displayIndex, SDL_DisplayMode* mode),
              (displayIndex, mode))
KLX_ON_DEMAND(sdl, int, SDL_GetDisplayBounds, (int displayIndex, SDL_Rect* rect),
              (displayIndex, rect))
KLX_ON_DEMAND(sdl, int, SDL_GetDisplayUsableBounds, (int displayIndex, SDL_Rect* rect),
              (displayIndex, rect))
KLX_ON_DEMAND(sdl, int, SDL_GetDisplayDPI, (int displayIndex, float* ddpi, float* hdpi, float* vdpi),
              (displayIndex, ddpi, hdpi, vdpi))
KLX_ON_DEMAND(sdl, int, SDL_PollEvent, (SDL_Event* event), (event))
KLX_ON_DEMAND(sdl, int, SDL_WaitEventTimeout, (SDL_Event* event, int timeout), (event, timeout))
KLX_ON_DEMAND(sdl, const Uint8*, SDL_GetKeyboardState, (int* numkeys), (numkeys))
KLX_ON_DEMAND(sdl, void, SDL_StartTextInput, (void), ())
KLX_ON_DEMAND(sdl, void, SDL_StopTextInput, (void), ())
KLX_ON_DEMAND(sdl, char*, SDL_GetClipboardText, (void), ())

KLX_ON_DEMAND(x11, Atom, XInternAtom, (Display* display, const char* name, int only_if_exists),
              (display, name, only_if_exists))
KLX_ON_DEMAND(x11, int, XGetWindowProperty,
              (Display* display, Window w, Atom property, long offset, long length, int del,
               Atom req_type, Atom* actual_type, int* actual_format, unsigned long* nitems,
               unsigned long* bytes_after, unsigned char** prop),
              (display, w, property, offset, length, del, req_type, actual_type, actual_format,
               nitems, bytes_after, prop))
KLX_ON_DEMAND(x11, int, XFree, (void* data), (data))
KLX_ON_DEMAND(x11, XErrorHandler, XSetErrorHandler, (XErrorHandler handler), (handler))
// clang-format on
