// A plug-in for the browser's tests. It tells the browser's status line (and so the event log)
// every call it receives, with what came with it, so that a test sees the browser's side of the
// plug-in interface in order. Attributes steer it:
//   geturl=URL target=NAME  after its first stream, requests URL (with that target; none: a
//                           stream to itself) and reports the answer; an instance restored
//                           from saved data does not
//   dates=yes               reports each stream's last-modified time too
//   palette=N               keeps a palette of N colours (entry i: red 2i + 1, green 11, blue
//                           231) and paints its window with entry 0 through it: in the
//                           foreground when it is given its window or clicked, in the
//                           background when another window's palette changed the system's
// It hands back saved data holding a count of the instances that had the same page before.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/npapi/npapi.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/module_format.h"
#include "platform/win16/user.h"
#include "platform/win16/version_resource.h"

namespace {

using win16::version_resource::StringEntry;
using win16::version_resource::VersionInfo;

constexpr VersionInfo<4> kInfo{
    {.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK, .dwFileOS = VOS_DOS_WINDOWS16, .dwFileType = VFT_DLL},
    "040904E4",
    {{
        {"FileDescription", "Browser test plug-in"},
        {"ProductName", "KLAVOX Test Plugin"},
        {"MIMEType", "application/x-klavox-test"},
        {"FileExtents", "TST|TS2"},
    }},
    0x0409,
    0x04E4,
};

[[gnu::used, gnu::section(".win16_version")]] constexpr auto kBlock =
    win16::version_resource::BuildVersionBlock<kInfo>();

NPNetscapeFuncs* browserFuncs = nullptr;

struct Instance {
    std::string geturl, target;
    bool hasGetUrl = false;
    bool dates = false;
    bool asked = false;
    int generation = 0;  // from the saved data
    long bytes = 0;
    NPP npp = nullptr;
    int colours = 0;  // of the palette=N attribute
    HPALETTE palette = 0;
    HWND window = 0;
    LONG_PTR previousProc = 0;
    BOOL background = FALSE;  // the next paint realizes the palette in the background
};

void Say(NPP npp, const std::string& text) {
    browserFuncs->status(npp, ("plugin: " + text).c_str());
}

// The instances with a palette, found by their windows.
constexpr int kMaxPaletteInstances = 8;
Instance* paletteInstances[kMaxPaletteInstances] = {};

Instance* InstanceOfWindow(HWND hwnd) {
    for (Instance* i : paletteInstances)
        if (i && i->window == hwnd)
            return i;
    return nullptr;
}

HPALETTE MakePalette(int colours) {
    std::vector<uint8_t> block(4 + 4 * static_cast<size_t>(colours));
    const WORD version = 0x300, count = static_cast<WORD>(colours);
    std::memcpy(block.data(), &version, 2);
    std::memcpy(block.data() + 2, &count, 2);
    for (int i = 0; i < colours; ++i) {
        const PALETTEENTRY e{static_cast<BYTE>(2 * i + 1), 11, 231, 0};
        std::memcpy(block.data() + 4 + 4 * i, &e, 4);
    }
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(block.data()));
}

LRESULT PaletteWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Instance* self = InstanceOfWindow(hwnd);
    if (!self)
        return DefWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        if (dc) {
            SelectPalette(dc, self->palette, self->background);
            const UINT changed = RealizePalette(dc);
            RECT r;
            GetClientRect(hwnd, &r);
            const HBRUSH brush = CreateSolidBrush(PALETTEINDEX(0));
            FillRect(dc, &r, brush);
            DeleteObject(brush);
            Say(self->npp, "realized " + std::to_string(changed) +
                               (self->background ? " in the background" : " in the foreground"));
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (message == WM_PALETTECHANGED && static_cast<HWND>(wParam) != hwnd) {
        self->background = TRUE;
        InvalidateRect(hwnd, nullptr, FALSE);
    } else if (message == WM_LBUTTONUP) {
        self->background = FALSE;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    return CallWindowProc(reinterpret_cast<WNDPROC>(self->previousProc), hwnd, message, wParam,
                          lParam);
}

// Takes the window over, to paint it through the palette.
void UsePalette(Instance* self, HWND hwnd) {
    if (self->colours <= 0 || self->window != 0 || hwnd == 0)
        return;
    for (Instance*& slot : paletteInstances) {
        if (slot == nullptr) {
            slot = self;
            self->palette = MakePalette(self->colours);
            self->window = hwnd;
            self->previousProc =
                SetWindowLong(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&PaletteWindowProc));
            ShowWindow(hwnd, SW_SHOWNA);
            InvalidateRect(hwnd, nullptr, FALSE);
            return;
        }
    }
}

void ForgetPalette(Instance* self) {
    for (Instance*& slot : paletteInstances) {
        if (slot == self)
            slot = nullptr;
    }
    if (self->window && IsWindow(self->window))
        SetWindowLong(self->window, GWL_WNDPROC, self->previousProc);
    if (self->palette)
        DeleteObject(self->palette);
}

