/*
 * Runs the browser on an emulated screen with one page or file open, under virtual time.
 * StartSession brings up the system, the browser and the page in that order, and leaves in the
 * Session the start time, an area of the screen and a point at the middle of an embed.
 * FollowShownEmbed moves an area and that point once the page has scrolled, and the last two
 * functions read the browser's event log.
 */
#include "tools/klavox/browser_session.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "browser/archive/web_archive.h"
#include "browser/browser.h"
#include "browser/url.h"
#include "platform/win16/clock.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"

std::string BuiltPluginFolder() {
    return KLX_PLUGIN_DIR;
}

// A bare path is made a file URL first, so that one reader of extensions serves both kinds of
// target.
bool IsPluginFile(const std::string& target) {
    const std::string ext = browser::UrlExtension(
        browser::LooksLikeUrl(target) ? target : browser::FileUrlFromPath(target));
    return ext == "nmz" || ext == "mid" || ext == "wav";
}

bool OpenTarget(const std::string& target, const std::string& archiveUrl, std::string* error) {
    // A URL is never taken for an archive here, whatever its extension; it is opened as a page.
    const bool archive = !browser::LooksLikeUrl(target) && browser::archive::IsArchivePath(target);
    if (!archive && !archiveUrl.empty()) {
        *error = "--url names a page of a web archive (.warc, .warc.gz, .wacz), not of " + target;
        return false;
    }
    if (archive ? browser::OpenArchivePage(target, archiveUrl) : browser::OpenPage(target))
        return true;
    *error = browser::LastBrowserError();
    return false;
}

bool StartSession(const SessionOptions& o, Session* session, std::string* error) {
    // The status line's height is the system font's; measured on a first start of the system.
    win16::SystemConfig config;
    // Set before the first start and kept in config, so both starts of the system run under
    // virtual time.
    config.virtualTime = true;
    config.screenBitsPerPixel = o.depth;
    if (!o.driveC.empty())
        config.drives['C'] = o.driveC;
    win16::SystemStart(config);
    const int16_t status = browser::StatusLineHeight();
    config.screenWidth = o.viewWidth;
    // The status line is added below the asked-for view: a view 480 high with a status line of 20
    // needs a screen of 500.
    config.screenHeight = static_cast<int16_t>(o.viewHeight + status);
    win16::SystemStart(config);

    browser::BrowserConfig b;
    b.pluginFolders = {BuiltPluginFolder()};
    b.pageColour = o.pageColour;
    if (!browser::StartBrowser(b)) {
        *error = "the browser's windows cannot be made";
        return false;
    }
    if (!OpenTarget(o.target, o.archiveUrl, error))
        return false;
    // Read after the page has opened, so the session's time does not count the opening.
    session->start = GetTickCount();
    const auto embeds = browser::PageEmbeds();
    const win16::IRect screen{0, 0, config.screenWidth, config.screenHeight};
    // With the whole window, the point is the first embed's middle, or the middle of the view when
    // the page has none, which is no error in this mode.
    if (o.window) {
        session->area = screen;
        session->pointX = static_cast<int16_t>(config.screenWidth / 2);
        session->pointY = static_cast<int16_t>(o.viewHeight / 2);
        if (!embeds.empty()) {
            const RECT& r = embeds.front().page;
            session->pointX = static_cast<int16_t>((r.left + r.right) / 2);
            session->pointY = static_cast<int16_t>((r.top + r.bottom) / 2);
        }
        return true;
    }
    // Embeds are counted from 1 by the caller, so 0 and numbers past the last are refused before
    // the index is used.
    if (o.embed < 1 || static_cast<size_t>(o.embed) > embeds.size()) {
        *error = "the page has " + std::to_string(embeds.size()) + " embed" +
                 (embeds.size() == 1 ? "" : "s") + ", not " + std::to_string(o.embed);
        return false;
    }
    const RECT& r = embeds[o.embed - 1].page;
    // Only the part of the embed that lies on the screen can be shown; one wholly outside leaves
    // an empty area and fails.
    session->area = win16::Intersect(win16::IRect{r.left, r.top, r.right, r.bottom}, screen);
    if (session->area.Empty()) {
        *error = "embed " + std::to_string(o.embed) + " takes no room on the screen";
        return false;
    }
    session->pointX = static_cast<int16_t>((r.left + r.right) / 2);
    session->pointY = static_cast<int16_t>((r.top + r.bottom) / 2);
    return true;
}

// Moves the area without changing its size. On a screen 640 wide, a 200-wide area for an embed at
// left 500 goes to 440, the last place where it fits whole; an area wider than the screen starts
// at 0. A number that names no embed leaves area and session as they were.
void FollowShownEmbed(int embed, win16::IRect* area, Session* session) {
    const auto embeds = browser::PageEmbeds();
    if (embed < 1 || static_cast<size_t>(embed) > embeds.size())
        return;
    const RECT& r = embeds[static_cast<size_t>(embed - 1)].page;
    const int32_t scroll = browser::PageScrollY();
    const int32_t width = area->right - area->left;
    const int32_t height = area->bottom - area->top;
    const int32_t left =
        std::clamp<int32_t>(r.left, 0, std::max(GetSystemMetrics(SM_CXSCREEN) - width, 0));
    const int32_t top =
        std::clamp<int32_t>(r.top - scroll, 0, std::max(GetSystemMetrics(SM_CYSCREEN) - height, 0));
    *area = win16::IRect{left, top, left + width, top + height};
    // The point is taken from the embed and not from the clamped area, so it stays at the embed's
    // middle when the area stops at the screen's edge.
    session->pointX = static_cast<int16_t>((r.left + r.right) / 2);
    session->pointY = static_cast<int16_t>((r.top + r.bottom) / 2 - scroll);
}

void StopSession() {
    browser::StopBrowser();
}

std::vector<std::string> SessionBanners() {
    // Events read "<virtual ms> <event> <details>".
    constexpr std::string_view kBanner = "banner ";
    std::vector<std::string> banners;
    for (const std::string& e : browser::BrowserEvents()) {
        const size_t space = e.find(' ');
        // In "120 banner X" the space is at 3, the event's name is compared from 4, and the text
        // kept starts at 4 + 7 = 11, which is "X".
        if (space != std::string::npos && e.compare(space + 1, kBanner.size(), kBanner) == 0)
            banners.push_back(e.substr(space + 1 + kBanner.size()));
    }
    return banners;
}

bool WriteSessionEvents(const std::string& path, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    for (const std::string& e : browser::BrowserEvents())
        std::fprintf(f, "%s\n", e.c_str());
    // Buffered text may reach the disk only at the close, so a full disk can show here first.
    if (std::fclose(f) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
