// `klavox play [PAGE|URL|FILE]`: the desktop player. The browser runs on the system under real
// time; its window (the page view and the status line) is shown in an SDL2 window, the system's
// mixer plays through the machine's audio device, and the mouse becomes the window system's
// input for the window under the pointer.

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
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
#include "platform/win16/kernel.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "tools/klavox/klavox_cli.h"
#include "tools/klavox/play/play_support.h"
#include "tools/klavox/play/quiet_libraries.h"
#include "tools/klavox/play/sdl_window.h"
#include "tools/klavox/shared/browser_session.h"
#include "tools/klavox/shared/command_line.h"

namespace {

// The usage text: these two parts around the lines of --depth.
constexpr std::string_view kPlayUsage =
    "Usage: klavox play [PAGE|URL|FILE|ARCHIVE] [--url URL] [--size WxH] [--scale N]\n"
    "                   [--depth 8|16|24] [--fullscreen] [--mute | --volume 0..100]\n"
    "                   [--soundfont FILE.sf2] [--quit-after SECONDS] [--events FILE]\n"
    "\n"
    "Opens a window with the browser in it and plays the page, URL or file (.nmz, .mid,\n"
    "or .wav) as the player plays it, in real time, with its music and sounds. Without an\n"
    "argument it shows a start page with the recent files and the bundled examples. When\n"
    "the page's own file cannot be played (a damaged animation, a file of the wrong kind),\n"
    "the window shows the player's error banner, and the message goes to standard error\n"
    "and stays in the status line.\n"
    "A web archive (.warc, .warc.gz or .wacz) is replayed as klavox render replays it:\n"
    "its page --url URL (default: its first page), every file from the archive alone.\n"
    "\n"
    "Options:\n"
    "  --url URL           the archive's page to replay, as it was captured\n"
    "  --size WxH          the page view, 1 to 4096 pixels each way (default 800x600);\n"
    "                      the status line comes below it\n"
    "  --scale N           show every pixel as an N x N block, 1 to 16 (default: from\n"
    "                      the display's resolution, 2 on a high-density display). A\n"
    "                      window too large for the display is shown at the largest scale\n"
    "                      that fits, and a view too large at the display's size, with a\n"
    "                      note on standard error.\n";
constexpr std::string_view kPlayUsageAfterDepth =
    "  --fullscreen        start in full screen\n"
    "  --mute              play no sound at all\n"
    "  --volume N          the sound's volume, 0 to 100 (default 100)\n"
    "  --soundfont FILE.sf2  the General MIDI soundfont for the music (default: the\n"
    "                      system's, /usr/share/sounds/sf2/TimGM6mb.sf2)\n"
    "  --quit-after SECONDS  quit after that many seconds (for scripts and demos)\n"
    "  --events FILE       write the browser's event log there when the player ends\n"
    "\n"
    "In the window:\n"
    "  mouse               clicks go to the page and to the player: a click on a link\n"
    "                      follows it; on an animation a click fetches the next one, a\n"
    "                      double click zooms, a right click pauses or resumes the music\n"
    "  Space               pause: the clock and the sound stop and \"Paused\" shows in the\n"
    "                      status line; Space again goes on (the page takes no input\n"
    "                      while paused)\n"
    "  +, -                the volume up or down by 10\n"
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
    "device the player plays on silently and says so, in one line, and in the status line.\n";

constexpr int32_t kDefaultViewWidth = 800;
constexpr int32_t kDefaultViewHeight = 600;
constexpr int32_t kLineScroll = 40;  // pixels an arrow key or a wheel notch scrolls
constexpr int32_t kVolumeStep = 10;
// How often a long frame of the player lets the window take its input and show the picture.
constexpr int32_t kKeepAliveMs = 30;
// How long the system may run before the window's input is looked at again.
constexpr int64_t kRunSliceMs = 30;
// After quitting was asked for inside a frame that does not end, the player ends anyway.
constexpr int64_t kQuitGraceMs = 1500;
// Ctrl+Q closes the window once its keys are let go, so that whatever sent them can still send
// their release to the window; at most this long after the press.
constexpr int64_t kQuitKeysUpMs = 300;
constexpr size_t kMaxDeferredEvents = 512;
constexpr double kMaxQuitAfter = 24 * 3600;

struct PlayOptions {
    std::string target;
    std::string archiveUrl;
    int32_t width = kDefaultViewWidth, height = kDefaultViewHeight;
    bool sized = false;
    std::optional<int32_t> scale;
    bool mute = false;
    int32_t depth = 24;
    bool fullScreen = false;
    int32_t volume = 100;
    std::optional<double> quitAfter;
    std::string soundFont;
    std::string eventsPath;
};

bool ParseArguments(int argc, const char* const* argv, PlayOptions& o, bool& help,
                    std::string& error) {
    static constexpr std::string_view kFlags[] = {"--mute", "--fullscreen"};
    static constexpr std::string_view kValued[] = {"--size",      "--scale",     "--depth",
                                                   "--soundfont", "--events",    "--url",
                                                   "--volume",    "--quit-after"};
    std::vector<CommandArgument> arguments;
    const auto valued = [](std::string_view name) {
        return std::find(std::begin(kValued), std::end(kValued), name) != std::end(kValued);
    };
    if (!SplitArguments(argc, argv, kFlags, valued, arguments, help, error))
        return false;
    if (help)
        return true;
    bool volume = false;
    for (const CommandArgument& a : arguments) {
        const std::string& v = a.value;
        if (a.name.empty()) {
            if (!o.target.empty()) {
                error = "one page at a time, got '" + o.target + "' and '" + v + "'";
                return false;
            }
            o.target = v;
        } else if (a.name == "--mute" || a.name == "--fullscreen") {
            (a.name == "--mute" ? o.mute : o.fullScreen) = true;
        } else if (a.name == "--size") {
            if (!ParseSizeOption(v, o.width, o.height, error))
                return false;
            o.sized = true;
        } else if (a.name == "--scale") {
            int32_t scale = 1;
            if (!ParseScaleOption(v, scale, error))
                return false;
            o.scale = scale;
        } else if (a.name == "--volume") {
            int64_t n = 0;
            if (!ParseWholeNumber(v, 0, 100, n)) {
                error = "--volume '" + v + "': give a whole number from 0 (silent) to 100";
                return false;
            }
            o.volume = static_cast<int32_t>(n);
            volume = true;
        } else if (a.name == "--quit-after") {
            double seconds = 0;
            if (!ParseSeconds(v, kMaxQuitAfter, seconds)) {
                error = "--quit-after '" + v + "': give a number of seconds, up to 86400";
                return false;
            }
            o.quitAfter = seconds;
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
            o.eventsPath = v;
        }
    }
    if (!o.archiveUrl.empty() &&
        (browser::LooksLikeUrl(o.target) || !browser::archive::IsArchivePath(o.target))) {
        error = "--url names a page of a web archive (.warc, .warc.gz, .wacz), not of '" +
                o.target + "'";
        return false;
    }
    if (o.mute && volume) {
        error = "give --mute or --volume, not both";
        return false;
    }
    return true;
}

// ---- The running player -------------------------------------------------------------------------

enum class Prompt { None, File, Url };

struct Player {
    DesktopWindow window;
    std::ostream* err = nullptr;
    std::string target;  // what the command line opened
    int32_t statusHeight = 0;
    int32_t screenWidth = 0, screenHeight = 0;
    bool quit = false;
    int64_t quitAskedAt = 0;
    bool quitWhenKeysUp = false;      // Ctrl+Q was pressed: the window closes once its keys are up
    int dispatchDepth = 0;            // > 0 while a message is being handled
    std::vector<SDL_Event> deferred;  // input taken during a long frame, handled after it
    int32_t deferredScroll = 0;
    Prompt prompt = Prompt::None;
    std::string typed;
    std::string soundNote;  // why there is no sound, for the status line
    bool sound = false;     // the audio device plays
    int32_t volume = 100;
    bool paused = false;
    std::string statusBeforePause;
    std::string recentFile;
    PageFileWatch watch;
};

Player* thePlayer = nullptr;

void ShowPicture(Player& p) {
    p.window.Present(win16::ScreenSurface());
}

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

// What failed with the page's own files since the last look: on standard error, and in the
// status line, where it stays until the page or the player says something else.
void ReportProblems(Player& p) {
    for (const PageFileProblem& problem : p.watch.Take()) {
        const std::string name = NameForUser(problem, p.target);
        *p.err << "klavox play: " << name << ": " << problem.message << "\n";
        p.err->flush();
        const std::string url = browser::LooksLikeUrl(name) ? name : browser::FileUrlFromPath(name);
        browser::ShowStatus(browser::UrlFileName(url) + ": " + problem.message);
    }
}

// Opens a page (or an archive's page) while the window shows what happens meanwhile (the
// player's banners). False with `error` when it cannot be shown.
bool OpenInWindow(Player& p, const std::string& target, const std::string& archiveUrl,
                  std::string* error) {
    ++p.dispatchDepth;
    const bool opened = OpenTarget(target, archiveUrl, error);
    --p.dispatchDepth;
    return opened;
}

// Opens what the user asked for in the window; a page that fails leaves the one shown and says
// why.
bool OpenAsked(Player& p, const std::string& target) {
    p.target = target;
    std::string error;
    if (!OpenInWindow(p, target, "", &error)) {
        browser::ShowStatus("Cannot open " + error);
        return false;
    }
    RememberRecent(p.recentFile, target);
    ReportProblems(p);
    return true;
}

void ShowPrompt(const Player& p) {
    browser::ShowStatus(std::string(p.prompt == Prompt::File ? "Open file: " : "Open URL: ") +
                        p.typed + "_");
}

void StartPrompt(Player& p, Prompt kind) {
    p.prompt = kind;
    p.typed.clear();
    SDL_StartTextInput();
    ShowPrompt(p);
}

void EndPrompt(Player& p, bool open) {
    const Prompt kind = p.prompt;
    p.prompt = Prompt::None;
    SDL_StopTextInput();
    std::string what = p.typed;
    p.typed.clear();
    browser::ShowStatus("");
    if (!open || what.empty())
        return;
    if (kind == Prompt::File)
        what = ExpandHome(what);
    OpenAsked(p, what);
}

// Space: the system's clock and the sound stop, and go on from where they stood.
void SetPaused(Player& p, bool paused) {
    if (p.paused == paused)
        return;
    p.paused = paused;
    win16::SetClockPaused(paused);
    win16::PauseAudioDevice(paused);
    if (paused) {
        p.statusBeforePause = browser::StatusText();
        browser::ShowStatus("Paused");
    } else {
        browser::ShowStatus(p.statusBeforePause);
    }
}

void ChangeVolume(Player& p, int32_t by) {
    p.volume = std::clamp(p.volume + by, 0, 100);
    win16::SetAudioDeviceVolume(static_cast<float>(p.volume) / 100.0f);
    browser::ShowStatus(p.sound ? "Volume " + std::to_string(p.volume) + " %" : p.soundNote);
}

void AskToQuit(Player& p) {
    if (!p.quitWhenKeysUp)
        p.quitAskedAt = win16::ClockMilliseconds();
    p.quitWhenKeysUp = true;
}

void HandleKey(Player& p, const SDL_KeyboardEvent& key) {
    const SDL_Keycode k = key.keysym.sym;
    const Uint16 mod = key.keysym.mod;
    if (p.prompt != Prompt::None) {
        if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
            EndPrompt(p, true);
        } else if (k == SDLK_ESCAPE) {
            EndPrompt(p, false);
        } else if (k == SDLK_BACKSPACE) {
            EraseLastCharacter(p.typed);
            ShowPrompt(p);
        } else if (k == SDLK_v && (mod & KMOD_CTRL)) {
            if (char* clip = SDL_GetClipboardText()) {
                p.typed += FirstLine(clip);
                SDL_free(clip);
                ShowPrompt(p);
            }
        }
        return;
    }
    const KeyAction action = ActionForKey(k, mod);
    switch (action) {
        case KeyAction::Quit:
            AskToQuit(p);
            return;
        case KeyAction::Pause:
            SetPaused(p, !p.paused);
            return;
        case KeyAction::FullScreen:
            p.window.ToggleFullScreen();
            return;
        case KeyAction::VolumeUp:
        case KeyAction::VolumeDown:
            ChangeVolume(p, action == KeyAction::VolumeUp ? kVolumeStep : -kVolumeStep);
            return;
        default:
            break;
    }
    if (p.paused)
        return;  // the page takes no input while paused
    switch (action) {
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
        case KeyAction::LineUp:
            ScrollBy(-kLineScroll);
            break;
        case KeyAction::LineDown:
            ScrollBy(kLineScroll);
            break;
        case KeyAction::PageUp:
            ScrollBy(-std::max(browser::PageViewHeight() - kLineScroll, kLineScroll));
            break;
        case KeyAction::PageDown:
            ScrollBy(std::max(browser::PageViewHeight() - kLineScroll, kLineScroll));
            break;
        case KeyAction::Top:
            browser::ScrollPageTo(0);
            break;
        case KeyAction::Bottom:
            browser::ScrollPageTo(INT32_MAX / 2);
            break;
        default:
            break;
    }
}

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
    if (!p.window.ScreenPointOf(wx, wy, &sx, &sy)) {
        if (!clampToEdge)
            return false;
        const int32_t s = p.window.Scale();
        sx = std::clamp(wx / std::max(s, 1), 0, p.window.Width() - 1);
        sy = std::clamp(wy / std::max(s, 1), 0, p.window.Height() - 1);
    }
    *x = static_cast<int16_t>(sx);
    *y = static_cast<int16_t>(sy);
    return true;
}

