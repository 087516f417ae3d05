// The desktop window of `klavox play`: an SDL2 window that shows a rectangle of the system's
// screen, each pixel enlarged to a whole-number block (nearest neighbour), and tells where a
// point of the window falls on that screen.
//
// The picture is presented only when the screen's pixels in the rectangle changed since the last
// present (or the window needs it again), and the renderer presents in step with the display
// where the driver can, so that a still page costs no drawing at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win16/surface.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

struct DesktopWindowConfig {
    int32_t width = 800;  // the shown rectangle of the screen, in screen pixels
    int32_t height = 600;
    int32_t scale = 1;  // window pixels a screen pixel each way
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

    // Shows the rectangle (0, 0, width, height) of `screen` when it differs from what was last
    // presented or a present was asked for; returns whether it presented.
    bool PresentIfChanged(const win16::Surface& screen);
    // The next PresentIfChanged presents (the window was exposed or resized).
    void NeedPresent() { forcePresent_ = true; }

    // The shown rectangle follows the window: its size in screen pixels after a resize or a change
    // to full screen, at most `maxWidth` x `maxHeight` (the screen), at least 1 x 1.
    void FollowWindowSize(int32_t maxWidth, int32_t maxHeight);
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Scale() const { return scale_; }

    // The screen point under a point of the window (window coordinates, as SDL's mouse events
    // give them); false outside the picture.
    bool ScreenPointOf(int32_t windowX, int32_t windowY, int32_t* x, int32_t* y) const;

    void SetTitle(const std::string& title);
    void ToggleFullScreen();
    uint32_t WindowId() const;
    SDL_Window* Handle() const { return window_; }

private:
    bool MakeTexture(std::string* error);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int32_t width_ = 0, height_ = 0, scale_ = 1;
    int32_t textureWidth_ = 0, textureHeight_ = 0;
    std::vector<uint32_t> shown_;      // the pixels last presented, row after row
    std::vector<uint32_t> converted_;  // a row of a screen of another depth, as 0x00RRGGBB
    bool forcePresent_ = true;
    std::string title_;
};

// A whole-number scale for a display of `dpi` dots per inch (96 is 1) that keeps a picture of
// `width` x `height` inside `usableWidth` x `usableHeight`; at least 1. A dpi of 0 or less counts
// as 96.
int32_t ScaleForDisplay(float dpi, int32_t width, int32_t height, int32_t usableWidth,
                        int32_t usableHeight);
