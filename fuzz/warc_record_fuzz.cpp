// The WARC record reader over arbitrary bytes, as a plain file or gzip members: the index pass
// over the records, then every capture read back (revisits resolved, HTTP bodies decoded) and
// fetched as a page would fetch it, redirects and all; and the index made in stretches read side
// by side is the one a single pass makes.
#include <cstdint>
#include <string>
#include <vector>

#include "browser/archive/archive_fetch.h"
#include "browser/archive/archive_pages.h"
#include "browser/archive/web_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto a = browser::archive::WebArchive::OpenWarcBytes(std::vector<uint8_t>(data, data + size),
                                                         &error);
    if (!a) {
        if (error.empty())
            __builtin_trap();  // a refusal always says why
        return 0;
    }
    browser::FetchLimits limits;
    limits.maxBytes = 1 << 20;
    for (size_t i = 0; i < a->CaptureCount() && i < 64; ++i) {
        browser::archive::ArchivedResponse r;
        if (a->Read(i, 1 << 20, &r, &error) && r.body.size() > (1u << 20))
            __builtin_trap();
        const browser::archive::CaptureInfo info = a->Capture(i);
        const auto f = browser::archive::FetchFromArchive(*a, info.url, info.date, limits);
        if (f.captures.size() > browser::archive::kMaxArchiveRedirects + 1)
            __builtin_trap();
    }
    std::vector<std::string> problems;
    browser::archive::FindPlayerPages(*a, &problems, 8);
    // Read in stretches side by side, the same bytes give the same index.
    browser::archive::OpenOptions stretches;
    stretches.stretchBytes = 512;
    auto b = browser::archive::WebArchive::OpenWarcBytes(std::vector<uint8_t>(data, data + size),
                                                         &error, stretches);
    if (!b || b->CaptureCount() != a->CaptureCount() || b->Warnings() != a->Warnings())
        __builtin_trap();
    for (size_t i = 0; i < a->CaptureCount(); ++i) {
        const browser::archive::CaptureInfo x = a->Capture(i), y = b->Capture(i);
        if (x.url != y.url || x.date != y.date || x.status != y.status || x.html != y.html ||
            x.revisit != y.revisit) {
            __builtin_trap();
        }
    }
    return 0;
}