// The window's size or state changed: the browser's window follows it and the whole picture is
// sent again.
void FollowWindowSize(Player& p) {
    p.window.FollowWindowSize(p.screenWidth, p.screenHeight);
    browser::ResizeBrowser(static_cast<int16_t>(p.window.Width()),
                           static_cast<int16_t>(p.window.Height()));
}

void HandleEvent(Player& p, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            p.quit = true;
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    p.quit = true;
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_RESTORED:
                    FollowWindowSize(p);
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                    p.window.NeedPresent();
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN:
            HandleKey(p, e.key);
            break;
        case SDL_TEXTINPUT:
            if (p.prompt != Prompt::None) {
                p.typed += e.text.text;
                ShowPrompt(p);
            }
            break;
        case SDL_MOUSEWHEEL: {
            if (p.paused)
                break;
            const int32_t notches =
                e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            ScrollBy(-notches * kLineScroll);
            break;
        }
        case SDL_MOUSEMOTION: {
            int16_t x = 0, y = 0;
            if (!p.paused && PointOf(p, e.motion.x, e.motion.y, false, &x, &y))
                win16::MoveMouse(x, y);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const auto button = ButtonOf(e.button.button);
            int16_t x = 0, y = 0;
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            if (p.paused || !button || !PointOf(p, e.button.x, e.button.y, !down, &x, &y))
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
                SDL_free(e.drop.file);
                if (!dropped.empty() && !p.paused)
                    OpenAsked(p, dropped);
            }
            break;
        default:
            break;
    }
}

