// URL handling over arbitrary input: the first line is a base, the rest a reference to resolve
// against it; every piece is also taken as a URL and as a local path on its own.
#include <cstdint>
#include <string>

#include "browser/url.h"

namespace {

bool HasDotSegment(const std::string& path) {
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string segment = path.substr(at, slash - at);
        if (segment == "." || segment == "..")
            return true;
        at = slash + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string base = input.substr(0, newline);
    const std::string ref =
        newline == std::string::npos ? std::string() : input.substr(newline + 1);
    const std::string resolved = browser::ResolveUrl(base, ref);
    if (resolved.size() > browser::kMaxUrlLength)
        __builtin_trap();
    for (const std::string* s : {&base, &ref, &resolved}) {
        browser::UrlScheme(*s);
        browser::LooksLikeUrl(*s);
        browser::UrlExtension(*s);
        std::string path;
        if (browser::PathFromFileUrl(*s, &path) && path.find('\0') != std::string::npos)
            __builtin_trap();
        const std::string url = browser::FileUrlFromPath(*s);
        if (!url.empty() && s->find('\0') == std::string::npos && !s->empty() && (*s)[0] == '/' &&
            !HasDotSegment(*s)) {
            // A local path comes back unchanged from its file: URL (dot segments are resolved
            // on the way, as the host resolves them).
            if (!browser::PathFromFileUrl(url, &path) || path != *s)
                __builtin_trap();
        }
    }
    return 0;
}
