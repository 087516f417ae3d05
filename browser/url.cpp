/*
 * Resolves, compares and takes apart URLs, largely through libcurl's URL handle. Text goes into a
 * handle through SetUrl, which holds the limits on length and content, and parts come out through
 * GetPart as plain strings. FileUrlFromPath escapes a path and PathFromFileUrl undoes it;
 * CanonicalUrl brings different spellings of one web address to the same text. UrlScheme works on
 * the text alone, without a handle. Functions that build a URL report failure with an empty
 * string.
 */
#include "browser/url.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <memory>

#include "browser/text_encoding.h"

namespace browser {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlStringDeleter {
    void operator()(char* s) const { curl_free(s); }
};

// Pages of the time often had spaces in their links; they are kept, escaped as %20.
constexpr unsigned kSetFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE;

bool SetUrl(CURLU* u, const std::string& url) {
    // A zero byte would end c_str() early, and libcurl would parse a shorter URL than the caller
    // holds.
    if (url.empty() || url.size() > kMaxUrlLength || url.find('\0') != std::string::npos)
        return false;
    // On a handle that already holds a URL, libcurl resolves a relative one against it; ResolveUrl
    // depends on this.
    return curl_url_set(u, CURLUPART_URL, url.c_str(), kSetFlags) == CURLUE_OK;
}

std::string GetPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
    // A part that is absent and one that is empty both come back as "", so callers cannot tell
    // them apart. The string belongs to libcurl and has to be freed with curl_free.
    char* raw = nullptr;
    if (curl_url_get(u, part, &raw, flags) != CURLUE_OK || raw == nullptr)
        return {};
    std::unique_ptr<char, CurlStringDeleter> owned(raw);
    return std::string(raw);
}

std::string PercentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the string, so a cut escape such as "%4" at the end stays as
        // it is. "%00" does decode to a zero byte, which PathFromFileUrl tests for.
        if (s[i] == '%' && i + 2 < s.size() && HexDigitValue(s[i + 1]) >= 0 &&
            HexDigitValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool IsUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// A path or query with every %-escape in one form: unreserved characters as themselves, the
// others with upper-case digits; a "%" that starts no escape becomes "%25".
std::string NormalisedEscapes(const std::string& s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '%' && i + 2 < s.size() && HexDigitValue(s[i + 1]) >= 0 &&
            HexDigitValue(s[i + 2]) >= 0) {
            const auto decoded =
                static_cast<unsigned char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2]));
            // Reserved characters stay escaped because decoding them can change the meaning:
            // "/%7ea%2fb" becomes "/~a%2Fb", where the escaped slash is still no separator.
            if (IsUnreserved(decoded)) {
                out += static_cast<char>(decoded);
            } else {
                out += '%';
                out += kHex[decoded >> 4];
                out += kHex[decoded & 15];
            }
            i += 2;
        } else if (c == '%' || c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string ResolveUrl(const std::string& base, const std::string& ref) {
    UrlHandle u(curl_url());
    if (!u || !SetUrl(u.get(), base))
        return {};
    // The base goes in first and ref is resolved against it: "/a/b.html" and "c.gif" give
    // "/a/c.gif". An empty ref gives the base itself, without its fragment.
    if (!ref.empty() && !SetUrl(u.get(), ref))
        return {};
    curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
    std::string url = GetPart(u.get(), CURLUPART_URL);
    if (url.size() > kMaxUrlLength)
        return {};
    return url;
}

std::string UrlScheme(const std::string& url) {
    size_t i = 0;
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.')) {
        ++i;
    }
    if (i == 0 || i >= url.size() || url[i] != ':' ||
        !std::isalpha(static_cast<unsigned char>(url[0]))) {
        return {};
    }
    return AsciiLower(url.substr(0, i));
}

bool IsWebScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

bool LooksLikeUrl(const std::string& text) {
    // A one-letter scheme does not count, so a path with a drive letter, such as "C:\pages", is
    // not taken for a URL.
    return UrlScheme(text).size() >= 2;
}

