/*
 * Runs the emulated Windows system and its browser for one target and reports what went wrong with
 * the page's files. StartSession starts the system twice, first to measure the status line and
 * then at the real size, opens the target through OpenTarget and fills a Session with the area and
 * point of interest. FollowShownEmbed moves these as the page scrolls. PageFileWatch reads the
 * browser's event log step by step and turns failures into messages. System, browser, log and last
 * error are global to the process, so one session runs at a time.
 */
#include "tools/klavox/shared/browser_session.h"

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
#include "platform/win16/mmsystem.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "tools/klavox/info/nmz_summary.h"
#include "tools/klavox/shared/command_line.h"

std::string BuiltPluginFolder() {
    return KLX_PLUGIN_DIR;
}

bool IsPluginFile(const std::string& target) {
    // A plain path is first made a file: URL, so that one extension rule covers both forms of
    // target.
    const std::string ext = browser::UrlExtension(
        browser::LooksLikeUrl(target) ? target : browser::FileUrlFromPath(target));
    return ext == "nmz" || ext == "mid" || ext == "wav";
}

// Opens a page, or a page inside a web archive when target is the path of one. A URL is never
// treated as an archive, so archiveUrl with a URL target is an error. *error is set only on
// failure.
bool OpenTarget(const std::string& target, const std::string& archiveUrl, std::string* error) {
    const bool archive = !browser::LooksLikeUrl(target) && browser::archive::IsArchivePath(target);
    if (!archive && !archiveUrl.empty()) {
        *error = "--url names a page of a web archive (.warc, .warc.gz, .wacz), not of " + target;
        return false;
    }
    if (archive ? browser::OpenArchivePage(target, archiveUrl) : browser::OpenPage(target))
        return true;
    *error = WhyNotOpened(target);
    return false;
}

bool StartSession(const SessionOptions& o, Session* session, std::string* error) {
    // The status line's height is the system font's; measured on a first start of the system,
    // with a screen of a few pixels (the font's size does not depend on it).
    win16::SystemConfig config;
    // Time in the emulated system follows its own clock rather than the machine's.
    config.virtualTime = true;
    config.screenBitsPerPixel = o.depth;
    config.screenWidth = 16;
    config.screenHeight = 16;
    if (!o.driveC.empty())
        config.drives['C'] = o.driveC;
    win16::SystemStart(config);
    const int16_t status = browser::StatusLineHeight();
    config.screenWidth = o.viewWidth;
    // The view keeps the full height asked for and the status line is added below it: a view of
    // 400 with a status line of 20 needs a screen of 420.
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
    // Read after the page has opened, so times measured from it leave out the start of the system
    // and the loading.
    session->start = GetTickCount();
    const auto embeds = browser::PageEmbeds();
    const win16::IRect screen{0, 0, config.screenWidth, config.screenHeight};
    // With the whole window wanted, a page without embeds is fine: the point falls back to the
    // middle of the view, leaving the status line out of the height. Otherwise it is the middle of
    // the first embed.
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
    // Embeds are counted from 1, and the lower test must come first: the cast would turn a
    // negative number into a huge one, and 0 would pass the second test.
    if (o.embed < 1 || static_cast<size_t>(o.embed) > embeds.size()) {
        *error = "the page has " + std::to_string(embeds.size()) + " embed" +
                 (embeds.size() == 1 ? "" : "s") + ", not " + std::to_string(o.embed);
        return false;
    }
    const RECT& r = embeds[o.embed - 1].page;
    // Only the part of the embed on the screen is kept; one that lies wholly below the view leaves
    // an empty area and is an error.
    session->area = win16::Intersect(win16::IRect{r.left, r.top, r.right, r.bottom}, screen);
    if (session->area.Empty()) {
        *error = "embed " + std::to_string(o.embed) + " takes no room on the screen";
        return false;
    }
    session->pointX = static_cast<int16_t>((r.left + r.right) / 2);
    session->pointY = static_cast<int16_t>((r.top + r.bottom) / 2);
    return true;
}

// Moves the area to where the embed now shows and keeps its size, so that successive pictures of
// it match. When the page no longer has that embed, area and session stay as they were.
void FollowShownEmbed(int embed, win16::IRect* area, Session* session) {
    const auto embeds = browser::PageEmbeds();
    if (embed < 1 || static_cast<size_t>(embed) > embeds.size())
        return;
    const RECT& r = embeds[static_cast<size_t>(embed - 1)].page;
    const int32_t scroll = browser::PageScrollY();
    const int32_t width = area->right - area->left;
    const int32_t height = area->bottom - area->top;
    // Keeps the whole area on the screen: with a screen 640 wide and an area of 200, an embed at
    // 500 gives 440. The inner max covers an area wider than the screen, since clamp needs its
    // upper bound to be no less than its lower.
    const int32_t left =
        std::clamp<int32_t>(r.left, 0, std::max(GetSystemMetrics(SM_CXSCREEN) - width, 0));
    // Embed positions are in page coordinates, so the scroll offset is taken off first: 900 on a
    // page scrolled by 700 is 200 on the screen.
    const int32_t top =
        std::clamp<int32_t>(r.top - scroll, 0, std::max(GetSystemMetrics(SM_CYSCREEN) - height, 0));
    *area = win16::IRect{left, top, left + width, top + height};
    session->pointX = static_cast<int16_t>((r.left + r.right) / 2);
    session->pointY = static_cast<int16_t>((r.top + r.bottom) / 2 - scroll);
}

void StopSession() {
    browser::StopBrowser();
}

