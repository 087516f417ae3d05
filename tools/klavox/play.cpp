// `klavox play [PAGE|URL|FILE]`: the desktop player. The browser runs on the system under real
// time; its window (the page view and the status line) is shown in an SDL2 window, the system's
// mixer plays through the machine's audio device, and the mouse becomes the window system's
// input for the window under the pointer.

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/archive/web_archive.h"
#include "browser/browser.h"
#include "browser/url.h"
#include "platform/win16/audio.h"
#include "platform/win16/clock.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "tools/klavox/browser_session.h"
#include "tools/klavox/command_line.h"
#include "tools/klavox/klavox_cli.h"
#include "tools/klavox/play_support.h"
#include "tools/klavox/sdl_window.h"

namespace {

// The usage text: these two parts around the lines of --depth.
constexpr std::string_view kPlayUsage =
    "Usage: klavox play [PAGE|URL|FILE|ARCHIVE] [--url URL] [--size WxH] [--scale N]\n"
    "                   [--depth 8|16|24] [--mute] [--soundfont FILE.sf2]\n"
    "                   [--events FILE]\n"
    "\n"
    "Opens a window with the browser in it and plays the page, URL or file (.nmz, .mid,\n"
    "or .wav) as the player plays it, in real time, with its music and sounds. Without an\n"
    "argument it shows a start page with the recent files and the bundled examples.\n"
    "A web archive (.warc, .warc.gz or .wacz) is replayed as klavox render replays it:\n"
    "its page --url URL (default: its first page), every file from the archive alone.\n"
    "\n"
    "Options:\n"
    "  --url URL           the archive's page to replay, as it was captured\n"
    "  --size WxH          the page view, 16 to 4096 pixels each way (default 800x600);\n"
    "                      the status line comes below it\n"
    "  --scale N           show every pixel as an N x N block, 1 to 16 (default: from\n"
    "                      the display's resolution, 2 on a high-density display)\n";
// Printed after kPlayUsage and the shared --depth lines, so the three parts together have to read
// as one option list.
constexpr std::string_view kPlayUsageAfterDepth =
    "  --mute              play no sound at all\n"
    "  --soundfont FILE.sf2  the General MIDI soundfont for the music (default: the\n"
    "                      system's, /usr/share/sounds/sf2/TimGM6mb.sf2)\n"
    "  --events FILE       write the browser's event log there when the player ends\n"
    "\n"
    "In the window:\n"
    "  mouse               clicks go to the page and to the player: a click on a link\n"
    "                      follows it; on an animation a click fetches the next one, a\n"
    "                      double click zooms, a right click pauses or resumes the music\n"
    "  wheel, arrows, Page Up/Down, Home, End   scroll the page\n"
    "  Alt+Left, Alt+Right go back, go forward\n"
    "  F5                  reload\n"
    "  Ctrl+O              open a file (type its path in the status line)\n"
    "  Ctrl+L              open a URL (type it in the status line)\n"
    "  F11                 full screen on and off\n"
    "  Ctrl+Q, closing     quit\n"
    "  A file or URL dropped on the window opens it.\n"
    "\n"
    "Exit status: 0 when the player was closed, 1 when the page cannot be opened or no\n"
    "window can be made (no display), 2 for a wrong command line. Without an audio\n"
    "device the player plays on silently and says so in the status line.\n";

constexpr int32_t kDefaultViewWidth = 800;
constexpr int32_t kDefaultViewHeight = 600;
constexpr int32_t kMinSide = 16;
// Caps both sides of --size and the width of the system's screen. It stays well inside int16_t, to
// which sizes and mouse points are cast for the browser and the window system.
constexpr int32_t kMaxSide = 4096;
// The usage text and the --scale error spell this limit out as 16, so all three change together.
constexpr int32_t kMaxScale = 16;
constexpr int32_t kLineScroll = 40;  // pixels an arrow key or a wheel notch scrolls
// How often a long frame of the player lets the window take its input and show the picture.
constexpr int32_t kKeepAliveMs = 30;
// How long the system may run before the window's input is looked at again.
constexpr int64_t kRunSliceMs = 30;
// After quitting was asked for inside a frame that does not end, the player ends anyway.
constexpr int64_t kQuitGraceMs = 1500;
// Mouse movement during a long frame could otherwise grow the deferred list for as long as the
// frame lasts.
constexpr size_t kMaxDeferredEvents = 512;

// What the command line asked for. ParseArguments fills it in and RunPlay reads it; a field whose
// option is not given keeps the default here.
struct PlayOptions {
    std::string target;
    std::string archiveUrl;
    int32_t width = kDefaultViewWidth, height = kDefaultViewHeight;
    // Empty means no --scale was given, and RunPlay then chooses one from the display.
    std::optional<int32_t> scale;
    bool mute = false;
    int32_t depth = 24;
    std::string soundFont;
    std::string eventsPath;
};

// Splits the arguments first, then checks the values one by one, then the rules between options.
// Returns false with `error` set for the user; `o` may be partly filled by then. A repeated option
// simply overwrites its earlier value, while a second page is an error.
bool ParseArguments(int argc, const char* const* argv, PlayOptions& o, bool& help,
                    std::string& error) {
    static constexpr std::string_view kFlags[] = {"--mute"};
    static constexpr std::string_view kValued[] = {"--size",      "--scale",  "--depth",
                                                   "--soundfont", "--events", "--url"};
    std::vector<CommandArgument> arguments;
    // Tells SplitArguments which options take a value, so a new option has to be listed in kValued
    // or kFlags as well as handled in the loop below.
    const auto valued = [](std::string_view name) {
        return std::find(std::begin(kValued), std::end(kValued), name) != std::end(kValued);
    };
    if (!SplitArguments(argc, argv, kFlags, valued, arguments, help, error))
        return false;
    // Help wins before any value is checked, so `--help --scale 99` still prints the help.
    if (help)
        return true;
    for (const CommandArgument& a : arguments) {
        const std::string& v = a.value;
        // An argument without an option name is the page, URL or file to open.
        if (a.name.empty()) {
            if (!o.target.empty()) {
                error = "one page at a time, got '" + o.target + "' and '" + v + "'";
                return false;
            }
            o.target = v;
        } else if (a.name == "--mute") {
            o.mute = true;
        } else if (a.name == "--size") {
            int64_t w = 0, h = 0;
            if (!ParseWidthByHeight(v, kMinSide, kMaxSide, w, h)) {
                error = "--size '" + v + "': give WxH, 16 to 4096 each, such as 800x600";
                return false;
            }
            o.width = static_cast<int32_t>(w);
            o.height = static_cast<int32_t>(h);
        } else if (a.name == "--scale") {
            int64_t s = 0;
            if (!ParseWholeNumber(v, 1, kMaxScale, s)) {
                error = "--scale '" + v + "': give a whole number from 1 to 16";
                return false;
            }
            o.scale = static_cast<int32_t>(s);
        } else if (a.name == "--depth") {
            if (!ParseScreenDepth(v, o.depth)) {
                error = "--depth '" + v + "': give the screen's bits per pixel: 8, 16 or 24";
                return false;
            }
        } else if (a.name == "--soundfont") {
            o.soundFont = v;
        } else if (a.name == "--url") {
            o.archiveUrl = v;
        } else {
            // The one name left is --events. A new option needs its own branch above this one, or
            // its value would land in eventsPath.
            o.eventsPath = v;
        }
    }
    // Runs after the loop because --url may stand before or after the archive on the command line.
    // The URL test comes first, so a web address that ends in .wacz is refused too: only an
    // archive on the disk can be replayed.
    if (!o.archiveUrl.empty() &&
        (browser::LooksLikeUrl(o.target) || !browser::archive::IsArchivePath(o.target))) {
        error = "--url names a page of a web archive (.warc, .warc.gz, .wacz), not of '" +
                o.target + "'";
        return false;
    }
    return true;
}

// ---- The running player -------------------------------------------------------------------------

enum class Prompt { None, File, Url };

// The state shared by the main loop, the event handlers and the keep-alive hook. RunPlay owns the
// one instance on its stack, and the hook reaches it through thePlayer.
struct Player {
    DesktopWindow window;
    int32_t statusHeight = 0;
    // The size of the system's screen, fixed at start. It is handed to the window as the limit
    // when the window is resized.
    int32_t screenWidth = 0, screenHeight = 0;
    bool quit = false;
    // Clock time of the first request to quit made inside a long frame; KeepWindowAlive measures
    // the grace period from it.
    int64_t quitAskedAt = 0;
    // A counter, not a flag, raised and lowered around DispatchMessage. KeepWindowAlive takes
    // input only while it is above zero.
    int dispatchDepth = 0;            // > 0 while a message is being handled
    std::vector<SDL_Event> deferred;  // input taken during a long frame, handled after it
    // Wheel movement in pixels, summed here instead of being queued as events, so it does not use
    // up room in `deferred`.
    int32_t deferredScroll = 0;
    Prompt prompt = Prompt::None;
    std::string typed;
    std::string soundNote;  // why there is no sound, for the status line
    std::string recentFile;
};

// The keep-alive hook has no parameter to carry the player, so it finds it here. Set before the
// hook is installed and cleared after it is removed.
Player* thePlayer = nullptr;

void ShowPicture(Player& p) {
    p.window.PresentIfChanged(win16::ScreenSurface());
}

// Takes the page's title, else the file name in its URL, else the whole URL, and adds the player's
// name. A page titled 'Demo' gives 'Demo - KLAVOX Player'; with nothing to show, or a title equal
// to the player's name, the name stands alone.
std::string TitleFor() {
    std::string title = browser::PageTitle();
    if (title.empty()) {
        const std::string url = browser::CurrentPageUrl();
        title = url.empty() ? std::string() : browser::UrlFileName(url);
        if (title.empty())
            title = url;
    }
    const std::string player = "KLAVOX Player";
    return title.empty() || title == player ? player : title + " - " + player;
}

void ScrollBy(int32_t dy) {
    if (dy != 0)
        browser::ScrollPageTo(browser::PageScrollY() + dy);
}

// Opens what the user asked for; a page that fails leaves the one shown and says why.
bool OpenTarget(Player& p, const std::string& target) {
    // This is the browser's own open call, used once the window is up. The first page goes through
    // the session's three-argument OpenTarget in RunPlay, where a failure ends the program.
    if (!browser::OpenPage(target)) {
        browser::ShowStatus("Cannot open " + target + ": " + browser::LastBrowserError());
        return false;
    }
    // Reached only after a successful open, so a mistyped path does not enter the recent list.
    RememberRecent(p.recentFile, target);
    return true;
}

// Redraws the whole line from `typed`, so it has to be called after each change to it. The
// underscore stands for the cursor: 'Open URL: abc_'.
void ShowPrompt(const Player& p) {
    browser::ShowStatus(std::string(p.prompt == Prompt::File ? "Open file: " : "Open URL: ") +
                        p.typed + "_");
}

// Text input is switched on only while a prompt is open; EndPrompt switches it off again. Text
// left from an earlier prompt is dropped.
void StartPrompt(Player& p, Prompt kind) {
    p.prompt = kind;
    p.typed.clear();
    SDL_StartTextInput();
    ShowPrompt(p);
}

// Closes the prompt and, when `open` is true and something was typed, opens it. The prompt state
// is reset and the status line cleared before the page opens, so a message from a failed open is
// not wiped out afterwards.
void EndPrompt(Player& p, bool open) {
    const Prompt kind = p.prompt;
    p.prompt = Prompt::None;
    SDL_StopTextInput();
    std::string what = p.typed;
    p.typed.clear();
    browser::ShowStatus("");
    if (!open || what.empty())
        return;
    // Only a file prompt expands the home directory; a typed URL is passed on as it stands.
    if (kind == Prompt::File)
        what = ExpandHome(what);
    OpenTarget(p, what);
}

// Handles a key in one of two modes. An open prompt takes the key for editing; otherwise
// ActionForKey turns it into a player command.
void HandleKey(Player& p, const SDL_KeyboardEvent& key) {
    const SDL_Keycode k = key.keysym.sym;
    const Uint16 mod = key.keysym.mod;
    if (p.prompt != Prompt::None) {
        if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
            EndPrompt(p, true);
        } else if (k == SDLK_ESCAPE) {
            EndPrompt(p, false);
        } else if (k == SDLK_BACKSPACE) {
            // Characters arrive through SDL_TEXTINPUT in HandleEvent, so only the editing keys are
            // handled here.
            EraseLastCharacter(p.typed);
            ShowPrompt(p);
        } else if (k == SDLK_v && (mod & KMOD_CTRL)) {
            // SDL hands over a copy that the caller must free. Only the first line is pasted,
            // because the prompt is a single line.
            if (char* clip = SDL_GetClipboardText()) {
                p.typed += FirstLine(clip);
                SDL_free(clip);
                ShowPrompt(p);
            }
        }
        // Keys the prompt does not use stop here, so shortcuts such as F5 or Ctrl+Q do nothing
        // until Enter or Escape closes it. KeepWindowAlive follows the same rule for Ctrl+Q.
        return;
    }
    switch (ActionForKey(k, mod)) {
        case KeyAction::Quit:
            p.quit = true;
            break;
        case KeyAction::Back:
            browser::GoBack();
            break;
        case KeyAction::Forward:
            browser::GoForward();
            break;
        case KeyAction::Reload:
            browser::Reload();
            break;
        case KeyAction::OpenFile:
            StartPrompt(p, Prompt::File);
            break;
        case KeyAction::OpenUrl:
            StartPrompt(p, Prompt::Url);
            break;
        case KeyAction::FullScreen:
            p.window.ToggleFullScreen();
            break;
        case KeyAction::LineUp:
            ScrollBy(-kLineScroll);
            break;
        case KeyAction::LineDown:
            ScrollBy(kLineScroll);
            break;
        case KeyAction::PageUp:
            // A page step keeps one line step of the old view visible: a 600 pixel view moves by
            // 560. The outer max keeps a very low view moving, so one of 60 pixels still scrolls
            // by 40 and not by 20.
            ScrollBy(-std::max(browser::PageViewHeight() - kLineScroll, kLineScroll));
            break;
        case KeyAction::PageDown:
            ScrollBy(std::max(browser::PageViewHeight() - kLineScroll, kLineScroll));
            break;
        case KeyAction::Top:
            browser::ScrollPageTo(0);
            break;
        case KeyAction::Bottom:
            // A position far below any real page; the browser is relied on to stop at the page's
            // end.
            browser::ScrollPageTo(INT32_MAX / 2);
            break;
        case KeyAction::None:
            break;
    }
}

