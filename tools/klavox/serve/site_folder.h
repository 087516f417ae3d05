// A saved site folder as `klavox serve` gives it out: request paths mapped to files inside the
// folder and never outside it, the Content-Type each file's extension says, and the web build's
// script tag put into the head of every HTML page.
#pragma once

#include <string>
#include <string_view>

// Where the web build is served: its klavox.js is at kWebBuildPath + "klavox.js".
constexpr char kWebBuildPath[] = "/__klavox/";

enum class PathVerdict {
    File,       // `resolved` is a regular file inside the folder
    Directory,  // `resolved` is a folder inside the folder
    Missing,    // nothing there
    Refused,    // ".." or "." segments, an escaped "/" or "\" or NUL, control characters, or a
                // path that leads out of the folder (through a symbolic link too)
};

// Maps the raw path of a request (as sent: "/a/b%20c.html", its query already cut off) to a
// file or folder inside `root`. `root` must be a real path (no symbolic links in it).
PathVerdict ResolveRequestPath(const std::string& root, std::string_view rawPath,
                               std::string* resolved);

// The Content-Type for a file name by its extension, as a plain server sends it (no charset
// is claimed: an HTML page's own <meta> or the browser's default decides); "application/
// octet-stream" for extensions it does not know.
std::string ContentTypeFor(std::string_view name);
bool IsHtmlName(std::string_view name);

// The page's bytes with `tag` put right after its <head> start tag (else after <html>, else after
// a <!DOCTYPE>, else at the start); every other byte as it was.
std::string InjectIntoHead(std::string_view page, std::string_view tag);
