/*
 * Builds an index of the web captures in a WARC file or in a WACZ package of them, and reads
 * single records back on demand. Opening fills files_, then entries_ and keys_, either from the
 * package's CDXJ index or by scanning the records; Finish then sorts byKey_, on which the lookups
 * rely. An entry holds just a position and a few facts, so Read returns to the source, parses the
 * record again and checks that it is the one the index meant. Large gzip files may be scanned by
 * several threads, each filling its own ScanPart, and the calling thread alone merges these into
 * the shared index.
 */
#include "browser/archive/web_archive.h"

#include <strings.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <tuple>

#include "browser/archive/archive_date.h"
#include "browser/archive/cdxj.h"
#include "browser/archive/http_response.h"
#include "browser/archive/zip_package.h"
#include "browser/text_encoding.h"
#include "browser/url.h"

namespace browser::archive {

namespace {

// What the index pass reads of a block: enough for the HTTP head of nearly every response.
constexpr size_t kHeadPeek = 16 << 10;
constexpr uint64_t kMaxListBytes = 64 << 20;  // pages.jsonl, datapackage.json
// Applied to each ScanPart and again in Merge, so a badly damaged file cannot flood the list.
constexpr size_t kMaxWarnings = 100;
// A gzip file is read in at most so many stretches side by side.
constexpr uint64_t kMaxStretches = 16;

// Says what Entry::at counts, and so how ReadRecord gets back to the record.
enum Where : uint8_t {
    kFileOffset,     // a plain file: the record starts at this offset
    kMemberStart,    // a gzip file: a member starts at this offset, with the record
    kDecodedOffset,  // a gzip file: this offset of the decoded stream, through an access point
};

enum Flags : uint8_t {
    kHtml = 1,
    kRevisit = 2,
};

// Letter case is ignored, so "X.WARC.GZ" counts as ".warc.gz".
bool EndsWith(const std::string& s, std::string_view end) {
    return s.size() >= end.size() &&
           ::strncasecmp(s.data() + s.size() - end.size(), end.data(), end.size()) == 0;
}

// Parameters are cut off first: "Text/HTML; charset=utf-8" is compared as "text/html". Without a
// semicolon, find gives npos and substr keeps the whole value.
bool IsHtmlType(std::string_view contentType) {
    const std::string mime = AsciiLower(TrimField(contentType.substr(0, contentType.find(';'))));
    return mime == "text/html" || mime == "application/xhtml+xml";
}

// The subtraction is done on unsigned values because the signed one can overflow: INT64_MAX and -1
// are 2^63 apart, which only uint64_t can hold.
uint64_t Distance(int64_t a, int64_t b) {
    return a >= b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                  : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

// Expects the lower-case form that WarcHeader::Type returns.
bool IsCaptureType(const std::string& type) {
    return type == "response" || type == "revisit" || type == "resource";
}

}  // namespace

// `points` is filled only by the single pass at the end of Scan, and stays empty for plain files.
// ReadRecord searches it by binary search, so it must stay in ascending order of decoded offset.
struct WebArchive::WarcFile {
    std::string name;  // as the package's index names it
    std::unique_ptr<ByteSource> source;
    bool gzip = false;
    std::vector<AccessPoint> points;
};

bool IsArchivePath(const std::string& path) {
    return EndsWith(path, ".warc") || EndsWith(path, ".warc.gz") || EndsWith(path, ".wacz");
}

// The view points into `fields` and lasts only as long as they do.
std::string_view ArchivedResponse::Field(std::string_view name) const {
    for (const auto& [n, v] : fields) {
        if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0)
            return v;
    }
    return {};
}

// Constructor and destructor are defined here because the unique_ptrs in files_ need WarcFile to
// be a complete type.
WebArchive::WebArchive() = default;
WebArchive::~WebArchive() {
    // The members' sources go before the package they read from.
    files_.clear();
}

// Only the ".wacz" ending is looked at; a file of another name is read as a WARC, and Scan finds
// out from its first bytes whether it is gzip. Errors that prevent opening go to `error`, while
// damage met in the records becomes warnings that Finished weighs.
std::unique_ptr<WebArchive> WebArchive::Open(const std::string& path, std::string* error,
                                             const OpenOptions& options) {
    std::unique_ptr<WebArchive> a(new WebArchive());
    a->path_ = path;
    a->options_ = options;
    if (EndsWith(path, ".wacz")) {
        if (!a->OpenWacz(error))
            return nullptr;
    } else {
        auto file = std::make_unique<WarcFile>();
        file->name = path;
        file->source = OpenFileSource(path, error);
        if (!file->source)
            return nullptr;
        a->files_.push_back(std::move(file));
        a->Scan(0);
    }
    return Finished(std::move(a), error);
}

// Common end of both ways to open. An archive without captures but also without warnings is
// returned as an empty one. The index must be complete by now, since Finish sorts the entries that
// exist at that moment.
std::unique_ptr<WebArchive> WebArchive::Finished(std::unique_ptr<WebArchive> a,
                                                 std::string* error) {
    // An archive of which nothing could be read is refused with the reason.
    if (a->entries_.empty() && !a->warnings_.empty()) {
        *error = a->warnings_.front();
        return nullptr;
    }
    a->Finish();
    return a;
}

// Takes over the bytes and indexes them like a file on disk. The name "(memory)" stands in for a
// path in messages.
std::unique_ptr<WebArchive> WebArchive::OpenWarcBytes(std::vector<uint8_t> bytes,
                                                      std::string* error,
                                                      const OpenOptions& options) {
    std::unique_ptr<WebArchive> a(new WebArchive());
    a->path_ = "(memory)";
    a->options_ = options;
    auto file = std::make_unique<WarcFile>();
    file->name = a->path_;
    file->source = MemorySource(std::move(bytes), a->path_);
    a->files_.push_back(std::move(file));
    a->Scan(0);
    return Finished(std::move(a), error);
}

// The WARC members are opened first, because each CDXJ line is matched by name against files_.
// Fails when the package or one of its WARC members cannot be opened, or when it holds none;
// trouble with the other lists only adds warnings.
bool WebArchive::OpenWacz(std::string* error) {
    package_ = ZipPackage::Open(path_, error);
    if (!package_)
        return false;
    const std::vector<std::string>& names = package_->Names();
    for (uint64_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        if (n.rfind("archive/", 0) != 0 || !(EndsWith(n, ".warc") || EndsWith(n, ".warc.gz")))
            continue;
        // Entry::file has 16 bits, so a further file could not be numbered.
        if (files_.size() == UINT16_MAX) {
            warnings_.push_back(path_ + ": only the first 65535 WARC files are read");
            break;
        }
        auto file = std::make_unique<WarcFile>();
        // Drops the eight characters of "archive/"; ReadCdxj strips the same prefix from the names
        // it looks up.
        file->name = n.substr(8);
        file->source = package_->OpenMember(i, error);
        if (!file->source)
            return false;
        uint8_t magic[3] = {};
        std::string ignored;
        // The content decides, not the name. ReadCdxj needs the flag to choose Entry::where, so it
        // cannot wait for Scan, which sets it again. A member too short for the three bytes counts
        // as plain.
        file->gzip = ReadExactly(*file->source, 0, magic, &ignored) && LooksLikeGzip(magic);
        files_.push_back(std::move(file));
    }
    if (files_.empty()) {
        *error = path_ + ": the package holds no WARC file under archive/";
        return false;
    }
    if (const auto dp = package_->Find("datapackage.json")) {
        std::string text, why;
        // Parsed only to warn about a malformed file; nothing from it is kept.
        if (!package_->ReadWhole(*dp, kMaxListBytes, &text, &why))
            warnings_.push_back(why);
        else if (!nlohmann::json::parse(text, nullptr, false).is_object())
            warnings_.push_back(path_ + ": datapackage.json is not a JSON object");
    } else {
        warnings_.push_back(path_ + ": the package has no datapackage.json");
    }
    ReadPageList();
    std::string why;
    const auto index = package_->Find("indexes/index.cdxj");
    if (index && ReadCdxj(*index, &why)) {
        fromCdxj_ = true;
        return true;
    }
    if (index)
        warnings_.push_back(path_ + ": indexes/index.cdxj: " + why +
                            "; the records are read instead");
    // ReadCdxj may have added entries before the line that failed it. Without clearing, the scan
    // would list those captures a second time.
    keys_.clear();
    entries_.clear();
    for (size_t f = 0; f < files_.size(); ++f)
        Scan(static_cast<uint16_t>(f));
    return true;
}

// Fills pages_ with the lines that carry a URL. The list is optional: a missing one is passed over
// silently, and an unreadable one costs a warning, not the archive.
void WebArchive::ReadPageList() {
    const auto list = package_->Find("pages/pages.jsonl");
    if (!list)
        return;
    std::string text, why;
    if (!package_->ReadWhole(*list, kMaxListBytes, &text, &why)) {
        warnings_.push_back(why);
        return;
    }
    size_t at = 0, lineNumber = 0, bad = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack its newline.
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        ++lineNumber;
        // TrimField leaves a carriage return in place, so a blank line ending in CRLF shows up
        // here as "\r".
        if (TrimField(line).empty() || TrimField(line) == "\r")
            continue;
        // With exceptions turned off, bad JSON yields a discarded value, which is no object and is
        // counted as malformed just below.
        const nlohmann::json page = nlohmann::json::parse(line, nullptr, false);
        if (!page.is_object()) {
            ++bad;
            continue;
        }
        const auto url = page.find("url");
        if (url == page.end() || !url->is_string())
            continue;  // the list's header line, or a line without a page
        ListedPage p;
        p.url = url->get<std::string>();
        const auto ts = page.find("ts");
        // The result is not checked: a page with an unreadable date is still listed.
        if (ts != page.end() && ts->is_string())
            ParseArchiveDate(ts->get<std::string>(), &p.date);
        const auto title = page.find("title");
        if (title != page.end() && title->is_string())
            p.title = title->get<std::string>();
        pages_.push_back(std::move(p));
    }
    if (bad > 0) {
        warnings_.push_back(path_ + ": pages/pages.jsonl: " + std::to_string(bad) +
                            " malformed line(s) passed over");
    }
}

