// A web archive opened for replay: a WARC file (plain, one gzip member per record, or gzip as a
// whole) or a WACZ package of WARC files with its page list and CDXJ index. Opening builds an
// index of the captures (the package's CDXJ index when it has a sound one, else one pass over
// the record headers that decodes no body into memory); each capture is then read on its own
// from its place in the file.
//
// Captures are looked up as replay systems do: by the URL's canonical form (browser/url.h), the
// capture nearest in time to a given date. A revisit record is answered with the payload of the
// capture it revisits and its own status and header fields.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser/archive/byte_source.h"
#include "browser/archive/record_stream.h"
#include "browser/archive/warc_record.h"

namespace browser::archive {

class ZipPackage;

// True for the names of the archives this reader opens: .warc, .warc.gz and .wacz files.
bool IsArchivePath(const std::string& path);

// A page the package lists (pages/pages.jsonl), in its order.
struct ListedPage {
    std::string url;
    int64_t date = 0;  // 0 when the list gives none
    std::string title;
};

struct CaptureInfo {
    std::string url;  // canonical
    int64_t date = 0;
    int status = 0;  // the recorded HTTP status (200 for a resource)
    bool html = false;
    bool revisit = false;
};

// A capture read back: what the server answered, its body decoded.
struct ArchivedResponse {
    std::string url;  // as the record names it
    int64_t date = 0;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> fields;  // HTTP header fields
    std::vector<uint8_t> body;
    int64_t revisitedDate = 0;  // for a revisit: the date of the capture whose payload it has

    // The first field of that name (compared without regard to case); "" when there is none.
    std::string_view Field(std::string_view name) const;
};

// How an archive's index is built.
struct OpenOptions {
    // A gzip file of one member per record is read in stretches of at least this many bytes side
    // by side, one a processor; the index is the same as one pass would make.
    uint64_t stretchBytes = 32 << 20;
    // Inside a long gzip member an access point every so many decoded bytes: reading a record
    // there decodes at most this much before it.
    uint64_t pointSpacing = 8 << 20;
};

class WebArchive {
public:
    // Null with `error` when the file cannot be read as an archive. What was damaged but could be
    // passed over is in Warnings().
    static std::unique_ptr<WebArchive> Open(const std::string& path, std::string* error,
                                            const OpenOptions& options = OpenOptions{});
    // A WARC file's bytes (plain or gzip), for tests and fuzz targets.
    static std::unique_ptr<WebArchive> OpenWarcBytes(std::vector<uint8_t> bytes, std::string* error,
                                                     const OpenOptions& options = OpenOptions{});
    ~WebArchive();
    WebArchive(const WebArchive&) = delete;
    WebArchive& operator=(const WebArchive&) = delete;

    const std::string& Path() const { return path_; }
    const std::vector<std::string>& Warnings() const { return warnings_; }
    const std::vector<ListedPage>& ListedPages() const { return pages_; }
    bool IndexedFromCdxj() const { return fromCdxj_; }

    // Captures, in the order of their records.
    size_t CaptureCount() const { return entries_.size(); }
    CaptureInfo Capture(size_t index) const;
    // The capture of `url` nearest in time to `near` (seconds since 1970; the earlier of two
    // equally near). An http: URL not captured is looked up as https: and the other way round.
    std::optional<size_t> Find(const std::string& url, int64_t near) const;
    // Reads a capture, its body at most `maxBytes` once decoded. False with `error` when its
    // record is damaged, too large or (a revisit) refers to no capture in the archive.
    bool Read(size_t index, uint64_t maxBytes, ArchivedResponse* response, std::string* error);

    // The bytes the index holds in memory.
    size_t IndexBytes() const;
    // Whether every read is at an offset of a file with no position of its own (pread, or bytes
    // in memory), so that processes forked from this one may read the archive side by side. The
    // members of a zip package are read through the package's one file position: they are not.
    bool ReadsWithoutFilePosition() const;

private:
    struct WarcFile;
    // One capture in 32 bytes; its key (the canonical URL) is in `keys_`.
    struct Entry {
        uint64_t at = 0;  // where its record starts, in the way `where` says
        int64_t date = 0;
        uint32_t key = 0;
        uint16_t keyLength = 0;
        uint16_t status = 0;
        uint16_t file = 0;
        uint8_t where = 0;
        uint8_t flags = 0;
    };

    WebArchive();
    static std::unique_ptr<WebArchive> Finished(std::unique_ptr<WebArchive> a, std::string* error);
    bool OpenWacz(std::string* error);
    void ReadPageList();
    bool ReadCdxj(uint64_t member, std::string* why);
    struct ScanPart;
    void Scan(uint16_t file);
    void ScanRecords(RecordStream& stream, uint16_t file, uint64_t stopAt,
                     bool everyRecordItsMember, ScanPart* part);
    void ScanStretch(uint16_t file, uint64_t from, uint64_t to, ScanPart* part);
    void Merge(ScanPart& part);
    bool AddEntry(const std::string& url, Entry entry);
    void Finish();
    std::pair<size_t, size_t> KeyRange(std::string_view key) const;
    std::string_view Key(const Entry& e) const;
    bool ReadRecord(size_t index, uint64_t maxBlock, WarcHeader* header,
                    std::vector<uint8_t>* block, std::string* error);
    std::optional<size_t> FindRevisited(size_t revisit, const WarcHeader& header,
                                        int64_t* referredDate);

    std::string path_;
    OpenOptions options_;
    std::vector<std::string> warnings_;
    std::vector<ListedPage> pages_;
    std::unique_ptr<ZipPackage> package_;
    std::vector<std::unique_ptr<WarcFile>> files_;
    std::string keys_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> byKey_;  // entries sorted by key, then date, then record order
    bool fromCdxj_ = false;
};

}  // namespace browser::archive
