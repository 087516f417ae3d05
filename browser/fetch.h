// Fetching a URL's bytes: file: URLs from the local disk, http: and https: through libcurl
// (redirects followed, HTTP errors are failures). Every fetch ends: connections and transfers have
// time limits, and bodies a size limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace browser {

struct FetchLimits {
    int64_t maxBytes = 64 << 20;
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 60000;
    // A transfer slower than 1 byte a second for this long is given up.
    long stallSeconds = 15;
};

struct FetchResult {
    bool ok = false;
    std::string finalUrl;  // after redirects
    std::string mimeType;  // from Content-Type, lower case, without parameters; may be empty
    std::string charset;   // Content-Type's charset parameter, lower case; may be empty
    std::vector<uint8_t> body;
    int64_t lastModified = 0;  // seconds since 1970, 0 when unknown
    long httpStatus = 0;       // 0 for files
    std::string error;         // why it failed, for the status line
    // The server could not be reached, or took the connection and did not begin an answer in
    // time; not for a response that stalled or broke off once begun.
    bool unreachable = false;
};

// A Content-Type value split into its MIME type (lower case, without parameters) and its charset
// parameter (lower case; empty when it names none).
void SplitContentType(std::string_view value, std::string* mimeType, std::string* charset);

// The server part of a web URL ("http://host:port"); empty for other URLs.
std::string UrlServer(const std::string& url);

// Fetches an absolute file:, http: or https: URL; any other scheme fails.
FetchResult FetchUrl(const std::string& url, const FetchLimits& limits = FetchLimits{});

}  // namespace browser
