// URLs of pages and of the files they name: resolution against a base (libcurl's URL API), the
// scheme, local paths as file: URLs and back, and the file name and extension a URL ends in.
#pragma once

#include <string>

namespace browser {

// Longest URL the browser takes; longer ones are refused as malformed.
constexpr size_t kMaxUrlLength = 8192;

// `ref` resolved against the absolute URL `base` (an absolute `ref` stands on its own). Empty
// when either is malformed or too long. Fragments are dropped: they name a place in a page, not
// a file.
std::string ResolveUrl(const std::string& base, const std::string& ref);

// The scheme of an absolute URL in lower case ("http", "file"); empty when there is none.
std::string UrlScheme(const std::string& url);
bool IsWebScheme(const std::string& scheme);  // http or https

// True when a page argument is a URL rather than a path: it starts with a scheme of two or more
// letters and a colon (so C:\PAGE.HTM and /tmp/page.html are paths).
bool LooksLikeUrl(const std::string& text);

// A file: URL for a host path (made absolute against the current directory); empty on failure.
std::string FileUrlFromPath(const std::string& path);
// The host path of a file: URL, %-escapes decoded; false for other URLs, hosts other than
// localhost and paths with a NUL.
bool PathFromFileUrl(const std::string& url, std::string* path);

// The form under which a web archive looks a URL up, as replay systems compare URLs: scheme and
// host in lower case, the scheme's default port and the fragment dropped, an empty path as "/",
// dot segments resolved, %-escapes of unreserved characters decoded and the others in upper
// case, and characters that need one escaped; "www." and the query are kept as they are. Empty
// for a malformed URL.
std::string CanonicalUrl(const std::string& url);

// The last segment of the URL's path, %-escapes decoded ("" for a URL ending in "/").
std::string UrlFileName(const std::string& url);
// The extension of that file name after its last ".", in lower case; empty when none.
std::string UrlExtension(const std::string& url);

}  // namespace browser
