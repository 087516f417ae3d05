// HTTP responses as web archives record them (HTTP/1.0 and 1.1): the status line, the header
// fields, and the body with its transfer coding (chunked) and content codings (gzip, deflate)
// undone through zlib. Every step is bounded: the head's size and field count, the decoded body's
// size, the chunks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace browser::archive {

constexpr size_t kMaxHttpHeadBytes = 64 << 10;
constexpr size_t kMaxHttpFields = 256;

struct HttpHead {
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> fields;  // names and values as written
    size_t bodyStart = 0;  // where the body starts in the bytes parsed

    // The first field of that name (compared without regard to case); "" when there is none.
    std::string_view Field(std::string_view name) const;
};

// Parses the status line and the header fields at the start of `bytes`. A head cut off before
// its empty line is taken when `bytes` end there (a revisit records only the head). False with
// `error` for anything that is not an HTTP/1.x response head.
bool ParseHttpHead(std::span<const uint8_t> bytes, HttpHead* head, std::string* error);

// The body as the server meant it: the chunked transfer coding and then every content coding
// undone, in the reverse of the order they were applied. At most `maxBytes`; false with `error`
// when it would be more, when a coding is damaged or when a coding is not one of gzip, x-gzip,
// deflate and identity.
bool DecodeHttpBody(const HttpHead& head, std::span<const uint8_t> body, uint64_t maxBytes,
                    std::vector<uint8_t>* decoded, std::string* error);

// Both: a whole recorded response.
bool DecodeHttpResponse(std::span<const uint8_t> bytes, uint64_t maxBytes, HttpHead* head,
                        std::vector<uint8_t>* body, std::string* error);

}  // namespace browser::archive
