/*
 * Runs the player's own loader on a file inside this process and reports why it was refused.
 * LoadAnimation calls RunLoader, which restarts the windowing system, resets the player and
 * collects the error banner's messages in a variable of this file. System and player state are
 * global, so a new load replaces what the last one left.
 */
#include "tools/klavox/info/animation_load.h"

#include <vector>

#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "player/core/error_banner.h"
#include "player/core/player_state.h"
#include "player/host/library_reset.h"
#include "player/nmz/nmz_loader.h"
#include "player/render/drawing_resources.h"
#include "tools/klavox/info/nmz_summary.h"
#include "tools/klavox/shared/regular_file.h"

namespace {

// The observer is a plain function pointer without a context argument, so the messages have to
// pass through a variable outside any function.
std::vector<std::string> bannerMessages;

void KeepBannerMessage(const char* message) {
    bannerMessages.emplace_back(message != nullptr ? message : "");
}

// Why the loader could not open `path` (it says nothing when it cannot).
std::string WhyNotOpened(const std::string& path) {
    // The buffer also needs room for the terminating zero, so a path of exactly
    // kCurrentFileNameSize characters is already too long.
    if (path.size() >= kCurrentFileNameSize)
        return "the path is longer than " + std::to_string(kCurrentFileNameSize - 1) +
               " characters";
    std::string why;
    if (!OpenRegularFile(path, why))
        return why;
    return "the player cannot open it";
}

// The loader in a fresh system, with a window of the default embed size to load for.
int16_t RunLoader(const std::string& path) {
    constexpr int16_t kWidth = 640;
    constexpr int16_t kHeight = 480;
    win16::SystemConfig system;
    system.screenWidth = kWidth;
    system.screenHeight = kHeight;
    win16::SystemStart(system);
    ResetPlayerLibrary();
    // Emptied and hooked up before the load, so that only messages from this run are collected.
    bannerMessages.clear();
    SetErrorBannerObserver(&KeepBannerMessage);
    win16::RegisterWindowClass("KlavoxReader", &DefWindowProc);
    const HWND window = CreateWindow("KlavoxReader", "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, kWidth,
                                     kHeight, 0, 0, 0, nullptr);
    player.pluginWindow = window;
    player.windowWidth = kWidth;
    player.windowHeight = kHeight - 1;
    AllocateWorkBuffers();
    UpdateLayout(window, 0, 0, player.windowWidth, player.windowHeight);
    return LoadNmzFile(window, path.c_str());
}

}  // namespace

bool LoadAnimation(const std::string& command, const std::string& path, std::ostream& err) {
    const int16_t result = RunLoader(path);
    std::vector<std::string> messages;
    // The swap takes the messages and leaves the shared list empty.
    messages.swap(bannerMessages);
    SetErrorBannerObserver(nullptr);
    // Both conditions are needed: a banner message means failure even when the loader returned 0.
    if (result == 0 && messages.empty())
        return true;
    if (messages.empty()) {
        err << "klavox " << command << ": cannot open " << path << ": " << WhyNotOpened(path)
            << "\n";
        return false;
    }
    for (const std::string& m : messages) {
        const std::string meaning = ExplainLoaderMessage(m);
        err << "klavox " << command << ": " << path << ": " << m
            << (meaning.empty() ? "" : ": " + meaning) << "\n";
    }
    return false;
}