// All or nothing: the first bad line ends the reading with false, and the caller then drops the
// entries added so far and scans the records instead.
bool WebArchive::ReadCdxj(uint64_t member, std::string* why) {
    std::string error;
    std::unique_ptr<ByteSource> source = package_->OpenMember(member, &error);
    if (!source) {
        *why = error;
        return false;
    }
    RecordStream lines(*source, false);
    lines.StartAt(0);
    std::string line;
    CdxjEntry c;
    for (size_t number = 1;; ++number) {
        const int got = lines.ReadLine(&line, kMaxCdxjLineBytes);
        if (got == 0)
            break;
        if (got < 0) {
            *why = lines.Error().empty() ? "line " + std::to_string(number) + " is over 64 KiB"
                                         : lines.Error();
            return false;
        }
        const int parsed = ParseCdxjLine(line, &c, &error);
        if (parsed < 0) {
            *why = "line " + std::to_string(number) + ": " + error;
            return false;
        }
        // A line without a capture is skipped, yet still counts for the line numbers in messages.
        if (parsed == 0)
            continue;
        std::string file = c.filename;
        if (file.rfind("archive/", 0) == 0)
            file = file.substr(8);
        size_t f = 0;
        // A linear search; if two members share a name, the first one is taken.
        while (f < files_.size() && files_[f]->name != file)
            ++f;
        if (f == files_.size()) {
            *why =
                "line " + std::to_string(number) + " names a WARC file the package does not hold";
            return false;
        }
        const uint64_t size = files_[f]->source->Size();
        // The first test keeps the subtraction in the second from wrapping, and comparing against
        // the rest avoids a sum that could overflow. With a size of 100, offset 90 and length 20,
        // 20 exceeds the remaining 10 and the line is refused.
        if (c.offset >= size || c.length > size - c.offset) {
            *why = "line " + std::to_string(number) + " points past the end of archive/" + file;
            return false;
        }
        Entry e;
        e.at = c.offset;
        e.date = c.date;
        e.status = static_cast<uint16_t>(c.status);
        e.file = static_cast<uint16_t>(f);
        // The index gives offsets in the file itself, so a record in a gzip file is taken to start
        // a member there. Decoded offsets come only from a scan.
        e.where = files_[f]->gzip ? kMemberStart : kFileOffset;
        const std::string mime = AsciiLower(c.mime);
        // For a revisit this value replaces the payload's type, so whether it is HTML stays
        // unknown.
        if (mime == "warc/revisit")
            e.flags |= kRevisit;
        else if (IsHtmlType(mime))
            e.flags |= kHtml;
        // A URL that yields no usable key is left out without failing the index.
        AddEntry(c.url, e);
    }
    return true;
}

