// The player as a browser meets it: the library file, loaded through KERNEL, registered from its
// version block and driven only through its three exports and the table they hand over.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/npapi/npapi.h"
#include "platform/npapi/plugin_start.h"
#include "platform/win16/clock.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "tests/support/plugin_instances.h"
#include "tests/support/test_host.h"
#include "tools/nmzwriter/nmz_writer.h"

namespace {

using testing_support::CurrentTestHost;
using testing_support::TakeHostCalls;

constexpr COLORREF kPageColour = RGB(192, 192, 192);

LRESULT PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        const HBRUSH brush = CreateSolidBrush(kPageColour);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// An animation of one filled square in palette colour `colour`, over a few records.
std::vector<uint8_t> Animation(uint8_t colour) {
    nmzwriter::File f;
    f.designWidth = 320;
    f.designHeight = 240;
    nmzwriter::DrawFunction square;
    square.lineColour = colour;
    square.fillColour = colour;
    square.points = {{100, 80}, {220, 80}, {220, 160}, {100, 160}, {100, 80}};
    f.objects = {nmzwriter::Object{{square}}};
    nmzwriter::Record r;
    r.steps = 5;
    f.records.assign(3, r);
    return nmzwriter::Build(f);
}

// A browser for the library: a page, plug-in windows, the test host's services, the files it
// has "downloaded" in a folder of its own.
class PluginLibrary : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("klx_plugin_library_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "WINDOWS");
        win16::SystemConfig config;
        config.screenWidth = 640;
        config.screenHeight = 480;
        config.drives['C'] = folder.string();
        win16::SystemStart(config);
        testing_support::ResetTestHost();

        win16::RegisterWindowClass("BrowserPage", &PageProc);
        win16::RegisterWindowClass("BrowserPlugin", &DefWindowProc);
        pageWindow =
            CreateWindow("BrowserPage", "page", WS_OVERLAPPED | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                         640, 480, 0, 0, 0, nullptr);
        SetActiveWindow(pageWindow);
        win16::RunMessagesFor(0);
    }

    void TearDown() override {
        win16::SystemStart();
        std::filesystem::remove_all(folder);
    }

    // Writes a downloaded file and returns its DOS path.
    std::string Download(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return "C:\\" + name;
    }

    // Loads the library and exchanges the tables.
    void LoadPlayer() {
        module = LoadLibrary(KLX_PLUGIN_LIBRARY);
        ASSERT_GE(module, HINSTANCE_ERROR) << win16::LastLibraryError();
        getEntryPoints =
            reinterpret_cast<NP_GetEntryPointsProc>(GetProcAddress(module, MAKEINTRESOURCE(1)));
        initialize =
            reinterpret_cast<NP_InitializeProc>(GetProcAddress(module, MAKEINTRESOURCE(2)));
        shutdown = reinterpret_cast<NP_ShutdownProc>(GetProcAddress(module, MAKEINTRESOURCE(3)));
        ASSERT_NE(getEntryPoints, nullptr);
        ASSERT_NE(initialize, nullptr);
        ASSERT_NE(shutdown, nullptr);
        ASSERT_EQ(
            ExchangePluginTables(getEntryPoints, initialize, &CurrentTestHost().funcs, &funcs),
            NPERR_NO_ERROR);
    }

    void UnloadPlayer() {
        EXPECT_EQ(shutdown(), NPERR_NO_ERROR);
        FreeLibrary(module);
        EXPECT_EQ(win16::LoadedLibraryCount(), 0u);
    }

    // The browser delivers a file for `instance` as a stream from `url`.
    void Deliver(NPP instance, const std::string& url, const std::string& path) {
        NPStream stream{};
        stream.url = url.c_str();
        uint16_t type = NP_NORMAL;
        char mime[] = "application/x-KLAVOX";
        ASSERT_EQ(funcs.newstream(instance, mime, &stream, 0, &type), NPERR_NO_ERROR);
        ASSERT_EQ(type, NP_ASFILE);
        char data[64] = {};
        ASSERT_GT(funcs.writeready(instance, &stream), 0);
        ASSERT_EQ(funcs.write(instance, &stream, 0, sizeof data, data), 64);
        funcs.asfile(instance, &stream, path.c_str());
        ASSERT_EQ(funcs.destroystream(instance, &stream, NPRES_DONE), NPERR_NO_ERROR);
    }

