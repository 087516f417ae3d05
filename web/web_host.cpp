// The browser side of the plug-in interface inside the WebAssembly module.
//
// In today's browsers the page is the real document; this file gives the player the rest of the
// world it expects from its browser: for each embed a page window on the system's screen,
// painted with what the document shows under the embed, a child window that the player takes
// over, the function table of browser services, instances, streams and saved data. The
// JavaScript host (host.js) calls the exported functions below; what only the document can do
// (fetching, navigating, the status strip) goes back to it through the calls declared at the end.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/npapi/npapi.h"
#include "platform/win16/clock.h"
#include "platform/win16/gdi.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "player/host/entry_points.h"
#include "web/web_sound.h"

namespace {

constexpr char kMimeType[] = "application/x-KLAVOX";
// Every embed's page window stands at the screen's origin; the one whose instance was given its
// window last is brought to the top, as that instance is the one that plays and captures the
// page under its window. The player leaves a strip at the bottom of a zoomed window; the page
// window has that much more room below the embed.
constexpr int32_t kMaxEmbedSide = 2048;
constexpr int32_t kZoomStrip = 16;
constexpr int32_t kScreenWidth = kMaxEmbedSide;
constexpr int32_t kScreenHeight = kMaxEmbedSide + kZoomStrip;
// Attributes handed to NPP_New: the player looks at the first 256, the rest are kept as given.
constexpr int32_t kMaxAttributes = 1024;

struct Embed {
    _NPP instance{};
    NPWindow window{};
    HWND page = 0;
    HWND plugin = 0;
    int32_t width = 0;
    int32_t height = 0;
    COLORREF pageColour = RGB(255, 255, 255);
    HBITMAP background = 0;  // what the document shows under the embed; 0: the colour alone
    bool alive = false;
    std::vector<uint8_t> rgba;  // the embed's pixels for the canvas
};

struct Stream {
    NPStream record{};
    std::string url;
    int32_t embed = -1;
};

NPPluginFuncs pluginFuncs{};
NPNetscapeFuncs browserFuncs{};
bool started = false;
std::vector<std::unique_ptr<Embed>> embeds;
int32_t frontEmbed = -1;  // whose page window is on top
int32_t shownEmbed = -1;  // whose picture klx_embed_pixels handed out last
int64_t blocksAllocated = 0;

Embed* EmbedById(int32_t id) {
    if (id < 0 || id >= static_cast<int32_t>(embeds.size()) || !embeds[id]->alive)
        return nullptr;
    return embeds[id].get();
}

int32_t EmbedOfInstance(NPP instance) {
    for (size_t i = 0; i < embeds.size(); ++i)
        if (embeds[i]->alive && &embeds[i]->instance == instance)
            return static_cast<int32_t>(i);
    return -1;
}

// ---- Calls into the document (host.js) -------------------------------------------------------

// clang-format off
EM_JS(int, JsGetUrl, (int embed, const char* url, const char* target), {
    return Module.klxHost.getUrl(embed, UTF8ToString(url), target ? UTF8ToString(target) : null);
});
EM_JS(void, JsWarn, (const char* text), {
    console.warn("KLAVOX: " + UTF8ToString(text));
});
EM_JS(void, JsStatus, (int embed, const char* text), {
    Module.klxHost.status(embed, UTF8ToString(text));
});
// clang-format on

// ---- Browser services -------------------------------------------------------------------------

NPError BrowserGetUrl(NPP instance, const char* url, const char* target) {
    const int32_t embed = EmbedOfInstance(instance);
    if (embed < 0)
        return NPERR_INVALID_INSTANCE_ERROR;
    if (url == nullptr)
        return NPERR_INVALID_URL;
    return static_cast<NPError>(JsGetUrl(embed, url, target));
}

void BrowserStatus(NPP instance, const char* message) {
    const int32_t embed = EmbedOfInstance(instance);
    if (embed >= 0 && message != nullptr)
        JsStatus(embed, message);
}

void* BrowserMemAlloc(uint32_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr)
        ++blocksAllocated;
    return block;
}

void BrowserMemFree(void* block) {
    if (block == nullptr)
        return;
    --blocksAllocated;
    std::free(block);
}

// ---- The windows ------------------------------------------------------------------------------

Embed* EmbedOfPage(HWND page) {
    for (auto& e : embeds)
        if (e->alive && e->page == page)
            return e.get();
    return nullptr;
}

