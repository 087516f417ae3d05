/*
 * Turns key presses into player actions, keeps the list of recently opened targets on disk, builds
 * the HTML start page and tidies typed text. The path functions read the environment on each call
 * and touch no files. RememberRecent reads the stored list through ReadRecent before rewriting it,
 * and a list of that form is what StartPageHtml and WriteStartPage take as input. Nothing is
 * cached here, so the list file is the only state that lasts between calls.
 */
#include "tools/klavox/play/play_support.h"
#include "tools/klavox/shared/html_text.h"

#include <SDL_keyboard.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "browser/url.h"

namespace fs = std::filesystem;

KeyAction ActionForKey(SDL_Keycode key, uint16_t modifiers) {
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool alt = (modifiers & KMOD_ALT) != 0;
    // Shift and the lock keys are left out of this test, so Shift with = still reaches VolumeUp
    // and Num Lock doesn't block the keypad.
    const bool plain = (modifiers & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0;
    if (ctrl && !alt) {
        switch (key) {
            case SDLK_q:
                return KeyAction::Quit;
            case SDLK_o:
                return KeyAction::OpenFile;
            case SDLK_l:
                return KeyAction::OpenUrl;
            default:
                return KeyAction::None;
        }
    }
    if (alt && !ctrl) {
        if (key == SDLK_LEFT)
            return KeyAction::Back;
        if (key == SDLK_RIGHT)
            return KeyAction::Forward;
        return KeyAction::None;
    }
    // Ctrl and Alt held together skip both branches above and end here, as does the GUI key on its
    // own.
    if (!plain)
        return KeyAction::None;
    switch (key) {
        case SDLK_F5:
            return KeyAction::Reload;
        case SDLK_F11:
            return KeyAction::FullScreen;
        case SDLK_UP:
            return KeyAction::LineUp;
        case SDLK_DOWN:
            return KeyAction::LineDown;
        case SDLK_PAGEUP:
            return KeyAction::PageUp;
        case SDLK_PAGEDOWN:
            return KeyAction::PageDown;
        case SDLK_SPACE:
            return KeyAction::Pause;
        case SDLK_PLUS:
        case SDLK_EQUALS:  // the + key without Shift
        case SDLK_KP_PLUS:
            return KeyAction::VolumeUp;
        case SDLK_MINUS:
        case SDLK_KP_MINUS:
            return KeyAction::VolumeDown;
        case SDLK_HOME:
            return KeyAction::Top;
        case SDLK_END:
            return KeyAction::Bottom;
        default:
            return KeyAction::None;
    }
}

std::string KlavoxDataFolder() {
    // A relative XDG_DATA_HOME is ignored, since the result would then change with the working
    // directory. Without a usable HOME the folder becomes /tmp/.local/share/klavox.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/klavox";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/klavox";
}

std::string RecentFilesPath() {
    return KlavoxDataFolder() + "/recent";
}

std::string StartPagePath() {
    return KlavoxDataFolder() + "/start.html";
}

std::string ExamplesFolder() {
    if (const char* e = std::getenv("KLAVOX_EXAMPLES"); e && *e)
        return e;
    return KLX_EXAMPLES_DIR;
}

// Reads one target per line, newest first as RememberRecent writes them. Blank lines, repeats and
// lines over 4096 bytes are skipped without using up a place, and a file that can't be opened
// gives an empty list.
std::vector<std::string> ReadRecent(const std::string& listPath) {
    std::vector<std::string> recent;
    std::ifstream in(listPath);
    std::string line;
    while (recent.size() < kMaxRecent && std::getline(in, line)) {
        if (!line.empty() && line.size() <= 4096 &&
            std::find(recent.begin(), recent.end(), line) == recent.end()) {
            recent.push_back(line);
        }
    }
    return recent;
}

void RememberRecent(const std::string& listPath, const std::string& target) {
    // The list file holds one entry per line, so a target with a line break would come back as two
    // entries.
    if (target.empty() || target.find_first_of("\r\n") != std::string::npos)
        return;
    std::string entry = target;
    // A local page is one entry whether it was opened by its path or by its file: URL.
    if (std::string path; browser::UrlScheme(target) == "file" &&
                          browser::PathFromFileUrl(target, &path) && !path.empty()) {
        entry = path;
    }
    if (!browser::LooksLikeUrl(entry)) {
        std::error_code ec;
        // A relative path is tied to the current working directory, so it still opens after a
        // start from elsewhere. From /home/u, "a/../b.html" is stored as "/home/u/b.html", which
        // also lets the duplicate check match different spellings.
        const fs::path absolute = fs::absolute(entry, ec);
        if (!ec)
            entry = absolute.lexically_normal().string();
    }
    std::vector<std::string> recent = ReadRecent(listPath);
    // Removing the entry before putting it in front moves a known target up instead of listing it
    // twice: with a, b, c stored, opening b gives b, a, c.
    std::erase(recent, entry);
    recent.insert(recent.begin(), entry);
    // ReadRecent returns at most kMaxRecent entries, so the insertion can exceed the limit by one,
    // and the oldest is dropped.
    if (recent.size() > kMaxRecent)
        recent.resize(kMaxRecent);
    std::error_code ec;
    fs::create_directories(fs::path(listPath).parent_path(), ec);
    // Written aside and put in place, so that a failed write never leaves half a list.
    const std::string aside = listPath + ".new";
    {
        std::ofstream out(aside, std::ios::trunc);
        for (const std::string& r : recent)
            out << r << "\n";
        // Output is buffered, so a full disk may not show in the stream state until the flush. The
        // enclosing block then closes the file before the rename.
        out.flush();
        if (!out) {
            fs::remove(aside, ec);
            return;
        }
    }
    fs::rename(aside, listPath, ec);
    if (ec)
        fs::remove(aside, ec);
}

namespace {

std::string LinkTo(const std::string& target) {
    return browser::LooksLikeUrl(target) ? target : browser::FileUrlFromPath(target);
}

// Appends the matching files directly inside the folder, sorted by path, without entering
// subfolders. Extensions must be given in lower case with their dot, as file extensions are
// lowered before comparing. A missing folder adds nothing.
void AddFiles(const fs::path& folder, const std::vector<std::string>& extensions,
              std::vector<std::string>* files) {
    std::error_code ec;
    std::vector<std::string> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // An error set by this check doesn't end the loop, because increment overwrites ec before
        // the condition is tested again.
        if (it->is_regular_file(ec) &&
            std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) {
            found.push_back(it->path().string());
        }
        // The cap applies per call and before sorting, so in a larger folder the directory order
        // decides which 64 matches are kept.
        if (found.size() >= 64)
            break;
    }
    std::sort(found.begin(), found.end());
    files->insert(files->end(), found.begin(), found.end());
}

}  // namespace

