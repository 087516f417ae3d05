/*
 * Keeps a copy of the shown pixels in shown_ and compares each new screen with it, so that only a
 * changed band of rows goes to the texture and an unchanged screen is not presented. Open builds
 * window, renderer and texture in that order, and Close undoes them in reverse. After a resize,
 * FollowWindowSize recomputes the shown size, on which both PresentIfChanged and ScreenPointOf
 * rely. forcePresent_ asks for a present even when no pixel differs.
 */
#include "tools/klavox/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/win16/gdi.h"

DesktopWindow::~DesktopWindow() {
    Close();
}

bool DesktopWindow::Open(const DesktopWindowConfig& config, std::string* error) {
    // Opening again replaces the earlier window.
    Close();
    width_ = std::max<int32_t>(config.width, 1);
    height_ = std::max<int32_t>(config.height, 1);
    scale_ = std::max<int32_t>(config.scale, 1);
    title_ = config.title;
    // Nearest neighbour: every screen pixel becomes a sharp block.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               width_ * scale_, height_ * scale_,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        *error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    // Without a renderer that can wait for the display, drawing falls back to software.
    if (!renderer_)
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        *error = std::string("cannot draw in the window: ") + SDL_GetError();
        Close();
        return false;
    }
    if (!MakeTexture(error)) {
        Close();
        return false;
    }
    forcePresent_ = true;
    return true;
}

void DesktopWindow::Close() {
    // The texture goes before its renderer, since destroying a renderer also frees its textures
    // and would leave texture_ dangling.
    if (texture_)
        SDL_DestroyTexture(texture_);
    if (renderer_)
        SDL_DestroyRenderer(renderer_);
    if (window_)
        SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    shown_.clear();
    textureWidth_ = textureHeight_ = 0;
}

bool DesktopWindow::MakeTexture(std::string* error) {
    // The texture only grows: going from 800 x 600 to 1024 x 500 makes one of 1024 x 600, and
    // going back then needs no new one.
    if (texture_ && textureWidth_ >= width_ && textureHeight_ >= height_)
        return true;
    if (texture_)
        SDL_DestroyTexture(texture_);
    const int32_t w = std::max(width_, textureWidth_);
    const int32_t h = std::max(height_, textureHeight_);
    // 0x00RRGGBB words: the layout of the system's 24-bit screen.
    texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!texture_) {
        *error = std::string("cannot make the window's picture: ") + SDL_GetError();
        // With the size forgotten, the next attempt asks only for what the window needs.
        textureWidth_ = textureHeight_ = 0;
        return false;
    }
    textureWidth_ = w;
    textureHeight_ = h;
    shown_.clear();  // the texture's pixels are undefined: everything is sent again
    forcePresent_ = true;
    return true;
}

bool DesktopWindow::PresentIfChanged(const win16::Surface& screen) {
    if (!renderer_ || !texture_)
        return false;
    const int32_t w = std::min(width_, screen.width);
    const int32_t h = std::min(height_, screen.height);
    if (w <= 0 || h <= 0)
        return false;
    const size_t rowBytes = static_cast<size_t>(w) * sizeof(uint32_t);
    // An empty or differently sized copy has nothing to compare with. Every row is then sent, even
    // one that matches the zero fill.
    const bool fresh = shown_.size() != static_cast<size_t>(w) * static_cast<size_t>(h);
    if (fresh)
        shown_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    // The 24-bit screen's words are the texture's; other depths are converted a row at a time
    // (an 8-bit screen's colours are those its system palette holds now).
    std::optional<win16::SurfaceRgbReader> reader;
    if (screen.bitsPerPixel != 24) {
        reader.emplace(screen);
        converted_.resize(static_cast<size_t>(w));
    }
    // Only the rows that changed go to the texture.
    int32_t first = -1, last = -1;
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* kept = shown_.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        const uint8_t* row = screen.Row(y);
        if (reader) {
            reader->Row(y, 0, w, converted_.data());
            row = reinterpret_cast<const uint8_t*>(converted_.data());
        }
        if (!fresh && std::memcmp(kept, row, rowBytes) == 0)
            continue;
        // The copy is updated first because the upload below reads from it.
        std::memcpy(kept, row, rowBytes);
        if (first < 0)
            first = y;
        last = y;
    }
    if (first < 0 && !forcePresent_)
        return false;
    if (first >= 0) {
        // One band covers all changes: if rows 10 and 200 differ, 191 rows are sent, the unchanged
        // ones between them included.
        const SDL_Rect rows{0, first, w, last - first + 1};
        SDL_UpdateTexture(texture_, &rows,
                          shown_.data() + static_cast<size_t>(first) * static_cast<size_t>(w),
                          static_cast<int>(rowBytes));
    }
    // The output can be larger than the picture, so what lies right of and below it is cleared to
    // black.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const SDL_Rect source{0, 0, w, h};
    const SDL_Rect target{0, 0, w * scale_, h * scale_};
    SDL_RenderCopy(renderer_, texture_, &source, &target);
    SDL_RenderPresent(renderer_);
    forcePresent_ = false;
    return true;
}