// What one pass over (a stretch of) a WARC file found: its captures in record order, with their
// keys, and what it had to pass over.
struct WebArchive::ScanPart {
    // The keys run together without separators; an entry finds its own by offset and length,
    // counted within this part until Merge moves it.
    std::string keys;
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
    uint64_t start = 0;      // the file offset the pass began at
    uint64_t end = 0;        // where it stopped: a member's start, or the file's size
    bool stopped = false;    // damage ended the reading of the file
    bool found = false;      // a stretch of a parallel pass: a member that starts a record
    bool oneMember = false;  // met a record that does not start its own gzip member

    // Drops a URL that has no canonical form, or whose key would not fit the 16-bit length or
    // 32-bit offset of an Entry. The key is stored once per capture, even when the URL repeats.
    void Add(const std::string& url, Entry e) {
        const std::string key = CanonicalUrl(url);
        if (key.empty() || key.size() > UINT16_MAX || keys.size() + key.size() > UINT32_MAX)
            return;
        e.key = static_cast<uint32_t>(keys.size());
        e.keyLength = static_cast<uint16_t>(key.size());
        keys += key;
        entries.push_back(e);
    }
};

// Appends a part to the shared index and shifts its key offsets: a key at 10 in the part, added
// when keys_ holds 500 bytes, gets offset 500. Not for use by several threads at once; Scan calls
// it after the workers are joined.
void WebArchive::Merge(ScanPart& part) {
    for (Entry e : part.entries) {
        // byKey_ refers to entries by 32-bit number and keys are found by 32-bit offset, so
        // entries beyond either limit are left out.
        if (entries_.size() >= UINT32_MAX || keys_.size() + e.keyLength > UINT32_MAX)
            break;
        const std::string_view key = std::string_view(part.keys).substr(e.key, e.keyLength);
        e.key = static_cast<uint32_t>(keys_.size());
        keys_ += key;
        entries_.push_back(e);
    }
    for (std::string& w : part.warnings) {
        if (warnings_.size() < kMaxWarnings)
            warnings_.push_back(std::move(w));
    }
}