std::string StartPageHtml(const std::vector<std::string>& recent,
                          const std::string& examplesFolder) {
    std::ostringstream html;
    html << "<html><head><title>KLAVOX Player</title></head>\n"
            "<body bgcolor=\"#C0C0C0\">\n<h1>KLAVOX Player</h1>\n"
            "<p>Open a page or file with Ctrl+O, a URL with Ctrl+L, or drop one on the "
            "window.</p>\n";
    html << "<h2>Recent</h2>\n";
    if (recent.empty())
        html << "<p>Nothing played yet.</p>\n";
    for (const std::string& r : recent) {
        const std::string link = LinkTo(r);
        if (!link.empty())
            html << "<p><a href=\"" << EscapeHtml(link) << "\">" << EscapeHtml(r) << "</a></p>\n";
    }
    html << "<h2>Examples</h2>\n";
    std::vector<std::string> examples;
    const fs::path folder(examplesFolder);
    // Separate calls keep the groups in order: HTML pages, then .nmz files beside them, then those
    // in the top folder.
    AddFiles(folder / "pages", {".html", ".htm"}, &examples);
    AddFiles(folder / "pages", {".nmz"}, &examples);
    AddFiles(folder, {".nmz"}, &examples);
    if (examples.empty())
        html << "<p>No examples found in " << EscapeHtml(examplesFolder) << ".</p>\n";
    for (const std::string& e : examples) {
        const std::string link = LinkTo(e);
        // The label is the path below the examples folder, such as "pages/demo.html".
        const std::string name = fs::relative(e, folder).string();
        if (!link.empty())
            html << "<p><a href=\"" << EscapeHtml(link) << "\">" << EscapeHtml(name)
                 << "</a></p>\n";
    }
    html << "</body></html>\n";
    return html.str();
}

// Returns the path on success. On failure it returns an empty string and sets *error, which must
// not be null.
std::string WriteStartPage(const std::string& path, const std::vector<std::string>& recent,
                           const std::string& examplesFolder, std::string* error) {
    std::error_code ec;
    // The result isn't checked here because a missing folder makes the open below fail, which the
    // stream test reports.
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::trunc);
    out << StartPageHtml(recent, examplesFolder);
    out.flush();
    if (!out) {
        *error = "cannot write " + path;
        return std::string();
    }
    return path;
}

// With HOME=/home/u, "~/a" becomes "/home/u/a". Forms such as "~bob/a" come back unchanged, as
// does everything when HOME is unset or empty.
std::string ExpandHome(const std::string& path) {
    if (path == "~" || path.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (home && *home)
            return std::string(home) + path.substr(1);
    }
    return path;
}

// Trims spaces and tabs around the first line only: "  a b \r\nc" gives "a b". Text that starts
// with a line break gives an empty string, even if more follows.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = line.find_last_not_of(" \t");
    return line.substr(first, last - first + 1);
}

// Removes one whole UTF-8 code point, so that no partial sequence is left behind. For "é", bytes
// C3 A9, it drops A9 as a continuation byte, then C3, and stops. Empty text stays empty.
void EraseLastCharacter(std::string& text) {
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xC0) != 0x80)
            break;  // not a continuation byte: the character's first byte is gone
    }
}
