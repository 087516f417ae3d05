// The browser side of the plug-in interface inside the WebAssembly module.
//
// In today's browsers the page is the real document; this file gives the player the rest of the
// world it expects from its browser: for each embed a page window on the system's screen,
// painted with what the document shows under the embed, a child window that the player takes
// over, the function table of browser services, instances, streams and saved data. The
// JavaScript host (host.js) calls the exported functions below; what only the document can do
// (fetching, navigating, the status strip) goes back to it through the calls declared at the end.
#include <emscripten/emscripten.h>
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/npapi/npapi.h"
#include "platform/npapi/plugin_start.h"
#include "platform/win16/clock.h"
#include "platform/win16/gdi.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "player/host/entry_points.h"
#include "web/web_sound.h"

namespace {

constexpr char kMimeType[] = "application/x-KLAVOX";
// The browser's client area is the page's viewport. Each embed has a page window standing for it
// at the screen's origin, all of one size: the viewport's, or more where an embed is larger.
// Its plug-in window is its child at its origin. The page window of the embed that plays is on
// top: its instance is the one whose window the player's timer ticks, and the one whose picture
// the screen shows. The player leaves a strip at the bottom of a zoomed window.
constexpr int32_t kMaxEmbedSide = 2048;
constexpr int32_t kZoomStrip = 16;
constexpr int32_t kScreenWidth = kMaxEmbedSide;
constexpr int32_t kScreenHeight = kMaxEmbedSide + kZoomStrip;
// Attributes handed to NPP_New: the player looks at the first 256, the rest are kept as given.
constexpr int32_t kMaxAttributes = 1024;
// Texts of the page host drawn in the system font: the status strip's margins, as the browser's
// status line has them, and a notice's.
constexpr int16_t kStripPadding = 3;
constexpr int16_t kNoticePadding = 6;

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
    // The embed's picture for its canvas, RGBA words, `viewWidth` x `viewHeight`.
    std::vector<uint32_t> rgba;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    std::vector<uint32_t> colourTable;  // the 8-bit screen's colours the picture was read with
};

struct Stream {
    NPStream record{};
    std::string url;
    int32_t embed = -1;
};

// Where an embed's picture is: its own rectangle, or the whole client area while its player's
// window is zoomed.
struct View {
    bool zoomed = false;
    int32_t width = 0;
    int32_t height = 0;
    bool placed = false;      // zoomed, and as the player places a window zoomed to the area now
    int32_t windowWidth = 0;  // the player's window
    int32_t windowHeight = 0;
};

NPPluginFuncs pluginFuncs{};
NPNetscapeFuncs browserFuncs{};
bool started = false;
std::vector<std::unique_ptr<Embed>> embeds;
int32_t frontEmbed = -1;  // whose page window is on top
int32_t shownEmbed = -1;  // whose picture klx_embed_pixels handed out last
int64_t blocksAllocated = 0;
int32_t viewportWidth = 640;
int32_t viewportHeight = 480;
HBITMAP viewportBackground = 0;  // what the document shows in its viewport
COLORREF viewportColour = RGB(255, 255, 255);
int32_t viewOut[6] = {0, 0, 0, 0, 0, 0};
std::vector<uint32_t> textRgba;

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

int32_t IdOfWindow(HWND hwnd) {
    for (size_t i = 0; i < embeds.size(); ++i)
        if (embeds[i]->alive && (embeds[i]->page == hwnd || embeds[i]->plugin == hwnd))
            return static_cast<int32_t>(i);
    return -1;
}

struct Size {
    int32_t width = 0;
    int32_t height = 0;
};

// The largest embed of the page.
Size LargestEmbed() {
    Size s;
    for (const auto& e : embeds) {
        if (e->alive) {
            s.width = std::max(s.width, e->width);
            s.height = std::max(s.height, e->height);
        }
    }
    return s;
}

// The size of every page window: the viewport's, and always wider than any embed and taller by
// more than the zoom's strip, so that a window the player placed at an embed's size never covers
// it the way a zoomed one does.
Size PageSize() {
    const Size largest = LargestEmbed();
    return Size{
        std::clamp(std::max(viewportWidth, largest.width + 1), 1, kScreenWidth),
        std::clamp(std::max(viewportHeight, largest.height + kZoomStrip + 1), 1, kScreenHeight)};
}