// Empty for the extra buttons of a mouse, which the callers then ignore.
std::optional<win16::MouseButton> ButtonOf(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return win16::MouseButton::Left;
        case SDL_BUTTON_RIGHT:
            return win16::MouseButton::Right;
        case SDL_BUTTON_MIDDLE:
            return win16::MouseButton::Middle;
        default:
            return std::nullopt;
    }
}

// The screen point of a window point; a point off the picture goes to its nearest edge, so that
// a release outside the window still reaches the window the press went to.
bool PointOf(const Player& p, int32_t wx, int32_t wy, bool clampToEdge, int16_t* x, int16_t* y) {
    int32_t sx = 0, sy = 0;
    // ScreenPointOf fails for a point off the picture. With clampToEdge false the point is then
    // dropped and x and y stay untouched.
    if (!p.window.ScreenPointOf(wx, wy, &sx, &sy)) {
        if (!clampToEdge)
            return false;
        // At scale 2 with an 800 pixel wide picture, window x 1700 becomes 850 and is held to 799,
        // and x -6 becomes -3 and is held to 0. The max guards the division against a scale of
        // zero.
        const int32_t s = p.window.Scale();
        sx = std::clamp(wx / std::max(s, 1), 0, p.window.Width() - 1);
        sy = std::clamp(wy / std::max(s, 1), 0, p.window.Height() - 1);
    }
    *x = static_cast<int16_t>(sx);
    *y = static_cast<int16_t>(sy);
    return true;
}

