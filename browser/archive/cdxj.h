// CDXJ index lines, as WACZ packages carry them in indexes/index.cdxj: a sort key, a 14-digit
// timestamp and a JSON object naming the capture's URL, status, MIME type and where its record
// is (the WARC file's name, the record's offset and length there).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace browser::archive {

constexpr size_t kMaxCdxjLineBytes = 64 << 10;

struct CdxjEntry {
    std::string url;
    int64_t date = 0;
    int status = 0;  // 0 when the line gives none
    std::string mime;
    std::string filename;
    uint64_t offset = 0;
    uint64_t length = 0;
};

// 1 with the entry; 0 for a line that names no capture (blank, or a "!" header); -1 with `error`
// for a malformed line.
int ParseCdxjLine(std::string_view line, CdxjEntry* entry, std::string* error);

}  // namespace browser::archive
