#include "tools/klavox/player_host.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/npapi/npapi.h"
#include "platform/win16/clock.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"

namespace {

using GetEntryPoints = NPError (*)(NPPluginFuncs*);
using Initialize = NPError (*)(NPNetscapeFuncs*);
using Shutdown = NPError (*)();

// The cache folder is drive C: of the machine; delivered files keep an 8.3 name in it.
constexpr char kCacheFile[] = "C:\\KLX00001.NMZ";
constexpr char kCacheFileName[] = "KLX00001.NMZ";

struct Session {
    PlayerHost host;
    COLORREF pageColour = RGB(192, 192, 192);
    std::filesystem::path cache;
    HINSTANCE module = 0;
    NPPluginFuncs funcs{};
    NPNetscapeFuncs browser{};
    Shutdown shutdown = nullptr;
    _NPP instance{};
    NPWindow window{};
    bool instanceLive = false;
};
Session session;

// The page paints itself in its colour; the player captures that as its background.
LRESULT PageWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        const HBRUSH brush = CreateSolidBrush(session.pageColour);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The browser's services. klavox plays one file: it fetches nothing and shows no status line,
// so requests are refused and status texts dropped.
NPError HostGetUrl(NPP, const char*, const char*) {
    return NPERR_GENERIC_ERROR;
}
void HostStatus(NPP, const char*) {}
void* HostMemAlloc(uint32_t size) {
    return std::malloc(size == 0 ? 1 : size);
}
void HostMemFree(void* ptr) {
    std::free(ptr);
}

int16_t ClampSide(int16_t side) {
    return std::clamp<int16_t>(side, 1, kMaxPluginSide);
}

void RemoveCache() {
    if (!session.cache.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(session.cache, ignored);
        session.cache.clear();
    }
}

// The name of a cache folder of this process's own. The folder exists only while a file is
// delivered; it is also removed when the host stops or the program ends.
bool MakeCache(std::string& error) {
    std::string folder = (std::filesystem::temp_directory_path() / "klavox-cache-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        error = "cannot make a cache folder in " + std::filesystem::temp_directory_path().string();
        return false;
    }
    session.cache = folder;
    std::error_code ignored;
    std::filesystem::remove(session.cache, ignored);  // made again for each delivery
    static const int removeAtExit = std::atexit(&RemoveCache);
    (void)removeAtExit;
    return true;
}

}  // namespace

std::string PluginLibraryPath() {
    const char* path = std::getenv("KLAVOX_PLUGIN");
    return path != nullptr && *path != '\0' ? path : KLAVOX_PLUGIN_LIBRARY;
}