// Goes through a ScanPart of its own so that the key rules of Add and the limits of Merge hold for
// CDXJ entries too. The result tells whether the URL gave a usable key.
bool WebArchive::AddEntry(const std::string& url, Entry e) {
    ScanPart part;
    part.Add(url, e);
    Merge(part);
    return !part.entries.empty();
}

// Each turn of the loop handles one record: header, a peek at the block, a skip to its end, the
// end check, and only then the entry. It ends at the end of the stream, at damage it cannot step
// over, at the first member at or past stopAt or, with everyRecordItsMember, at a record that
// begins inside a member.
void WebArchive::ScanRecords(RecordStream& s, uint16_t fileIndex, uint64_t stopAt,
                             bool everyRecordItsMember, ScanPart* part) {
    WarcFile& f = *files_[fileIndex];
    // One buffer serves every record; only its first n bytes belong to the current one.
    std::vector<uint8_t> peek(kHeadPeek);
    std::string error;
    const auto warn = [&](const std::string& text) {
        if (part->warnings.size() < kMaxWarnings)
            part->warnings.push_back(f.source->Name() + ": " + text);
    };
    // Holds if the stream ends by itself; stopping at a member replaces it.
    part->end = f.source->Size();
    for (;;) {
        uint64_t member = 0;
        const bool atMember = s.AtMemberStart(&member);
        // The member at stopAt is left for the next stretch, whose start must equal this end for
        // the two to join.
        if (atMember && member >= stopAt) {
            part->end = member;
            return;
        }
        // After a read error the place is unknown and says nothing about the file's layout, so
        // that case is left to ReadWarcHeader to report.
        if (f.gzip && !atMember && s.Error().empty()) {
            if (everyRecordItsMember) {
                part->oneMember = true;
                return;
            }
            s.KeepMemberStart();
        }
        // Taken before the header is read, which moves the stream on. In a gzip file this is an
        // offset in the decoded stream, used when no member starts here.
        const uint64_t position = s.Position();
        WarcHeader h;
        const int got = ReadWarcHeader(s, &h, &error);
        if (got == 0)
            return;
        if (got < 0) {
            warn(error + "; the records after it are not read");
            part->stopped = true;
            return;
        }
        const std::string type = h.Type();
        const std::string uri = h.TargetUri();
        // Other records, such as requests, still have their framing read and checked, as that is
        // the only way to the next record.
        bool keep = IsCaptureType(type) && IsWebScheme(UrlScheme(uri));
        Entry e;
        e.at = !f.gzip ? position : atMember ? member : position;
        e.where = !f.gzip ? kFileOffset : atMember ? kMemberStart : kDecodedOffset;
        e.date = h.Date();
        e.file = fileIndex;
        // The part of the block not yet consumed. The skip below must stop exactly at the block's
        // end, so the bytes of the peek are taken off.
        uint64_t left = h.contentLength;
        if (keep && type == "resource") {
            // A resource block is the bare payload without an HTTP head, so the status is supplied
            // and the type comes from the WARC header.
            e.status = 200;
            if (IsHtmlType(h.Field("Content-Type")))
                e.flags |= kHtml;
        } else if (keep) {
            // Bounded by the block as well as the buffer: a 300-byte block gives at most 300
            // bytes, and the record's end is not swallowed.
            const size_t n =
                s.Read({peek.data(), static_cast<size_t>(std::min<uint64_t>(left, peek.size()))});
            left -= n;
            HttpHead head;
            std::string ignored;
            if (ParseHttpHead({peek.data(), n}, &head, &ignored)) {
                e.status = static_cast<uint16_t>(head.status);
                if (IsHtmlType(head.Field("Content-Type")))
                    e.flags |= kHtml;
            } else if (type == "response") {
                keep = false;  // not an HTTP response: nothing a page could ask for
            }
            // Set even if no head could be parsed, since a revisit may have been recorded without
            // one.
            if (type == "revisit")
                e.flags |= kRevisit;
        }
        // A capture enters the index only after its framing has held, so this check comes before
        // the Add at the bottom of the loop.
        const bool skipped = s.Skip(left);
        if (!skipped || !ReadRecordEnd(s, &error)) {
            const std::string why =
                !s.Error().empty() ? s.Error()
                : !skipped         ? "the record of " + uri.substr(0, 200) +
                                 " is cut short: the file ends before its Content-Length of " +
                                 std::to_string(h.contentLength) + " bytes"
                           : "the record of " + uri.substr(0, 200) +
                                 " does not end where its Content-Length says";
            // In a plain file nothing marks where the next record begins once a length is wrong.
            // In a gzip file the next member does, unless the stream itself failed.
            if (!f.gzip || !s.Error().empty()) {
                warn(why + "; the records after it are not read");
                part->stopped = true;
                return;
            }
            // One member per record: the next member starts the next record.
            warn(why + "; passed over");
            if (!s.SkipRestOfMember()) {
                warn(s.Error() + "; the records after it are not read");
                part->stopped = true;
                return;
            }
            continue;
        }
        if (keep)
            part->Add(uri, e);
    }
}