std::string FileUrlFromPath(const std::string& path) {
    if (path.empty() || path.size() > kMaxUrlLength)
        return {};
    std::string absolute = path;
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return {};
        absolute = std::string(cwd) + "/" + path;
    }
    // Every byte but the unreserved ones and "/" is escaped, so no name can read as a query,
    // fragment or host.
    std::string url = "file://";
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Going through unsigned char keeps isalnum defined and c >> 4 within kHex for bytes above
    // 0x7F. The path "/a b#1" becomes "/a%20b%231".
    for (unsigned char c : absolute) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

bool PathFromFileUrl(const std::string& url, std::string* path) {
    if (UrlScheme(url) != "file")
        return false;
    UrlHandle u(curl_url());
    if (!u || !SetUrl(u.get(), url))
        return false;
    const std::string host = AsciiLower(GetPart(u.get(), CURLUPART_HOST));
    // A local path cannot name a file on another host, so a host other than localhost is refused.
    if (!host.empty() && host != "localhost")
        return false;
    // Decoded here rather than by libcurl, which refuses control characters that a host path
    // may hold.
    const std::string p = PercentDecoded(GetPart(u.get(), CURLUPART_PATH));
    // This test has to follow the decoding, which can bring in a zero byte that would cut the path
    // short in a C call.
    if (p.empty() || p[0] != '/' || p.find('\0') != std::string::npos)
        return false;
    *path = p;
    return true;
}

std::string CanonicalUrl(const std::string& url) {
    UrlHandle u(curl_url());
    if (!u || !SetUrl(u.get(), url))
        return {};
    const std::string scheme = GetPart(u.get(), CURLUPART_SCHEME);
    if (!IsWebScheme(scheme)) {
        curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
        return GetPart(u.get(), CURLUPART_URL);
    }
    // The URL is rebuilt from its parts, and the fragment is left out. For http, port 80 is
    // dropped and 8080 kept, the host is put in lower case, and an empty path becomes "/".
    std::string canonical = scheme + "://";
    const std::string user = GetPart(u.get(), CURLUPART_USER);
    if (!user.empty()) {
        canonical += user;
        const std::string password = GetPart(u.get(), CURLUPART_PASSWORD);
        if (!password.empty())
            canonical += ":" + password;
        canonical += "@";
    }
    canonical += AsciiLower(GetPart(u.get(), CURLUPART_HOST));
    const std::string port = GetPart(u.get(), CURLUPART_PORT);
    if (!port.empty() && !(scheme == "http" && port == "80") &&
        !(scheme == "https" && port == "443")) {
        canonical += ":" + port;
    }
    const std::string path = GetPart(u.get(), CURLUPART_PATH);
    canonical += path.empty() ? "/" : NormalisedEscapes(path);
    const std::string query = GetPart(u.get(), CURLUPART_QUERY);
    if (!query.empty())
        canonical += "?" + NormalisedEscapes(query);
    return canonical.size() > kMaxUrlLength ? std::string() : canonical;
}

std::string UrlFileName(const std::string& url) {
    UrlHandle u(curl_url());
    std::string p;
    if (u && SetUrl(u.get(), url)) {
        // Decoding comes before the search for the last slash, so "a%2Fb.mid" gives "b.mid".
        p = PercentDecoded(GetPart(u.get(), CURLUPART_PATH));
    } else {
        // Text that libcurl refuses, such as a relative reference, has its query and fragment cut
        // off by hand and is not decoded.
        p = url;
        const size_t cut = p.find_first_of("?#");
        if (cut != std::string::npos)
            p.resize(cut);
    }
    const size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string UrlExtension(const std::string& url) {
    const std::string name = UrlFileName(url);
    const size_t dot = name.rfind('.');
    // No dot, or a dot at the very end, means no extension. "a.tar.GZ" gives "gz", in the lower
    // case that the registered plug-in extensions are held in.
    if (dot == std::string::npos || dot + 1 == name.size())
        return {};
    return AsciiLower(name.substr(dot + 1));
}

}  // namespace browser