    NPError NewInstance(NPP instance, std::vector<std::pair<std::string, std::string>> attributes,
                        NPSavedData* saved) {
        std::vector<char*> names, values;
        for (auto& [name, value] : attributes) {
            names.push_back(name.data());
            values.push_back(value.data());
        }
        char mime[] = "application/x-KLAVOX";
        return funcs.newp(mime, instance, NP_EMBED, static_cast<int16_t>(names.size()),
                          names.data(), values.data(), saved);
    }

    // How many pixels of the plug-in window's area on screen are not the page's colour.
    int DrawnPixels(HWND window) {
        RECT r;
        GetWindowRect(window, &r);
        const HDC screen = GetDC(0);
        int drawn = 0;
        for (int16_t y = r.top; y < r.bottom; y += 4) {
            for (int16_t x = r.left; x < r.right; x += 4)
                drawn += (GetPixel(screen, x, y) & 0xFFFFFF) != kPageColour;
        }
        ReleaseDC(0, screen);
        return drawn;
    }

    // A single left click near the top left corner of the window.
    static void ClickInside(HWND window) {
        RECT r;
        GetWindowRect(window, &r);
        win16::PressMouseButton(win16::MouseButton::Left, r.left + 10, r.top + 10);
        win16::ReleaseMouseButton(win16::MouseButton::Left, r.left + 10, r.top + 10);
    }

    std::filesystem::path folder;
    HWND pageWindow = 0;
    HINSTANCE module = 0;
    NP_GetEntryPointsProc getEntryPoints = nullptr;
    NP_InitializeProc initialize = nullptr;
    NP_ShutdownProc shutdown = nullptr;
    NPPluginFuncs funcs{};
};

TEST_F(PluginLibrary, IsRegisteredFromItsVersionBlockWithoutBeingLoaded) {
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSize(KLX_PLUGIN_LIBRARY, &handle);
    ASSERT_GT(size, 0u) << win16::LastLibraryError();
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfo(KLX_PLUGIN_LIBRARY, handle, size, block.data()));
    EXPECT_EQ(win16::LoadedLibraryCount(), 0u);
    const auto query = [&](const char* key) {
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValue(block.data(), key, &value, &length) || length == 0)
            return std::string("(none)");
        return std::string(static_cast<const char*>(value),
                           strnlen(static_cast<const char*>(value), length));
    };
    EXPECT_EQ(query("\\StringFileInfo\\040904E4\\MIMEType"), "application/x-KLAVOX");
    EXPECT_EQ(query("\\StringFileInfo\\040904E4\\FileExtents"), "NMZ|MID|WAV");
    EXPECT_EQ(query("\\StringFileInfo\\040904E4\\FileOpenName"), "KLAVOX (*.nmz)");
}