// Called by the system from inside a long frame of the player (or its banner's wait): take the
// window's input, keep quitting, closing and scrolling for when the frame is done, and show the
// picture so far.
void KeepWindowAlive() {
    Player& p = *thePlayer;
    if (p.dispatchDepth == 0)
        return;  // the player's own loop looks at the window itself
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        const bool closing =
            e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) ||
            (e.type == SDL_KEYDOWN && p.prompt == Prompt::None &&
             ActionForKey(e.key.keysym.sym, e.key.keysym.mod) == KeyAction::Quit);
        if (closing) {
            if (!p.quit)
                p.quitAskedAt = win16::ClockMilliseconds();
            p.quit = true;
            continue;
        }
        if (e.type == SDL_MOUSEWHEEL) {
            p.deferredScroll -= e.wheel.y * kLineScroll;
            continue;
        }
        if (e.type == SDL_WINDOWEVENT &&
            (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN))
            p.window.NeedPresent();
        if (p.deferred.size() < kMaxDeferredEvents)
            p.deferred.push_back(e);
        else if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT)
            SDL_free(e.drop.file);
    }
    if (p.window.SizeChanged())
        p.window.FollowWindowSize(p.screenWidth, p.screenHeight);
    ShowPicture(p);
    if (p.quit && win16::ClockMilliseconds() - p.quitAskedAt > kQuitGraceMs) {
        // The frame will not end: leave without it. Nothing is lost (the recent files are
        // written as pages open); the sound stops with the process.
        SDL_Quit();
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
        if (m.message == WM_QUIT) {
            p.quit = true;
            break;
        }
        ++p.dispatchDepth;
        DispatchMessage(&m);
        --p.dispatchDepth;
        // Input taken during a long frame is handled once the frame is over.
        if (!p.deferred.empty() || p.deferredScroll != 0) {
            std::vector<SDL_Event> taken;
            taken.swap(p.deferred);
            for (const SDL_Event& e : taken)
                HandleEvent(p, e);
            ScrollBy(p.deferredScroll);
            p.deferredScroll = 0;
        }
        if (win16::ClockMilliseconds() >= until || p.paused)
            break;
    }
    return ran;
}

