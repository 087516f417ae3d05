/*
 * Answers a request for a URL from the archive alone. Each pass of the loop finds a capture, reads
 * it and records it, then either moves on to its redirect target or returns. Only the last return
 * delivers a body and sets ok; the earlier ones set an error.
 */
#include "browser/archive/archive_fetch.h"

#include <curl/curl.h>

#include "browser/archive/archive_date.h"
#include "browser/url.h"

namespace browser::archive {

ArchiveFetch FetchFromArchive(WebArchive& archive, const std::string& url, int64_t near,
                              const FetchLimits& limits) {
    ArchiveFetch f;
    FetchResult& r = f.result;
    std::string current = url;
    for (int hop = 0;; ++hop) {
        // `near` stays the same on every hop, so a redirect's target is chosen by the caller's
        // time and not by the redirect's date.
        const std::optional<size_t> capture = archive.Find(current, near);
        if (!capture) {
            r.httpStatus = 404;
            r.error = "not in the archive: " + current;
            return f;
        }
        ArchivedResponse response;
        std::string error;
        if (!archive.Read(*capture, static_cast<uint64_t>(limits.maxBytes), &response, &error)) {
            r.error = error;
            return f;
        }
        // Recorded before the status is judged, so redirects and error answers are listed too, but
        // a capture that failed to read is not.
        f.captures.push_back(
            UsedCapture{response.url, response.date, response.status, response.revisitedDate});
        f.date = response.date;
        const std::string location(response.Field("Location"));
        // A 3xx answer without a Location is not followed and is delivered below.
        if (response.status >= 300 && response.status < 400 && !location.empty()) {
            // Hops count from 0, so ten redirects are followed and the eleventh ends the fetch, as
            // does a loop.
            if (hop == kMaxArchiveRedirects) {
                r.error = "more than " + std::to_string(kMaxArchiveRedirects) + " redirects";
                return f;
            }
            const std::string next = ResolveUrl(current, location);
            if (next.empty() || !IsWebScheme(UrlScheme(next))) {
                r.error = "a redirect to a bad URL: " + location.substr(0, 200);
                return f;
            }
            current = next;
            continue;
        }
        r.httpStatus = response.status;
        if (response.status >= 400) {
            r.error = "HTTP error " + std::to_string(response.status);
            return f;
        }
        r.ok = true;
        r.finalUrl = current;
        SplitContentType(response.Field("Content-Type"), &r.mimeType, &r.charset);
        r.body = std::move(response.body);
        const std::string modified(response.Field("Last-Modified"));
        // curl_getdate gives -1 for a date it cannot read, so a missing or malformed header falls
        // back to the capture's date.
        const time_t stamp = modified.empty() ? -1 : curl_getdate(modified.c_str(), nullptr);
        r.lastModified = stamp > 0 ? static_cast<int64_t>(stamp) : response.date;
        return f;
    }
}

std::string DescribeCapture(const UsedCapture& c) {
    std::string text = "capture " + c.url + " " + IsoDate(c.date) + " " + std::to_string(c.status);
    if (c.revisitedDate != 0)
        text += " revisit of " + IsoDate(c.revisitedDate);
    return text;
}

}  // namespace browser::archive