NPError New(NPMIMEType type, NPP npp, uint16_t mode, int16_t argc, char* argn[], char* argv[],
            NPSavedData* saved) {
    auto* self = static_cast<Instance*>(browserFuncs->memalloc(sizeof(Instance)));
    if (!self)
        return NPERR_OUT_OF_MEMORY_ERROR;
    new (self) Instance();
    npp->pdata = self;
    self->npp = npp;
    std::string text = std::string("new ") + type + " mode=" + std::to_string(mode);
    for (int i = 0; i < argc; ++i) {
        text += std::string(" ") + argn[i] + "=" + argv[i];
        if (std::strcmp(argn[i], "geturl") == 0) {
            self->geturl = argv[i];
            self->hasGetUrl = true;
        }
        if (std::strcmp(argn[i], "target") == 0)
            self->target = argv[i];
        if (std::strcmp(argn[i], "palette") == 0)
            self->colours = std::clamp(std::atoi(argv[i]), 0, 128);
        if (std::strcmp(argn[i], "dates") == 0)
            self->dates = true;
    }
    if (saved && saved->buf && saved->len == sizeof(int)) {
        std::memcpy(&self->generation, saved->buf, sizeof(int));
        text += " saved=" + std::to_string(self->generation);
    }
    Say(npp, text);
    return NPERR_NO_ERROR;
}

NPError Destroy(NPP npp, NPSavedData** save) {
    auto* self = static_cast<Instance*>(npp->pdata);
    if (save) {
        auto* data = static_cast<NPSavedData*>(browserFuncs->memalloc(sizeof(NPSavedData)));
        auto* value = static_cast<int*>(browserFuncs->memalloc(sizeof(int)));
        if (data && value) {
            *value = self->generation + 1;
            data->len = sizeof(int);
            data->buf = value;
            *save = data;
        } else {
            browserFuncs->memfree(data);
            browserFuncs->memfree(value);
        }
    }
    ForgetPalette(self);
    self->~Instance();
    browserFuncs->memfree(self);
    npp->pdata = nullptr;
    return NPERR_NO_ERROR;
}

NPError SetWindow(NPP npp, NPWindow* w) {
    // What the screen shows at the window's top left: the page must be there already.
    COLORREF under = CLR_INVALID;
    const auto hwnd = static_cast<HWND>(reinterpret_cast<uintptr_t>(w->window));
    if (hwnd && w->width > 0 && w->height > 0) {
        RECT r;
        GetWindowRect(hwnd, &r);
        const HDC screen = GetDC(0);
        under = GetPixel(screen, r.left, r.top);
        ReleaseDC(0, screen);
    }
    char text[128];
    std::snprintf(text, sizeof text, "setwindow %s %d,%d %ux%u under=%06X",
                  w->window ? "window" : "none", static_cast<int>(w->x), static_cast<int>(w->y),
                  w->width, w->height, static_cast<unsigned>(under & 0xFFFFFF));
    Say(npp, text);
    UsePalette(static_cast<Instance*>(npp->pdata), hwnd);
    return NPERR_NO_ERROR;
}

NPError NewStream(NPP npp, NPMIMEType type, NPStream* stream, NPBool, uint16_t* stype) {
    *stype = NP_ASFILE;
    static_cast<Instance*>(npp->pdata)->bytes = 0;
    Say(npp, std::string("newstream ") + stream->url + " " + type +
                 " end=" + std::to_string(stream->end));
    if (static_cast<Instance*>(npp->pdata)->dates)
        Say(npp, "lastmodified " + std::to_string(stream->lastmodified));
    return NPERR_NO_ERROR;
}

int32_t WriteReady(NPP, NPStream*) {
    return 1000;  // small, so that a file arrives in pieces
}

int32_t Write(NPP npp, NPStream*, int32_t, int32_t len, void*) {
    static_cast<Instance*>(npp->pdata)->bytes += len;
    return len;
}

void AsFile(NPP npp, NPStream*, const char* path) {
    // The file is read back through KERNEL, as the player reads its files.
    OFSTRUCT of;
    const HFILE f = OpenFile(path, &of, OF_READ);
    long size = 0;
    if (f != HFILE_ERROR) {
        char buf[4096];
        UINT n;
        while ((n = _lread(f, buf, sizeof buf)) > 0 && n != 0xFFFF)
            size += n;
        _lclose(f);
    }
    Say(npp, std::string("asfile ") + (path ? path : "(null)") + " read=" + std::to_string(size) +
                 " written=" + std::to_string(static_cast<Instance*>(npp->pdata)->bytes));
}

NPError DestroyStream(NPP npp, NPStream*, NPReason reason) {
    auto* self = static_cast<Instance*>(npp->pdata);
    Say(npp, "destroystream reason=" + std::to_string(reason));
    if (self->hasGetUrl && !self->asked && self->generation == 0) {
        self->asked = true;
        const NPError r = browserFuncs->geturl(
            npp, self->geturl.c_str(), self->target.empty() ? nullptr : self->target.c_str());
        Say(npp, "geturl answer=" + std::to_string(r));
    }
    return NPERR_NO_ERROR;
}

void Print(NPP, NPPrint*) {}

}  // namespace

extern "C" NPError NP_GETENTRYPOINTS(NPPluginFuncs* f) {
    if (!f || f->size < NP_PLUGIN_FUNCS_SIZE)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    f->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    f->newp = &New;
    f->destroy = &Destroy;
    f->setwindow = &SetWindow;
    f->newstream = &NewStream;
    f->destroystream = &DestroyStream;
    f->asfile = &AsFile;
    f->writeready = &WriteReady;
    f->write = &Write;
    f->print = &Print;
    f->event = nullptr;
    return NPERR_NO_ERROR;
}

extern "C" NPError NP_INITIALIZE(NPNetscapeFuncs* f) {
    if (!f)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    browserFuncs = f;
    return NPERR_NO_ERROR;
}

extern "C" NPError NP_SHUTDOWN() {
    browserFuncs = nullptr;
    return NPERR_NO_ERROR;
}

extern "C" BOOL LibMain(HINSTANCE, WORD, WORD, const char*) {
    return 1;
}

extern "C" int16_t WEP(int16_t) {
    return 1;
}
