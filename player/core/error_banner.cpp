/*
 * Paints an error message over the plug-in window and holds the player there for a few seconds.
 * ShowErrorBanner tells the observer first, clears the window, draws the support address and the
 * message, then waits. The address comes from a fixed buffer, with a default while that buffer is
 * empty.
 */
#include "player/core/error_banner.h"

#include <cstdio>
#include <cstring>

#include "platform/win16/clock.h"
#include "platform/win16/gdi.h"
#include "platform/win16/user.h"
#include "player/core/drawing_state.h"
#include "player/core/player_state.h"

namespace {

constexpr size_t kSupportAddressSize = 128;
char supportAddress[kSupportAddressSize] = {};
ErrorBannerObserver bannerObserver = nullptr;

// The banner text and the message, in window client coordinates.
constexpr RECT kBannerRect = {20, 20, 1620, 80};
constexpr RECT kMessageRect = {20, 120, 1620, 180};

constexpr int32_t kBannerSeconds = 4;

}  // namespace

void SetSupportAddress(const char* address) {
    if (address == nullptr)
        address = kDefaultSupportAddress;
    // An address longer than 127 characters is cut to fit, with its NUL.
    std::snprintf(supportAddress, sizeof supportAddress, "%s", address);
}

const char* SupportAddress() {
    return supportAddress[0] != '\0' ? supportAddress : kDefaultSupportAddress;
}

void SetErrorBannerObserver(ErrorBannerObserver observer) {
    bannerObserver = observer;
}

void ClearPluginWindow(HWND window) {
    const HDC dc = GetDC(window);
    const HGDIOBJ previous = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, 2, 2, static_cast<int16_t>(drawing.viewWidth - 2),
              static_cast<int16_t>(drawing.viewHeight - 2));
    // The DC gets its earlier brush back before it is released.
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
}

int16_t ShowErrorBanner(const char* message) {
    if (bannerObserver != nullptr)
        bannerObserver(message);
    ClearPluginWindow(player.pluginWindow);
    // A DC of its own: the banner may be raised while a caller holds the shared windowDC.
    const HDC dc = GetDC(player.pluginWindow);
    player.startupTime = win16::CalendarTime();
    ShowWindow(player.pluginWindow, SW_SHOW);
    SetTextColor(dc, 0);

    // The sizeof counts the literal's NUL as well, so the text and a full address buffer fit
    // together.
    char banner[sizeof "Please Report Error to " + kSupportAddressSize];
    std::snprintf(banner, sizeof banner, "Please Report Error to %s", SupportAddress());
    RECT bannerRect = kBannerRect;
    DrawText(dc, banner, -1, &bannerRect, 0);
    RECT messageRect = kMessageRect;
    DrawText(dc, message, -1, &messageRect, 0);

    // The wait handles no messages: the whole player stands still while the banner shows.
    const int32_t until = player.startupTime + kBannerSeconds;
    // Checked in a loop, so a wait that returns early is resumed: started at second 100, the
    // banner stays until the clock reads 104.
    while (win16::CalendarTime() < until)
        win16::WaitUntilCalendarTime(until);

    ReleaseDC(player.pluginWindow, dc);
    return 0;
}