void SizePages() {
    const Size size = PageSize();
    for (const auto& e : embeds) {
        if (!e->alive)
            continue;
        RECT client;
        GetClientRect(e->page, &client);
        if (client.right != size.width || client.bottom != size.height)
            SetWindowPos(e->page, 0, 0, 0, static_cast<int16_t>(size.width),
                         static_cast<int16_t>(size.height),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Zoomed, the player's window stands at the client area's origin and is as wide as the area,
// wider than any embed.
View ViewOf(const Embed& e) {
    RECT client;
    GetClientRect(e.page, &client);
    RECT window;
    GetWindowRect(e.plugin, &window);
    POINT origin{0, 0};
    ClientToScreen(e.page, &origin);
    View v;
    v.zoomed = window.left == origin.x && window.top == origin.y &&
               window.right - window.left > LargestEmbed().width;
    v.width = v.zoomed ? client.right : e.width;
    v.height = v.zoomed ? client.bottom : e.height;
    v.windowWidth = window.right - window.left;
    v.windowHeight = window.bottom - window.top;
    v.placed = v.zoomed && v.windowWidth == client.right &&
               (v.windowHeight == client.bottom || v.windowHeight == client.bottom - kZoomStrip);
    return v;
}

void BlitBitmap(HDC dc, HBITMAP bitmap, const RECT& client) {
    if (bitmap == 0)
        return;
    const HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(dc, 0, 0, static_cast<int16_t>(client.right), static_cast<int16_t>(client.bottom),
           memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

// The page window paints what the document shows under the embed, or in its whole viewport
// while the embed's window is zoomed; the player captures that as the background of its
// animation.
LRESULT PageWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        const Embed* e = EmbedById(IdOfWindow(hwnd));
        const bool zoomed = e != nullptr && ViewOf(*e).zoomed;
        const COLORREF colour =
            e == nullptr ? RGB(255, 255, 255) : (zoomed ? viewportColour : e->pageColour);
        const HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        if (e != nullptr)
            BlitBitmap(dc, zoomed ? viewportBackground : e->background, client);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Brings the embed's page window to the top, where the screen shows it.
void BringToFront(int32_t id) {
    const Embed* e = EmbedById(id);
    if (e == nullptr)
        return;
    SetWindowPos(e->page, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    frontEmbed = id;
}

// What the document shows under the embed, painted into its plug-in window.
void PaintUnder(HDC dc, HWND hwnd, const Embed* e) {
    RECT client;
    GetClientRect(hwnd, &client);
    const HBRUSH brush = CreateSolidBrush(e != nullptr ? e->pageColour : RGB(255, 255, 255));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    if (e != nullptr)
        BlitBitmap(dc, e->background, client);
}

// The plug-in window of an embed. The player takes it over and passes on the messages it does
// not keep, its timer's among them: the embed whose window the timer ticks is the one that
// plays, and its page comes to the top. When the player moves or sizes the window, the page
// under it paints itself again whole, as what it shows depends on the zoom. The window's
// background, and all of a window the player does not paint, is the page under it, as a
// browser's plug-in window shows it.
LRESULT PluginHolderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const int32_t id = IdOfWindow(hwnd);
    const Embed* e = EmbedById(id);
    switch (message) {
        case WM_TIMER:
            if (id >= 0 && id != frontEmbed)
                BringToFront(id);
            break;
        case WM_MOVE:
        case WM_SIZE:
            if (e != nullptr)
                InvalidateRect(e->page, nullptr, FALSE);
            break;
        case WM_ERASEBKGND:
            PaintUnder(static_cast<HDC>(wParam), hwnd, e);
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            const HDC dc = BeginPaint(hwnd, &ps);
            PaintUnder(dc, hwnd, e);
            EndPaint(hwnd, &ps);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// A bitmap of what the document shows: `width` x `height` RGBA pixels from the page.
HBITMAP BitmapOfRgba(HWND window, const uint8_t* rgba, int32_t width, int32_t height) {
    std::vector<uint32_t> rgb(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < rgb.size(); ++i) {
        const uint8_t* p = rgba + 4 * i;
        rgb[i] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    const HDC dc = GetDC(window);
    const HBITMAP bitmap = win16::CreateBitmapFromRgb(dc, width, height, rgb.data());
    ReleaseDC(window, dc);
    return bitmap;
}

// The canvas's word for a colour 0x00RRGGBB: the bytes red, green, blue and an opaque alpha.
uint32_t RgbaWord(uint32_t rgb) {
    return 0xFF000000u | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}

// `n` colours 0x00RRGGBB as the canvas's words, four at a time where the machine can.
void RgbaWords(const uint32_t* in, uint32_t* out, size_t n) {
    size_t i = 0;
#ifdef __wasm_simd128__
    const v128_t alpha = wasm_i32x4_splat(static_cast<int32_t>(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        const v128_t v = wasm_v128_load(in + i);
        const v128_t rgba =
            wasm_i8x16_shuffle(v, v, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        wasm_v128_store(out + i, wasm_v128_or(rgba, alpha));
    }
#endif
    for (; i < n; ++i)
        out[i] = RgbaWord(in[i]);
}

COLORREF ColourOf(int colour) {
    return RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

}  // namespace

// ---- Exported to the JavaScript host ----------------------------------------------------------

extern "C" {

// Starts the system (virtual or real time, a screen of `depth` bits per pixel: 8, 16 or 24, any
// other value 24) and loads the player: its entry points, then the browser's function table.
// Returns the player's answer to NP_INITIALIZE (0 when it took it).
EMSCRIPTEN_KEEPALIVE int klx_start(int virtualTime, int depth) {
    win16::SystemConfig config;
    config.screenWidth = kScreenWidth;
    config.screenHeight = kScreenHeight;
    config.screenBitsPerPixel = depth == 8 || depth == 16 ? depth : 24;
    config.virtualTime = virtualTime != 0;
    config.drives['C'] = "/klavox/c";
    win16::SystemStart(config);
    std::string soundError;
    if (!StartPageSound(&soundError))
        JsWarn(soundError.c_str());
    embeds.clear();
    frontEmbed = shownEmbed = -1;
    viewportBackground = 0;

    win16::RegisterWindowClass("KlavoxWebPage", &PageWindowProc);
    win16::RegisterWindowClass("KlavoxWebPlugin", &PluginHolderProc);

    browserFuncs = NPNetscapeFuncs{};
    browserFuncs.size = sizeof(NPNetscapeFuncs);
    browserFuncs.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    browserFuncs.geturl = &BrowserGetUrl;
    browserFuncs.status = &BrowserStatus;
    browserFuncs.memalloc = &BrowserMemAlloc;
    browserFuncs.memfree = &BrowserMemFree;
    const NPError result =
        ExchangePluginTables(&NP_GETENTRYPOINTS, &NP_INITIALIZE, &browserFuncs, &pluginFuncs);
    started = result == NPERR_NO_ERROR;
    return result;
}

// The page's viewport: its size, and what the document shows in it (`rgba`, `width` x `height`
// RGBA pixels of the colour `colour` with the root's background image tiled in, or null to keep
// the last one). Every page window takes the new size.
EMSCRIPTEN_KEEPALIVE void klx_viewport(int width, int height, const uint8_t* rgba, int colour) {
    viewportWidth = std::clamp(width, 1, kScreenWidth);
    viewportHeight = std::clamp(height, 1, kScreenHeight);
    viewportColour = ColourOf(colour);
    SizePages();
    if (rgba != nullptr && width == viewportWidth && height == viewportHeight) {
        const HBITMAP bitmap = BitmapOfRgba(0, rgba, width, height);
        if (bitmap != 0) {
            if (viewportBackground != 0)
                DeleteObject(viewportBackground);
            viewportBackground = bitmap;
        }
    }
    for (const auto& e : embeds)
        if (e->alive)
            InvalidateRect(e->page, nullptr, FALSE);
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
    e->pageColour = ColourOf(pageColour);
    e->alive = true;
    const int32_t id = static_cast<int32_t>(embeds.size());
    embeds.push_back(std::move(e));
    Embed& embed = *embeds.back();

    const Size page = PageSize();
    embed.page = CreateWindow("KlavoxWebPage", "", WS_OVERLAPPED | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                              0, static_cast<int16_t>(page.width),
                              static_cast<int16_t>(page.height), 0, 0, 0, nullptr);
    embed.plugin = CreateWindow("KlavoxWebPlugin", "", WS_CHILD | WS_VISIBLE, 0, 0,
                                static_cast<int16_t>(embed.width),
                                static_cast<int16_t>(embed.height), embed.page, 0, 0, nullptr);
    SizePages();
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
        height > kMaxEmbedSide)
        return;
    const HBITMAP bitmap = BitmapOfRgba(e->page, rgba, width, height);
    if (bitmap == 0)
        return;
    if (e->background != 0)
        DeleteObject(e->background);
    e->background = bitmap;
    InvalidateRect(e->page, nullptr, FALSE);
}

// Gives the embed's instance its window (NPP_SetWindow), its page on top. The player takes it as
// the window it plays in, unless it placed a window less than a second ago; then the page of the
// window its timer ticks comes back to the top at the next tick.
EMSCRIPTEN_KEEPALIVE int klx_embed_set_window(int id) {
    Embed* e = EmbedById(id);
    if (e == nullptr)
        return NPERR_INVALID_INSTANCE_ERROR;
    BringToFront(id);
    SetActiveWindow(e->page);
    e->window.window = reinterpret_cast<void*>(static_cast<uintptr_t>(e->plugin));
    e->window.x = 0;
    e->window.y = 0;
    e->window.width = static_cast<uint32_t>(e->width);
    e->window.height = static_cast<uint32_t>(e->height);
    e->window.clipRect =
        NPRect{0, 0, static_cast<uint16_t>(e->height), static_cast<uint16_t>(e->width)};
    return pluginFuncs.setwindow(&e->instance, &e->window);
}

// The embed that plays: the one whose page is on top; -1 before any.
EMSCRIPTEN_KEEPALIVE int klx_front_embed() {
    return frontEmbed;
}

// Where the embed's picture is now: six words, 1 when its window is zoomed to the client area
// (else 0), the picture's width and height, 1 when the zoomed window has the size the player
// gives it in the client area as it is now (else 0), and the window's width and height. Null for
// an unknown embed.
EMSCRIPTEN_KEEPALIVE const int32_t* klx_embed_view(int id) {
    const Embed* e = EmbedById(id);
    if (e == nullptr)
        return nullptr;
    const View v = ViewOf(*e);
    viewOut[0] = v.zoomed ? 1 : 0;
    viewOut[1] = v.width;
    viewOut[2] = v.height;
    viewOut[3] = v.placed ? 1 : 0;
    viewOut[4] = v.windowWidth;
    viewOut[5] = v.windowHeight;
    return viewOut;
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

// Mouse input on the embed's canvas at (x, y) of its picture (klx_embed_view): kind 0 press, 1
// release; button 0 left, 1 right. Only the embed that plays takes input.
EMSCRIPTEN_KEEPALIVE void klx_embed_mouse(int id, int kind, int button, int x, int y) {
    const Embed* e = EmbedById(id);
    if (e == nullptr || id != frontEmbed)
        return;
    const View view = ViewOf(*e);
    const auto sx = static_cast<int16_t>(std::clamp(x, 0, view.width - 1));
    const auto sy = static_cast<int16_t>(std::clamp(y, 0, view.height - 1));
    const win16::MouseButton b = button == 1 ? win16::MouseButton::Right : win16::MouseButton::Left;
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

// The embed's picture as RGBA words, as wide as its view (klx_embed_view), with the rectangle of
// it that changed since it was last handed out in four words at `rect` (left, top, right,
// bottom). Only that rectangle is read from the screen; all of it for the first picture, after
// the view or the embed on top changed, and when an 8-bit screen's colours changed. Null, and
// nothing read, for an unknown embed, for one whose page is not on top, and when nothing changed:
// the canvas keeps the picture it last showed, so that a still animation costs the page nothing.
EMSCRIPTEN_KEEPALIVE const uint8_t* klx_embed_pixels(int id, int32_t* rect) {
    Embed* e = EmbedById(id);
    if (e == nullptr || id != frontEmbed || rect == nullptr)
        return nullptr;
    win16::Surface& screen = win16::ScreenSurface();
    const View view = ViewOf(*e);
    const win16::IRect area{0, 0, std::min(view.width, screen.width),
                            std::min(view.height, screen.height)};
    win16::IRect changed = win16::Intersect(screen.TakeChanged(), area);
    const win16::SurfaceRgbReader reader(screen);
    if (id != shownEmbed || view.width != e->viewWidth || view.height != e->viewHeight ||
        reader.Table() != e->colourTable) {
        shownEmbed = id;
        e->viewWidth = view.width;
        e->viewHeight = view.height;
        e->colourTable = reader.Table();
        e->rgba.assign(static_cast<size_t>(view.width) * view.height, RgbaWord(0));
        changed = area;
    }
    if (changed.Empty())
        return nullptr;
    const size_t stride = static_cast<size_t>(e->viewWidth);
    const auto n = static_cast<size_t>(changed.right - changed.left);
    std::vector<uint32_t> row(screen.bitsPerPixel == 24 ? 0 : n);
    for (int32_t y = changed.top; y < changed.bottom; ++y) {
        uint32_t* out = e->rgba.data() + static_cast<size_t>(y) * stride + changed.left;
        // The true-colour screen's words are 0x00RRGGBB already; other depths are converted.
        const uint32_t* in = row.data();
        if (screen.bitsPerPixel == 24)
            in = reinterpret_cast<const uint32_t*>(screen.Row(y)) + changed.left;
        else
            reader.Row(y, changed.left, changed.right, row.data());
        RgbaWords(in, out, n);
    }
    rect[0] = changed.left;
    rect[1] = changed.top;
    rect[2] = changed.right;
    rect[3] = changed.bottom;
    return reinterpret_cast<const uint8_t*>(e->rgba.data());
}

// The next picture handed out for the embed is read whole (after its canvas lost its pixels).
EMSCRIPTEN_KEEPALIVE void klx_embed_repaint(int id) {
    if (id == shownEmbed)
        shownEmbed = -1;
}

// The height of a status strip: a line of the system font with its margins.
EMSCRIPTEN_KEEPALIVE int klx_strip_height() {
    const HDC dc = win16::CreatePrinterDC(1, 1);
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    DeleteDC(dc);
    return metrics.tmHeight + 2 * kStripPadding;
}

// `text` (NUL-terminated, in the system font's characters) drawn in the system font, black on the
// face colour of the browser's status line, as `width` x `height` RGBA words: kind 0 a status
// strip (a line above, the text on one line), kind 1 a notice (a frame around, the text broken
// into lines at its words). Null for a size outside the screen's.
EMSCRIPTEN_KEEPALIVE const uint8_t* klx_text_picture(const char* text, int width, int height,
                                                     int kind) {
    if (text == nullptr || width <= 0 || height <= 0 || width > kScreenWidth ||
        height > kScreenHeight)
        return nullptr;
    const HDC dc = win16::CreatePrinterDC(width, height);
    const win16::Surface* page = win16::SurfaceOfDC(dc);
    if (page == nullptr) {
        DeleteDC(dc);
        return nullptr;
    }
    const auto w = static_cast<int16_t>(width);
    const auto h = static_cast<int16_t>(height);
    const RECT all{0, 0, w, h};
    const HBRUSH face = CreateSolidBrush(RGB(192, 192, 192));
    FillRect(dc, &all, face);
    DeleteObject(face);
    const HPEN line = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    const HGDIOBJ oldPen = SelectObject(dc, line);
    const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    if (kind == 1) {
        Rectangle(dc, 0, 0, w, h);
    } else {
        MoveToEx(dc, 0, 0, nullptr);
        LineTo(dc, w, 0);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(line);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const auto length = static_cast<int16_t>(::strnlen(text, 1024));
    if (kind == 1) {
        RECT box{kNoticePadding, kNoticePadding, static_cast<int16_t>(w - kNoticePadding),
                 static_cast<int16_t>(h - kNoticePadding)};
        DrawText(dc, text, length, &box, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
    } else {
        TextOut(dc, 4, kStripPadding, text, length);
    }
    const std::vector<uint32_t> rgb = win16::SurfaceToRgb(*page, page->Bounds());
    DeleteDC(dc);
    textRgba.resize(rgb.size());
    RgbaWords(rgb.data(), textRgba.data(), rgb.size());
    return reinterpret_cast<const uint8_t*>(textRgba.data());
}

// Memory blocks handed out to the player and not yet given back.
EMSCRIPTEN_KEEPALIVE int klx_blocks_outstanding() {
    return static_cast<int>(blocksAllocated);
}

}  // extern "C"