// Whether a key is held down (Ctrl+Q waits for its keys to be let go).
bool KeysHeld() {
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    return std::any_of(keys, keys + count, [](Uint8 k) { return k != 0; });
}

// The sound stops before the window goes: SDL wakes its event wait, when the audio device's
// thread adds an event, through the window it last waited on, and a window already gone would
// make the X library end the process with its BadWindow error.
void CloseWindow(Player& p) {
    win16::StopAudioOutput();
    p.window.Close();
}

int Fail(std::ostream& err, const std::string& message) {
    err << "klavox play: " << message << "\n";
    return kExitFailure;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Starts SDL's video on the display the environment names. False, with what was tried and why it
// failed, when there is none.
bool StartVideo(std::string* error) {
    const std::string chosen = Environment("SDL_VIDEODRIVER");
    const std::string x11 = Environment("DISPLAY");
    const std::string wayland = Environment("WAYLAND_DISPLAY");
    if (chosen.empty()) {
        if (x11.empty() && wayland.empty()) {
            *error = "cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)";
            return false;
        }
        // Only the kind of display that is named is tried.
        if (wayland.empty())
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        else if (x11.empty())
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
    }
    LetLostWakeUpsPass();
    bool started = false;
    {
        // The display libraries write their own warnings; ours says what failed.
        QuietStandardError quiet;
        started = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    }
    if (started)
        return true;
    std::string tried;
    if (!chosen.empty()) {
        tried = "the video driver '" + chosen + "' (SDL_VIDEODRIVER) does not start";
    } else {
        if (!x11.empty())
            tried = "the X display '" + x11 + "' (DISPLAY)";
        if (!wayland.empty())
            tried += (tried.empty() ? "" : " and ") + std::string("the Wayland display '") +
                     wayland + "' (WAYLAND_DISPLAY)";
        tried += " does not answer";
    }
    *error = "cannot open a window: " + tried + " (SDL: " + SDL_GetError() + ")";
    return false;
}

// The scale and the view, kept on the display: a window larger than the display is shown at the
// largest scale that fits, a view larger than the display at the display's size, with a note
// when the command line asked for more.
void FitTheDisplay(const PlayOptions& o, const SDL_Rect& usable, float dpi, int32_t statusHeight,
                   int32_t& width, int32_t& height, int32_t& scale, std::ostream& err) {
    width = o.width;
    height = o.height;
    if (width > usable.w || height + statusHeight > usable.h) {
        width = std::min(width, usable.w);
        height = std::max(std::min(height, usable.h - statusHeight), 1);
        if (o.sized) {
            err << "klavox play: a view of " << o.width << " x " << o.height
                << " does not fit the display's " << usable.w << " x " << usable.h << "; showing "
                << width << " x " << height << "\n";
        }
    }
    const int32_t windowHeight = height + statusHeight;
    if (!o.scale) {
        scale = ScaleForDisplay(dpi, width, windowHeight, usable.w, usable.h);
        return;
    }
    scale = ScaleThatFits(*o.scale, width, windowHeight, usable.w, usable.h);
    if (scale != *o.scale) {
        err << "klavox play: --scale " << *o.scale << " makes a window of " << width * *o.scale
            << " x " << windowHeight * *o.scale << ", larger than the display's " << usable.w
            << " x " << usable.h << "; showing it at --scale " << scale << "\n";
    }
}

}  // namespace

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
    if (!o.soundFont.empty()) {
        struct stat st {};
        if (::stat(o.soundFont.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return Fail(err, "cannot read the soundfont " + o.soundFont + ": " +
                                 (errno != 0 ? std::strerror(errno) : "not a file"));
    }
    // A local file that is not there is said at once, before any window (a path of the
    // machine's DOS drives is the browser's to find).
    if (struct stat st{}; !o.target.empty() && !browser::LooksLikeUrl(o.target) &&
                          !win16::IsDosPath(o.target.c_str()) &&
                          ::stat(ExpandHome(o.target).c_str(), &st) != 0) {
        return Fail(err, "cannot open " + o.target + ": " + std::strerror(errno));
    }

    if (!StartVideo(&error))
        return Fail(err, error);
    struct SdlEnd {
        ~SdlEnd() { SDL_Quit(); }
    } sdlEnd;

    Player p;
    thePlayer = &p;
    p.err = &err;
    p.recentFile = RecentFilesPath();

    SDL_Rect usable{0, 0, 1024, 768};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        usable = SDL_Rect{0, 0, 1024, 768};
    float dpi = 0;
    if (SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) != 0)
        dpi = 0;

    // The status line's height is the system font's; measured on a first start of the system.
    win16::SystemConfig config;
    config.virtualTime = false;
    config.screenBitsPerPixel = o.depth;
    win16::SystemStart(config);
    p.statusHeight = browser::StatusLineHeight();
    int32_t width = 0, height = 0, scale = 1;
    FitTheDisplay(o, usable, dpi, p.statusHeight, width, height, scale, err);
    const int32_t windowHeight = height + p.statusHeight;
    // The screen is as large as the window can become on this display (full screen included),
    // so that resizing the window only resizes the browser's window on it.
    SDL_DisplayMode mode{};
    int32_t displayW = usable.w, displayH = usable.h;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        displayW = std::max(displayW, mode.w);
        displayH = std::max(displayH, mode.h);
    }
    p.screenWidth = std::clamp(std::max(displayW / scale, width), width, kMaxViewSide);
    p.screenHeight =
        std::clamp(std::max(displayH / scale, windowHeight), windowHeight, kMaxViewSide);
    config.screenWidth = p.screenWidth;
    config.screenHeight = p.screenHeight;
    win16::SystemStart(config);

    if (!o.mute) {
        win16::AudioSettings audio;
        audio.output = win16::AudioOutput::Device;
        audio.soundFont = o.soundFont;
        std::string audioError;
        SilenceSoundLibraryErrors();
        {
            // The sound libraries write their own errors; ours says in one line what failed.
            QuietStandardError quiet;
            p.sound = win16::StartAudioOutput(audio, &audioError);
        }
        if (!p.sound) {
            p.soundNote = "No sound: " + audioError;
            err << "klavox play: sound is off: " << audioError << "\n";
        }
    }
    p.volume = o.volume;
    win16::SetAudioDeviceVolume(static_cast<float>(p.volume) / 100.0f);

    browser::BrowserConfig b;
    b.pluginFolders = {BuiltPluginFolder()};
    if (!browser::StartBrowser(b))
        return Fail(err, "the browser's windows cannot be made");
    struct BrowserEnd {
        ~BrowserEnd() {
            browser::StopBrowser();
            win16::StopAudioOutput();
        }
    } browserEnd;
    browser::ResizeBrowser(static_cast<int16_t>(width), static_cast<int16_t>(windowHeight));

    std::string target = o.target;
    if (target.empty()) {
        std::string startError;
        target = WriteStartPage(StartPagePath(), ReadRecent(p.recentFile), ExamplesFolder(),
                                &startError);
        if (target.empty())
            return Fail(err, "cannot write the start page: " + startError);
    }

    // The window comes first: what the player shows while the page opens is seen at once.
    DesktopWindowConfig wc;
    wc.width = width;
    wc.height = windowHeight;
    wc.scale = scale;
    wc.fullScreen = o.fullScreen;
    wc.title = TitleFor();
    if (!p.window.Open(wc, &error))
        return Fail(err, error);
    SDL_StopTextInput();  // typed text matters only while the status line asks for a file or URL
    if (p.window.SizeChanged())
        FollowWindowSize(p);
    win16::SetKeepAliveHook(&KeepWindowAlive, kKeepAliveMs);
    p.target = o.target.empty() ? target : o.target;
    if (!OpenInWindow(p, target, o.archiveUrl, &error)) {
        win16::SetKeepAliveHook(nullptr, 0);
        CloseWindow(p);
        return Fail(err, "cannot open " + error);
    }
    if (!o.target.empty())
        RememberRecent(p.recentFile, o.target);
    if (!p.soundNote.empty())
        browser::ShowStatus(p.soundNote);
    ReportProblems(p);

    // --quit-after counts real time, pauses included.
    const auto realMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const int64_t quitAtMs = o.quitAfter ? realMs() + std::llround(*o.quitAfter * 1000) : INT64_MAX;
    while (!p.quit) {
        SDL_Event e;
        while (!p.quit && SDL_PollEvent(&e))
            HandleEvent(p, e);
        if (p.quitWhenKeysUp &&
            (!KeysHeld() || win16::ClockMilliseconds() - p.quitAskedAt > kQuitKeysUpMs))
            p.quit = true;
        if (realMs() >= quitAtMs)
            p.quit = true;
        if (p.quit)
            break;
        if (p.paused && !win16::ClockPaused())
            SetPaused(p, false);  // a blocking wait of the player ended the pause
        const bool ran = RunSystem(p);
        ReportProblems(p);
        if (p.window.SizeChanged())
            FollowWindowSize(p);
        p.window.SetTitle(TitleFor());
        ShowPicture(p);
        if (ran || (!p.paused && win16::MessagesPending()))
            continue;
        // Nothing to do until the next timer or input: sleep in SDL's wait.
        int64_t wait = p.quitWhenKeysUp ? 10 : 100;
        if (const std::optional<int64_t> due = win16::NextMessageDue(); due && !p.paused)
            wait = std::clamp<int64_t>(*due - win16::ClockMilliseconds(), 0, wait);
        if (o.quitAfter)
            wait = std::clamp<int64_t>(quitAtMs - realMs(), 0, wait);
        if (wait > 0 && SDL_WaitEventTimeout(&e, static_cast<int>(wait)))
            HandleEvent(p, e);
    }
    win16::SetKeepAliveHook(nullptr, 0);
    if (p.paused)
        SetPaused(p, false);
    thePlayer = nullptr;
    if (!o.eventsPath.empty() && !WriteSessionEvents(o.eventsPath, &error)) {
        CloseWindow(p);
        return Fail(err, error);
    }
    CloseWindow(p);
    return kExitOk;
}