// A stretch of a gzip file from `from` to `to`, read on its own: from the first member in it
// that starts a WARC record, up to the first member at or after `to`.
void WebArchive::ScanStretch(uint16_t fileIndex, uint64_t from, uint64_t to, ScanPart* part) {
    WarcFile& f = *files_[fileIndex];
    std::vector<uint8_t> bytes(64 << 10);
    std::string error;
    for (uint64_t at = from; at < to && !part->found;) {
        const int64_t n = f.source->ReadAt(at, bytes, &error);
        // Fewer than three bytes cannot hold the gzip mark. The part then stays not found, and
        // Scan reads this range in its single pass.
        if (n < 3)
            return;
        // The mark takes three bytes, so the last two of the buffer cannot be tested as starts.
        // The next read begins with them: 65536 bytes give 65534 starts. As n is at least 3, each
        // round advances.
        const auto limit =
            static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n) - 2, to - at));
        for (size_t i = 0; i < limit && !part->found; ++i) {
            if (!LooksLikeGzip({bytes.data() + i, 3}))
                continue;
            // A member there that starts with a record header is taken as a start; a false one
            // (a compressed payload's own bytes) is found out when the stretches are joined.
            RecordStream probe(*f.source, true);
            probe.StartAt(at + i);
            WarcHeader h;
            // Only a complete, valid header counts; a member that ends cleanly without a record
            // returns 0 and is passed by.
            if (ReadWarcHeader(probe, &h, &error) == 1) {
                part->found = true;
                part->start = at + i;
            }
        }
        at += limit;
    }
    if (!part->found)
        return;
    // The probe has already consumed the header, so the scan needs a fresh stream at the same
    // member.
    RecordStream s(*f.source, true);
    s.StartAt(part->start);
    ScanRecords(s, fileIndex, to, true, part);
}

// Indexes one file, in parallel where possible, and leaves the entries in record order. Sets
// f.gzip first, because ScanRecords and later ReadRecord depend on it.
void WebArchive::Scan(uint16_t fileIndex) {
    WarcFile& f = *files_[fileIndex];
    uint8_t magic[3] = {};
    std::string error;
    f.gzip = ReadExactly(*f.source, 0, magic, &error) && LooksLikeGzip(magic);
    const uint64_t size = f.source->Size();
    // hardware_concurrency may return 0 when the number is not known.
    const uint64_t threads = std::max(std::thread::hardware_concurrency(), 1u);
    // The smallest of three limits: with 8 threads, a 100 MiB file and stretchBytes of 32 MiB, the
    // quotient 3 wins. A file shorter than two stretches is read in one pass.
    const uint64_t stretches = std::min<uint64_t>(
        {threads, size / std::max<uint64_t>(options_.stretchBytes, 1), kMaxStretches});
    // A gzip file of one member per record is read in stretches side by side, and the stretches
    // are joined where one ends at the member the next began with; where they do not join, the
    // rest is read in one pass, so the index is the one a single pass makes.
    uint64_t resumeAt = 0;
    if (f.gzip && f.source->ReadsInParallel() && stretches >= 2) {
        std::vector<ScanPart> parts(stretches);
        // The division rounds down, so the last stretch runs to `size` instead of its bound: 1003
        // bytes in 4 stretches start at 0, 250, 500 and 750, and the last one ends at 1003.
        const auto bound = [&](uint64_t k) { return size / stretches * k; };
        // Each call writes only to its own element of `parts`, which is not resized meanwhile, so
        // no lock is needed.
        const auto work = [&](uint64_t k) {
            if (k > 0) {
                ScanStretch(fileIndex, bound(k), k + 1 == stretches ? size : bound(k + 1),
                            &parts[k]);
                return;
            }
            RecordStream s(*f.source, true);
            s.StartAt(0);
            // The file's beginning is a known start and needs no search.
            parts[0].found = true;
            ScanRecords(s, fileIndex, bound(1), true, &parts[0]);
        };
        std::vector<std::thread> workers;
        for (uint64_t k = 1; k < stretches; ++k) {
            try {
                workers.emplace_back(work, k);
            } catch (const std::system_error&) {
                work(k);  // no thread to be had: this one reads the stretch itself
            }
        }
        // The calling thread reads the first stretch itself, then waits for the others before
        // looking at their parts.
        work(0);
        for (std::thread& w : workers)
            w.join();
        bool joined = true;
        for (uint64_t k = 0; k < stretches && joined; ++k) {
            ScanPart& part = parts[k];
            // If stretch 0 ended at member 260, stretch 1 must have begun at 260. A false start
            // found inside compressed data, or a record that was missed, breaks that equality.
            // From there on the parts are discarded and the single pass takes over at resumeAt.
            joined = part.found && !part.oneMember && (k == 0 || part.start == resumeAt);
            if (!joined)
                break;
            Merge(part);
            resumeAt = part.end;
            // Damage ends the file here just as it would in a single pass, so the later stretches
            // are not merged.
            if (part.stopped || part.end >= size)
                return;
        }
    }
    // Reads whatever was not joined: the whole file from 0 if no parallel pass was made, otherwise
    // the rest from the last joined member.
    RecordStream s(*f.source, f.gzip);
    s.StartAt(resumeAt);
    // Must be requested before reading starts. The joined stretches need no access points, because
    // their entries each start a gzip member.
    if (f.gzip)
        s.RecordAccessPoints(&f.points, options_.pointSpacing);
    ScanPart part;
    ScanRecords(s, fileIndex, UINT64_MAX, false, &part);
    Merge(part);
}

