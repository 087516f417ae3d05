/*
 * Keeps one harness for the process and rebuilds everything around it on each start: the emulated
 * system, the player library, the two windows and the player's own record of them. Error banners
 * reach the harness through an observer and wait there until TakeBanners collects them. A start
 * must come before LoadAnimationBytes, which loads into the player's current plug-in window.
 */
#include "tests/support/player_harness.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/win16/gdi.h"
#include "platform/win16/user.h"
#include "player/core/error_banner.h"
#include "player/core/player_state.h"
#include "player/host/library_reset.h"
#include "player/nmz/nmz_loader.h"
#include "player/render/drawing_resources.h"

namespace testing_support {

namespace {

// At file scope because the observer is a plain function with no argument to carry a harness.
// StartPlayer returns a reference to this object, so a later start changes what an earlier
// reference shows.
PlayerHarness harness;

void RecordBanner(const char* message) {
    // A null message is kept as an empty string, so it still counts as a banner.
    harness.banners.emplace_back(message ? message : "");
}

LRESULT PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        const HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
        FillRect(dc, &client, grey);
        DeleteObject(grey);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

PlayerHarness& StartPlayer(int16_t width, int16_t height, bool allocate, int32_t bitsPerPixel) {
    win16::SystemConfig config;
    config.screenBitsPerPixel = bitsPerPixel;
    return StartPlayerOn(config, width, height, allocate);
}

PlayerHarness& StartPlayerOn(win16::SystemConfig config, int16_t width, int16_t height,
                             bool allocate) {
    // These override whatever screen size the caller's configuration has.
    config.screenWidth = 800;
    config.screenHeight = 600;
    win16::SystemStart(config);
    ResetPlayerLibrary();
    // Drops the last test's window handles and banners, along with any banner recorded during the
    // resets above.
    harness = PlayerHarness{};
    SetErrorBannerObserver(&RecordBanner);

    win16::RegisterWindowClass("TestPage", &PageProc);
    win16::RegisterWindowClass("TestPlugin", &DefWindowProc);
    harness.page = CreateWindow("TestPage", "page", WS_OVERLAPPED | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                0, 800, 600, 0, 0, 0, nullptr);
    harness.plugin = CreateWindow("TestPlugin", "plugin", WS_CHILD | WS_VISIBLE, 10, 10, width,
                                  height, harness.page, 0, 0, nullptr);
    // Set by hand, as no browser instance does it here; the loader and the layout work on these
    // windows.
    player.browserWindow = harness.page;
    player.pluginWindow = harness.plugin;
    player.windowWidth = width;
    player.windowHeight = height;
    win16::RunMessagesFor(0);
    // Without this the player has its windows but no work buffers or layout, which is how
    // StartBrowser asks for it.
    if (allocate) {
        AllocateWorkBuffers();
        UpdateLayout(harness.plugin, 0, 0, width, height);
        // The layout hid the window; show it, as the end of a re-layout does.
        ShowWindow(harness.plugin, SW_SHOW);
        win16::RunMessagesFor(0);
    }
    return harness;
}

int16_t LoadAnimationBytes(const uint8_t* data, size_t size) {
    const std::string path = "/tmp/klx_animation_" + std::to_string(getpid()) + ".nmz";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return -1;
    // An empty animation skips the write, so data may be null when size is 0.
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    // Buffered bytes may reach the disk only on closing, so a failure here counts as a failed
    // write. The file must also be complete before the loader opens it.
    const bool closed = std::fclose(f) == 0;
    const int16_t result =
        written && closed ? LoadNmzFile(player.pluginWindow, path.c_str()) : int16_t{-1};
    // The file goes whether or not the load worked, and only after the loader has returned.
    std::remove(path.c_str());
    return result;
}

std::vector<std::string> TakeBanners() {
    std::vector<std::string> out;
    out.swap(harness.banners);
    return out;
}

}  // namespace testing_support
