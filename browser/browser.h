// The browser: one frame window named "NETSCAPE" with a page view and a status line, pages
// fetched, laid out and painted, plug-in instances for their embeds (or for a whole page) with
// child windows at the embeds' rectangles, streams delivered as files in the cache, the host
// services the plug-in calls, the origin rules, and a history whose entries keep the plug-ins'
// saved data. One browser per process, on the system's one thread; it runs as the message loop
// runs (requests made during a plug-in's call are handled after the call has returned).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser/cache.h"
#include "browser/fetch.h"
#include "browser/image_decode.h"
#include "browser/plugin_registry.h"
#include "platform/win16/types.h"

namespace browser {

constexpr char kBrowserWindowName[] = "NETSCAPE";
constexpr COLORREF kDefaultPageColour = RGB(192, 192, 192);
constexpr COLORREF kDefaultTextColour = RGB(0, 0, 0);
constexpr COLORREF kDefaultLinkColour = RGB(0, 0, 238);

struct BrowserConfig {
    // Plug-in folders, searched in order after the folders of the KLAVOX_PLUGIN_PATH setting
    // (":"-separated).
    std::vector<std::string> pluginFolders;
    FetchLimits limits;
    // What one page's images (its background image too) may cost in all.
    ImageBudget images;
    // The colour of pages that name none, and of the page under a full-page plug-in.
    COLORREF pageColour = kDefaultPageColour;
    // What the copies in the cache may take together (browser/cache.h).
    uint64_t cacheBytes = kDefaultCacheBytes;
};

struct EmbedPlace {
    RECT page{};      // in page coordinates
    HWND window = 0;  // the plug-in's window; 0 when no plug-in took the embed
    bool hidden = false;
    std::string type;  // the MIME type it was given to, or the unhandled type
};

// The plug-in folders: those of the KLAVOX_PLUGIN_PATH setting (":"-separated), then `configured`.
std::vector<std::string> PluginFolders(const std::vector<std::string>& configured);

// Starts the browser on the started system: its frame window fills the screen. Reads the
// plug-in folders. False when the windows cannot be made.
bool StartBrowser(const BrowserConfig& config);
// Ends every instance (their saved data is freed), shuts the plug-ins down and closes the windows.
void StopBrowser();

// Shows a page: a path, or a file:, http: or https: URL, now. False, with LastBrowserError(),
// when it cannot be fetched or shown (the page shown before stays).
bool OpenPage(const std::string& pageOrUrl);
std::string LastBrowserError();
// Opens a web archive (.warc, .warc.gz or .wacz; OpenPage opens such a file this way too) and
// shows its page `url` as captured; without one, the first page the package lists, else the first
// captured page holding a player. That page and every page and file it reaches come from the
// archive alone: the capture nearest in time to the page's own, redirects followed inside it, a
// URL it does not hold refused as a server's 404, nothing fetched live and no local file reached.
// The event log names each capture used ("capture URL DATE STATUS"). False, with
// LastBrowserError(), when the archive cannot be read or has no such page.
bool OpenArchivePage(const std::string& archivePath, const std::string& url);
// History: false when there is no entry that way.
bool GoBack();
bool GoForward();
bool Reload();

// Scrolls the page view to `y` (clamped to the page) and resizes the frame window; both move the
// plug-ins' windows and tell the plug-ins.
void ScrollPageTo(int32_t y);
void ResizeBrowser(int16_t width, int16_t height);
// How far the page view is scrolled down, and how tall the view is.
int32_t PageScrollY();
int32_t PageViewHeight();
// The page's title; empty when it has none.
std::string PageTitle();
// Shows a text of the browser's own (not a plug-in's) in the status line.
void ShowStatus(const std::string& text);

HWND BrowserFrameWindow();
HWND BrowserPageView();
HWND BrowserStatusLine();
std::string CurrentPageUrl();
std::string StatusText();
std::vector<EmbedPlace> PageEmbeds();
const std::vector<std::unique_ptr<Plugin>>& RegisteredPlugins();

// The event log: one line per host-side event, "<virtual ms> <event> <details>".
const std::vector<std::string>& BrowserEvents();
void LogBrowserEvent(const std::string& event);

// The height of the status line at the bottom of the frame window, in the system font.
int16_t StatusLineHeight();

// Blocks handed out through the host's memory service and not yet freed.
size_t LiveHostBlocks();

}  // namespace browser
