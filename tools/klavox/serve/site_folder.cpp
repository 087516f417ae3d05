/*
 * Maps request paths to files under a root and prepares pages for sending. ResolveRequestPath
 * works in two stages: it decodes and checks each segment as text, then lets the file system
 * resolve links and compares the result with the root. InjectIntoHead scans the start of a page
 * for its first structural tags to find where the script tag goes, without parsing the HTML.
 * Nothing here keeps state between calls, and names and tags are matched without regard to case.
 */
#include "tools/klavox/serve/site_folder.h"

#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>

namespace {

// Gives -1 for a character that is no hex digit; DecodeSegment tests both digits for that before
// it computes with them.
int Hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// One segment of a path, %-escapes decoded; false for an escape that hides a separator or a NUL,
// a malformed escape, and control characters.
bool DecodeSegment(std::string_view raw, std::string* out) {
    out->clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%') {
            // Both digits must lie inside this segment: for "%4" i + 2 is 2, equal to the size,
            // and the segment is refused.
            if (i + 2 >= raw.size() || Hex(raw[i + 1]) < 0 || Hex(raw[i + 2]) < 0)
                return false;
            c = static_cast<char>(Hex(raw[i + 1]) * 16 + Hex(raw[i + 2]));
            // "%2F" gives 2 * 16 + 15 = 47, a slash, which would become a separator once the
            // segment is joined to the path. A NUL would cut the path short where it is passed as
            // a C string.
            if (c == '/' || c == '\\' || c == '\0')
                return false;
            // Moves past both digits, so decoding happens once: "%2541" yields the text "%41" and
            // not "A".
            i += 2;
        } else if (c == '\\') {
            return false;
        }
        // The cast lets bytes from 0x80 up through, as UTF-8 names need; where char is signed they
        // would compare as less than 0x20.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
        *out += c;
    }
    return true;
}

bool EndsWithNoCase(std::string_view s, std::string_view end) {
    return s.size() >= end.size() &&
           ::strncasecmp(s.data() + s.size() - end.size(), end.data(), end.size()) == 0;
}

// Where the start tag named `name` ends (after its ">") at `at`, or npos when there is none.
size_t TagEndIfNamed(std::string_view page, size_t at, std::string_view name) {
    // The size is tested first because a string_view has no terminating NUL to stop the comparison
    // at the end of the page.
    if (at + 1 + name.size() > page.size() ||
        ::strncasecmp(page.data() + at + 1, name.data(), name.size()) != 0) {
        return std::string_view::npos;
    }
    const size_t after = at + 1 + name.size();
    // The name must end here, or "<header>" would pass for "<head>".
    if (after < page.size() && !std::isspace(static_cast<unsigned char>(page[after])) &&
        page[after] != '>' && page[after] != '/') {
        return std::string_view::npos;
    }
    const size_t close = page.find('>', after);
    return close == std::string_view::npos ? close : close + 1;
}

}  // namespace

PathVerdict ResolveRequestPath(const std::string& root, std::string_view rawPath,
                               std::string* resolved) {
    if (rawPath.empty() || rawPath.front() != '/')
        return PathVerdict::Refused;
    std::string path = root;
    size_t at = 1;
    std::string segment;
    // Runs once more when the path ends in "/", with an empty segment. Empty segments add nothing,
    // so "/a//b/" gives the same path as "/a/b".
    while (at <= rawPath.size()) {
        size_t slash = rawPath.find('/', at);
        if (slash == std::string_view::npos)
            slash = rawPath.size();
        // The dots are compared after decoding, so "%2e%2e" is refused just as ".." is.
        if (!DecodeSegment(rawPath.substr(at, slash - at), &segment) || segment == "." ||
            segment == "..") {
            return PathVerdict::Refused;
        }
        if (!segment.empty())
            path += "/" + segment;
        at = slash + 1;
    }
    // Symbolic links are followed, but where they lead must be inside the folder.
    char real[PATH_MAX];
    // realpath fails for a name that does not exist, so a successful result also proves that
    // something is there.
    if (!::realpath(path.c_str(), real)) {
        struct stat st {};
        // A link that leads nowhere is as missing as a name that is not there.
        return ::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) ? PathVerdict::Refused
                                                                       : PathVerdict::Missing;
    }
    const std::string r = real;
    // The slash after the root matters: for root "/srv/site" the path "/srv/site-old/x" shares the
    // prefix but is a different folder.
    if (r != root && r.compare(0, root.size() + 1, root + "/") != 0)
        return PathVerdict::Refused;
    struct stat st {};
    if (::stat(real, &st) != 0)
        return PathVerdict::Missing;
    *resolved = r;
    if (S_ISDIR(st.st_mode))
        return PathVerdict::Directory;
    // Devices, sockets and pipes are refused; only regular files are given out.
    return S_ISREG(st.st_mode) ? PathVerdict::File : PathVerdict::Refused;
}

