/*
 * Sets up the player as a browser would find it before any instance exists, then lets tests make
 * windows, attribute lists and instances. StartBrowser must run first, as it registers the window
 * class that MakePluginWindow uses. Messages to those windows gather in one list until
 * TakeBrowserMessages or the next start empties it.
 */
#include "tests/support/plugin_instances.h"

#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/host/instance_lifecycle.h"
#include "tests/support/test_host.h"

namespace host_test {

namespace {

std::vector<std::string> browserMessages;

}  // namespace

testing_support::PlayerHarness& StartBrowser(int32_t bitsPerPixel) {
    testing_support::PlayerHarness& harness =
        testing_support::StartPlayer(320, 240, false, bitsPerPixel);
    // No instance has set a window yet.
    player.pluginWindow = 0;
    // StartPlayer has filled in both handles even without buffers, so both are cleared again.
    player.browserWindow = 0;
    testing_support::ResetTestHost();
    testing_support::InstallTestHostInPlayer();
    browserMessages.clear();
    win16::RegisterWindowClass("RecordingPlugin", &RecordingProc);
    SetActiveWindow(harness.page);
    return harness;
}

HWND MakePluginWindow(HWND page, int16_t x, int16_t y, int16_t width, int16_t height) {
    return CreateWindow("RecordingPlugin", "plugin", WS_CHILD | WS_VISIBLE, x, y, width, height,
                        page, 0, 0, nullptr);
}

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A paint message with no parameters is recorded as "15 0 0".
    browserMessages.push_back(std::to_string(message) + " " + std::to_string(wParam) + " " +
                              std::to_string(lParam));
    // Painting is recorded too but gets the default handling; all other messages stop here with
    // the answer 7.
    if (message == WM_PAINT)
        return DefWindowProc(window, message, wParam, lParam);
    return 7;
}

std::vector<std::string> TakeBrowserMessages() {
    std::vector<std::string> out;
    out.swap(browserMessages);
    return out;
}

NPWindow WindowRecord(HWND window, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    // Zeroes the fields that are not set below.
    NPWindow w{};
    w.window = reinterpret_cast<void*>(static_cast<uintptr_t>(window));
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    return w;
}

Attributes::Attributes(Pairs pairs) {
    for (auto& [name, value] : pairs) {
        names.push_back(name);
        values.push_back(value);
    }
    // Pointers are taken only once both lists are full: adding a string can move the earlier ones,
    // and a short string's characters move with it. Order and duplicate names are kept.
    for (size_t i = 0; i < names.size(); ++i) {
        argn.push_back(names[i].data());
        argv.push_back(values[i].data());
    }
}

NPError NewInstance(NPP instance, const Attributes& attributes, uint16_t mode) {
    // A writable array, since NPP_New takes the type as a plain char pointer; it lasts only for
    // this call.
    char type[] = "application/x-KLAVOX";
    return NPP_New(type, instance, mode, attributes.count(),
                   const_cast<char**>(attributes.argn.data()),
                   const_cast<char**>(attributes.argv.data()), nullptr);
}

}  // namespace host_test