// The window works out its new picture size first, with the system's screen as the limit, and the
// browser is then given that result. Swapping the two calls would give the browser the old size.
void FollowWindowSize(Player& p) {
    p.window.FollowWindowSize(p.screenWidth, p.screenHeight);
    browser::ResizeBrowser(static_cast<int16_t>(p.window.Width()),
                           static_cast<int16_t>(p.window.Height()));
}

// Turns one SDL event into a player command or window system input. It is called from the main
// loop and, for events kept back during a long frame, from RunSystem once the frame has returned.
void HandleEvent(Player& p, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            p.quit = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                p.quit = true;
            } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                FollowWindowSize(p);
            } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                // The picture itself may not have changed, so PresentIfChanged has to be told that
                // the window needs it again.
                p.window.NeedPresent();
            }
            break;
        case SDL_KEYDOWN:
            HandleKey(p, e.key);
            break;
        case SDL_TEXTINPUT:
            // Text that arrives when no prompt is open is ignored.
            if (p.prompt != Prompt::None) {
                p.typed += e.text.text;
                ShowPrompt(p);
            }
            break;
        case SDL_MOUSEWHEEL: {
            // SDL counts a turn away from the user as positive, and that scrolls up, hence the
            // minus below. A flipped wheel reports the opposite sign: y = 1 normally gives -40
            // pixels, and y = 1 flipped gives +40.
            const int32_t notches =
                e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            ScrollBy(-notches * kLineScroll);
            break;
        }
        case SDL_MOUSEMOTION: {
            int16_t x = 0, y = 0;
            if (PointOf(p, e.motion.x, e.motion.y, false, &x, &y))
                win16::MoveMouse(x, y);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const auto button = ButtonOf(e.button.button);
            int16_t x = 0, y = 0;
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            // A press has to hit the picture, but a release is pulled to the edge. Otherwise a
            // drag that ends outside would leave the button held down for the window that was
            // pressed.
            if (!button || !PointOf(p, e.button.x, e.button.y, !down, &x, &y))
                break;
            if (down)
                win16::PressMouseButton(*button, x, y);
            else
                win16::ReleaseMouseButton(*button, x, y);
            break;
        }
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
            if (e.drop.file) {
                const std::string dropped = FirstLine(e.drop.file);
                // SDL leaves the dropped string to the receiver, so it is copied and freed before
                // the page opens.
                SDL_free(e.drop.file);
                if (!dropped.empty())
                    OpenTarget(p, dropped);
            }
            break;
        default:
            break;
    }
}