// These are the extensions that ContentTypeFor calls text/html; a new one belongs in both places.
bool IsHtmlName(std::string_view name) {
    return EndsWithNoCase(name, ".html") || EndsWithNoCase(name, ".htm") ||
           EndsWithNoCase(name, ".shtml");
}

std::string ContentTypeFor(std::string_view name) {
    static const struct {
        const char* extension;
        const char* type;
    } kTypes[] = {
        {".html", "text/html"},
        {".htm", "text/html"},
        {".shtml", "text/html"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".json", "application/json"},
        {".txt", "text/plain"},
        {".xml", "text/xml"},
        {".gif", "image/gif"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".png", "image/png"},
        {".bmp", "image/bmp"},
        {".ico", "image/x-icon"},
        {".svg", "image/svg+xml"},
        {".mid", "audio/midi"},
        {".midi", "audio/midi"},
        {".rmi", "audio/midi"},
        {".wav", "audio/wav"},
        {".nmz", "application/x-klavox"},
        {".wasm", "application/wasm"},
        {".sf2", "application/octet-stream"},
    };
    // The order of the table does not matter: each entry starts with its only dot, so ".mjs"
    // cannot match ".js".
    for (const auto& t : kTypes) {
        if (EndsWithNoCase(name, t.extension))
            return t.type;
    }
    return "application/octet-stream";
}

std::string InjectIntoHead(std::string_view page, std::string_view tag) {
    // Only the start of the page is looked at: the head, if there is one, comes early.
    constexpr size_t kLookAt = 64 << 10;
    size_t afterHtml = std::string_view::npos, afterDoctype = std::string_view::npos;
    size_t at = 0;
    // The limit is 65536 bytes and applies to where a tag starts; its ">" may lie beyond.
    while (at < page.size() && at < kLookAt) {
        const size_t open = page.find('<', at);
        if (open == std::string_view::npos || open >= kLookAt)
            break;
        // Comments are jumped over whole, so a "<head>" inside one is not taken. One that never
        // closes ends the search, and the fallback places found so far are used.
        if (page.substr(open, 4) == "<!--") {
            const size_t close = page.find("-->", open + 4);
            if (close == std::string_view::npos)
                break;
            at = close + 3;
            continue;
        }
        if (const size_t end = TagEndIfNamed(page, open, "head"); end != std::string_view::npos) {
            return std::string(page.substr(0, end)) + std::string(tag) +
                   std::string(page.substr(end));
        }
        if (const size_t end = TagEndIfNamed(page, open, "html"); end != std::string_view::npos) {
            // Only the first html tag counts as a fallback; the search goes on, as a head may
            // follow.
            if (afterHtml == std::string_view::npos)
                afterHtml = end;
        } else if (const size_t doc = TagEndIfNamed(page, open, "!doctype");
                   doc != std::string_view::npos) {
            afterDoctype = doc;
        } else if (TagEndIfNamed(page, open, "body") != std::string_view::npos) {
            break;  // no head before the body
        }
        at = open + 1;
    }
    // For "<!DOCTYPE html><html><body>" the doctype ends at 15 and the html tag at 21, so the tag
    // goes in at 21. A page with none of these gets it at the very start.
    const size_t place = afterHtml != std::string_view::npos      ? afterHtml
                         : afterDoctype != std::string_view::npos ? afterDoctype
                                                                  : 0;
    return std::string(page.substr(0, place)) + std::string(tag) + std::string(page.substr(place));
}