// Sorts numbers, not entries: the position in entries_ is the capture index that callers hold,
// while byKey_ orders those indexes by key and then by date. The sort is stable, so captures of
// one URL with equal dates keep their record order.
void WebArchive::Finish() {
    byKey_.resize(entries_.size());
    for (uint32_t i = 0; i < byKey_.size(); ++i)
        byKey_[i] = i;
    std::stable_sort(byKey_.begin(), byKey_.end(), [&](uint32_t a, uint32_t b) {
        const std::string_view ka = Key(entries_[a]), kb = Key(entries_[b]);
        if (ka != kb)
            return ka < kb;
        return entries_[a].date < entries_[b].date;
    });
    entries_.shrink_to_fit();
    keys_.shrink_to_fit();
}

// The view points into keys_ and is valid only while that string does not change.
std::string_view WebArchive::Key(const Entry& e) const {
    return std::string_view(keys_).substr(e.key, e.keyLength);
}

// Returns a half-open range of positions in byKey_, not capture indexes; both ends are equal if
// the key is absent. Works only after Finish has sorted byKey_. The upper end is found by walking,
// at a cost that grows with the captures of that URL.
std::pair<size_t, size_t> WebArchive::KeyRange(std::string_view key) const {
    const auto lower =
        std::lower_bound(byKey_.begin(), byKey_.end(), key,
                         [&](uint32_t i, std::string_view k) { return Key(entries_[i]) < k; });
    auto upper = lower;
    while (upper != byKey_.end() && Key(entries_[*upper]) == key)
        ++upper;
    return {static_cast<size_t>(lower - byKey_.begin()),
            static_cast<size_t>(upper - byKey_.begin())};
}

// The URL returned is the canonical key, which may differ from the address as recorded. An index
// out of range gives a default CaptureInfo.
CaptureInfo WebArchive::Capture(size_t index) const {
    CaptureInfo info;
    if (index >= entries_.size())
        return info;
    const Entry& e = entries_[index];
    info.url = std::string(Key(e));
    info.date = e.date;
    info.status = e.status;
    info.html = (e.flags & kHtml) != 0;
    info.revisit = (e.flags & kRevisit) != 0;
    return info;
}

// Returns the capture index closest in time to `near`, whatever its status or kind. The other
// scheme is tried only when the one asked for has no capture at all, so an exact match wins even
// if it is further away in time.
std::optional<size_t> WebArchive::Find(const std::string& url, int64_t near) const {
    std::string key = CanonicalUrl(url);
    if (key.empty())
        return std::nullopt;
    auto [first, last] = KeyRange(key);
    if (first == last) {
        if (key.rfind("http://", 0) == 0)
            key = "https://" + key.substr(7);
        else if (key.rfind("https://", 0) == 0)
            key = "http://" + key.substr(8);
        std::tie(first, last) = KeyRange(key);
    }
    std::optional<size_t> best;
    uint64_t bestDistance = 0;
    for (size_t i = first; i < last; ++i) {
        const uint64_t d = Distance(entries_[byKey_[i]].date, near);
        // The strict comparison lets the earlier capture win a tie: for `near` 100 and dates 90
        // and 110, both 10 away, 90 comes first in byKey_ and stays.
        if (!best || d < bestDistance) {
            best = byKey_[i];
            bestDistance = d;
        }
    }
    return best;
}

// A package answers false whatever its members' sources can do.
bool WebArchive::ReadsWithoutFilePosition() const {
    return package_ == nullptr && std::all_of(files_.begin(), files_.end(), [](const auto& f) {
               return f->source->ReadsInParallel();
           });
}