TEST_F(PluginLibrary, PlaysAnAnimationRequestsTheNextOnAClickAndRestoresItsSavedData) {
    LoadPlayer();
    const HWND plugin = CreateWindow("BrowserPlugin", "", WS_CHILD | WS_VISIBLE, 20, 20, 320, 241,
                                     pageWindow, 0, 0, nullptr);
    const LONG_PTR browserProc = GetWindowLong(plugin, GWL_WNDPROC);
    _NPP instance{};
    ASSERT_EQ(NewInstance(&instance, {{"anim", "second.nmz"}, {"midi", "second.mid"}}, nullptr),
              NPERR_NO_ERROR);
    NPWindow window = host_test::WindowRecord(plugin, 20, 20, 320, 241);
    ASSERT_EQ(funcs.setwindow(&instance, &window), NPERR_NO_ERROR);
    EXPECT_EQ(window.height, 240u);  // the player keeps its first placement one row shorter
    EXPECT_NE(GetWindowLong(plugin, GWL_WNDPROC), browserProc);

    Deliver(&instance, "http://site/shows/first.nmz", Download("FIRST.NMZ", Animation(1)));
    EXPECT_EQ(DrawnPixels(plugin), 0);  // hidden until the third tick
    win16::RunMessagesFor(200);
    EXPECT_TRUE(IsWindowVisible(plugin));
    EXPECT_GT(DrawnPixels(plugin), 0);

    // A single click: one to two seconds later, the next entry, relative to the page's file.
    TakeHostCalls();
    ClickInside(plugin);
    win16::RunMessagesFor(3000);
    EXPECT_EQ(TakeHostCalls(),
              (std::vector<std::string>{"GetURL http://site/shows/second.nmz (null)",
                                        "Status Getting Animation File.."}));
    Deliver(&instance, "http://site/shows/second.nmz", Download("SECOND.NMZ", Animation(2)));
    win16::RunMessagesFor(200);
    EXPECT_GT(DrawnPixels(plugin), 0);

    // The end hands the record back and gives the window back to the browser.
    NPSavedData* saved = nullptr;
    ASSERT_EQ(funcs.destroy(&instance, &saved), NPERR_NO_ERROR);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(saved->len, 25618);
    EXPECT_EQ(GetWindowLong(plugin, GWL_WNDPROC), browserProc);
    UnloadPlayer();
    EXPECT_EQ(win16::TimerCount(), 0u);
    EXPECT_EQ(win16::LiveGlobalBlocks(), 0u);

    // The page is visited again with a fresh load: the record comes back whole and the
    // attributes are not used. The page's own stream names entry 0 and restarts the playlist
    // there, as in any fresh load; the next entry is the restored list's, not "other.nmz".
    LoadPlayer();
    DestroyWindow(plugin);
    const HWND again = CreateWindow("BrowserPlugin", "", WS_CHILD | WS_VISIBLE, 20, 20, 320, 241,
                                    pageWindow, 0, 0, nullptr);
    _NPP revisit{};
    ASSERT_EQ(NewInstance(&revisit, {{"anim", "other.nmz"}}, saved), NPERR_NO_ERROR);
    NPWindow window2 = window;
    window2.window = reinterpret_cast<void*>(static_cast<uintptr_t>(again));
    window2.height = 241;
    funcs.setwindow(&revisit, &window2);
    EXPECT_EQ(window2.height, 240u);
    Deliver(&revisit, "http://site/shows/first.nmz", Download("FIRST.NMZ", Animation(1)));
    win16::RunMessagesFor(2500);
    EXPECT_GT(DrawnPixels(again), 0);
    TakeHostCalls();
    ClickInside(again);
    win16::RunMessagesFor(3000);
    EXPECT_EQ(TakeHostCalls(),
              (std::vector<std::string>{"GetURL http://site/shows/second.nmz (null)",
                                        "Status Getting Animation File.."}));
    NPSavedData* savedAgain = nullptr;
    ASSERT_EQ(funcs.destroy(&revisit, &savedAgain), NPERR_NO_ERROR);
    EXPECT_EQ(savedAgain, saved);  // the same record, handed back unchanged
    UnloadPlayer();
    CurrentTestHost().funcs.memfree(saved->buf);
    CurrentTestHost().funcs.memfree(saved);
    EXPECT_EQ(testing_support::LiveHostBlocks(), 0u);
    EXPECT_EQ(win16::LiveGlobalBlocks(), 0u);
}

TEST_F(PluginLibrary, AThousandInstanceCyclesLeaveNothingBehind) {
    LoadPlayer();
    const std::string path = Download("LOOP.NMZ", Animation(3));
    const HWND plugin = CreateWindow("BrowserPlugin", "", WS_CHILD | WS_VISIBLE, 20, 20, 320, 241,
                                     pageWindow, 0, 0, nullptr);
    size_t blocksAfterFirst = 0;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        _NPP instance{};
        ASSERT_EQ(NewInstance(&instance, {{"anim", "a.nmz"}, {"wave", "a.wav"}}, nullptr),
                  NPERR_NO_ERROR);
        NPWindow window = host_test::WindowRecord(plugin, 20, 20, 320, 241);
        ASSERT_EQ(funcs.setwindow(&instance, &window), NPERR_NO_ERROR);
        Deliver(&instance, "http://site/loop.nmz", path);
        if (cycle % 100 == 0)
            win16::RunMessagesFor(100);  // now and then a few ticks play
        NPSavedData* saved = nullptr;
        ASSERT_EQ(funcs.destroy(&instance, &saved), NPERR_NO_ERROR);
        ASSERT_NE(saved, nullptr);
        CurrentTestHost().funcs.memfree(saved->buf);
        CurrentTestHost().funcs.memfree(saved);
        ASSERT_EQ(testing_support::LiveHostBlocks(), 0u) << cycle;
        if (cycle == 0)
            blocksAfterFirst = win16::LiveGlobalBlocks();
        ASSERT_EQ(win16::LiveGlobalBlocks(), blocksAfterFirst) << cycle;
    }
    EXPECT_EQ(win16::TimerCount(), 1u);
    UnloadPlayer();
    EXPECT_EQ(win16::TimerCount(), 0u);
    EXPECT_EQ(win16::LiveGlobalBlocks(), 0u);
    EXPECT_EQ(win16::OpenFileCount(), 0u);
}

}  // namespace