// The page window paints what the document shows under the embed; the player captures that as
// the background of its animation.
LRESULT PageWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        const Embed* e = EmbedOfPage(hwnd);
        const HBRUSH brush = CreateSolidBrush(e != nullptr ? e->pageColour : RGB(255, 255, 255));
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        if (e != nullptr && e->background != 0) {
            const HDC memory = CreateCompatibleDC(dc);
            const HGDIOBJ old = SelectObject(memory, e->background);
            BitBlt(dc, 0, 0, static_cast<int16_t>(client.right),
                   static_cast<int16_t>(client.bottom), memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
            DeleteDC(memory);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT PluginHolderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

void ReadEmbedPixels(Embed& e) {
    const win16::Surface& screen = win16::ScreenSurface();
    e.rgba.resize(static_cast<size_t>(e.width) * e.height * 4);
    const int32_t w = std::min(e.width, screen.width);
    const int32_t h = std::min(e.height, screen.height);
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = e.rgba.data() + static_cast<size_t>(y) * e.width * 4;
        if (screen.bitsPerPixel == 24) {
            // The screen's own words are 0x00RRGGBB.
            screen.ReadSpan(0, y, w, row.data());
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t v = row[static_cast<size_t>(x)];
                out[4 * x + 0] = static_cast<uint8_t>(v >> 16);
                out[4 * x + 1] = static_cast<uint8_t>(v >> 8);
                out[4 * x + 2] = static_cast<uint8_t>(v);
                out[4 * x + 3] = 255;
            }
            continue;
        }
        for (int32_t x = 0; x < w; ++x) {
            const COLORREF c = win16::PixelToColor(screen, screen.Get(x, y));
            out[4 * x + 0] = GetRValue(c);
            out[4 * x + 1] = GetGValue(c);
            out[4 * x + 2] = GetBValue(c);
            out[4 * x + 3] = 255;
        }
    }
}

}  // namespace

// ---- Exported to the JavaScript host ----------------------------------------------------------