// An estimate from the capacities of the index's containers; warnings and the sources' own buffers
// are not counted.
size_t WebArchive::IndexBytes() const {
    size_t bytes = sizeof(*this) + keys_.capacity() + entries_.capacity() * sizeof(Entry) +
                   byKey_.capacity() * sizeof(uint32_t);
    for (const auto& f : files_) {
        bytes += sizeof(WarcFile) + f->name.capacity() + f->points.capacity() * sizeof(AccessPoint);
        for (const AccessPoint& p : f->points)
            bytes += p.window.capacity();
    }
    for (const ListedPage& p : pages_)
        bytes += sizeof(p) + p.url.capacity() + p.title.capacity();
    return bytes;
}

// Gets back to a record by the route its entry names and reads header and block. `index` must be
// in range, as it is not checked here. When the block exceeds maxBlock the result is false but
// `header` is already filled, which FindRevisited makes use of.
bool WebArchive::ReadRecord(size_t index, uint64_t maxBlock, WarcHeader* header,
                            std::vector<uint8_t>* block, std::string* error) {
    const Entry& e = entries_[index];
    WarcFile& f = *files_[e.file];
    RecordStream s(*f.source, f.gzip && e.where != kFileOffset);
    if (e.where == kDecodedOffset) {
        // Finds the first point beyond the record and steps back one. With points at 0, 1000 and
        // 2000 and a record at 1500, decoding starts at 1000 and 500 bytes are skipped.
        const auto after =
            std::upper_bound(f.points.begin(), f.points.end(), e.at,
                             [](uint64_t at, const AccessPoint& p) { return at < p.decoded; });
        if (after == f.points.begin()) {
            *error = f.source->Name() + ": no way into the record at " + std::to_string(e.at);
            return false;
        }
        const AccessPoint& point = *(after - 1);
        s.StartAt(point);
        if (!s.Skip(e.at - point.decoded)) {
            *error = s.Error().empty() ? f.source->Name() + " ends before its record" : s.Error();
            return false;
        }
    } else {
        s.StartAt(e.at);
    }
    // A clean end returns 0 without writing a message, so one is supplied below if the string is
    // still empty.
    if (ReadWarcHeader(s, header, error) <= 0) {
        if (error->empty())
            *error = f.source->Name() + ": no record at offset " + std::to_string(e.at);
        return false;
    }
    // The entry may come from the package's own CDXJ, which can point at a different record.
    // Comparing type and canonical URL keeps another page's content from being served under this
    // one.
    if (!IsCaptureType(header->Type()) || CanonicalUrl(header->TargetUri()) != Key(e)) {
        *error = f.source->Name() + ": the record at offset " + std::to_string(e.at) +
                 " is not the capture of " + std::string(Key(e)) + " that the index names";
        return false;
    }
    // Tested before the resize, so a large Content-Length cannot cause a large allocation.
    if (header->contentLength > maxBlock) {
        *error = "the capture of " + header->TargetUri() + " is larger than " +
                 std::to_string(maxBlock) + " bytes";
        return false;
    }
    block->resize(static_cast<size_t>(header->contentLength));
    if (s.Read(*block) != block->size()) {
        *error = s.Error().empty() ? "the record of " + header->TargetUri() + " is cut short"
                                   : s.Error();
        return false;
    }
    return true;
}

// Picks the capture whose payload a revisit shares: captures of the URL it refers to are ranked by
// date, and the first whose digest does not contradict the revisit's is taken. On success
// *referredDate gets that capture's date; otherwise it is left alone.
std::optional<size_t> WebArchive::FindRevisited(size_t revisit, const WarcHeader& header,
                                                int64_t* referredDate) {
    std::string target(header.Field("WARC-Refers-To-Target-URI"));
    if (target.size() >= 2 && target.front() == '<' && target.back() == '>')
        target = target.substr(1, target.size() - 2);
    // Without an explicit reference, a revisit is taken to mean an earlier capture of its own URL.
    if (target.empty())
        target = header.TargetUri();
    int64_t refDate = 0;
    const bool dated = ParseIsoDate(header.Field("WARC-Refers-To-Date"), &refDate);
    const bool notModified =
        header.Field("WARC-Profile").find("server-not-modified") != std::string_view::npos;
    const std::string digest(header.Field("WARC-Payload-Digest"));
    const int64_t when = entries_[revisit].date;
    const std::string key = CanonicalUrl(target);
    const auto [first, last] = KeyRange(key);
    // The candidates in order of preference: the date the revisit names, then (for a server's
    // "not modified") the latest capture before it, then the nearest in time.
    std::vector<size_t> candidates;
    for (size_t i = first; i < last; ++i) {
        const size_t c = byKey_[i];
        // Entries flagged as revisits hold no payload of their own to borrow, and leaving out the
        // revisit itself keeps Read from calling itself on the same capture.
        if (c != revisit && !(entries_[c].flags & kRevisit))
            candidates.push_back(c);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) {
        const Entry &ea = entries_[a], &eb = entries_[b];
        if (dated && (ea.date == refDate) != (eb.date == refDate))
            return ea.date == refDate;
        // For a revisit at 100 and captures at 70, 90 and 105, the nearest is 105, but a "not
        // modified" answer picks 90, as the server was comparing with something already fetched.
        if (notModified && (ea.date <= when) != (eb.date <= when))
            return ea.date <= when;
        return Distance(ea.date, when) < Distance(eb.date, when);
    });
    for (size_t c : candidates) {
        // Without a digest of its own the revisit takes the best-ranked candidate unchecked.
        if (!digest.empty()) {
            WarcHeader h;
            std::vector<uint8_t> none;
            std::string ignored;
            // Only the header is needed: a zero block limit stops after it.
            ReadRecord(c, 0, &h, &none, &ignored);
            const std::string_view theirs = h.Field("WARC-Payload-Digest");
            // Only a differing digest rules a candidate out. One without a digest, or whose header
            // could not be read, is accepted here, and Read then reports any damage.
            if (!theirs.empty() && theirs != digest)
                continue;
        }
        *referredDate = entries_[c].date;
        return c;
    }
    return std::nullopt;
}

