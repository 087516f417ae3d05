// The parts of `klavox play` that need no window: what a key does, the list of recent files and
// the start page that lists them with the bundled examples.
#pragma once

#include <SDL_keycode.h>

#include <cstdint>
#include <string>
#include <vector>

enum class KeyAction {
    None,
    Quit,        // Ctrl+Q
    Back,        // Alt+Left
    Forward,     // Alt+Right
    Reload,      // F5
    OpenFile,    // Ctrl+O
    OpenUrl,     // Ctrl+L
    FullScreen,  // F11
    LineUp,      // Up
    LineDown,    // Down
    PageUp,      // Page Up
    PageDown,    // Page Down
    Top,         // Home
    Bottom,      // End
    Pause,       // Space: the clock and the sound stop, and go on
    VolumeUp,    // +
    VolumeDown,  // -
};

KeyAction ActionForKey(SDL_Keycode key, uint16_t modifiers);

// The folder of klavox's own files: $XDG_DATA_HOME/klavox, or ~/.local/share/klavox.
std::string KlavoxDataFolder();
std::string RecentFilesPath();
std::string StartPagePath();
// The bundled examples: $KLAVOX_EXAMPLES, or the examples folder klavox was built with.
std::string ExamplesFolder();

constexpr size_t kMaxRecent = 10;

// The recent pages, files and URLs, the latest first; a missing or unreadable list is empty.
std::vector<std::string> ReadRecent(const std::string& listPath);
// Puts `target` (a local path made absolute, a file: URL as that path, or a URL) first in the
// list, once, keeping kMaxRecent. A list that cannot be written is left as it was: the player
// plays on.
void RememberRecent(const std::string& listPath, const std::string& target);

// The start page's HTML: the recent entries and the examples in `examplesFolder` (the pages of
// its pages/ folder and the .nmz files in it and in pages/) as links.
std::string StartPageHtml(const std::vector<std::string>& recent,
                          const std::string& examplesFolder);
// Writes the start page to `path` (its folder is made); returns the path, or empty with `error`.
std::string WriteStartPage(const std::string& path, const std::vector<std::string>& recent,
                           const std::string& examplesFolder, std::string* error);

// "~/x" as a path in the home folder; anything else unchanged.
std::string ExpandHome(const std::string& path);
// The first line of a text (a drop may bring several URLs), without surrounding blanks.
std::string FirstLine(const std::string& text);
// Removes the last UTF-8 character of `text`.
void EraseLastCharacter(std::string& text);
