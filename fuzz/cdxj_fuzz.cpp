// The CDXJ index reader over arbitrary lines: each line is parsed, and what it accepts keeps its
// promises (a URL, a file name, a date that prints back to the same timestamp).
#include <cstdint>
#include <string>
#include <string_view>

#include "browser/archive/archive_date.h"
#include "browser/archive/cdxj.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at <= input.size()) {
        size_t end = input.find('\n', at);
        if (end == std::string_view::npos)
            end = input.size();
        browser::archive::CdxjEntry e;
        std::string error;
        const int got = browser::archive::ParseCdxjLine(input.substr(at, end - at), &e, &error);
        if (got < 0 && error.empty())
            __builtin_trap();
        if (got > 0) {
            if (e.url.empty() || e.filename.empty())
                __builtin_trap();
            int64_t back = 0;
            if (!browser::archive::ParseTimestamp14(browser::archive::Timestamp14(e.date), &back) ||
                back != e.date) {
                __builtin_trap();
            }
        }
        at = end + 1;
    }
    return 0;
}
