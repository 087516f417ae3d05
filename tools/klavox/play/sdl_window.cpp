/*
 * Shows the top left rectangle of a win16::Surface in an SDL window, enlarged by a whole number.
 * Present compares the surface with shown_, the copy of what was last sent, updates that copy and
 * gathers the differences into boxes; Send draws those boxes from shown_ into the window's
 * surface. whole_ asks for a complete redraw: opening, resizing and full screen set it, and
 * Present clears it. After the window changes size, FollowWindowSize has to run before width_ and
 * height_ match it again.
 */
#include "tools/klavox/play/sdl_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/win16/gdi.h"

namespace {

// More separate rectangles than this are sent as the one box around them.
constexpr size_t kMaxBoxes = 32;

// Whether a window manager looks after the window: always on Wayland; on X when one has said so
// on the root window (_NET_SUPPORTING_WM_CHECK), as every current one does.
bool WindowManagerRuns(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads the version to learn which layout of the structure the caller has, so it must be
    // filled in before the call.
    SDL_VERSION(&info.version);
    // A failed query also counts as managed, which leaves full screen to SDL.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return true;
    Display* display = info.info.x11.display;
    // True means the atom is looked up, not created: None shows that no client of this server has
    // ever used the name.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads one 32-bit unit from offset 0, enough for a window id, and leaves the property in
    // place. A missing property still returns Success, with type None and no items, hence the
    // three tests at the end.
    const int got = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                       XA_WINDOW, &type, &format, &items, &after, &data);
    if (data)
        XFree(data);
    return got == Success && type == XA_WINDOW && items == 1;
}

XErrorHandler previousHandler = nullptr;
constexpr unsigned char kSendEventRequest = 25;  // X_SendEvent (X11/Xproto.h)

int PassLostWakeUps(Display* display, XErrorEvent* error) {
    // Both must match: a BadWindow from any other request is a real error and goes on to the
    // previous handler.
    if (error->error_code == BadWindow && error->request_code == kSendEventRequest)
        return 0;
    return previousHandler ? previousHandler(display, error) : 0;
}

}  // namespace

DesktopWindow::~DesktopWindow() {
    Close();
}

bool DesktopWindow::Open(const DesktopWindowConfig& config, std::string* error) {
    Close();
    // Sizes and scale are raised to at least 1; other methods divide by scale_.
    width_ = std::max<int32_t>(config.width, 1);
    height_ = std::max<int32_t>(config.height, 1);
    scale_ = std::max<int32_t>(config.scale, 1);
    title_ = config.title;
    // The window's own framebuffer (shared memory with the X server), not one drawn through
    // OpenGL, which without a GPU costs a core in software rendering.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               width_ * scale_, height_ * scale_, flags);
    if (!window_) {
        *error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    // Asked for here so that a window that cannot be drawn in fails now and not at the first
    // Present. The message is read before Close, whose SDL calls could replace it.
    if (!SDL_GetWindowSurface(window_)) {
        *error = std::string("cannot draw in the window: ") + SDL_GetError();
        Close();
        return false;
    }
    // This is the size asked for. If the window has another size in pixels, as on a high-density
    // display, SizeChanged reports it.
    laidOutW_ = width_ * scale_;
    laidOutH_ = height_ * scale_;
    shown_.clear();
    whole_ = true;
    // Must be cleared before the toggle below, which would otherwise leave full screen instead of
    // entering it.
    fullScreen_ = placedByHand_ = false;
    if (config.fullScreen)
        ToggleFullScreen();
    return true;
}

void DesktopWindow::Close() {
    if (window_)
        SDL_DestroyWindow(window_);
    window_ = nullptr;
    shown_.clear();
}

bool DesktopWindow::Present(win16::Surface& screen) {
    const win16::IRect changed = screen.TakeChanged();
    if (!window_)
        return false;
    // Fetched on each call, since a resize makes SDL's earlier surface invalid.
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    const int32_t w = std::min(width_, screen.width);
    const int32_t h = std::min(height_, screen.height);
    if (!target || w <= 0 || h <= 0)
        return false;
    const win16::SurfaceRgbReader reader(screen);
    const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h);
    bool all = whole_ || shown_.size() != size;
    if (all)
        shown_.assign(size, 0);
    // An 8-bit screen shows other colours when its palette changes, with no pixel written.
    bool everyRow = all;
    if (reader.Table() != colours_) {
        colours_ = reader.Table();
        everyRow = true;
    }
    const win16::IRect area{0, 0, w, h};
    // After a palette change all rows are compared, but only pixels whose colour really differs
    // are sent.
    const win16::IRect look = everyRow ? area : win16::Intersect(changed, area);

    // The rows that differ from what was sent, in bands of consecutive rows, each band as wide
    // as the columns that differ in it.
    std::vector<Box> boxes;
    if (!look.Empty()) {
        const int32_t n = look.right - look.left;
        row_.resize(static_cast<size_t>(n));
        for (int32_t y = look.top; y < look.bottom; ++y) {
            reader.Row(y, look.left, look.right, row_.data());
            uint32_t* kept = shown_.data() + static_cast<size_t>(y) * static_cast<size_t>(w) +
                             static_cast<size_t>(look.left);
            int32_t first = 0;
            int32_t last = n - 1;
            if (!all) {
                while (first < n && row_[static_cast<size_t>(first)] == kept[first])
                    ++first;
                if (first == n)
                    continue;
                // Needs no bound: the pixel at first differs, so the loop stops there at the
                // latest.
                while (row_[static_cast<size_t>(last)] == kept[last])
                    --last;
            }
            std::memcpy(kept + first, row_.data() + first,
                        static_cast<size_t>(last - first + 1) * sizeof(uint32_t));
            const Box b{look.left + first, y, look.left + last + 1, y + 1};
            // A row directly below the last band widens and extends it. If rows 10, 11 and 13
            // differ, the bands are 10 to 12 and 13 to 14, bottoms exclusive.
            if (!boxes.empty() && boxes.back().bottom == y) {
                Box& band = boxes.back();
                band.left = std::min(band.left, b.left);
                band.right = std::max(band.right, b.right);
                band.bottom = y + 1;
            } else {
                boxes.push_back(b);
            }
        }
    }
    if (boxes.size() > kMaxBoxes) {
        // Bands are in order from top to bottom, so the first has the smallest top and the last
        // the largest bottom.
        Box around = boxes.front();
        for (const Box& b : boxes) {
            around.left = std::min(around.left, b.left);
            around.right = std::max(around.right, b.right);
            around.bottom = b.bottom;
        }
        boxes = {around};
    }
    if (all) {
        // Beside and below the picture the window is black.
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
        // The fill wiped the picture too, so all of it is drawn again, whatever bands were found.
        boxes = {Box{0, 0, w, h}};
    }
    if (boxes.empty())
        return false;
    Send(target, boxes);
    // Send passes on the picture's rectangle only; the black around it needs this update.
    if (all)
        SDL_UpdateWindowSurface(window_);
    whole_ = false;
    return true;
}