extern "C" {

// Starts the system (virtual or real time) and loads the player: its entry points, then the
// browser's function table. Returns the player's answer to NP_INITIALIZE (0 when it took it).
EMSCRIPTEN_KEEPALIVE int klx_start(int virtualTime) {
    win16::SystemConfig config;
    config.screenWidth = kScreenWidth;
    config.screenHeight = kScreenHeight;
    config.virtualTime = virtualTime != 0;
    config.drives['C'] = "/klavox/c";
    win16::SystemStart(config);
    std::string soundError;
    if (!StartPageSound(&soundError))
        JsWarn(soundError.c_str());
    embeds.clear();
    frontEmbed = shownEmbed = -1;

    WNDCLASS pageClass{};
    pageClass.lpfnWndProc = &PageWindowProc;
    pageClass.lpszClassName = "KlavoxWebPage";
    RegisterClass(&pageClass);
    WNDCLASS pluginClass{};
    pluginClass.lpfnWndProc = &PluginHolderProc;
    pluginClass.lpszClassName = "KlavoxWebPlugin";
    RegisterClass(&pluginClass);

    pluginFuncs = NPPluginFuncs{};
    pluginFuncs.size = sizeof(NPPluginFuncs);
    NPError result = NP_GETENTRYPOINTS(&pluginFuncs);
    if (result != NPERR_NO_ERROR)
        return result;
    browserFuncs = NPNetscapeFuncs{};
    browserFuncs.size = sizeof(NPNetscapeFuncs);
    browserFuncs.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    browserFuncs.geturl = &BrowserGetUrl;
    browserFuncs.status = &BrowserStatus;
    browserFuncs.memalloc = &BrowserMemAlloc;
    browserFuncs.memfree = &BrowserMemFree;
    result = NP_INITIALIZE(&browserFuncs);
    started = result == NPERR_NO_ERROR;
    return result;
}

// Makes an embed of `width` x `height` and its instance: NPP_New with the element's attributes in
// page order (`names` and `values` hold `count` NUL-terminated strings each, one after another)
// and the saved data of an earlier visit. Returns the embed's id, or -1.
EMSCRIPTEN_KEEPALIVE int klx_embed_new(int width, int height, int count, const char* names,
                                       const char* values, const uint8_t* saved, int savedLength,
                                       int pageColour) {
    if (!started)
        return -1;
    auto e = std::make_unique<Embed>();
    e->width = std::clamp(width, 1, kMaxEmbedSide);
    e->height = std::clamp(height, 1, kMaxEmbedSide);
    e->pageColour = RGB((pageColour >> 16) & 0xFF, (pageColour >> 8) & 0xFF, pageColour & 0xFF);
    e->alive = true;
    const int32_t id = static_cast<int32_t>(embeds.size());
    embeds.push_back(std::move(e));
    Embed& embed = *embeds.back();

    embed.page = CreateWindow("KlavoxWebPage", "", WS_OVERLAPPED | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                              0, static_cast<int16_t>(embed.width),
                              static_cast<int16_t>(embed.height + kZoomStrip), 0, 0, 0, nullptr);
    embed.plugin = CreateWindow("KlavoxWebPlugin", "", WS_CHILD | WS_VISIBLE, 0, 0,
                                static_cast<int16_t>(embed.width),
                                static_cast<int16_t>(embed.height), embed.page, 0, 0, nullptr);
    // The instance is made while its page is the active window, as a browser makes it.
    SetActiveWindow(embed.page);

    std::vector<char*> argn;
    std::vector<char*> argv;
    const char* n = names;
    const char* v = values;
    for (int i = 0; i < std::clamp(count, 0, kMaxAttributes); ++i) {
        argn.push_back(const_cast<char*>(n));
        argv.push_back(const_cast<char*>(v));
        n += std::strlen(n) + 1;
        v += std::strlen(v) + 1;
    }
    NPSavedData* savedData = nullptr;
    if (saved != nullptr && savedLength > 0) {
        savedData = static_cast<NPSavedData*>(BrowserMemAlloc(sizeof(NPSavedData)));
        void* buffer = BrowserMemAlloc(static_cast<uint32_t>(savedLength));
        if (savedData != nullptr && buffer != nullptr) {
            std::memcpy(buffer, saved, static_cast<size_t>(savedLength));
            savedData->len = savedLength;
            savedData->buf = buffer;
        } else {
            BrowserMemFree(buffer);
            BrowserMemFree(savedData);
            savedData = nullptr;
        }
    }
    const NPError result =
        pluginFuncs.newp(const_cast<char*>(kMimeType), &embed.instance, NP_EMBED,
                         static_cast<int16_t>(argn.size()), argn.data(), argv.data(), savedData);
    if (result != NPERR_NO_ERROR) {
        DestroyWindow(embed.page);
        embed.alive = false;
        return -1;
    }
    return id;
}

// What the document shows under the embed, as `width` x `height` RGBA pixels (the page colour
// with its background image already tiled in at its offset).
EMSCRIPTEN_KEEPALIVE void klx_embed_background(int id, const uint8_t* rgba, int width, int height) {
    Embed* e = EmbedById(id);
    if (e == nullptr || rgba == nullptr || width <= 0 || height <= 0 || width > kMaxEmbedSide ||
        height > kMaxEmbedSide + kZoomStrip)
        return;
    // Rows of 0x00RRGGBB words from the top.
    std::vector<uint32_t> rgb(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < rgb.size(); ++i) {
        const uint8_t* p = rgba + 4 * i;
        rgb[i] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    const HDC dc = GetDC(e->page);
    const HBITMAP bitmap = win16::CreateBitmapFromRgb(dc, width, height, rgb.data());
    ReleaseDC(e->page, dc);
    if (bitmap == 0)
        return;
    if (e->background != 0)
        DeleteObject(e->background);
    e->background = bitmap;
    InvalidateRect(e->page, nullptr, FALSE);
}

// Gives the embed's instance its window (NPP_SetWindow); the instance set last plays.
EMSCRIPTEN_KEEPALIVE int klx_embed_set_window(int id) {
    Embed* e = EmbedById(id);
    if (e == nullptr)
        return NPERR_INVALID_INSTANCE_ERROR;
    SetWindowPos(e->page, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetActiveWindow(e->page);
    frontEmbed = id;
    e->window.window = reinterpret_cast<void*>(static_cast<uintptr_t>(e->plugin));
    e->window.x = 0;
    e->window.y = 0;
    e->window.width = static_cast<uint32_t>(e->width);
    e->window.height = static_cast<uint32_t>(e->height);
    e->window.clipRect =
        NPRect{0, 0, static_cast<uint16_t>(e->height), static_cast<uint16_t>(e->width)};
    return pluginFuncs.setwindow(&e->instance, &e->window);
}

// A stream that arrived whole: `data` (`length` bytes) is already in the module's file system at
// the DOS path `localPath`. The instance sees NPP_NewStream, NPP_Write, NPP_StreamAsFile and
// NPP_DestroyStream. A stream that failed (`ok` 0) ends with a network error and no file.
EMSCRIPTEN_KEEPALIVE void klx_stream_deliver(int id, const char* url, const char* mimeType,
                                             const char* localPath, const uint8_t* data, int length,
                                             int ok) {
    Embed* e = EmbedById(id);
    if (e == nullptr || url == nullptr)
        return;
    Stream stream;
    stream.url = url;
    stream.record.url = stream.url.c_str();
    stream.record.end = length > 0 ? static_cast<uint32_t>(length) : 0;
    stream.record.lastmodified = static_cast<uint32_t>(win16::CalendarTime());
    uint16_t type = NP_NORMAL;
    const std::string mime = mimeType != nullptr ? mimeType : kMimeType;
    if (pluginFuncs.newstream(&e->instance, const_cast<char*>(mime.c_str()), &stream.record, 0,
                              &type) != NPERR_NO_ERROR)
        return;
    if (ok != 0) {
        int32_t offset = 0;
        while (offset < length) {
            const int32_t ready = pluginFuncs.writeready(&e->instance, &stream.record);
            if (ready <= 0)
                break;
            const int32_t chunk = std::min(ready, length - offset);
            const int32_t taken = pluginFuncs.write(&e->instance, &stream.record, offset, chunk,
                                                    const_cast<uint8_t*>(data) + offset);
            if (taken <= 0)
                break;
            offset += taken;
        }
        if ((type == NP_ASFILE || type == NP_ASFILEONLY) && localPath != nullptr)
            pluginFuncs.asfile(&e->instance, &stream.record, localPath);
    }
    pluginFuncs.destroystream(&e->instance, &stream.record,
                              ok != 0 ? NPRES_DONE : NPRES_NETWORK_ERR);
}

// Ends the embed's instance. The saved data the player hands back is copied to `out` (at most
// `capacity` bytes); returns its length, 0 when there is none.
EMSCRIPTEN_KEEPALIVE int klx_embed_destroy(int id, uint8_t* out, int capacity) {
    Embed* e = EmbedById(id);
    if (e == nullptr)
        return 0;
    NPSavedData* saved = nullptr;
    pluginFuncs.destroy(&e->instance, &saved);
    int length = 0;
    if (saved != nullptr) {
        if (saved->buf != nullptr && saved->len > 0 && out != nullptr && saved->len <= capacity) {
            std::memcpy(out, saved->buf, static_cast<size_t>(saved->len));
            length = saved->len;
        }
        BrowserMemFree(saved->buf);
        BrowserMemFree(saved);
    }
    if (e->background != 0)
        DeleteObject(e->background);
    DestroyWindow(e->page);
    e->alive = false;
    if (frontEmbed == id)
        frontEmbed = -1;
    return length;
}

// Mouse input on the embed's canvas at (x, y) of the embed: kind 0 press, 1 release; button 0
// left, 1 right.
EMSCRIPTEN_KEEPALIVE void klx_embed_mouse(int id, int kind, int button, int x, int y) {
    Embed* e = EmbedById(id);
    if (e == nullptr)
        return;
    const auto sx = static_cast<int16_t>(std::clamp(x, 0, e->width - 1));
    const auto sy = static_cast<int16_t>(std::clamp(y, 0, e->height - 1));
    const win16::MouseButton b = button == 1 ? win16::MouseButton::Right : win16::MouseButton::Left;
    if (id != frontEmbed)
        return;
    if (kind == 0)
        win16::PressMouseButton(b, sx, sy);
    else
        win16::ReleaseMouseButton(b, sx, sy);
}

// Runs the message loop: under real time up to the present moment, under virtual time for `ms`
// more milliseconds. Returns the tick count reached.
EMSCRIPTEN_KEEPALIVE unsigned klx_run(unsigned ms) {
    if (win16::ClockIsVirtual())
        win16::RunMessagesFor(ms);
    else
        win16::RunMessagesUntil(GetTickCount());
    return GetTickCount();
}

// The embed's pixels as RGBA, `width` x `height` as made; null for an unknown embed, for one
// whose page is not on top, and when nothing on the screen has changed since this embed's
// picture was handed out (its canvas keeps the picture it last showed), so that a still
// animation costs the page no copying and no painting.
EMSCRIPTEN_KEEPALIVE const uint8_t* klx_embed_pixels(int id) {
    Embed* e = EmbedById(id);
    if (e == nullptr || id != frontEmbed)
        return nullptr;
    win16::Surface& screen = win16::ScreenSurface();
    const bool unchanged = screen.TakeChanged().Empty();
    // Only the true-colour screen's words are its colours; a palette may change under them.
    if (unchanged && id == shownEmbed && !e->rgba.empty() && screen.bitsPerPixel == 24)
        return nullptr;
    shownEmbed = id;
    ReadEmbedPixels(*e);
    return e->rgba.data();
}

// Memory blocks handed out to the player and not yet given back.
EMSCRIPTEN_KEEPALIVE int klx_blocks_outstanding() {
    return static_cast<int>(blocksAllocated);
}

}  // extern "C"
