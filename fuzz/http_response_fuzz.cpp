// The decoder of recorded HTTP responses over arbitrary bytes: the head, the chunked transfer
// coding and the content codings, with a small limit on the decoded body.
#include <cstdint>
#include <string>
#include <vector>

#include "browser/archive/http_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint64_t kLimit = 256 << 10;
    browser::archive::HttpHead head;
    std::vector<uint8_t> body;
    std::string error;
    if (browser::archive::DecodeHttpResponse({data, size}, kLimit, &head, &body, &error)) {
        if (body.size() > kLimit || head.status < 100 || head.status > 999 ||
            head.bodyStart > size) {
            __builtin_trap();
        }
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
