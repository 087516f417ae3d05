// Writing web archives for tests, fuzz seeds and benchmarks: WARC records (warcinfo, request,
// response, revisit, resource, metadata, or any bytes at all), plain, one gzip member per record
// or gzip over the whole file, written to memory or straight to a file; a CDXJ index of what was
// written; and a WACZ package of it through libzip.
//
// And the archived test site: two pages with players, a playlist, music behind a redirect, an
// animation sent gzip-encoded and chunked, a sound kept as a resource record, and revisits of an
// animation (identical payload) and of the background tile (not modified).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

namespace klxtest {

enum class WarcGzip { None, PerRecord, WholeFile };

using HttpFields = std::vector<std::pair<std::string, std::string>>;

// An HTTP/1.x response's head: status line, fields, empty line.
std::string HttpHead(int status, const HttpFields& fields, const char* version = "HTTP/1.1");
// The bytes in the chunked transfer coding, in chunks of `chunk` bytes.
std::string Chunked(const std::string& body, size_t chunk = 1000);
// One gzip member holding `bytes`.
std::string GzipBytes(const std::string& bytes);
// `bytes` through deflate with zlib's `windowBits` (15 a zlib stream, -15 raw, 31 gzip).
std::string Deflated(const std::string& bytes, int windowBits, int level = 6);
// A payload digest as the records name it ("sha1:" and base 32).
std::string PayloadDigest(const std::string& payload);
// "sha256:" and the hexadecimal SHA-256 of the bytes, as a WACZ's datapackage.json names them.
std::string Sha256Hex(const std::string& bytes);

class WarcWriter {
public:
    // To memory; or, with `file`, straight to it (the caller opens and closes it).
    explicit WarcWriter(WarcGzip gzip, FILE* file = nullptr);
    ~WarcWriter();
    WarcWriter(const WarcWriter&) = delete;
    WarcWriter& operator=(const WarcWriter&) = delete;

    // What a record was written as, for an index.
    struct Written {
        std::string type, url;
        int64_t date = 0;
        int status = 0;
        std::string mime;
        std::string digest;
        uint64_t offset = 0, length = 0;  // in the file written
    };

    void Warcinfo(int64_t date);
    void Request(const std::string& url, int64_t date);
    // A response: `head` as HttpHead makes it, `body` as sent (already in its codings), and the
    // payload it stands for (for the digest).
    void Response(const std::string& url, int64_t date, const std::string& head,
                  const std::string& body, const std::string& payload);
    void Revisit(const std::string& url, int64_t date, bool notModified,
                 const std::string& refersToUrl, int64_t refersToDate, const std::string& digest,
                 const std::string& head);
    void Resource(const std::string& url, int64_t date, const std::string& mime,
                  const std::string& bytes);
    void Metadata(const std::string& url, int64_t date, const std::string& text);
    // A record of these fields and this block, exactly; a Content-Length is not added.
    void Record(const HttpFields& fields, const std::string& block,
                const char* version = "WARC/1.0");
    // Bytes of no record at all.
    void Raw(const std::string& bytes);

    // The zlib level of the gzip members written from here on (6 unless told).
    void SetLevel(int level) { level_ = level; }

    // Ends the file (the whole-file gzip stream); then Bytes() holds it when written to memory.
    void Finish();
    const std::vector<uint8_t>& Bytes() const { return out_; }
    const std::vector<Written>& Records() const { return written_; }
    uint64_t Size() const { return offset_; }

private:
    void Emit(const std::string& record, Written w);
    void Put(const void* data, size_t size);

    WarcGzip gzip_;
    FILE* file_;
    std::vector<uint8_t> out_;
    uint64_t offset_ = 0;
    uint64_t serial_ = 0;
    int level_ = 6;
    z_stream whole_{};
    bool finished_ = false;
    std::vector<Written> written_;
};

// The CDXJ index of the captures written (responses, revisits, resources), sorted as indexes are.
std::string CdxjIndex(const std::vector<WarcWriter::Written>& records, const std::string& filename);

struct WaczMember {
    std::string name;
    std::string bytes;
    bool store = true;  // stored as it is; otherwise deflated
};
// Writes a WACZ (a zip) of these members; false when libzip cannot write it.
bool WriteZip(const std::string& path, const std::vector<WaczMember>& members);

// The archived test site, captured under `base` ("http://host/site/"): index.html at kSiteDate,
// second.html an hour later. Its files come from the example site.
constexpr int64_t kSiteDate = 1714557600;  // 2024-05-01T10:00:00Z
void WriteTestSite(WarcWriter& w, const std::string& base);
// The pages.jsonl of the test site.
std::string TestSitePages(const std::string& base);
// The test site as a .warc, .warc.gz (one member per record; `wholeGzip`: one for the file) or
// .wacz file, by the extension of `path`. False with `error` when it cannot be written.
bool WriteTestSiteArchive(const std::string& path, const std::string& base, bool wholeGzip,
                          std::string* error);

// What the live test site serves for each path under `base`, for comparing: the redirect too.
struct LiveFile {
    std::string name;  // relative to base
    int status = 200;
    std::string contentType;
    std::string body;
    std::string location;
};
std::vector<LiveFile> TestSiteFiles();

}  // namespace klxtest