// Called by the system from inside a long frame of the player: take the window's input, keep
// quitting, closing and scrolling for when the frame is done, and show the picture so far.
void KeepWindowAlive() {
    Player& p = *thePlayer;
    // Polling here outside a dispatched message would take events away from the main loop.
    if (p.dispatchDepth == 0)
        return;  // the player's own loop looks at the window itself
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // Quitting cannot wait in the queue with other input, since the frame may never return to
        // handle it. Ctrl+Q counts only with no prompt open, as in HandleKey.
        const bool closing =
            e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) ||
            (e.type == SDL_KEYDOWN && p.prompt == Prompt::None &&
             ActionForKey(e.key.keysym.sym, e.key.keysym.mod) == KeyAction::Quit);
        if (closing) {
            // Only the first request starts the clock; asking again must not prolong the grace
            // period.
            if (!p.quit)
                p.quitAskedAt = win16::ClockMilliseconds();
            p.quit = true;
            continue;
        }
        if (e.type == SDL_MOUSEWHEEL) {
            p.deferredScroll -= e.wheel.y * kLineScroll;
            continue;
        }
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
            p.window.NeedPresent();
        // Past the limit new events are dropped. A dropped file's string is freed at that point,
        // because no handler will see the event any more.
        if (p.deferred.size() < kMaxDeferredEvents)
            p.deferred.push_back(e);
        else if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT)
            SDL_free(e.drop.file);
    }
    ShowPicture(p);
    // Example: a close click at 10000 ms lets the frame run on until 11500 ms. The first call of
    // the hook after that ends the process.
    if (p.quit && win16::ClockMilliseconds() - p.quitAskedAt > kQuitGraceMs) {
        // The frame will not end: leave without it. Nothing is lost (the recent files are
        // written as pages open); the sound stops with the process.
        SDL_Quit();
        // A normal return would have to pass through the frame that is stuck. _Exit runs no
        // destructors, which is why SDL is shut down by hand just before.
        std::_Exit(kExitOk);
    }
}

