// Fetching a URL from a web archive as the web would have answered it when the page was
// captured: the capture nearest in time to the page's own, redirects followed inside the archive
// (at most 10), an error status as the server's error. Nothing is ever fetched live: a URL the
// archive does not hold is an HTTP 404.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser/archive/web_archive.h"
#include "browser/fetch.h"

namespace browser::archive {

constexpr int kMaxArchiveRedirects = 10;

// One capture a fetch used: its URL as recorded, its date and status.
struct UsedCapture {
    std::string url;
    int64_t date = 0;
    int status = 0;
    int64_t revisitedDate = 0;  // a revisit: the date of the capture whose payload it gave
};

struct ArchiveFetch {
    FetchResult result;  // as FetchUrl gives it; lastModified from Last-Modified, else WARC-Date
    std::vector<UsedCapture> captures;  // in the order they were read, redirects first
    int64_t date = 0;                   // the date of the capture delivered
};

ArchiveFetch FetchFromArchive(WebArchive& archive, const std::string& url, int64_t near,
                              const FetchLimits& limits = FetchLimits{});

// "capture URL DATE STATUS" (with "revisit of DATE" for a revisit): how the event log names a
// capture.
std::string DescribeCapture(const UsedCapture& capture);

}  // namespace browser::archive
