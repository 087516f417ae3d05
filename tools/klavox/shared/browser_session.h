// `klavox` runs pages and files through the browser: a system under virtual time whose screen
// is the browser's window (the page view and the status line), the plug-ins found in the
// configured folders and the one built with klavox, and the page, URL or file opened in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win16/surface.h"
#include "platform/win16/types.h"

// The folder of the plug-in built with klavox.
std::string BuiltPluginFolder();

// True when `target` names a file a plug-in shows as a whole page (.nmz, .mid, .wav) rather than
// a page of HTML: judged by its extension, as the browser judges a local file.
bool IsPluginFile(const std::string& target);

struct SessionOptions {
    std::string target;      // a path, a file:, http: or https: URL, or a web archive
    std::string archiveUrl;  // the archive's page to show; empty: its first
    int16_t viewWidth = 640;
    int16_t viewHeight = 480;
    COLORREF pageColour = RGB(192, 192, 192);
    int32_t depth = 24;  // the screen's bits per pixel: 8, 16 or 24
    // What the frames show: the `embed`th embed of the page (1 for the first; a full page's
    // plug-in counts as its one embed), or with `window` the whole browser window.
    int embed = 1;
    bool window = false;
    // Drives C: of the machine; empty: the user's data directory.
    std::string driveC;
};

struct Session {
    win16::IRect area;   // what the frames show, in screen coordinates
    DWORD start = 0;     // the tick count when the page had been shown
    int16_t pointX = 0;  // where clicks go unless told: the middle of the shown embed
    int16_t pointY = 0;
};

// Shows `target` in the started browser: a page, URL or file, or the page `archiveUrl` of a web
// archive (empty: its first). False with `error`, naming the target once and as it was given,
// when it cannot be shown.
bool OpenTarget(const std::string& target, const std::string& archiveUrl, std::string* error);

// Starts the system and the browser and shows the target. False, with `error`, when it cannot
// be shown or has no such embed.
bool StartSession(const SessionOptions& options, Session* session, std::string* error);

// After the browser went on to another page (a link, the history): the frames show the
// `embed`th embed of the page shown now, at the size they have, kept on the screen, and clicks
// go to its middle. Nothing changes while the page has no such embed.
void FollowShownEmbed(int embed, win16::IRect* area, Session* session);
void StopSession();

// Why `target` could not be opened, from the browser's last error, naming the target once and as
// it was given ("page.html: not a file", not "page.html: file:///.../page.html: not a file").
std::string WhyNotOpened(const std::string& target);

// What went wrong with a page's own file: the file of a whole page or the SRC of one of its
// embeds, not a file the plug-in asked for later. `file` names it as a path when it is local.
struct PageFileProblem {
    std::string file;
    std::string message;  // the player's banner with what it means, the MCI device's error, or
                          // why the file could not be fetched
};

// How to name the problem's file to a user who opened `target`: by `target` itself when it is
// the whole page's file, otherwise by its own name.
std::string NameForUser(const PageFileProblem& problem, const std::string& target);

// Reads the browser's event log as it grows and finds the problems with the page's own files:
// the banners the player showed and the MCI commands that failed while it took such a file,
// and such files that could not be fetched or were refused.
class PageFileWatch {
public:
    // The problems among the events logged since the last call.
    std::vector<PageFileProblem> Take();

private:
    size_t next_ = 0;
    std::vector<std::string> requested_;  // asked for by the plug-in since the page opened
    std::string taking_;                  // the page's own file being handed over, if any
    std::string takingPath_;              // its local copy, as the plug-in's MCI commands name it
};

// The browser's event log, one event a line; false with `error` when it cannot be written.
bool WriteSessionEvents(const std::string& path, std::string* error);
