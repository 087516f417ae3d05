#include "player/host/instance_lifecycle.h"

#include <new>
#include <string_view>

#include "platform/win16/clock.h"
#include "platform/win16/gdi.h"
#include "platform/win16/user.h"
#include "player/core/ascii_case.h"
#include "player/core/error_banner.h"
#include "player/core/host_services.h"
#include "player/core/int16_math.h"
#include "player/core/player_state.h"
#include "player/playback/playback_tick.h"
#include "player/playback/plugin_window.h"
#include "player/render/drawing_resources.h"
#include "player/sound/mci_players.h"

namespace {

InstanceData* DataOf(NPP instance) {
    return static_cast<InstanceData*>(instance->pdata);
}

// The window handle an NPWindow carries: the low 16 bits of its window field.
HWND WindowHandle(const NPWindow* window) {
    return window ? static_cast<HWND>(reinterpret_cast<uintptr_t>(window->window) & 0xFFFF) : 0;
}

uint32_t SignExtended(int16_t value) {
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// A saved record is used only when it is whole: a null buffer or one shorter than the record
// (nothing the player made) counts as no saved data.
bool IsWholeRecord(const NPSavedData* saved) {
    return saved != nullptr && saved->buf != nullptr &&
           saved->len >= static_cast<int32_t>(kPlaylistRecordSize);
}

// The playlists from the embed's attributes, examined in page order. "midi" and "wave" fill the
// entry of the latest "anim" (entry 0 before the first). An "anim" past the 255th has no entry
// left: it and the "midi" and "wave" that follow it are ignored. The link starts empty too: a page
// that names none must not go on to the page an earlier one named.
void ReadAttributes(int16_t argc, char* argn[], char* argv[]) {
    for (int i = 0; i < static_cast<int>(kListEntryCount) - 1; ++i) {
        SetListEntry(playlistRecord, Playlist::Anim, i, "");
        SetListEntry(playlistRecord, Playlist::Midi, i, "");
        SetListEntry(playlistRecord, Playlist::Wave, i, "");
    }
    SetLinkUrl(playlistRecord, "");
    int16_t animCount = 0;
    SetAnimCount(playlistRecord, 0);
    if (argn == nullptr || argv == nullptr)
        return;
    bool listFull = false;
    for (int i = 0; i < argc && i < kMaxAttributes; ++i) {
        if (argn[i] == nullptr)
            continue;
        const std::string_view name = argn[i];
        const std::string_view value = argv[i] ? std::string_view(argv[i]) : std::string_view();
        if (EqualsIgnoringAsciiCase(name, "anim")) {
            listFull = animCount >= static_cast<int16_t>(kListEntryCount - 1);
            if (listFull)
                continue;
            ++animCount;
            SetAnimCount(playlistRecord, animCount);
            SetListEntry(playlistRecord, Playlist::Anim, animCount, value);
        } else if (EqualsIgnoringAsciiCase(name, "midi")) {
            if (!listFull)
                SetListEntry(playlistRecord, Playlist::Midi, animCount, value);
        } else if (EqualsIgnoringAsciiCase(name, "wave")) {
            if (!listFull)
                SetListEntry(playlistRecord, Playlist::Wave, animCount, value);
        } else if (EqualsIgnoringAsciiCase(name, "link")) {
            SetLinkUrl(playlistRecord, value);
        } else if (EqualsIgnoringAsciiCase(name, "background")) {
            // Only a palette display has a palette to share with the page.
            if (player.screenBitsPerPixel <= 8) {
                const uint16_t on = EqualsIgnoringAsciiCase(value, "true") ? 1 : 0;
                player.backgroundMode = on;
                SetBackgroundFlag(playlistRecord, on);
            }
        }
    }
}

// Installs the player's procedure on `window` for `data`. The procedure kept for putting back is
// the one the window had before the player first took it: a second instance on a window that
// already has the player's procedure keeps the first instance's, so that no instance's end ever
// leaves the player's own procedure on a window with no record for it.
void InstallProcedure(HWND window, InstanceData* data) {
    WNDPROC previous = reinterpret_cast<WNDPROC>(
        SetWindowLong(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&PluginWindowProc)));
    if (previous == &PluginWindowProc) {
        for (const InstanceData* d = player.instanceList; d != nullptr; d = d->next) {
            if (d != data && d->hwnd == window && d->previousWndProc != &PluginWindowProc) {
                previous = d->previousWndProc;
                break;
            }
        }
    }
    data->hwnd = window;
    data->previousWndProc = previous;
    LinkInstance(window, data);
}

void RestoreProcedure(const InstanceData* data) {
    if (data->hwnd != 0 && data->previousWndProc != nullptr)
        SetWindowLong(data->hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(data->previousWndProc));
}

// The playlist record as saved data for the browser: null when it has no memory for the
// record, one of length 0 with no buffer when it has none for the buffer.
NPSavedData* SaveRecord() {
    void* block = NPN_MemAlloc(sizeof(NPSavedData));
    if (block == nullptr)
        return nullptr;
    NPSavedData* saved = new (block) NPSavedData{0, nullptr};
    saved->buf = NPN_MemAlloc(kPlaylistRecordSize);
    if (saved->buf != nullptr &&
        SavePlaylistRecord(playlistRecord, saved->buf, kPlaylistRecordSize))
        saved->len = kPlaylistRecordSize;
    return saved;
}

}  // namespace

