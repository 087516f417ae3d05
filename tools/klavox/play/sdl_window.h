// The desktop window of `klavox play`: an SDL2 window that shows a rectangle of the system's
// screen, each pixel enlarged to a whole-number block (nearest neighbour), and tells where a
// point of the window falls on that screen.
//
// The picture goes to the window through its surface, the path that needs no GPU: only the
// rectangles of the screen that changed since the last present are copied and sent
// (SDL_UpdateWindowSurfaceRects), and nothing at all when nothing changed. A change of the
// window's size or state (a resize, full screen, being uncovered) sends the whole picture again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win16/surface.h"

struct SDL_Window;
struct SDL_Surface;

struct DesktopWindowConfig {
    int32_t width = 800;  // the shown rectangle of the screen, in screen pixels
    int32_t height = 600;
    int32_t scale = 1;  // window pixels a screen pixel each way
    bool fullScreen = false;
    std::string title;
};

class DesktopWindow {
public:
    DesktopWindow() = default;
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;
    ~DesktopWindow();

    // Opens the window (the video part of SDL must be initialised). False, with a message in
    // `error`, when it cannot be made.
    bool Open(const DesktopWindowConfig& config, std::string* error);
    void Close();
    bool IsOpen() const { return window_ != nullptr; }

    // Sends what changed in the rectangle (0, 0, width, height) of `screen` since the last
    // present, taking the screen's record of changed pixels; returns whether anything was sent.
    bool Present(win16::Surface& screen);
    // The next Present sends the whole picture (the window was uncovered).
    void NeedPresent() { whole_ = true; }

    // The shown rectangle follows the window: its size in screen pixels after a resize or a change
    // to full screen, at most `maxWidth` x `maxHeight` (the screen), at least 1 x 1, and the whole
    // picture is sent again. True when the shown size changed.
    bool FollowWindowSize(int32_t maxWidth, int32_t maxHeight);
    // Whether the window's size in pixels differs from the one the picture was laid out for.
    bool SizeChanged() const;
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Scale() const { return scale_; }

    // The screen point under a point of the window (window coordinates, as SDL's mouse events
    // give them); false outside the picture.
    bool ScreenPointOf(int32_t windowX, int32_t windowY, int32_t* x, int32_t* y) const;

    void SetTitle(const std::string& title);
    // Full screen on or off: asked of the window manager, or, on an X display without one (which
    // nothing would answer), by placing the window over the whole display.
    void ToggleFullScreen();
    uint32_t WindowId() const;
    SDL_Window* Handle() const { return window_; }

private:
    struct Box {
        int32_t left, top, right, bottom;
    };
    // Copies the boxes of shown_ (screen pixels) into the window's surface, enlarged, and sends
    // them.
    void Send(SDL_Surface* target, const std::vector<Box>& boxes);

    SDL_Window* window_ = nullptr;
    int32_t width_ = 0, height_ = 0, scale_ = 1;
    bool fullScreen_ = false;
    bool placedByHand_ = false;  // full screen without a window manager
    int savedX_ = 0, savedY_ = 0, savedW_ = 0, savedH_ = 0;
    int32_t laidOutW_ = 0, laidOutH_ = 0;  // the window's pixels when the picture was laid out
    std::vector<uint32_t> shown_;          // the pixels last sent, 0x00RRGGBB, row after row
    std::vector<uint32_t> row_;            // one row of the screen, read
    std::vector<uint32_t> colours_;        // an 8-bit screen's colours when last read
    bool whole_ = true;
    std::string title_;
};

// SDL wakes its event wait by sending an event to its window from a second connection to the X
// server, and the server may take it after the window has gone at the end of a run; the X
// library's default handler would then end the process with status 1 and its BadWindow
// message. Called before SDL starts its video, so that SDL keeps it as the handler it goes back
// to, this lets such a lost wake-up pass; every other error goes on to the library's handler.
void LetLostWakeUpsPass();

// A whole-number scale for a display of `dpi` dots per inch (96 is 1) that keeps a picture of
// `width` x `height` inside `usableWidth` x `usableHeight`; at least 1. A dpi of 0 or less counts
// as 96.
int32_t ScaleForDisplay(float dpi, int32_t width, int32_t height, int32_t usableWidth,
                        int32_t usableHeight);

// The largest scale, from `asked` down to 1, at which a picture of `width` x `height` fits
// inside `usableWidth` x `usableHeight` (1 when none does).
int32_t ScaleThatFits(int32_t asked, int32_t width, int32_t height, int32_t usableWidth,
                      int32_t usableHeight);