// Gives a capture as a page would receive it, with its body decoded. A revisit is put together
// from two records: its own head and the body of the capture it refers to, fetched by a nested
// call with the same size limit.
bool WebArchive::Read(size_t index, uint64_t maxBytes, ArchivedResponse* r, std::string* error) {
    *r = ArchivedResponse{};
    if (index >= entries_.size()) {
        *error = "no such capture";
        return false;
    }
    WarcHeader header;
    std::vector<uint8_t> block;
    // The block of a response holds the HTTP head as well as the body, so the limit is widened by
    // the largest head. The body is held to maxBytes on its own afterwards.
    if (!ReadRecord(index, maxBytes + kMaxHttpHeadBytes, &header, &block, error))
        return false;
    r->url = header.TargetUri();
    r->date = header.Date();
    const std::string type = header.Type();
    if (type == "resource") {
        r->status = 200;
        if (!header.Field("Content-Type").empty())
            r->fields.emplace_back("Content-Type", std::string(header.Field("Content-Type")));
        // A resource has no head, so the widened limit above would let its body run past maxBytes.
        if (block.size() > maxBytes) {
            *error = "the capture of " + r->url + " is larger than " + std::to_string(maxBytes) +
                     " bytes";
            return false;
        }
        r->body = std::move(block);
        return true;
    }
    HttpHead head;
    if (type == "response") {
        if (!DecodeHttpResponse(block, maxBytes, &head, &r->body, error)) {
            *error = "the capture of " + r->url + ": " + *error;
            return false;
        }
    } else {
        // A revisit: its own head (if it recorded one), the payload of the capture it revisits.
        if (!block.empty() && !ParseHttpHead(block, &head, error)) {
            *error = "the revisit of " + r->url + ": " + *error;
            return false;
        }
        int64_t referred = 0;
        const std::optional<size_t> original = FindRevisited(index, header, &referred);
        ArchivedResponse o;
        // The nested call runs only if an original was found. Its error text is built into the new
        // message before being overwritten.
        if (!original || !Read(*original, maxBytes, &o, error)) {
            *error = "the revisit of " + r->url + " refers to a capture that is " +
                     (original ? "damaged: " + *error : std::string("not in the archive"));
            return false;
        }
        r->body = std::move(o.body);
        r->revisitedDate = referred;
        // With no recorded head, or a 304, the revisit has no full answer of its own: the
        // original's status is used and its fields fill the gaps. Fields the revisit did record
        // win, such as a newer Date.
        if (head.status == 0 || head.status == 304) {
            head.status = o.status;
            for (const auto& field : o.fields) {
                if (head.Field(field.first).empty())
                    head.fields.push_back(field);
            }
        } else {
            // A revisit with a full status of its own keeps its head; only these two fields, which
            // describe the shared payload, are borrowed when missing.
            for (const char* name : {"Content-Type", "Last-Modified"}) {
                if (head.Field(name).empty() && !o.Field(name).empty())
                    head.fields.emplace_back(name, std::string(o.Field(name)));
            }
        }
    }
    r->status = head.status;
    // The body is decoded: the fields that described its codings no longer apply.
    for (auto& field : head.fields) {
        const std::string name = AsciiLower(field.first);
        // A gzip body of 500 bytes that decodes to 2000 would otherwise carry a Content-Length of
        // 500 and a coding that has already been undone.
        if (name != "content-encoding" && name != "transfer-encoding" && name != "content-length")
            r->fields.push_back(std::move(field));
    }
    return true;
}

}  // namespace browser::archive