// Handles what the system has queued, for at most a slice of time; true when anything ran.
bool RunSystem(Player& p) {
    const int64_t until = win16::ClockMilliseconds() + kRunSliceMs;
    bool ran = false;
    MSG m;
    while (!p.quit && PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        ran = true;
        // WM_QUIT belongs to no window, so it is not dispatched but ends the main loop.
        if (m.message == WM_QUIT) {
            p.quit = true;
            break;
        }
        ++p.dispatchDepth;
        DispatchMessage(&m);
        --p.dispatchDepth;
        // Input taken during a long frame is handled once the frame is over.
        if (!p.deferred.empty() || p.deferredScroll != 0) {
            // The list is swapped out first, so the loop runs over a vector that nothing else can
            // change while the handlers open pages or resize windows.
            std::vector<SDL_Event> taken;
            taken.swap(p.deferred);
            for (const SDL_Event& e : taken)
                HandleEvent(p, e);
            // The summed wheel movement is applied after the other events, whatever order they
            // came in; a sum of zero does nothing.
            ScrollBy(p.deferredScroll);
            p.deferredScroll = 0;
        }
        if (win16::ClockMilliseconds() >= until)
            break;
    }
    return ran;
}

// Returns the exit status, so a caller can report and leave in one statement.
int Fail(std::ostream& err, const std::string& message) {
    err << "klavox play: " << message << "\n";
    return kExitFailure;
}

}  // namespace

