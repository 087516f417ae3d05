#include "tools/klavox/player_host.h"

#include <algorithm>

#include "host/library_reset.h"
#include "host/player_state.h"
#include "nmz/nmz_loader.h"
#include "platform/win16/clock.h"
#include "platform/win16/gdi.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "playback/error_banner.h"
#include "playback/plugin_window.h"
#include "render/drawing_resources.h"

namespace {

PlayerHost host;
COLORREF pageColour = RGB(192, 192, 192);
std::vector<std::string> bannerMessages;

void KeepBannerMessage(const char* message) {
    bannerMessages.emplace_back(message != nullptr ? message : "");
}

// The page paints itself in its colour; the player captures that as its background.
LRESULT PageWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        const HBRUSH brush = CreateSolidBrush(pageColour);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The plug-in window: the player's handling of paint, timer and clicks; the rest as any window.
LRESULT HostPluginWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            PaintPluginWindow(hwnd);
            return 0;
        case WM_TIMER:
            if (wParam == kPlaybackTimerId)
                PluginTimer(hwnd);
            break;
        case WM_LBUTTONUP:
            PluginLeftButtonUp();
            break;
        case WM_RBUTTONUP:
            PluginRightButtonUp();
            break;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

int16_t ClampSide(int16_t side) {
    return std::clamp<int16_t>(side, 1, kMaxPluginSide);
}

}  // namespace

const PlayerHost& StartPlayerHost(const PlayerHostConfig& config) {
    const int16_t width = ClampSide(config.width);
    const int16_t height = ClampSide(config.height);
    const auto pageWidth = static_cast<int16_t>(width + 2 * kPageMargin);
    const auto pageHeight = static_cast<int16_t>(height + 2 * kPageMargin + kZoomStrip);

    win16::SystemConfig system;
    system.screenWidth = pageWidth;
    system.screenHeight = pageHeight;
    system.virtualTime = true;
    win16::SystemStart(system);
    ResetPlayerLibrary();
    host = PlayerHost{};
    pageColour = config.pageColour;
    bannerMessages.clear();
    SetErrorBannerObserver(&KeepBannerMessage);

    WNDCLASS pageClass{};
    pageClass.lpfnWndProc = &PageWindowProc;
    pageClass.lpszClassName = "KlavoxPage";
    RegisterClass(&pageClass);
    WNDCLASS pluginClass{};
    pluginClass.lpfnWndProc = &HostPluginWindowProc;
    pluginClass.lpszClassName = "KlavoxPlugin";
    RegisterClass(&pluginClass);
    host.page = CreateWindow("KlavoxPage", "klavox", WS_OVERLAPPED | WS_VISIBLE | WS_CLIPCHILDREN,
                             0, 0, pageWidth, pageHeight, 0, 0, 0, nullptr);
    host.plugin = CreateWindow("KlavoxPlugin", "", WS_CHILD | WS_VISIBLE, kPageMargin, kPageMargin,
                               width, height, host.page, 0, 0, nullptr);
    host.embed = RECT{kPageMargin, kPageMargin, static_cast<int16_t>(kPageMargin + width),
                      static_cast<int16_t>(kPageMargin + height)};

    // Creating the instance: the work buffers, and the browser's window.
    if (!drawing.buffersAllocated)
        AllocateWorkBuffers();
    player.browserWindow = host.page;
    const HDC pageDC = GetDC(host.page);
    player.screenBitsPerPixel = static_cast<uint16_t>(GetDeviceCaps(pageDC, BITSPIXEL));
    ReleaseDC(host.page, pageDC);

    // Setting the window: the first placement is kept one row shorter, and the window is put
    // there and hidden until a re-layout shows it.
    GetClientRect(host.page, &player.browserClientRect);
    SetSavedX(playlistRecord, kPageMargin);
    SetSavedY(playlistRecord, kPageMargin);
    SetSavedWidth(playlistRecord, width);
    SetSavedHeight(playlistRecord, static_cast<int16_t>(height - 1));
    player.geometrySaved = 1;
    player.windowX = GetSavedX(playlistRecord);
    player.windowY = GetSavedY(playlistRecord);
    player.windowWidth = GetSavedWidth(playlistRecord);
    player.windowHeight = GetSavedHeight(playlistRecord);
    player.appliedX = player.windowX;
    player.appliedY = player.windowY;
    player.appliedWidth = player.windowWidth;
    player.appliedHeight = player.windowHeight;
    player.markReplayRequested = 1;
    player.layoutPending = 1;
    player.layoutCountdown = 28;
    SetWindowPos(host.plugin, 0, player.windowX, player.windowY, player.windowWidth,
                 player.windowHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(host.plugin, SW_HIDE);
    player.pluginWindow = host.plugin;
    player.startupPending = 1;
    player.startupTime = win16::CalendarTime();
    player.lastSetWindowTime = player.startupTime;
    player.timerId = SetTimer(host.plugin, kPlaybackTimerId, player.timerInterval, nullptr);
    host.timerStart = GetTickCount();
    if (player.timerId == 0)
        ShowErrorBanner("No Timer");
    return host;
}

int16_t DeliverAnimation(const char* path) {
    if (!drawing.buffersAllocated)
        AllocateWorkBuffers();
    UpdateLayout(player.pluginWindow, 0, 0, player.windowWidth, player.windowHeight);
    const int16_t result = LoadNmzFile(player.pluginWindow, path);
    // An animation file handed to the loader is taken as arrived whatever the loader made of it;
    // after a failed first load the animation is not ready, so nothing plays.
    player.firstAnimationReceived = 1;
    player.animationLoaded = 1;
    ShowWindow(player.pluginWindow, SW_HIDE);
    player.layoutPending = 1;
    player.layoutCountdown = 28;
    player.advanceEnabled = 1;
    player.animationRequestPending = 0;
    player.musicRequestPending = 0;
    return result;
}

std::vector<std::string> TakeBannerMessages() {
    std::vector<std::string> messages;
    messages.swap(bannerMessages);
    return messages;
}
