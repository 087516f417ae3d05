// WARC records (ISO 28500, versions 1.0 and 1.1): a version line, named fields up to an empty
// line, a block of Content-Length bytes and two CRLFs. The reader checks what it relies on (the
// version line, WARC-Type, a Content-Length that ends where the record ends) and nothing more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser/archive/record_stream.h"

namespace browser::archive {

constexpr size_t kMaxWarcHeaderBytes = 64 << 10;
constexpr size_t kMaxWarcFields = 256;
constexpr uint64_t kMaxBlockBytes = uint64_t{1} << 40;

struct WarcHeader {
    std::string version;                                      // "WARC/1.0"
    std::vector<std::pair<std::string, std::string>> fields;  // names and values as written
    uint64_t contentLength = 0;

    // The first field of that name (compared without regard to case); "" when there is none.
    std::string_view Field(std::string_view name) const;
    // WARC-Type in lower case: "response", "revisit", "resource", "request", ...
    std::string Type() const;
    // WARC-Target-URI without the angle brackets some writers put around it.
    std::string TargetUri() const;
    // WARC-Date in seconds since 1970; 0 when it is missing or malformed.
    int64_t Date() const;
};

// Reads the header of the record at the stream's place. 1 with the header; 0 when the stream
// ends cleanly first (blank lines only); -1 with `error` otherwise.
int ReadWarcHeader(RecordStream& stream, WarcHeader* header, std::string* error);

// Reads the two CRLFs after a block. The stream's end in their place is taken too (a last record
// whose writer left them out); anything else means the Content-Length was wrong.
bool ReadRecordEnd(RecordStream& stream, std::string* error);

// A whole number of at most 18 decimal digits and nothing else.
bool ParseDecimal(std::string_view text, uint64_t* value);

// The value of a header-like field: leading and trailing spaces and tabs removed.
std::string_view TrimField(std::string_view value);

}  // namespace browser::archive