NPError NPP_New(NPMIMEType, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                NPSavedData* saved) {
    if (instance == nullptr)
        return NPERR_INVALID_INSTANCE_ERROR;
    void* block = NPN_MemAlloc(sizeof(InstanceData));
    instance->pdata = nullptr;
    if (block == nullptr)
        return NPERR_OUT_OF_MEMORY_ERROR;
    InstanceData* data = new (block) InstanceData{};
    instance->pdata = data;

    if (!drawing.buffersAllocated)
        AllocateWorkBuffers();  // a failure has shown its banner; the instance goes on

    player.browserWindow = GetActiveWindow();
    if (player.browserWindow != 0) {
        const HDC dc = GetDC(player.browserWindow);
        player.screenBitsPerPixel = static_cast<uint16_t>(GetDeviceCaps(dc, BITSPIXEL));
        ReleaseDC(player.browserWindow, dc);
    }

    if (IsWholeRecord(saved)) {
        RestorePlaylistRecord(playlistRecord, saved->buf, saved->len);
        if (player.screenBitsPerPixel <= 8 && GetBackgroundFlag(playlistRecord) == 1)
            player.backgroundMode = 1;
        player.startupPending = 1;
        player.startupTime = win16::CalendarTime();
    } else {
        // Saved data the player cannot use is not kept: it stays the browser's, and the instance
        // hands a fresh record back at its end.
        saved = nullptr;
        ReadAttributes(argc, argn, argv);
    }

    data->window = nullptr;
    data->hwnd = 0;
    data->mode = mode;
    data->previousWndProc = nullptr;
    data->savedData = saved;
    data->next = nullptr;
    return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData** save) {
    if (instance == nullptr)
        return NPERR_INVALID_INSTANCE_ERROR;
    const int32_t now = win16::CalendarTime();
    if (player.musicStartTime > 0)
        SetMusicPlayTime(playlistRecord,
                         static_cast<int16_t>((now - player.musicStartTime) & 0xFFFF));
    player.startupTime = 0;
    if (player.waveStartTime > 0)
        SetWavePlayTime(playlistRecord,
                        static_cast<int16_t>((now - player.waveStartTime) & 0xFFFF));

    InstanceData* data = DataOf(instance);
    if (data == nullptr)
        return NPERR_NO_ERROR;
    RestoreProcedure(data);
    UnlinkInstance(data);
    NPSavedData* saved = data->savedData;
    NPN_MemFree(data);
    instance->pdata = nullptr;
    if (save == nullptr)
        return NPERR_NO_ERROR;  // the browser keeps nothing: no record is made for it
    if (saved == nullptr)
        saved = SaveRecord();
    *save = saved;
    return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP instance, NPWindow* window) {
    if (instance == nullptr || instance->pdata == nullptr)
        return NPERR_INVALID_INSTANCE_ERROR;
    InstanceData* data = DataOf(instance);
    GetClientRect(player.browserWindow, &player.browserClientRect);

    const HWND h = WindowHandle(window);
    if (h != 0 && data->hwnd == 0) {
        data->window = window;
        InstallProcedure(h, data);
    } else if (data->hwnd != h) {
        data->window = window;
        RestoreProcedure(data);
        data->hwnd = h;
        if (h != 0)
            InstallProcedure(h, data);
    }
    if (data->hwnd == 0 || data->window == nullptr)
        return NPERR_NO_ERROR;

    const int32_t now = win16::CalendarTime();
    if (now <= player.lastSetWindowTime)
        return NPERR_NO_ERROR;  // a placement is handled at most once per clock second

    NPWindow& placement = *data->window;
    if (!player.geometrySaved) {
        SetSavedX(playlistRecord, Low16(placement.x));
        SetSavedY(playlistRecord, Low16(placement.y));
        SetSavedWidth(playlistRecord, Low16(placement.width));
        SetSavedHeight(playlistRecord, static_cast<int16_t>(Low16(placement.height) - 1));
        player.geometrySaved = 1;
    }
    int16_t x, y, width, height;
    if (player.zoomed) {
        const RECT& client = player.browserClientRect;
        x = client.left;
        y = client.top;
        width = client.right;
        height = static_cast<int16_t>(client.bottom - player.zoomOrigin.y - 16);
    } else {
        x = GetSavedX(playlistRecord);
        y = GetSavedY(playlistRecord);
        width = GetSavedWidth(playlistRecord);
        height = GetSavedHeight(playlistRecord);
    }
    placement.x = SignExtended(x);
    placement.y = SignExtended(y);
    placement.width = SignExtended(width);
    placement.height = SignExtended(height);

    if (x != player.appliedX || y != player.appliedY || width != player.appliedWidth ||
        height != player.appliedHeight) {
        // The window waits hidden at its new place until the tick has laid it out again.
        AwaitRelayout();
        SetWindowPos(data->hwnd, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(data->hwnd, SW_HIDE);
    }
    player.appliedX = x;
    player.appliedY = y;
    player.appliedWidth = width;
    player.appliedHeight = height;

    if (player.timerId != 0) {
        KillTimer(player.pluginWindow, player.timerId);
        player.timerId = 0;
    }
    player.pluginWindow = data->hwnd;
    player.windowX = x;
    player.windowY = y;
    player.windowWidth = width;
    player.windowHeight = height;
    player.startupPending = 1;
    player.startupTime = now;
    player.layoutCountdown = LayoutRestart();
    player.timerId = SetTimer(player.pluginWindow, kPlaybackTimerId, player.timerInterval, nullptr);
    if (player.timerId == 0)
        ShowErrorBanner("No Timer");
    // Music and sounds loop on the window that now owns the player.
    MoveNoticesToPluginWindow();
    player.lastSetWindowTime = now;
    return NPERR_NO_ERROR;
}

void NPP_Print(NPP instance, NPPrint* platformPrint) {
    if (instance == nullptr || platformPrint == nullptr)
        return;
    if (platformPrint->mode == NP_FULL) {
        platformPrint->print.fullPrint.pluginPrinted = false;  // the browser prints the page
        return;
    }
    // Only the instance's frame is printed, not the animation.
    const NPEmbedPrint& embed = platformPrint->print.embedPrint;
    const HDC printer = static_cast<HDC>(reinterpret_cast<uintptr_t>(embed.platformPrint) & 0xFFFF);
    const int16_t x = Low16(embed.window.x);
    const int16_t y = Low16(embed.window.y);
    const HPEN pen = CreatePen(PS_SOLID, 32, RGB(128, 128, 128));
    const HGDIOBJ previous = SelectObject(printer, pen);
    Rectangle(printer, x, y, static_cast<int16_t>(x + Low16(embed.window.width)),
              static_cast<int16_t>(y + Low16(embed.window.height)));
    SelectObject(printer, previous);
    DeleteObject(pen);
}