void DesktopWindow::FollowWindowSize(int32_t maxWidth, int32_t maxHeight) {
    if (!renderer_)
        return;
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    // Only whole blocks count: an output 1000 pixels wide at scale 3 shows 333 screen pixels and
    // leaves one over.
    width_ = std::clamp<int32_t>(outW / scale_, 1, std::max<int32_t>(maxWidth, 1));
    height_ = std::clamp<int32_t>(outH / scale_, 1, std::max<int32_t>(maxHeight, 1));
    std::string ignored;
    // On failure texture_ is null and PresentIfChanged returns false until a later call makes one.
    MakeTexture(&ignored);
    // Needed even when the texture is kept: 800 x 600 and 600 x 800 have equal pixel counts, so
    // the size test in PresentIfChanged would miss the new row length.
    shown_.clear();
    forcePresent_ = true;
}

bool DesktopWindow::ScreenPointOf(int32_t windowX, int32_t windowY, int32_t* x, int32_t* y) const {
    if (!window_ || !renderer_)
        return false;
    int winW = 0, winH = 0, outW = 0, outH = 0;
    SDL_GetWindowSize(window_, &winW, &winH);
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    if (winW <= 0 || winH <= 0)
        return false;
    // Window points to output pixels (they differ on high-density displays), then to the screen.
    const int64_t px = int64_t{windowX} * outW / winW;
    const int64_t py = int64_t{windowY} * outH / winH;
    // Tested before dividing by the scale, because -1 / 2 is 0 and would pass as the first column.
    if (px < 0 || py < 0)
        return false;
    // For a window 800 points wide with 1600 output pixels at scale 2, window x 100 becomes pixel
    // 200 and screen x 100.
    const int64_t sx = px / scale_, sy = py / scale_;
    if (sx >= width_ || sy >= height_)
        return false;
    *x = static_cast<int32_t>(sx);
    *y = static_cast<int32_t>(sy);
    return true;
}

void DesktopWindow::SetTitle(const std::string& title) {
    if (window_ && title != title_) {
        title_ = title;
        SDL_SetWindowTitle(window_, title_.c_str());
    }
}

void DesktopWindow::ToggleFullScreen() {
    if (!window_)
        return;
    // The shown size stays as it was here; FollowWindowSize has to be called to take up the new
    // one.
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

uint32_t DesktopWindow::WindowId() const {
    return window_ ? SDL_GetWindowID(window_) : 0;
}

int32_t ScaleForDisplay(float dpi, int32_t width, int32_t height, int32_t usableWidth,
                        int32_t usableHeight) {
    // Written as a negation so that NaN also falls back to 96.
    if (!(dpi > 0.0f))
        dpi = 96.0f;
    // Halves round up: 144 dpi gives 1.5 and so 2. A picture 800 wide then needs 1600, and with
    // 1500 usable the loop below brings the scale back to 1.
    int32_t scale = std::max<int32_t>(static_cast<int32_t>(std::lround(dpi / 96.0f)), 1);
    // Never larger than the display: a huge picture at scale 1 stays at 1.
    while (scale > 1 &&
           (int64_t{width} * scale > usableWidth || int64_t{height} * scale > usableHeight))
        --scale;
    // However dense the display, the scale stops at 16.
    return std::min<int32_t>(scale, 16);
}