const PlayerHost* StartPlayerHost(const PlayerHostConfig& config, std::string& error) {
    StopPlayerHost();
    const int16_t width = ClampSide(config.width);
    const int16_t height = ClampSide(config.height);
    const auto pageWidth = static_cast<int16_t>(width + 2 * kPageMargin);
    const auto pageHeight = static_cast<int16_t>(height + 2 * kPageMargin + kZoomStrip);
    if (!MakeCache(error))
        return nullptr;

    win16::SystemConfig system;
    system.screenWidth = pageWidth;
    system.screenHeight = pageHeight;
    system.virtualTime = true;
    system.drives['C'] = session.cache.string();
    win16::SystemStart(system);
    session.host = PlayerHost{};
    session.pageColour = config.pageColour;

    WNDCLASS pageClass{};
    pageClass.lpfnWndProc = &PageWindowProc;
    pageClass.lpszClassName = "KlavoxPage";
    RegisterClass(&pageClass);
    WNDCLASS pluginClass{};
    pluginClass.lpfnWndProc = &DefWindowProc;
    pluginClass.lpszClassName = "KlavoxPlugin";
    RegisterClass(&pluginClass);
    PlayerHost& host = session.host;
    host.page = CreateWindow("KlavoxPage", "klavox", WS_OVERLAPPED | WS_VISIBLE | WS_CLIPCHILDREN,
                             0, 0, pageWidth, pageHeight, 0, 0, 0, nullptr);
    host.plugin = CreateWindow("KlavoxPlugin", "", WS_CHILD | WS_VISIBLE, kPageMargin, kPageMargin,
                               width, height, host.page, 0, 0, nullptr);
    host.embed = RECT{kPageMargin, kPageMargin, static_cast<int16_t>(kPageMargin + width),
                      static_cast<int16_t>(kPageMargin + height)};
    SetActiveWindow(host.page);

    const std::string library = PluginLibraryPath();
    session.module = LoadLibrary(library.c_str());
    if (session.module < HINSTANCE_ERROR) {
        error = "cannot load the player " + library + ": " + win16::LastLibraryError();
        session.module = 0;
        return nullptr;
    }
    const auto getEntryPoints =
        reinterpret_cast<GetEntryPoints>(GetProcAddress(session.module, MAKEINTRESOURCE(1)));
    const auto initialize =
        reinterpret_cast<Initialize>(GetProcAddress(session.module, MAKEINTRESOURCE(2)));
    session.shutdown =
        reinterpret_cast<Shutdown>(GetProcAddress(session.module, MAKEINTRESOURCE(3)));
    session.funcs = NPPluginFuncs{};
    session.funcs.size = sizeof session.funcs;
    session.browser = NPNetscapeFuncs{};
    session.browser.size = sizeof session.browser;
    session.browser.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    session.browser.geturl = &HostGetUrl;
    session.browser.status = &HostStatus;
    session.browser.memalloc = &HostMemAlloc;
    session.browser.memfree = &HostMemFree;
    char mime[] = "application/x-KLAVOX";
    if (getEntryPoints == nullptr || initialize == nullptr || session.shutdown == nullptr ||
        getEntryPoints(&session.funcs) != NPERR_NO_ERROR ||
        initialize(&session.browser) != NPERR_NO_ERROR ||
        session.funcs.newp(mime, &session.instance, NP_EMBED, 0, nullptr, nullptr, nullptr) !=
            NPERR_NO_ERROR) {
        error = "the player " + library + " refused to start";
        StopPlayerHost();
        return nullptr;
    }
    session.instanceLive = true;

    // Setting the window: the player takes the placement, keeps it one row shorter, and hides
    // the window until a re-layout shows it.
    session.window = NPWindow{};
    session.window.window = reinterpret_cast<void*>(static_cast<uintptr_t>(host.plugin));
    session.window.x = static_cast<uint32_t>(kPageMargin);
    session.window.y = static_cast<uint32_t>(kPageMargin);
    session.window.width = static_cast<uint32_t>(width);
    session.window.height = static_cast<uint32_t>(height);
    session.funcs.setwindow(&session.instance, &session.window);
    host.timerStart = GetTickCount();
    return &host;
}

bool DeliverAnimation(const std::string& path, std::string& error) {
    std::error_code failed;
    if (session.cache.empty()) {
        error = "the player host has not been started";
        return false;
    }
    // The folder of drive C: is there only while a file is being delivered.
    std::filesystem::create_directory(session.cache, failed);
    const std::filesystem::path local = session.cache / kCacheFileName;
    std::filesystem::copy_file(path, local, std::filesystem::copy_options::overwrite_existing,
                               failed);
    if (failed) {
        error = "cannot copy " + path + " into the cache: " + failed.message();
        return false;
    }
    const std::string url = "file://" + std::filesystem::absolute(path, failed).generic_string();
    NPStream stream{};
    stream.url = url.c_str();
    uint16_t type = NP_NORMAL;
    char mime[] = "application/x-KLAVOX";
    session.funcs.newstream(&session.instance, mime, &stream, 0, &type);
    session.funcs.asfile(&session.instance, &stream, kCacheFile);
    session.funcs.destroystream(&session.instance, &stream, NPRES_DONE);
    // The player has read the whole file into its buffers: the copy is not needed any more, and
    // a run that a signal ends leaves nothing behind.
    std::filesystem::remove_all(session.cache, failed);
    return true;
}

void StopPlayerHost() {
    // A restart of the system unloads every library: then there is nothing left to end.
    if (session.module != 0 && GetProcAddress(session.module, MAKEINTRESOURCE(3)) !=
                                   reinterpret_cast<FARPROC>(session.shutdown)) {
        session.module = 0;
        session.instanceLive = false;
    }
    if (session.instanceLive) {
        NPSavedData* saved = nullptr;
        session.funcs.destroy(&session.instance, &saved);
        if (saved != nullptr) {
            HostMemFree(saved->buf);
            HostMemFree(saved);
        }
        session.instanceLive = false;
    }
    if (session.module != 0) {
        if (session.shutdown != nullptr)
            session.shutdown();
        FreeLibrary(session.module);
        session.module = 0;
    }
    session.shutdown = nullptr;
    RemoveCache();
}