void DesktopWindow::Send(SDL_Surface* target, const std::vector<Box>& boxes) {
    const int32_t w = width_;
    const int32_t s = scale_;
    const bool locked = SDL_MUSTLOCK(target) && SDL_LockSurface(target) == 0;
    const SDL_PixelFormat* format = target->format;
    const int bytes = format->BytesPerPixel;
    // 0x00RRGGBB words as they are: the layout of the system's 24-bit screen.
    const bool direct =
        format->format == SDL_PIXELFORMAT_RGB888 || format->format == SDL_PIXELFORMAT_ARGB8888;
    std::vector<SDL_Rect> rects;
    for (const Box& b : boxes) {
        // The box enlarged, inside the window's surface.
        const int32_t left = b.left * s;
        const int32_t top = b.top * s;
        // The surface can be smaller than the enlarged picture, so boxes are cut at its edges and
        // those wholly outside are skipped.
        const int32_t right = std::min(b.right * s, target->w);
        const int32_t bottom = std::min(b.bottom * s, target->h);
        if (right <= left || bottom <= top)
            continue;
        for (int32_t ty = top; ty < bottom; ++ty) {
            auto* out =
                static_cast<uint8_t*>(target->pixels) + static_cast<ptrdiff_t>(ty) * target->pitch;
            // Only the first row of a block is converted. At scale 3 from top 6, rows 6 and 9 are
            // computed, and 7 and 8 are copies of the row above.
            if (ty > top && (ty - top) % s != 0) {
                // The rows of one block are alike.
                const uint8_t* above = out - target->pitch;
                std::memcpy(out + left * bytes, above + left * bytes,
                            static_cast<size_t>(right - left) * static_cast<size_t>(bytes));
                continue;
            }
            const uint32_t* from =
                shown_.data() + static_cast<size_t>(ty / s) * static_cast<size_t>(w);
            for (int32_t tx = left; tx < right; ++tx) {
                const uint32_t rgb = from[tx / s];
                uint32_t value = rgb;
                if (!direct) {
                    value = SDL_MapRGB(format, static_cast<Uint8>(rgb >> 16),
                                       static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb));
                }
                uint8_t* px = out + static_cast<ptrdiff_t>(tx) * bytes;
                if (bytes == 4) {
                    std::memcpy(px, &value, 4);
                } else if (bytes == 2) {
                    const auto v16 = static_cast<uint16_t>(value);
                    std::memcpy(px, &v16, 2);
                } else {
                    // Other pixel sizes, such as 3 bytes, are written low byte first.
                    for (int i = 0; i < bytes; ++i)
                        px[i] = static_cast<uint8_t>(value >> (8 * i));
                }
            }
        }
        rects.push_back(SDL_Rect{left, top, right - left, bottom - top});
    }
    if (locked)
        SDL_UnlockSurface(target);
    if (!rects.empty())
        SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