namespace {

// A file: URL as its path, any other URL as it is.
std::string Named(const std::string& url) {
    std::string path;
    return browser::UrlScheme(url) == "file" && browser::PathFromFileUrl(url, &path) ? path : url;
}

// What a failed MCI command of the event log ("mci "COMMAND" -> ERROR") means, or empty.
std::string MciFailure(std::string_view details) {
    // The last arrow is taken, because the quoted command before it may contain " -> " too.
    const size_t arrow = details.rfind(" -> ");
    if (arrow == std::string_view::npos)
        return {};
    int64_t code = 0;
    // The range starts at 1, so a result of 0 or one that is no number counts as no failure.
    if (!ParseWholeNumber(details.substr(arrow + 4), 1, UINT32_MAX, code))
        return {};
    char text[256] = {};
    // A code the system has no text for is still reported, by its number.
    if (!mciGetErrorString(static_cast<MCIERROR>(code), text, sizeof text) || text[0] == '\0')
        return "MCI error " + std::to_string(code);
    return text;
}

}  // namespace

// Must be called before another browser call can replace the last error. The result names the
// target exactly as the user gave it, either because the browser's text already holds it or by
// putting it in front.
std::string WhyNotOpened(const std::string& target) {
    std::string error = browser::LastBrowserError();
    // The browser names the URL it tried first.
    const size_t colon = error.find(": ");
    if (colon != std::string::npos && browser::LooksLikeUrl(error.substr(0, colon)))
        error = error.substr(colon + 2);
    if (error.find(target) != std::string::npos)
        return error;
    return target + ": " + (error.empty() ? "cannot be shown" : error);
}

std::string NameForUser(const PageFileProblem& problem, const std::string& target) {
    const std::string page = browser::CurrentPageUrl();
    // When the target is itself a plug-in file, the page is that file, and a problem with it is
    // shown under the name the user typed instead of the browser's. Both forms are compared
    // because Named turns only file: URLs into paths.
    const bool whole =
        IsPluginFile(target) && (problem.file == Named(page) || problem.file == page);
    return whole ? target : problem.file;
}

// Returns only the problems logged since the last call. The position and the file being taken are
// kept in the object, so a load whose events fall into two calls is still followed correctly.
std::vector<PageFileProblem> PageFileWatch::Take() {
    std::vector<PageFileProblem> problems;
    const std::vector<std::string>& events = browser::BrowserEvents();
    for (; next_ < events.size(); ++next_) {
        // "<virtual ms> <event> <details>"
        const std::string_view line = events[next_];
        const size_t space = line.find(' ');
        if (space == std::string_view::npos)
            continue;
        const std::string_view rest = line.substr(space + 1);
        const size_t gap = rest.find(' ');
        const std::string_view kind = rest.substr(0, gap);
        const std::string_view details =
            gap == std::string_view::npos ? std::string_view() : rest.substr(gap + 1);
        // True for a file the page itself names, false for one a player asked for by geturl since
        // the last navigation. Problems with the latter are not reported.
        const auto own = [&](std::string_view url) {
            return std::find(requested_.begin(), requested_.end(), url) == requested_.end();
        };
        if (kind == "navigate") {
            requested_.clear();
            taking_.clear();
        } else if (kind == "geturl") {
            requested_.emplace_back(details.substr(0, details.find(' ')));
            taking_.clear();
        } else if (kind == "stream") {
            const size_t arrow = details.find(" -> ");
            const std::string url(details.substr(0, arrow));
            // Remembers which file the following banner and mci events belong to. From "URL ->
            // PATH" the URL goes into taking_ and the local path into takingPath_; an empty
            // taking_ means that what follows is not reported.
            taking_ = own(url) ? url : std::string();
            takingPath_ = arrow == std::string_view::npos ? std::string()
                                                          : std::string(details.substr(arrow + 4));
        } else if (kind == "stream-failed" || kind == "stream-refused") {
            // The two events mark the end of the URL differently: a failure continues with ": "
            // and its reason, a refusal with " error=". Only the failure's text is passed on.
            const size_t end = details.find(kind == "stream-failed" ? ": " : " error=");
            const std::string url(details.substr(0, end));
            taking_.clear();
            if (own(url)) {
                problems.push_back(
                    {Named(url), kind == "stream-failed" && end != std::string_view::npos
                                     ? std::string(details.substr(end + 2))
                                     : "the plug-in refused it"});
            }
        } else if (kind == "banner") {
            // taking_ stays set, so several messages about one file are all reported. The loader's
            // own words come first, with the explanation added when there is one.
            if (!taking_.empty()) {
                const std::string message(details);
                const std::string meaning = ExplainLoaderMessage(message);
                problems.push_back(
                    {Named(taking_), message + (meaning.empty() ? "" : ": " + meaning)});
            }
        } else if (kind == "mci") {
            // The device's refusal of the file itself (its open), not of what the player does
            // with its music later.
            const bool ofTheFile =
                !takingPath_.empty() && details.find(takingPath_) != std::string_view::npos;
            if (const std::string failure = MciFailure(details);
                !taking_.empty() && ofTheFile && !failure.empty()) {
                problems.push_back({Named(taking_), failure});
            }
        } else if (kind != "status") {
            taking_.clear();  // the file has been taken: what follows is the player's own doing
        }
    }
    return problems;
}

// Writes the whole log, one event to a line, replacing a file that is already there.
bool WriteSessionEvents(const std::string& path, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    for (const std::string& e : browser::BrowserEvents())
        std::fprintf(f, "%s\n", e.c_str());
    // Buffered lines may reach the disk only at this point, so a full disk can show up here and
    // the result has to be tested.
    if (std::fclose(f) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