// Sets up in a fixed order: SDL, the system, sound, browser, first page, window, keep-alive hook.
// Then it loops between window input and the system's messages until p.quit is set. A wrong
// command line returns kExitUsage; a later failure returns through Fail.
int RunPlay(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    PlayOptions o;
    bool help = false;
    std::string error;
    if (!ParseArguments(argc, argv, o, help, error)) {
        err << "klavox play: " << error << "\nTry 'klavox play --help'.\n";
        return kExitUsage;
    }
    if (help) {
        out << kPlayUsage << kScreenDepthHelp << kPlayUsageAfterDepth;
        return kExitOk;
    }
    // Looked at before SDL starts, so a wrong path is reported before any window exists. It is
    // tested even with --mute, and a directory is refused as well.
    if (!o.soundFont.empty()) {
        struct stat st {};
        if (::stat(o.soundFont.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return Fail(err, "cannot read the soundfont " + o.soundFont + ": " +
                                 (errno != 0 ? std::strerror(errno) : "not a file"));
    }

    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // An empty variable counts as not set. The result only adds a hint to SDL's own message.
        const bool none = (!display || !*display) && (!wayland || !*wayland);
        return Fail(err,
                    std::string("cannot open a window: ") + SDL_GetError() +
                        (none ? " (no display: DISPLAY and WAYLAND_DISPLAY are not set)" : ""));
    }
    // Shuts SDL down on all later returns. It is declared before the player, so the player with
    // its window is destroyed first, while SDL still runs.
    struct SdlEnd {
        ~SdlEnd() { SDL_Quit(); }
    } sdlEnd;
    // Without a display SDL falls back on drivers that show nothing; only a user who names such
    // a driver gets one.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    // SDL returns null when no driver is active, and a string_view must not be built from null.
    const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((!chosen || !*chosen) && (driver == "offscreen" || driver == "dummy"))
        return Fail(err,
                    "cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)");

    Player p;
    thePlayer = &p;
    p.recentFile = RecentFilesPath();

    // The scale: asked for, or from the display's resolution, keeping the window on the display.
    SDL_Rect usable{0, 0, 1024, 768};
    // A failed call or an empty area puts the fallback of 1024x768 back, so the sizes below are
    // never computed from zero.
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        usable = SDL_Rect{0, 0, 1024, 768};
    float dpi = 0;
    if (SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) != 0)
        dpi = 0;

    // The status line's height is the system font's; measured on a first start of the system.
    win16::SystemConfig config;
    // Real time instead of the system's virtual clock: the waits in the main loop depend on it.
    config.virtualTime = false;
    config.screenBitsPerPixel = o.depth;
    // The final screen size depends on the status line, whose height needs a running system. This
    // first start serves only to measure it; the second one below sets the real screen size.
    win16::SystemStart(config);
    p.statusHeight = browser::StatusLineHeight();
    const int32_t windowHeight = o.height + p.statusHeight;
    const int32_t scale =
        o.scale.value_or(ScaleForDisplay(dpi, o.width, windowHeight, usable.w, usable.h));
    // The screen is as large as the window can become on this display (full screen included),
    // so that resizing the window only resizes the browser's window on it.
    SDL_DisplayMode mode{};
    int32_t displayW = usable.w, displayH = usable.h;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        displayW = std::max(displayW, mode.w);
        displayH = std::max(displayH, mode.h);
    }
    // Example: a display 1920 wide at scale 2 gives 960, enough for an 800 pixel view. At scale 4
    // it would give 480, so the view's 800 is used instead.
    p.screenWidth = std::clamp(std::max(displayW / scale, o.width), o.width, kMaxSide);
    p.screenHeight = std::clamp(std::max(displayH / scale, windowHeight), windowHeight, kMaxSide);
    config.screenWidth = p.screenWidth;
    config.screenHeight = p.screenHeight;
    win16::SystemStart(config);

    if (!o.mute) {
        win16::AudioSettings audio;
        audio.output = win16::AudioOutput::Device;
        audio.soundFont = o.soundFont;
        std::string audioError;
        // A missing audio device is not fatal. The reason goes to standard error now and is kept
        // for the status line, because the browser that draws it has not started yet.
        if (!win16::StartAudioOutput(audio, &audioError)) {
            p.soundNote = "No sound: " + audioError;
            err << "klavox play: " << audioError << "; playing on without sound\n";
        }
    }

    browser::BrowserConfig b;
    b.pluginFolders = {BuiltPluginFolder()};
    if (!browser::StartBrowser(b))
        return Fail(err, "the browser's windows cannot be made");
    // Declared after the player and SdlEnd, so the browser and the sound stop before either of
    // those is torn down.
    struct BrowserEnd {
        ~BrowserEnd() {
            browser::StopBrowser();
            win16::StopAudioOutput();
        }
    } browserEnd;
    browser::ResizeBrowser(static_cast<int16_t>(o.width), static_cast<int16_t>(windowHeight));

    std::string target = o.target;
    // Without an argument a start page is written to disk and opened like any other file. An empty
    // path back from WriteStartPage means it could not be written.
    if (target.empty()) {
        std::string startError;
        target = WriteStartPage(StartPagePath(), ReadRecent(p.recentFile), ExamplesFolder(),
                                &startError);
        if (target.empty())
            return Fail(err, "cannot write the start page: " + startError);
    }
    if (!OpenTarget(target, o.archiveUrl, &error))
        return Fail(err, "cannot open " + target + ": " + error);
    // Remembers what the user typed; the generated start page is not added to the recent files.
    if (!o.target.empty())
        RememberRecent(p.recentFile, o.target);

    DesktopWindowConfig wc;
    wc.width = o.width;
    wc.height = windowHeight;
    wc.scale = scale;
    wc.title = TitleFor();
    // The window opens after the page, so a page that cannot be opened ends with a message and no
    // window flashes up, and the title is already the page's.
    if (!p.window.Open(wc, &error))
        return Fail(err, error);
    SDL_StopTextInput();  // typed text matters only while the status line asks for a file or URL
    if (!p.soundNote.empty())
        browser::ShowStatus(p.soundNote);

    win16::SetKeepAliveHook(&KeepWindowAlive, kKeepAliveMs);
    while (!p.quit) {
        SDL_Event e;
        while (!p.quit && SDL_PollEvent(&e))
            HandleEvent(p, e);
        if (p.quit)
            break;
        const bool ran = RunSystem(p);
        // Set on every round, since a link, a script of keys or a dropped file may have changed
        // the page.
        p.window.SetTitle(TitleFor());
        ShowPicture(p);
        // More work is waiting, so go round again without sleeping; input is still polled between
        // slices.
        if (ran || win16::MessagesPending())
            continue;
        // Nothing to do until the next timer or input: sleep in SDL's wait.
        int64_t wait = 250;
        // A timer due in 40 ms shortens the wait to 40. One already overdue gives 0, which skips
        // the wait, and one due in 900 ms leaves it at 250.
        if (const std::optional<int64_t> due = win16::NextMessageDue())
            wait = std::clamp<int64_t>(*due - win16::ClockMilliseconds(), 0, wait);
        // The wait removes the event from SDL's queue, so it has to be handled here or it would be
        // lost.
        if (wait > 0 && SDL_WaitEventTimeout(&e, static_cast<int>(wait)))
            HandleEvent(p, e);
    }
    // The hook uses thePlayer without a null check, so it is removed before the pointer is
    // cleared.
    win16::SetKeepAliveHook(nullptr, 0);
    thePlayer = nullptr;
    if (!o.eventsPath.empty() && !WriteSessionEvents(o.eventsPath, &error)) {
        p.window.Close();
        return Fail(err, error);
    }
    p.window.Close();
    return kExitOk;
}