bool DesktopWindow::FollowWindowSize(int32_t maxWidth, int32_t maxHeight) {
    if (!window_)
        return false;
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(window_, &pw, &ph);
    // Stored before clamping, so SizeChanged turns false even when the screen is smaller than the
    // window.
    laidOutW_ = pw;
    laidOutH_ = ph;
    // The division drops a partial block: 805 pixels at scale 2 show 402 columns and leave one
    // black. The inner max keeps clamp's upper limit from falling below 1.
    const int32_t w = std::clamp<int32_t>(pw / scale_, 1, std::max<int32_t>(maxWidth, 1));
    const int32_t h = std::clamp<int32_t>(ph / scale_, 1, std::max<int32_t>(maxHeight, 1));
    const bool resized = w != width_ || h != height_;
    width_ = w;
    height_ = h;
    whole_ = true;
    return resized;
}

bool DesktopWindow::SizeChanged() const {
    if (!window_)
        return false;
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(window_, &pw, &ph);
    return pw != laidOutW_ || ph != laidOutH_;
}

bool DesktopWindow::ScreenPointOf(int32_t windowX, int32_t windowY, int32_t* x, int32_t* y) const {
    if (!window_)
        return false;
    int winW = 0, winH = 0, outW = 0, outH = 0;
    SDL_GetWindowSize(window_, &winW, &winH);
    SDL_GetWindowSizeInPixels(window_, &outW, &outH);
    if (winW <= 0 || winH <= 0)
        return false;
    // Window points to pixels (they differ on high-density displays), then to the screen.
    const int64_t px = int64_t{windowX} * outW / winW;
    const int64_t py = int64_t{windowY} * outH / winH;
    // Tested before dividing by the scale, because -1 / 2 is 0 and would pass as the first column.
    if (px < 0 || py < 0)
        return false;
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
    // The shown size is not touched here; the caller learns of the new one through SizeChanged.
    whole_ = true;
    if (fullScreen_) {
        fullScreen_ = false;
        if (!placedByHand_) {
            SDL_SetWindowFullscreen(window_, 0);
            return;
        }
        placedByHand_ = false;
        SDL_SetWindowBordered(window_, SDL_TRUE);
        SDL_SetWindowPosition(window_, savedX_, savedY_);
        SDL_SetWindowSize(window_, savedW_, savedH_);
        return;
    }
    fullScreen_ = true;
    SDL_Rect display{};
    // Placing by hand also needs the display's bounds; without them SDL's own full screen is used.
    // A negative display index, SDL's error value, becomes display 0.
    if (WindowManagerRuns(window_) ||
        SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &display) != 0) {
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    placedByHand_ = true;
    // Saved before the calls below change them, for the way back.
    SDL_GetWindowPosition(window_, &savedX_, &savedY_);
    SDL_GetWindowSize(window_, &savedW_, &savedH_);
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, display.x, display.y);
    SDL_SetWindowSize(window_, display.w, display.h);
}

uint32_t DesktopWindow::WindowId() const {
    return window_ ? SDL_GetWindowID(window_) : 0;
}

void LetLostWakeUpsPass() {
    // Installed once: a second call would get PassLostWakeUps back as the previous handler, and it
    // would then call itself without end.
    if (!previousHandler)
        previousHandler = XSetErrorHandler(&PassLostWakeUps);
}

int32_t ScaleThatFits(int32_t asked, int32_t width, int32_t height, int32_t usableWidth,
                      int32_t usableHeight) {
    int32_t scale = std::max<int32_t>(asked, 1);
    // The products are 64-bit so that large pictures cannot overflow. For 800 x 600 in 1920 x
    // 1080, asked 3 fails on width, 2 on height (1200), and 1 is returned.
    while (scale > 1 &&
           (int64_t{width} * scale > usableWidth || int64_t{height} * scale > usableHeight))
        --scale;
    return scale;
}

int32_t ScaleForDisplay(float dpi, int32_t width, int32_t height, int32_t usableWidth,
                        int32_t usableHeight) {
    // Written as a negation so that NaN is caught as well.
    if (!(dpi > 0.0f))
        dpi = 96.0f;
    // Rounds to the nearest whole number, halves upwards: 120 dpi gives 1, 144 gives 2.
    const int32_t scale = std::max<int32_t>(static_cast<int32_t>(std::lround(dpi / 96.0f)), 1);
    // Never larger than the display: a huge picture at scale 1 stays at 1.
    return std::min<int32_t>(ScaleThatFits(scale, width, height, usableWidth, usableHeight), 16);
}
