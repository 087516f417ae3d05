#include "browser/browser.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "browser/archive/archive_fetch.h"
#include "browser/archive/archive_pages.h"
#include "browser/archive/opened_archives.h"
#include "browser/archive/web_archive.h"
#include "browser/cache.h"
#include "browser/html_page.h"
#include "browser/image_decode.h"
#include "browser/page_images.h"
#include "browser/page_layout.h"
#include "browser/page_paint.h"
#include "browser/page_palette.h"
#include "browser/text_encoding.h"
#include "browser/url.h"
#include "platform/npapi/npapi.h"
#include "platform/win16/clock.h"
#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/mmsystem.h"
#include "platform/win16/user.h"

namespace browser {

namespace {

constexpr UINT kWorkMessage = WM_USER + 0x60;
constexpr int16_t kStatusPadding = 3;
constexpr size_t kMaxQueuedWork = 1024;
constexpr int32_t kWriteChunk = 65536;
constexpr int kMaxStalledWrites = 16;
constexpr size_t kMaxHistory = 100;
constexpr size_t kMaxEvents = 100000;
constexpr uint32_t kMaxHostBlock = 16u << 20;

struct Instance {
    _NPP npp{};
    uint32_t id = 0;
    Plugin* plugin = nullptr;
    uint16_t mode = NP_EMBED;
    int32_t embed = -1;  // -1 for a full page
    HWND window = 0;
    NPWindow npwindow{};
    RECT page{};  // in page coordinates
    std::string mime;
    std::vector<std::string> names, values;
    std::vector<char*> argn, argv;
    NPSavedData* lent = nullptr;  // the saved data handed to NPP_New
    bool alive = false;
};

// Where a page came from, which decides what it may reach and where that comes from: the disk,
// the web, or a web archive (captured at `date`), whose pages reach only that archive.
struct PageSource {
    bool web = false;  // came over http or https
    std::shared_ptr<archive::WebArchive> archive;
    int64_t date = 0;
};

struct HistoryEntry {
    std::string url;
    std::map<int32_t, NPSavedData*> saved;  // by embed index (-1: the full-page instance)
    PageSource source;                      // an archive's page is shown again from its archive
};

struct Page {
    std::string url;   // as fetched, after redirects
    std::string base;  // what relative URLs resolve against
    PageSource source;
    PageDocument doc;
    PageLayout layout;
    PagePicture picture;
    std::vector<std::unique_ptr<Instance>> instances;
    bool fullPage = false;
    int32_t scrollY = 0;
    // Shown again by a reload: each file its plug-ins ask for is fetched once more (the URLs
    // fetched so far are in `refetched`) instead of being handed over from the cache.
    bool reloaded = false;
    std::set<std::string> refetched;
};

enum class WorkKind { Stream, Navigate };

struct Work {
    WorkKind kind;
    uint32_t instance = 0;  // for a stream
    std::string url;
    PageSource from;
};

struct BrowserData {
    BrowserConfig config;
    std::vector<std::unique_ptr<Plugin>> plugins;
    HWND frame = 0, view = 0, status = 0;
    int16_t statusHeight = 20;
    std::string statusText;
    std::vector<std::string> events;
    std::unique_ptr<Page> page;
    std::vector<HistoryEntry> history;
    size_t historyIndex = 0;
    std::deque<Work> work;
    bool workPosted = false;
    std::map<void*, uint32_t> blocks;
    std::string lastError;
    uint32_t nextInstanceId = 1;
    NPNetscapeFuncs funcs{};
    FontMeasure font;
    HPALETTE palette = 0;  // the page palette on a palette display
    bool started = false;
    bool reloading = false;  // the page being shown is shown by a reload
    // Servers that could not be reached (or took the connection and never began an answer), with
    // why, since the user last opened a page: they are not asked again, so that a page of many
    // files on a dead server ends in the time of one request. A file whose answer stalled or broke
    // off fails alone: the server's other files are still asked for.
    std::map<std::string, std::string> deadServers;
};

BrowserData* b = nullptr;

// ---- Events and the status line -----------------------------------------------------------------

void Status(const std::string& text) {
    b->statusText = text;
    LogBrowserEvent("status " + text);
    if (b->status) {
        InvalidateRect(b->status, nullptr, TRUE);
        UpdateWindow(b->status);
    }
}

// ---- Memory handed to plug-ins ------------------------------------------------------------------

void* HostMemAlloc(uint32_t size) {
    if (!b || size == 0 || size > kMaxHostBlock)
        return nullptr;
    void* p = std::calloc(1, size);
    if (p)
        b->blocks[p] = size;
    return p;
}

void HostMemFree(void* p) {
    if (!b || !p)
        return;
    auto it = b->blocks.find(p);
    if (it == b->blocks.end())
        return;  // not one of ours: never handed to free()
    b->blocks.erase(it);
    std::free(p);
}

void FreeSavedData(NPSavedData* saved) {
    if (!saved)
        return;
    HostMemFree(saved->buf);
    HostMemFree(saved);
}

// ---- Origin rules -------------------------------------------------------------------------------

// Whether a page (from the disk, the web or an archive) may reach `url`; `why` says why not.
bool MayReach(const PageSource& from, const std::string& url, std::string* why) {
    const std::string scheme = UrlScheme(url);
    if (IsWebScheme(scheme))
        return true;
    if (from.archive) {
        *why = "a page from a web archive reaches only that archive";
        return false;
    }
    if (scheme == "file") {
        if (!from.web)
            return true;
        *why = "a page from the web cannot reach local files";
        return false;
    }
    *why = scheme.empty() ? "not a URL" : "the scheme " + scheme + ": is not supported";
    return false;
}

// ---- Work queued for the message loop -----------------------------------------------------------

void PostWork() {
    if (!b->workPosted && b->frame) {
        b->workPosted = PostMessage(b->frame, kWorkMessage, 0, 0) != FALSE;
    }
}

bool Queue(Work w) {
    if (b->work.size() >= kMaxQueuedWork)
        return false;
    b->work.push_back(std::move(w));
    PostWork();
    return true;
}

Instance* FindInstance(uint32_t id) {
    if (!b->page)
        return nullptr;
    for (auto& i : b->page->instances) {
        if (i->id == id && i->alive)
            return i.get();
    }
    return nullptr;
}

Instance* InstanceOf(NPP npp) {
    if (!b || !npp || !b->page)
        return nullptr;
    for (auto& i : b->page->instances) {
        if (&i->npp == npp && i->alive)
            return i.get();
    }
    return nullptr;
}

// Fetches for a page from `from`: from its archive when it came from one (with `date`, when
// asked, the date of the capture delivered), else from the disk or the web.
FetchResult Fetch(const std::string& url, const PageSource& from, int64_t* date = nullptr) {
    if (from.archive) {
        archive::ArchiveFetch f =
            archive::FetchFromArchive(*from.archive, url, from.date, b->config.limits);
        for (const archive::UsedCapture& c : f.captures)
            LogBrowserEvent(archive::DescribeCapture(c));
        if (date)
            *date = f.date;
        return std::move(f.result);
    }
    const std::string server = UrlServer(url);
    if (!server.empty()) {
        auto it = b->deadServers.find(server);
        if (it != b->deadServers.end()) {
            FetchResult r;
            r.error = "not asked again: " + it->second;
            r.unreachable = true;
            return r;
        }
    }
    FetchResult r = FetchUrl(url, b->config.limits);
    if (!r.ok && r.unreachable && !server.empty())
        b->deadServers[server] = r.error;
    return r;
}

// ---- Host services ------------------------------------------------------------------------------

NPError HostGetUrl(NPP npp, const char* url, const char* target) {
    Instance* inst = InstanceOf(npp);
    if (!inst)
        return NPERR_INVALID_INSTANCE_ERROR;
    if (!url)
        return NPERR_INVALID_URL;
    const std::string given(url, ::strnlen(url, kMaxUrlLength + 1));
    LogBrowserEvent("geturl " + given + " target=" + (target ? std::string(target) : "(null)"));
    const std::string absolute = ResolveUrl(b->page->base, given);
    std::string why;
    if (absolute.empty()) {
        Status("Refused: bad URL " + given);
        return NPERR_INVALID_URL;
    }
    if (!MayReach(b->page->source, absolute, &why)) {
        LogBrowserEvent("refused " + absolute + ": " + why);
        Status("Refused: " + absolute);
        return NPERR_INVALID_URL;
    }
    // What an archive does not hold is refused at once, as a server's 404 would end it.
    const PageSource& source = b->page->source;
    if (source.archive && !source.archive->Find(absolute, source.date)) {
        LogBrowserEvent("refused " + absolute + ": not in the archive");
        Status("Not in the archive: " + absolute);
        return NPERR_INVALID_URL;
    }
    Work w;
    w.url = absolute;
    w.from = b->page->source;
    if (target == nullptr) {
        w.kind = WorkKind::Stream;
        w.instance = inst->id;
    } else {
        // "_self", "_top", "_parent", "NETSCAPE" and any other name: the one browser window.
        w.kind = WorkKind::Navigate;
    }
    return Queue(std::move(w)) ? NPERR_NO_ERROR : NPERR_OUT_OF_MEMORY_ERROR;
}

NPError HostPostUrl(NPP, const char*, const char*, uint32_t, const char*, NPBool) {
    return NPERR_GENERIC_ERROR;
}
NPError HostRequestRead(NPStream*, NPByteRange*) {
    return NPERR_STREAM_NOT_SEEKABLE;
}
NPError HostNewStream(NPP, NPMIMEType, const char*, NPStream**) {
    return NPERR_GENERIC_ERROR;
}
int32_t HostWrite(NPP, NPStream*, int32_t, void*) {
    return -1;
}
NPError HostDestroyStream(NPP, NPStream*, NPReason) {
    return NPERR_GENERIC_ERROR;
}
void HostStatus(NPP npp, const char* message) {
    if (!InstanceOf(npp) || !message)
        return;
    Status(std::string(message, ::strnlen(message, 1024)));
}
const char* HostUserAgent(NPP) {
    return "KLAVOX-Browser/1.0";
}
uint32_t HostMemFlush(uint32_t) {
    return 0;
}
void HostReloadPlugins(NPBool) {}

// ---- Streams ------------------------------------------------------------------------------------

// What the cache keeps a copy under: the URL, and for a page from a web archive also the archive,
// so that an archive's pages are shown its captures and never a copy from the live site.
std::string CacheKey(const std::string& url, const PageSource& from) {
    return from.archive ? url + "\n" + from.archive->Path() : url;
}

// The cache's copy of `url` as what a fetch would have brought, with the path of its file: a URL
// the browser has fetched before comes from the same file, without fetching it again, unless the
// page was shown by a reload and has not fetched it anew yet, or the copy's file has gone.
bool TakeFromCache(const std::string& key, FetchResult* r, std::string* path) {
    if (b->page && b->page->reloaded && b->page->refetched.insert(key).second)
        return false;
    const std::optional<CachedCopy> copy = FindInCache(key);
    std::string error;
    if (!copy || !ReadCachedCopy(key, *copy, &r->body, &error))
        return false;
    r->ok = true;
    r->finalUrl = copy->finalUrl;
    r->mimeType = copy->mimeType;
    r->lastModified = copy->lastModified;
    *path = copy->path;
    return true;
}

// Delivers `url` to the instance as a stream: the data, then the local copy, then the end. A
// failed fetch ends the stream with a network error and no file.
void DeliverStream(Instance& inst, const std::string& url, const PageSource& from,
                   const FetchResult* fetched) {
    std::string why;
    FetchResult fetchedHere;
    std::string cachedPath;  // the file of the cache's copy, when the stream comes from there
    if (!fetched) {
        if (!MayReach(from, url, &why)) {
            fetchedHere.error = why;
            LogBrowserEvent("refused " + url + ": " + why);
        } else if (!TakeFromCache(CacheKey(url, from), &fetchedHere, &cachedPath)) {
            fetchedHere = Fetch(url, from);
        }
        fetched = &fetchedHere;
    }
    const std::string streamUrl = fetched->ok ? fetched->finalUrl : url;
    NPStream stream{};
    stream.ndata = &inst;
    stream.url = streamUrl.c_str();
    stream.end = fetched->ok ? static_cast<uint32_t>(fetched->body.size()) : 0;
    stream.lastmodified = static_cast<uint32_t>(std::max<int64_t>(fetched->lastModified, 0));
    std::string mime = fetched->mimeType;
    const std::string ext = UrlExtension(streamUrl);
    if (mime.empty() || mime == "application/octet-stream" || mime == "text/plain") {
        const std::string registered = MimeTypeForExtension(b->plugins, ext);
        if (!registered.empty())
            mime = registered;
    }
    if (mime.empty())
        mime = "application/octet-stream";
    NPPluginFuncs& f = inst.plugin->funcs;
    uint16_t type = NP_NORMAL;
    std::vector<char> mimeCopy(mime.begin(), mime.end());
    mimeCopy.push_back('\0');
    const NPError opened = f.newstream(&inst.npp, mimeCopy.data(), &stream, 0, &type);
    if (opened != NPERR_NO_ERROR) {
        LogBrowserEvent("stream-refused " + streamUrl + " error=" + std::to_string(opened));
        return;
    }
    if (!fetched->ok) {
        LogBrowserEvent("stream-failed " + url + ": " + fetched->error);
        Status("Unable to get " + url + ": " + fetched->error);
        if (InstanceOf(&inst.npp))
            f.destroystream(&inst.npp, &stream, NPRES_NETWORK_ERR);
        return;
    }
    NPReason reason = NPRES_DONE;
    if (type != NP_ASFILEONLY) {
        const std::vector<uint8_t>& body = fetched->body;
        int32_t offset = 0;
        int stalled = 0;
        while (static_cast<size_t>(offset) < body.size() && InstanceOf(&inst.npp)) {
            const int32_t ready = f.writeready(&inst.npp, &stream);
            if (ready <= 0) {
                if (++stalled > kMaxStalledWrites) {
                    reason = NPRES_USER_BREAK;
                    break;
                }
                continue;
            }
            const int32_t left = static_cast<int32_t>(body.size()) - offset;
            const int32_t n = std::min({ready, left, kWriteChunk});
            const int32_t taken =
                f.write(&inst.npp, &stream, offset, n, const_cast<uint8_t*>(body.data()) + offset);
            if (taken < 0) {
                reason = NPRES_USER_BREAK;
                break;
            }
            stalled = taken == 0 ? stalled + 1 : 0;
            if (stalled > kMaxStalledWrites) {
                reason = NPRES_USER_BREAK;
                break;
            }
            offset += std::min(taken, n);
        }
    }
    if (!InstanceOf(&inst.npp))
        return;
    if (reason == NPRES_DONE && (type == NP_ASFILE || type == NP_ASFILEONLY)) {
        std::string error;
        const std::string path =
            !cachedPath.empty()
                ? cachedPath
                : StoreInCache(CacheKey(url, from),
                               CachedCopy{"", streamUrl, fetched->mimeType, fetched->lastModified},
                               fetched->body, ext, &error);
        if (path.empty()) {
            LogBrowserEvent("stream-failed " + streamUrl + ": " + error);
            reason = NPRES_NETWORK_ERR;
        } else {
            LogBrowserEvent("stream " + streamUrl + " -> " + path +
                            (cachedPath.empty() ? "" : " (cached)"));
            f.asfile(&inst.npp, &stream, path.c_str());
        }
    } else if (reason == NPRES_DONE) {
        LogBrowserEvent("stream " + streamUrl);
    }
    if (InstanceOf(&inst.npp))
        f.destroystream(&inst.npp, &stream, reason);
}

// ---- Plug-in windows and instances --------------------------------------------------------------

LRESULT PluginWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

RECT ViewRect(const Page& page, const RECT& r) {
    return RECT{r.left, static_cast<int16_t>(r.top - page.scrollY), r.right,
                static_cast<int16_t>(r.bottom - page.scrollY)};
}

// Tells the plug-in where its window stands now.
void PlaceInstance(Page& page, Instance& inst) {
    if (!inst.window || !inst.alive)
        return;
    const RECT v = ViewRect(page, inst.page);
    inst.npwindow.window = reinterpret_cast<void*>(static_cast<uintptr_t>(inst.window));
    inst.npwindow.x = static_cast<uint32_t>(static_cast<int32_t>(v.left));
    inst.npwindow.y = static_cast<uint32_t>(static_cast<int32_t>(v.top));
    inst.npwindow.width = static_cast<uint32_t>(v.right - v.left);
    inst.npwindow.height = static_cast<uint32_t>(v.bottom - v.top);
    inst.npwindow.clipRect = NPRect{0, 0, static_cast<uint16_t>(v.bottom - v.top),
                                    static_cast<uint16_t>(v.right - v.left)};
    SetWindowPos(inst.window, 0, v.left, v.top, static_cast<int16_t>(v.right - v.left),
                 static_cast<int16_t>(v.bottom - v.top), SWP_NOZORDER | SWP_NOACTIVATE);
    inst.plugin->funcs.setwindow(&inst.npp, &inst.npwindow);
}

NPSavedData* TakeSaved(int32_t embed) {
    if (b->historyIndex >= b->history.size())
        return nullptr;
    auto& saved = b->history[b->historyIndex].saved;
    auto it = saved.find(embed);
    if (it == saved.end())
        return nullptr;
    NPSavedData* s = it->second;
    saved.erase(it);
    return s;
}

// Creates the instance for an embed (or the full page) and its window; the page has been painted
// under the window before the plug-in is given it.
Instance* CreateInstance(Page& page, Plugin& plugin, const std::string& mime, uint16_t mode,
                         int32_t embed, const RECT& rect) {
    std::string error;
    if (!LoadPlugin(plugin, &b->funcs, &error)) {
        LogBrowserEvent("plugin-failed " + plugin.info.path + ": " + error);
        Status("Plug-in failed: " + error);
        return nullptr;
    }
    auto inst = std::make_unique<Instance>();
    inst->id = b->nextInstanceId++;
    inst->plugin = &plugin;
    inst->mode = mode;
    inst->embed = embed;
    inst->page = rect;
    inst->mime = mime;
    inst->npp.ndata = inst.get();
    if (embed >= 0) {
        for (const Attribute& a : page.doc.embeds[embed].attributes) {
            inst->names.push_back(a.name);
            inst->values.push_back(a.value);
        }
    }
    for (size_t i = 0; i < inst->names.size(); ++i) {
        inst->argn.push_back(inst->names[i].data());
        inst->argv.push_back(inst->values[i].data());
    }
    inst->argn.push_back(nullptr);
    inst->argv.push_back(nullptr);
    inst->lent = TakeSaved(embed);
    inst->alive = true;
    Instance* raw = inst.get();
    page.instances.push_back(std::move(inst));
    ++plugin.users;
    std::vector<char> mimeCopy(mime.begin(), mime.end());
    mimeCopy.push_back('\0');
    const NPError created =
        plugin.funcs.newp(mimeCopy.data(), &raw->npp, mode, static_cast<int16_t>(raw->names.size()),
                          raw->argn.data(), raw->argv.data(), raw->lent);
    if (created != NPERR_NO_ERROR) {
        LogBrowserEvent("instance-refused " + mime + " error=" + std::to_string(created));
        raw->alive = false;
        --plugin.users;
        FreeSavedData(raw->lent);
        raw->lent = nullptr;
        return nullptr;
    }
    const RECT v = ViewRect(page, rect);
    raw->window = CreateWindow("KlavoxPluginWindow", "", WS_CHILD, v.left, v.top,
                               static_cast<int16_t>(v.right - v.left),
                               static_cast<int16_t>(v.bottom - v.top), b->view, 0, 0, nullptr);
    return raw;
}

void DestroyInstance(Instance& inst) {
    if (!inst.alive)
        return;
    inst.alive = false;
    NPSavedData* saved = nullptr;
    inst.plugin->funcs.destroy(&inst.npp, &saved);
    if (inst.lent && inst.lent != saved)
        FreeSavedData(inst.lent);
    inst.lent = nullptr;
    if (saved) {
        if (b->historyIndex < b->history.size()) {
            NPSavedData*& slot = b->history[b->historyIndex].saved[inst.embed];
            if (slot && slot != saved)
                FreeSavedData(slot);
            slot = saved;
        } else {
            FreeSavedData(saved);
        }
    }
    if (inst.window)
        DestroyWindow(inst.window);
    inst.window = 0;
    --inst.plugin->users;
}

void UnloadUnusedPlugins() {
    for (auto& p : b->plugins) {
        if (p->users == 0 && p->module != 0)
            UnloadPlugin(*p);
    }
}

void ClosePage() {
    if (!b->page)
        return;
    for (auto& inst : b->page->instances)
        DestroyInstance(*inst);
    FreePageBitmap(b->page->picture.tile);
    for (PageBitmap& image : b->page->picture.images)
        FreePageBitmap(image);
    b->page.reset();
}

// ---- Pages --------------------------------------------------------------------------------------

FontMeasure MeasureSystemFont() {
    FontMeasure font;
    const HDC dc = GetDC(0);
    TEXTMETRIC tm{};
    if (dc && GetTextMetrics(dc, &tm)) {
        font.height = std::max<int32_t>(tm.tmHeight + tm.tmExternalLeading, 1);
        font.ascent = tm.tmAscent;
    }
    if (dc)
        ReleaseDC(0, dc);
    font.width = [](const std::string& text) {
        const HDC measure = GetDC(0);
        if (!measure)
            return static_cast<int32_t>(text.size() * 8);
        const auto n = static_cast<int16_t>(std::min<size_t>(text.size(), 1024));
        const int32_t w = LOWORD(GetTextExtent(measure, text.c_str(), n));
        ReleaseDC(0, measure);
        return w;
    };
    return font;
}

int32_t ViewWidth() {
    RECT r{};
    GetClientRect(b->view, &r);
    return r.right - r.left;
}

int32_t ViewHeight() {
    RECT r{};
    GetClientRect(b->view, &r);
    return r.bottom - r.top;
}

// Lays the page out again with the images it has, by item; images no box shows are freed.
void LayoutWithImages(Page& page, std::map<int32_t, PageBitmap> byItem) {
    page.layout = LayoutPage(
        page.doc, ViewWidth(), b->font, [&](const FlowItem& item, int32_t* w, int32_t* h) {
            const auto index = static_cast<int32_t>(&item - page.doc.items.data());
            auto it = byItem.find(index);
            const ImageExtent natural = it != byItem.end()
                                            ? ImageExtent{it->second.width, it->second.height}
                                            : ImageExtent{};
            const ImageExtent box = ImageBoxSize(item, it != byItem.end() ? &natural : nullptr);
            *w = box.width;
            *h = box.height;
        });
    page.picture.images.assign(page.layout.boxes.size(), PageBitmap{});
    for (size_t i = 0; i < page.layout.boxes.size(); ++i) {
        auto it = byItem.find(page.layout.boxes[i].item);
        if (it != byItem.end()) {
            page.picture.images[i] = std::move(it->second);
            byItem.erase(it);
        }
    }
    for (auto& [index, bitmap] : byItem)
        FreePageBitmap(bitmap);
    const int32_t maxScroll = std::max(page.layout.height - ViewHeight(), 0);
    page.scrollY = std::clamp(page.scrollY, 0, maxScroll);
}

void Relayout(Page& page) {
    std::map<int32_t, PageBitmap> byItem;
    for (size_t i = 0; i < page.layout.boxes.size() && i < page.picture.images.size(); ++i) {
        if (page.picture.images[i].Present())
            byItem[page.layout.boxes[i].item] = std::move(page.picture.images[i]);
    }
    page.picture.images.clear();
    LayoutWithImages(page, std::move(byItem));
}

// Fetches the page's background and its images within the page's budget for them, and lays the
// page out with them.
void LoadImages(Page& page) {
    ImageSource source;
    source.resolve = [&](const std::string& src) { return ResolveUrl(page.base, src); };
    source.fetch = [&](const std::string& url) {
        ImageFile file;
        if (!MayReach(page.source, url, &file.error))
            return file;
        FetchResult r = Fetch(url, page.source);
        file.ok = r.ok;
        file.bytes = std::move(r.body);
        file.error = std::move(r.error);
        return file;
    };
    source.log = [](const std::string& line) { LogBrowserEvent(line); };
    PageImages images = LoadPageImages(page.doc, page.picture.background, b->config.images, source);
    const bool palette = b->palette != 0;
    if (images.background) {
        page.picture.tile = MakePageBitmap(images.background->width, images.background->height,
                                           images.background->rgb, palette);
    }
    std::map<int32_t, PageBitmap> byItem;
    for (auto& [item, image] : images.items) {
        PageBitmap bitmap = MakePageBitmap(image.width, image.height, image.rgb, palette);
        if (bitmap.Present())
            byItem[item] = std::move(bitmap);
        image = DecodedImage{};
    }
    LayoutWithImages(page, std::move(byItem));
}

RECT BoxRect(const PlacedBox& box) {
    return RECT{static_cast<int16_t>(box.x), static_cast<int16_t>(box.y),
                static_cast<int16_t>(box.x + box.width), static_cast<int16_t>(box.y + box.height)};
}

void PaintNow() {
    InvalidateRect(b->view, nullptr, TRUE);
    UpdateWindow(b->view);
}

// Instances for the page's embeds, each with its window; then the streams of their files.
void StartEmbeds(Page& page) {
    page.picture.embedTaken.assign(page.doc.embeds.size(), false);
    page.picture.captions.assign(page.doc.embeds.size(), std::string());
    std::vector<std::pair<int32_t, Plugin*>> taken;
    for (const PlacedBox& box : page.layout.boxes) {
        if (box.kind != BoxKind::Embed)
            continue;
        const EmbedElement& e = page.doc.embeds[box.embed];
        const std::string srcUrl = e.src.empty() ? std::string() : ResolveUrl(page.base, e.src);
        Plugin* plugin = FindPlugin(b->plugins, e.type, UrlExtension(srcUrl));
        if (!plugin) {
            page.picture.captions[box.embed] = Utf8ToSystemText(
                "No plug-in for " + (e.type.empty() ? UrlFileName(srcUrl) : e.type));
            continue;
        }
        page.picture.embedTaken[box.embed] = true;
        taken.emplace_back(box.embed, plugin);
    }
    // The page is painted under every embed before any plug-in is given its window.
    PaintNow();
    for (const auto& [embed, plugin] : taken) {
        const EmbedElement& e = page.doc.embeds[embed];
        RECT rect{};
        for (const PlacedBox& box : page.layout.boxes) {
            if (box.kind == BoxKind::Embed && box.embed == embed)
                rect = BoxRect(box);
        }
        // The type as the plug-in registered it.
        std::string mime = plugin->info.mimeTypes.front();
        for (const std::string& m : plugin->info.mimeTypes) {
            if (::strcasecmp(m.c_str(), e.type.c_str()) == 0)
                mime = m;
        }
        Instance* inst = CreateInstance(page, *plugin, mime, NP_EMBED, embed, rect);
        if (!inst) {
            page.picture.embedTaken[embed] = false;
            page.picture.captions[embed] = "The plug-in did not start";
            continue;
        }
        PlaceInstance(page, *inst);
        if (!e.src.empty()) {
            Work w;
            w.kind = WorkKind::Stream;
            w.instance = inst->id;
            w.url = ResolveUrl(page.base, e.src);
            w.from = page.source;
            if (w.url.empty()) {
                w.url = e.src;
            }
            Queue(std::move(w));
        }
    }
    PaintNow();
}

bool IsHtml(const std::string& mime, const std::string& ext) {
    if (!mime.empty() && mime != "application/octet-stream" && mime != "text/plain")
        return mime == "text/html";
    return ext == "html" || ext == "htm" || ext == "shtml";
}

// Shows a fetched document: an HTML page, or a file of a plug-in's type as a full page.
bool ShowDocument(const FetchResult& r, const std::string& requested, PageSource source) {
    const std::string url = r.finalUrl.empty() ? requested : r.finalUrl;
    const std::string ext = UrlExtension(url);
    auto page = std::make_unique<Page>();
    page->reloaded = b->reloading;
    page->url = url;
    page->base = url;
    source.web = IsWebScheme(UrlScheme(url));
    page->source = std::move(source);
    Plugin* fullPlugin = nullptr;
    std::string mime = r.mimeType;
    if (!IsHtml(mime, ext)) {
        if (mime.empty() || mime == "application/octet-stream" || mime == "text/plain")
            mime = MimeTypeForExtension(b->plugins, ext);
        fullPlugin = FindPlugin(b->plugins, mime, ext);
        if (!fullPlugin) {
            b->lastError = "no plug-in shows " + url + (mime.empty() ? "" : " (" + mime + ")");
            Status("Unknown file type: " + url);
            return false;
        }
    }
    ClosePage();
    b->page = std::move(page);
    Page& p = *b->page;
    if (fullPlugin) {
        p.fullPage = true;
        p.layout = PageLayout{};
        p.picture = PagePicture{};
        p.picture.palette = b->palette;
        p.picture.background = b->config.pageColour;
        PaintNow();
        const RECT whole{0, 0, static_cast<int16_t>(ViewWidth()),
                         static_cast<int16_t>(ViewHeight())};
        if (Instance* inst = CreateInstance(p, *fullPlugin, mime, NP_FULL, -1, whole)) {
            PlaceInstance(p, *inst);
            DeliverStream(*inst, url, p.source, &r);
        }
    } else {
        // Twice the bytes the parser reads is more than enough of any page to fill it.
        const std::string_view bytes(reinterpret_cast<const char*>(r.body.data()),
                                     std::min(r.body.size(), 2 * kMaxHtmlBytes));
        p.doc = ParsePage(PageTextToUtf8(bytes, PageCharset(bytes, r.charset)));
        for (const std::string& what : p.doc.leftOut)
            LogBrowserEvent("page-limit " + url + ": " + what);
        if (!p.doc.baseHref.empty()) {
            const std::string base = ResolveUrl(url, p.doc.baseHref);
            if (!base.empty())
                p.base = base;
        }
        p.picture.palette = b->palette;
        p.picture.background = p.doc.background.value_or(b->config.pageColour);
        p.picture.text = p.doc.text.value_or(kDefaultTextColour);
        p.picture.link = p.doc.link.value_or(kDefaultLinkColour);
        LoadImages(p);
        StartEmbeds(p);
    }
    LogBrowserEvent("page-loaded " + url);
    Status("Document: Done");
    return true;
}

// Fetches and shows `url`; with `entry`, the page goes into that history entry instead of a new
// one.
bool Navigate(const std::string& url, const PageSource& from, std::optional<size_t> entry) {
    LogBrowserEvent("navigate " + url);
    std::string why;
    if (!MayReach(from, url, &why)) {
        b->lastError = url + ": " + why;
        LogBrowserEvent("refused " + url + ": " + why);
        Status("Refused: " + url);
        return false;
    }
    // A local page's link to a web archive on the disk opens the archive's first page.
    std::string archivePath;
    if (!from.web && !from.archive && !entry && PathFromFileUrl(url, &archivePath) &&
        archive::IsArchivePath(archivePath)) {
        return OpenArchivePage(archivePath, "");
    }
    // A page of an archive is the capture nearest in time to the page it was reached from.
    PageSource source;
    source.archive = from.archive;
    const FetchResult r = Fetch(url, from, &source.date);
    if (!r.ok) {
        b->lastError = url + ": " + r.error;
        LogBrowserEvent("page-failed " + url + ": " + r.error);
        Status("Unable to open " + url + ": " + r.error);
        return false;
    }
    // The page leaving hands its instances' saved data to its own history entry. A plug-in that
    // no instance uses any more is shut down and unloaded before the new page makes its own, as
    // the platform's browser did when the last instance of a plug-in was deleted: each page's
    // player starts from a fresh load, and comes back to a page with the saved data alone.
    if (b->page) {
        for (auto& inst : b->page->instances)
            DestroyInstance(*inst);
        UnloadUnusedPlugins();
    }
    if (entry) {
        b->historyIndex = *entry;
    } else {
        if (!b->history.empty() && b->page) {
            // Forward entries are dropped with their saved data.
            for (size_t i = b->historyIndex + 1; i < b->history.size(); ++i) {
                for (auto& [embed, saved] : b->history[i].saved)
                    FreeSavedData(saved);
            }
            b->history.resize(b->historyIndex + 1);
        } else {
            for (HistoryEntry& h : b->history) {
                for (auto& [embed, saved] : h.saved)
                    FreeSavedData(saved);
            }
            b->history.clear();
        }
        if (b->history.size() >= kMaxHistory) {
            for (auto& [embed, saved] : b->history.front().saved)
                FreeSavedData(saved);
            b->history.erase(b->history.begin());
        }
        b->history.push_back(HistoryEntry{url, {}, {}});
        b->historyIndex = b->history.size() - 1;
    }
    if (source.archive)
        b->history[b->historyIndex].source = source;
    const bool shown = ShowDocument(r, url, source);
    if (!shown && !entry) {
        // Nothing new is shown: the entry made for it goes again.
        b->history.pop_back();
        b->historyIndex = b->history.empty() ? 0 : b->history.size() - 1;
    }
    UnloadUnusedPlugins();
    return shown;
}

void RunWork() {
    b->workPosted = false;
    // Work queued while this runs waits for the next message, so that one request cannot keep
    // the loop from its timers.
    std::deque<Work> now;
    now.swap(b->work);
    while (!now.empty()) {
        Work w = std::move(now.front());
        now.pop_front();
        if (w.kind == WorkKind::Stream) {
            if (Instance* inst = FindInstance(w.instance))
                DeliverStream(*inst, w.url, w.from, nullptr);
        } else {
            // A navigation replaces the page: what was queued for the old page is dropped.
            Navigate(w.url, w.from, std::nullopt);
            now.clear();
        }
    }
    if (!b->work.empty())
        PostWork();
}

// ---- Windows ------------------------------------------------------------------------------------

void LayoutChildren() {
    RECT client{};
    GetClientRect(b->frame, &client);
    const int16_t w = client.right;
    const int16_t h = client.bottom;
    const auto viewHeight = static_cast<int16_t>(std::max(h - b->statusHeight, 0));
    if (b->view)
        MoveWindow(b->view, 0, 0, w, viewHeight, TRUE);
    if (b->status)
        MoveWindow(b->status, 0, viewHeight, w, b->statusHeight, TRUE);
}

// The system palette changed (wParam: the window whose palette changed it; a plug-in also says
// so when its window moved), or the frame is becoming active: the page realizes its palette
// again, in the background, and is repainted with the colours it got. Plug-ins whose windows
// did not change it hear of it too.
LRESULT PaletteMessage(UINT message, HWND by) {
    if (!b->palette)
        return 0;
    if (message == WM_PALETTECHANGED && (by == b->frame || by == b->view || by == b->status))
        return 0;  // the page's own realization
    std::string from;
    if (message == WM_PALETTECHANGED && b->page) {
        for (const auto& inst : b->page->instances) {
            if (inst->alive && inst->window == by && by != 0)
                from = " by embed " + std::to_string(inst->embed + 1);
        }
    }
    LogBrowserEvent((message == WM_PALETTECHANGED ? "palette-changed" : "palette-query") + from);
    const HDC dc = GetDC(b->view);
    const UINT changed = RealizePagePalette(dc, b->palette);
    ReleaseDC(b->view, dc);
    if (message == WM_QUERYNEWPALETTE && changed == 0)
        return FALSE;
    InvalidateRect(b->view, nullptr, FALSE);
    UpdateWindow(b->view);
    if (message == WM_QUERYNEWPALETTE || !b->page)
        return TRUE;
    std::vector<HWND> windows;
    for (const auto& inst : b->page->instances) {
        if (inst->alive && inst->window != 0 && inst->window != by)
            windows.push_back(inst->window);
    }
    for (HWND w : windows) {
        if (IsWindow(w))
            SendMessage(w, WM_PALETTECHANGED, by, 0);
    }
    return 0;
}

LRESULT FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kWorkMessage && b) {
        RunWork();
        return 0;
    }
    if ((message == WM_PALETTECHANGED || message == WM_QUERYNEWPALETTE) && b)
        return PaletteMessage(message, static_cast<HWND>(wParam));
    if (message == WM_SIZE && b && b->view) {
        LayoutChildren();
        if (b->page && !b->page->fullPage) {
            Relayout(*b->page);
            for (auto& inst : b->page->instances) {
                for (const PlacedBox& box : b->page->layout.boxes) {
                    if (box.kind == BoxKind::Embed && box.embed == inst->embed)
                        inst->page = BoxRect(box);
                }
                PlaceInstance(*b->page, *inst);
            }
            PaintNow();
        }
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT ViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        if (dc) {
            if (b && b->page) {
                PaintPage(dc, ps.rcPaint, b->page->scrollY, b->page->layout, b->page->picture);
            } else {
                const HPALETTE palette = b ? b->palette : 0;
                RealizePagePalette(dc, palette);
                const HBRUSH brush = CreateSolidBrush(
                    PageColour(palette, b ? b->config.pageColour : kDefaultPageColour));
                FillRect(dc, &ps.rcPaint, brush);
                DeleteObject(brush);
            }
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (message == WM_ERASEBKGND)
        return 1;
    if (message == WM_LBUTTONUP && b && b->page) {
        const auto x = static_cast<int16_t>(LOWORD(static_cast<DWORD>(lParam)));
        const int32_t y =
            static_cast<int16_t>(HIWORD(static_cast<DWORD>(lParam))) + b->page->scrollY;
        int32_t link = -1;
        for (const PlacedText& t : b->page->layout.texts) {
            if (t.link >= 0 && x >= t.x && x < t.x + t.width && y >= t.y && y < t.y + t.height)
                link = t.link;
        }
        for (const PlacedBox& box : b->page->layout.boxes) {
            if (box.link >= 0 && x >= box.x && x < box.x + box.width && y >= box.y &&
                y < box.y + box.height)
                link = box.link;
        }
        if (link >= 0 && static_cast<size_t>(link) < b->page->doc.links.size()) {
            const std::string url = ResolveUrl(b->page->base, b->page->doc.links[link]);
            LogBrowserEvent("click-link " + (url.empty() ? b->page->doc.links[link] : url));
            if (!url.empty())
                Queue(Work{WorkKind::Navigate, 0, url, b->page->source});
        }
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT StatusProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        if (dc) {
            RECT r{};
            GetClientRect(hwnd, &r);
            const HBRUSH face = CreateSolidBrush(RGB(192, 192, 192));
            FillRect(dc, &r, face);
            DeleteObject(face);
            const HPEN dark = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
            const HGDIOBJ old = SelectObject(dc, dark);
            MoveToEx(dc, 0, 0, nullptr);
            LineTo(dc, r.right, 0);
            SelectObject(dc, old);
            DeleteObject(dark);
            if (b) {
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, RGB(0, 0, 0));
                const std::string& text = b->statusText;
                TextOut(dc, 4, kStatusPadding, text.c_str(),
                        static_cast<int16_t>(std::min<size_t>(text.size(), 512)));
            }
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (message == WM_ERASEBKGND)
        return 1;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

void RegisterClasses() {
    static const struct {
        const char* name;
        WNDPROC proc;
        UINT style;
    } kClasses[] = {
        {"NetscapeFrame", &FrameProc, 0},
        {"NetscapePageView", &ViewProc, CS_DBLCLKS},
        {"NetscapeStatus", &StatusProc, 0},
        {"KlavoxPluginWindow", &PluginWindowProc, CS_DBLCLKS},
    };
    for (const auto& c : kClasses) {
        // Already there after an earlier start of this system: kept.
        win16::RegisterWindowClass(c.name, c.proc, c.style);
    }
}

}  // namespace

// Text the plug-in writes into its own window: its error banner (the line asking for a report
// is left out; the message follows it).
static void LogPluginText(HWND window, const char* text) {
    if (!b || !b->page || window == 0 || std::strncmp(text, "Please Report Error", 19) == 0)
        return;
    for (const auto& inst : b->page->instances) {
        if (inst->alive && inst->window == window) {
            LogBrowserEvent("banner " + std::string(text, ::strnlen(text, 255)));
            return;
        }
    }
}

static void LogMciCommand(const char* command, MCIERROR result) {
    LogBrowserEvent("mci \"" + std::string(command, ::strnlen(command, 255)) + "\" -> " +
                    std::to_string(result));
}

std::vector<std::string> PluginFolders(const std::vector<std::string>& configured) {
    std::vector<std::string> folders;
    if (const char* setting = std::getenv("KLAVOX_PLUGIN_PATH")) {
        std::string s = setting;
        size_t at = 0;
        while (at <= s.size()) {
            size_t colon = s.find(':', at);
            if (colon == std::string::npos)
                colon = s.size();
            if (colon > at)
                folders.push_back(s.substr(at, colon - at));
            at = colon + 1;
        }
    }
    folders.insert(folders.end(), configured.begin(), configured.end());
    return folders;
}

bool StartBrowser(const BrowserConfig& config) {
    if (b)
        StopBrowser();
    b = new BrowserData();
    b->config = config;
    ResetCache(config.cacheBytes);
    b->funcs.size = sizeof(NPNetscapeFuncs);
    b->funcs.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    b->funcs.geturl = &HostGetUrl;
    b->funcs.posturl = &HostPostUrl;
    b->funcs.requestread = &HostRequestRead;
    b->funcs.newstream = &HostNewStream;
    b->funcs.write = &HostWrite;
    b->funcs.destroystream = &HostDestroyStream;
    b->funcs.status = &HostStatus;
    b->funcs.uagent = &HostUserAgent;
    b->funcs.memalloc = &HostMemAlloc;
    b->funcs.memfree = &HostMemFree;
    b->funcs.memflush = &HostMemFlush;
    b->funcs.reloadplugins = &HostReloadPlugins;
    b->plugins = DiscoverPlugins(PluginFolders(config.pluginFolders));
    b->font = MeasureSystemFont();
    b->palette = CreatePagePalette();
    b->statusHeight = static_cast<int16_t>(b->font.height + 2 * kStatusPadding);
    RegisterClasses();
    const int16_t w = GetSystemMetrics(SM_CXSCREEN);
    const int16_t h = GetSystemMetrics(SM_CYSCREEN);
    b->frame = CreateWindow("NetscapeFrame", kBrowserWindowName,
                            WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, w, h, 0, 0, 0, nullptr);
    if (!b->frame) {
        delete b;
        b = nullptr;
        return false;
    }
    b->view = CreateWindow("NetscapePageView", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, w,
                           static_cast<int16_t>(h - b->statusHeight), b->frame, 0, 0, nullptr);
    b->status = CreateWindow("NetscapeStatus", "", WS_CHILD | WS_VISIBLE, 0,
                             static_cast<int16_t>(h - b->statusHeight), w, b->statusHeight,
                             b->frame, 0, 0, nullptr);
    ShowWindow(b->frame, SW_SHOW);
    UpdateWindow(b->frame);
    win16::SetMciCommandObserver(&LogMciCommand);
    win16::SetDrawTextObserver(&LogPluginText);
    b->started = true;
    return true;
}

void StopBrowser() {
    if (!b)
        return;
    ClosePage();
    win16::SetMciCommandObserver(nullptr);
    win16::SetDrawTextObserver(nullptr);
    for (HistoryEntry& h : b->history) {
        for (auto& [embed, saved] : h.saved)
            FreeSavedData(saved);
    }
    b->history.clear();
    for (auto& p : b->plugins)
        UnloadPlugin(*p);
    if (b->frame && IsWindow(b->frame))
        DestroyWindow(b->frame);
    if (b->palette)
        DeleteObject(b->palette);
    // Blocks a plug-in never gave back are freed with the browser.
    for (auto& [p, size] : b->blocks)
        std::free(p);
    delete b;
    b = nullptr;
}

bool OpenPage(const std::string& pageOrUrl) {
    if (!b)
        return false;
    if (!LooksLikeUrl(pageOrUrl) && archive::IsArchivePath(pageOrUrl))
        return OpenArchivePage(pageOrUrl, "");
    std::string url;
    if (LooksLikeUrl(pageOrUrl)) {
        url = ResolveUrl(pageOrUrl, "");
    } else {
        std::string host = pageOrUrl;
        if (win16::IsDosPath(pageOrUrl.c_str()) && !win16::HostPathOf(pageOrUrl.c_str(), &host))
            host.clear();
        url = FileUrlFromPath(host);
    }
    if (url.empty()) {
        b->lastError = "not a page, file or URL: " + pageOrUrl;
        return false;
    }
    // What the user opens is opened as a local page would open it, and every server is given a
    // new chance.
    b->deadServers.clear();
    return Navigate(url, PageSource{}, std::nullopt);
}

bool OpenArchivePage(const std::string& archivePath, const std::string& url) {
    if (!b)
        return false;
    std::string error;
    std::shared_ptr<archive::WebArchive> a = archive::OpenArchiveShared(archivePath, &error);
    if (!a) {
        b->lastError = error;
        return false;
    }
    LogBrowserEvent("archive " + archivePath);
    for (const std::string& w : a->Warnings())
        LogBrowserEvent("archive-warning " + w);
    PageSource source;
    source.archive = a;
    // Without a date of its own a page is its latest capture, as in a wayback replay.
    source.date = INT64_MAX;
    std::string page = url;
    if (page.empty()) {
        if (!archive::DefaultArchivePage(*a, &page, &source.date, &error)) {
            b->lastError = error;
            return false;
        }
    } else {
        if (!IsWebScheme(UrlScheme(page))) {
            b->lastError = "not an http: or https: URL of the archive: " + page;
            return false;
        }
        source.date = archive::ReplayTime(*a, page);
    }
    b->deadServers.clear();
    return Navigate(ResolveUrl(page, ""), source, std::nullopt);
}

std::string LastBrowserError() {
    return b ? b->lastError : std::string();
}

namespace {

bool ShowEntry(size_t index) {
    if (!b || index >= b->history.size())
        return false;
    const HistoryEntry& h = b->history[index];
    const std::string url = h.url;
    const PageSource source = h.source;
    return Navigate(url, source, index);
}

}  // namespace

bool GoBack() {
    return b && b->historyIndex > 0 && ShowEntry(b->historyIndex - 1);
}

bool GoForward() {
    return b && b->historyIndex + 1 < b->history.size() && ShowEntry(b->historyIndex + 1);
}

bool Reload() {
    if (!b || b->history.empty())
        return false;
    b->reloading = true;
    const bool shown = ShowEntry(b->historyIndex);
    b->reloading = false;
    return shown;
}

void ScrollPageTo(int32_t y) {
    if (!b || !b->page)
        return;
    Page& p = *b->page;
    const int32_t maxScroll = std::max(p.layout.height - ViewHeight(), 0);
    const int32_t to = std::clamp(y, 0, maxScroll);
    if (to == p.scrollY)
        return;
    p.scrollY = to;
    PaintNow();
    for (auto& inst : p.instances)
        PlaceInstance(p, *inst);
}

void ResizeBrowser(int16_t width, int16_t height) {
    if (b && b->frame)
        MoveWindow(b->frame, 0, 0, width, height, TRUE);
}

HWND BrowserFrameWindow() {
    return b ? b->frame : 0;
}
HWND BrowserPageView() {
    return b ? b->view : 0;
}
HWND BrowserStatusLine() {
    return b ? b->status : 0;
}
std::string CurrentPageUrl() {
    return b && b->page ? b->page->url : std::string();
}
int32_t PageScrollY() {
    return b && b->page ? b->page->scrollY : 0;
}

int32_t PageViewHeight() {
    return b ? ViewHeight() : 0;
}

std::string PageTitle() {
    return b && b->page ? b->page->doc.title : std::string();
}

void ShowStatus(const std::string& text) {
    if (b)
        Status(text);
}

std::string StatusText() {
    return b ? b->statusText : std::string();
}

std::vector<EmbedPlace> PageEmbeds() {
    std::vector<EmbedPlace> places;
    if (!b || !b->page)
        return places;
    const Page& p = *b->page;
    if (p.fullPage) {
        for (const auto& inst : p.instances)
            places.push_back(
                EmbedPlace{inst->page, inst->alive ? inst->window : HWND{0}, false, inst->mime});
        return places;
    }
    for (const PlacedBox& box : p.layout.boxes) {
        if (box.kind != BoxKind::Embed)
            continue;
        const EmbedElement& e = p.doc.embeds[box.embed];
        EmbedPlace place{BoxRect(box), 0, e.hidden, e.type};
        for (const auto& inst : p.instances) {
            if (inst->embed == box.embed && inst->alive) {
                place.window = inst->window;
                place.type = inst->mime;
            }
        }
        places.push_back(place);
    }
    return places;
}

const std::vector<std::unique_ptr<Plugin>>& RegisteredPlugins() {
    static const std::vector<std::unique_ptr<Plugin>> none;
    return b ? b->plugins : none;
}

const std::vector<std::string>& BrowserEvents() {
    static const std::vector<std::string> none;
    return b ? b->events : none;
}

void LogBrowserEvent(const std::string& event) {
    if (!b || b->events.size() >= kMaxEvents)
        return;
    b->events.push_back(std::to_string(win16::ClockMilliseconds()) + " " + event);
}

int16_t StatusLineHeight() {
    if (b)
        return b->statusHeight;
    const FontMeasure font = MeasureSystemFont();
    return static_cast<int16_t>(font.height + 2 * kStatusPadding);
}

size_t LiveHostBlocks() {
    return b ? b->blocks.size() : 0;
}

}  // namespace browser
