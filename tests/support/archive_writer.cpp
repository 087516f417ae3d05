/*
 * Builds web archives in code: WARC records left plain, gzipped one by one or as one stream, a
 * CDXJ index over them, and WACZ packages around both. The typed record methods put together
 * fields and block and pass them through Record to Emit, which compresses them, notes offset and
 * length and appends the bytes through Put; they then complete the entry just added to the list of
 * records. Finish ends a whole-file stream and must run before its bytes are read. On top of this
 * a small test site is recorded, with chunked, gzipped, redirected and revisited answers, and
 * written in the container its path's ending asks for.
 */
#include "tests/support/archive_writer.h"

#include <openssl/sha.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "examples/site_content.h"

namespace klxtest {

namespace {

// A time in UTC, written with strftime's `format`.
std::string Utc(int64_t seconds, const char* format) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

std::string WarcDate(int64_t seconds) {
    return Utc(seconds, "%Y-%m-%dT%H:%M:%SZ");
}

std::string Stamp14(int64_t seconds) {
    return Utc(seconds, "%Y%m%d%H%M%S");
}

}  // namespace

// Compresses everything in one call. zlib reads the wrapper from `windowBits`: 15 gives a zlib
// stream, 15 + 16 a gzip member and a negative value raw deflate. The input must be smaller than 4
// GiB, since zlib counts it in an unsigned int.
std::string Deflated(const std::string& bytes, int windowBits, int level) {
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the most that a single call with Z_FINISH can need, so the one deflate
    // below reaches the end of the stream. The unused tail is cut off afterwards.
    std::string out(deflateBound(&zs, static_cast<uLong>(bytes.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

namespace {

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The host and path of a URL turned round as CDXJ sort keys are: "com,example)/path".
std::string SortKey(const std::string& url) {
    const size_t start = url.find("://");
    const size_t host = start == std::string::npos ? 0 : start + 3;
    const size_t path = url.find('/', host);
    std::string h = url.substr(host, path == std::string::npos ? std::string::npos : path - host);
    std::string key;
    while (!h.empty()) {
        const size_t dot = h.rfind('.');
        key += (key.empty() ? "" : ",") + h.substr(dot == std::string::npos ? 0 : dot + 1);
        h.resize(dot == std::string::npos ? 0 : dot);
    }
    // A URL without a path gets `/`, so a bare host and the same host with a slash share one key,
    // such as `com,example)/`.
    return key + ")" + (path == std::string::npos ? "/" : url.substr(path));
}

}  // namespace

std::string HttpHead(int status, const HttpFields& fields, const char* version) {
    static const std::map<int, const char*> kReasons = {{200, "OK"},
                                                        {301, "Moved Permanently"},
                                                        {302, "Found"},
                                                        {304, "Not Modified"},
                                                        {404, "Not Found"}};
    const auto reason = kReasons.find(status);
    std::string head = std::string(version) + " " + std::to_string(status) + " " +
                       (reason != kReasons.end() ? reason->second : "Status") + "\r\n";
    for (const auto& [name, value] : fields)
        head += name + ": " + value + "\r\n";
    // The empty line that ends the head is part of the result, so a body can be appended directly.
    return head + "\r\n";
}

// HTTP's chunked coding: each chunk has its size in hex before it, and one of size 0 ends the
// body. 450 bytes in chunks of 200 get the sizes c8, c8 and 32. An empty body gives the closing
// chunk alone. `chunk` must not be 0, or the loop would never move on.
std::string Chunked(const std::string& body, size_t chunk) {
    std::string out;
    for (size_t at = 0; at < body.size(); at += chunk) {
        const size_t n = std::min(chunk, body.size() - at);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size + body.substr(at, n) + "\r\n";
    }
    return out + "0\r\n\r\n";
}

std::string GzipBytes(const std::string& bytes) {
    return Deflated(bytes, 15 + 16);
}

std::string PayloadDigest(const std::string& payload) {
    // SHA-1 in base 32, as crawlers write it.
    unsigned char sha[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), sha);
    static constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string text = "sha1:";
    uint32_t bits = 0;
    int count = 0;
    // Each byte adds eight bits at the low end and each letter takes the five oldest: the first
    // byte gives one letter and leaves 3 bits, the second makes 11, which give two letters and
    // leave 1. Bits already written are masked off by the 31.
    for (unsigned char byte : sha) {
        bits = (bits << 8) | byte;
        count += 8;
        while (count >= 5) {
            text += kBase32[(bits >> (count - 5)) & 31];
            count -= 5;
        }
    }
    // The 20 bytes of a SHA-1 are 160 bits, exactly 32 letters, so no bits are left over and no
    // padding is needed.
    return text;
}

std::string Sha256Hex(const std::string& bytes) {
    unsigned char sha[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sha);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "sha256:";
    for (unsigned char byte : sha) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

// With a null `file` the bytes are collected in memory; a file that is given is written to but not
// closed here. Only the whole-file form keeps a zlib stream alive between records, and Finish
// releases it.
WarcWriter::WarcWriter(WarcGzip gzip, FILE* file) : gzip_(gzip), file_(file) {
    if (gzip_ == WarcGzip::WholeFile)
        deflateInit2(&whole_, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
}

WarcWriter::~WarcWriter() {
    Finish();
}

void WarcWriter::Put(const void* data, size_t size) {
    if (file_) {
        if (std::fwrite(data, 1, size, file_) != size)
            throw std::runtime_error("cannot write the archive");
    } else {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }
    offset_ += size;
}

void WarcWriter::Emit(const std::string& record, Written w) {
    w.offset = offset_;
    if (gzip_ == WarcGzip::None) {
        Put(record.data(), record.size());
    } else if (gzip_ == WarcGzip::PerRecord) {
        // As a gzip member of its own, a record can be unpacked from its noted offset without
        // reading what comes before. Offset and length therefore count compressed bytes.
        const std::string member = Deflated(record, 15 + 16, level_);
        Put(member.data(), member.size());
    } else {
        // One stream runs through all records, and deflate may hold output back until a later
        // record or Finish. Offset and length then tell what came out during this call, not where
        // the record could be unpacked by itself.
        std::vector<uint8_t> buffer(64 << 10);
        whole_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(record.data()));
        whole_.avail_in = static_cast<uInt>(record.size());
        while (whole_.avail_in > 0) {
            whole_.next_out = buffer.data();
            whole_.avail_out = static_cast<uInt>(buffer.size());
            deflate(&whole_, Z_NO_FLUSH);
            Put(buffer.data(), buffer.size() - whole_.avail_out);
        }
    }
    w.length = offset_ - w.offset;
    written_.push_back(std::move(w));
}

// The fields are written as given and in their order; nothing is checked or added, so the caller
// must supply Content-Length.
void WarcWriter::Record(const HttpFields& fields, const std::string& block, const char* version) {
    std::string record = std::string(version) + "\r\n";
    for (const auto& [name, value] : fields)
        record += name + ": " + value + "\r\n";
    // Two line ends close a WARC record after its block, and Content-Length does not count them.
    record += "\r\n" + block + "\r\n\r\n";
    Written w;
    // Type and target are picked out of the fields, so a record written directly through here gets
    // them in its entry as well. The typed methods fill in the rest through written_.back() once
    // this returns.
    for (const auto& [name, value] : fields) {
        if (name == "WARC-Type")
            w.type = value;
        if (name == "WARC-Target-URI")
            w.url = value;
    }
    Emit(record, std::move(w));
}

// The bytes are not framed as a record but are compressed like one, so odd content can be put
// between records. The type `raw` keeps them out of the CDXJ index.
void WarcWriter::Raw(const std::string& bytes) {
    Written w;
    w.type = "raw";
    Emit(bytes, std::move(w));
}

namespace {

HttpFields Common(const char* type, const std::string& url, int64_t date, uint64_t serial) {
    char id[80];
    // IDs are numbered rather than random, so the same calls give the same bytes each time: serial
    // 10 ends in 00000000000a.
    std::snprintf(id, sizeof id, "<urn:uuid:00000000-0000-4000-8000-%012llx>",
                  static_cast<unsigned long long>(serial));
    HttpFields f = {{"WARC-Type", type}, {"WARC-Record-ID", id}, {"WARC-Date", WarcDate(date)}};
    // Warcinfo passes an empty URL, as it describes the archive and has no target.
    if (!url.empty())
        f.emplace_back("WARC-Target-URI", url);
    return f;
}

}  // namespace

void WarcWriter::Warcinfo(int64_t date) {
    const std::string block = "software: klavox test writer\r\nformat: WARC File Format 1.0\r\n";
    HttpFields f = Common("warcinfo", "", date, ++serial_);
    f.emplace_back("Content-Type", "application/warc-fields");
    f.emplace_back("Content-Length", std::to_string(block.size()));
    Record(f, block);
    written_.back().date = date;
}

void WarcWriter::Request(const std::string& url, int64_t date) {
    // The search starts behind the `://`, so the slash found is the path's; a URL with no path
    // asks for `/`. The URL is expected to have a scheme.
    const size_t slash = url.find('/', url.find("://") + 3);
    const std::string block = "GET " + (slash == std::string::npos ? "/" : url.substr(slash)) +
                              " HTTP/1.1\r\nUser-Agent: klavox test writer\r\n\r\n";
    HttpFields f = Common("request", url, date, ++serial_);
    f.emplace_back("Content-Type", "application/http; msgtype=request");
    f.emplace_back("Content-Length", std::to_string(block.size()));
    Record(f, block);
    written_.back().date = date;
}

// `body` is what went over the wire, perhaps chunked or gzipped, and `payload` the content beneath
// those codings. The digest is taken of the payload, so a file has the same digest however it was
// sent, while Content-Length counts the head and the body as sent.
void WarcWriter::Response(const std::string& url, int64_t date, const std::string& head,
                          const std::string& body, const std::string& payload) {
    const std::string block = head + body;
    HttpFields f = Common("response", url, date, ++serial_);
    f.emplace_back("Content-Type", "application/http; msgtype=response");
    f.emplace_back("WARC-Payload-Digest", PayloadDigest(payload));
    f.emplace_back("Content-Length", std::to_string(block.size()));
    Record(f, block);
    Written& w = written_.back();
    w.date = date;
    // The status starts at offset 9, behind a version of eight characters and a space: `HTTP/1.1
    // 302 Found` gives 302.
    w.status = std::atoi(head.c_str() + 9);
    w.digest = PayloadDigest(payload);
    // The type is kept without its parameters: `text/html; charset=iso-8859-1` is indexed as
    // `text/html`.
    const size_t type = head.find("Content-Type: ");
    w.mime = type == std::string::npos
                 ? "unk"
                 : head.substr(type + 14, head.find_first_of(";\r", type) - type - 14);
}

// A revisit holds an HTTP head but no body, and points by URL and date to the earlier capture. The
// profile tells why the body is left out: the server answered that nothing was modified, or the
// payload had the same digest. An empty `digest` leaves that field out.
void WarcWriter::Revisit(const std::string& url, int64_t date, bool notModified,
                         const std::string& refersToUrl, int64_t refersToDate,
                         const std::string& digest, const std::string& head) {
    HttpFields f = Common("revisit", url, date, ++serial_);
    f.emplace_back("WARC-Profile",
                   notModified
                       ? "http://netpreserve.org/warc/1.0/revisit/server-not-modified"
                       : "http://netpreserve.org/warc/1.0/revisit/identical-payload-digest");
    f.emplace_back("WARC-Refers-To-Target-URI", refersToUrl);
    f.emplace_back("WARC-Refers-To-Date", WarcDate(refersToDate));
    if (!digest.empty())
        f.emplace_back("WARC-Payload-Digest", digest);
    f.emplace_back("Content-Type", "application/http; msgtype=response");
    f.emplace_back("Content-Length", std::to_string(head.size()));
    Record(f, head);
    Written& w = written_.back();
    w.date = date;
    w.status = std::atoi(head.c_str() + 9);
    w.mime = "warc/revisit";
    w.digest = digest;
}

void WarcWriter::Resource(const std::string& url, int64_t date, const std::string& mime,
                          const std::string& bytes) {
    HttpFields f = Common("resource", url, date, ++serial_);
    f.emplace_back("Content-Type", mime);
    f.emplace_back("WARC-Payload-Digest", PayloadDigest(bytes));
    f.emplace_back("Content-Length", std::to_string(bytes.size()));
    Record(f, bytes);
    Written& w = written_.back();
    w.date = date;
    // The block is the bare file with no HTTP head to read a status from, so one is set here for
    // the index.
    w.status = 200;
    w.mime = mime;
    w.digest = PayloadDigest(bytes);
}

void WarcWriter::Metadata(const std::string& url, int64_t date, const std::string& text) {
    HttpFields f = Common("metadata", url, date, ++serial_);
    f.emplace_back("Content-Type", "application/warc-fields");
    f.emplace_back("Content-Length", std::to_string(text.size()));
    Record(f, text);
    written_.back().date = date;
}

void WarcWriter::Finish() {
    if (finished_)
        return;
    // Set first, so that a second call, such as the destructor's, returns at once even when a
    // write below has thrown.
    finished_ = true;
    if (gzip_ != WarcGzip::WholeFile)
        return;
    std::vector<uint8_t> buffer(64 << 10);
    int ret = Z_OK;
    // One buffer may not hold all that zlib still has pending, so Z_FINISH is repeated with an
    // emptied buffer until the stream's end is reported.
    while (ret != Z_STREAM_END) {
        whole_.next_out = buffer.data();
        whole_.avail_out = static_cast<uInt>(buffer.size());
        ret = deflate(&whole_, Z_FINISH);
        Put(buffer.data(), buffer.size() - whole_.avail_out);
    }
    deflateEnd(&whole_);
}

std::string CdxjIndex(const std::vector<WarcWriter::Written>& records,
                      const std::string& filename) {
    std::vector<std::string> lines;
    for (const WarcWriter::Written& w : records) {
        // Only records that hold content or stand for it get a line; requests, metadata, warcinfo
        // and raw bytes do not.
        if (w.type != "response" && w.type != "revisit" && w.type != "resource")
            continue;
        nlohmann::ordered_json j;
        j["url"] = w.url;
        j["mime"] = w.mime;
        j["status"] = std::to_string(w.status);
        j["digest"] = w.digest;
        j["length"] = std::to_string(w.length);
        j["offset"] = std::to_string(w.offset);
        j["filename"] = filename;
        lines.push_back(SortKey(w.url) + " " + Stamp14(w.date) + " " + j.dump());
    }
    // Readers look lines up by binary search, so they must be in byte order. Key and 14-digit time
    // come first in a line, which puts the captures of one URL in order of time.
    std::stable_sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

bool WriteZip(const std::string& path, const std::vector<WaczMember>& members) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z)
        return false;
    for (const WaczMember& m : members) {
        // The 0 leaves the buffer in the caller's hands. libzip reads it only in zip_close, so
        // `members` must stay unchanged until then.
        zip_source_t* s = zip_source_buffer(z, m.bytes.data(), m.bytes.size(), 0);
        const zip_int64_t index = s ? zip_file_add(z, m.name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A source that could not be added is still ours to free; after a successful add it
            // belongs to the archive.
            zip_source_free(s);
            zip_discard(z);
            return false;
        }
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index),
                                 m.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        zip_file_set_mtime(z, static_cast<zip_uint64_t>(index), kSiteDate, 0);
    }
    return zip_close(z) == 0;
}

std::vector<LiveFile> TestSiteFiles() {
    std::map<std::string, std::string> example;
    for (const SiteFile& f : ExampleSite())
        example[f.name] = Text(f.bytes);
    const std::string index =
        "<html>\n<head><title>Archived shows</title></head>\n"
        "<body bgcolor=\"#101848\" text=\"#F0F0FF\" link=\"#FFE060\" background=\"tile.gif\">\n"
        "<h1>Archived shows</h1>\n"
        "<p>A playlist of three animations, with their music and sounds.\n"
        "<embed src=\"star.nmz\" width=320 height=200 midi=\"tune.mid\" wave=\"star.wav\"\n"
        " anim=\"morph.nmz\" midi=\"morph.mid\" wave=\"morph.wav\"\n"
        " anim=\"rings.nmz\" midi=\"rings.mid\" wave=\"rings.wav\"\n"
        " link=\"second.html\">\n"
        "<p><a href=\"second.html\">The second page</a></p>\n</body>\n</html>\n";
    const std::string second =
        "<html>\n<head><title>The second page</title></head>\n"
        "<body bgcolor=\"#302010\" text=\"#FFF0D0\" background=\"tile.gif\">\n"
        "<h2>The second page</h2>\n"
        "<embed type=\"application/x-KLAVOX\" src=\"star.nmz\" width=160 height=100>\n"
        "<p><a href=\"index.html\">Back</a></p>\n</body>\n</html>\n";
    // The media come from the example site and only the pages are written here. A name missing
    // from that site would give an empty body without an error, as operator[] creates the entry.
    // tune.mid is the one redirect: its last field names star.mid as the target.
    return {
        {"index.html", 200, "text/html; charset=iso-8859-1", index, ""},
        {"second.html", 200, "text/html", second, ""},
        {"tile.gif", 200, "image/gif", example["tile.gif"], ""},
        {"star.nmz", 200, "application/octet-stream", example["star.nmz"], ""},
        {"tune.mid", 302, "text/html", "<a href=\"star.mid\">moved</a>", "star.mid"},
        {"star.mid", 200, "audio/midi", example["star.mid"], ""},
        {"star.wav", 200, "audio/wav", example["star.wav"], ""},
        {"morph.nmz", 200, "application/octet-stream", example["morph.nmz"], ""},
        {"morph.mid", 200, "audio/midi", example["morph.mid"], ""},
        {"morph.wav", 200, "audio/wav", example["morph.wav"], ""},
        {"rings.nmz", 200, "application/octet-stream", example["rings.nmz"], ""},
        {"rings.mid", 200, "audio/midi", example["rings.mid"], ""},
        {"rings.wav", 200, "audio/wav", example["rings.wav"], ""},
    };
}

void WriteTestSite(WarcWriter& w, const std::string& base) {
    const int64_t t0 = kSiteDate;
    const int64_t t1 = kSiteDate + 3600;
    std::map<std::string, LiveFile> files;
    for (LiveFile& f : TestSiteFiles())
        files[f.name] = std::move(f);
    const auto type = [&](const std::string& name) {
        return HttpFields{{"Content-Type", files[name].contentType}};
    };
    // A plain response of the file, as its server sent it.
    const auto plain = [&](const std::string& name, int64_t date, HttpFields fields,
                           const char* version = "HTTP/1.1") {
        const std::string& body = files[name].body;
        fields.emplace_back("Content-Length", std::to_string(body.size()));
        w.Request(base + name, date);
        w.Response(base + name, date, HttpHead(200, fields, version), body, body);
    };
    w.Warcinfo(t0);
    // The first page, chunked as its server sent it.
    {
        // HTTP does not allow a Content-Length beside chunked coding, so this response cannot go
        // through `plain`, which adds one.
        HttpFields f = type("index.html");
        f.emplace_back("Transfer-Encoding", "chunked");
        const std::string& body = files["index.html"].body;
        w.Request(base + "index.html", t0);
        w.Response(base + "index.html", t0, HttpHead(200, f), Chunked(body, 200), body);
        w.Metadata(base + "index.html", t0, "outlinks: star.nmz tile.gif\r\n");
    }
    plain("tile.gif", t0 + 1, type("tile.gif"), "HTTP/1.0");
    {
        HttpFields f = type("star.nmz");
        f.emplace_back("Last-Modified", "Thu, 01 Aug 1996 12:00:00 GMT");
        plain("star.nmz", t0 + 2, f);
    }
    // The music is behind a redirect.
    {
        const LiveFile& moved = files["tune.mid"];
        HttpFields f = {{"Location", moved.location},
                        {"Content-Type", moved.contentType},
                        {"Content-Length", std::to_string(moved.body.size())}};
        w.Request(base + "tune.mid", t0 + 3);
        w.Response(base + "tune.mid", t0 + 3, HttpHead(302, f), moved.body, moved.body);
        plain("star.mid", t0 + 3, type("star.mid"));
    }
    // A sound kept as a resource record.
    w.Resource(base + "star.wav", t0 + 4, "audio/wav", files["star.wav"].body);
    // The second animation was sent gzip-encoded, and chunked.
    {
        HttpFields f = type("morph.nmz");
        f.emplace_back("Content-Encoding", "gzip");
        f.emplace_back("Transfer-Encoding", "chunked");
        const std::string& body = files["morph.nmz"].body;
        w.Request(base + "morph.nmz", t0 + 5);
        // The gzip coding goes on first and the chunks around it, so a reader has to undo the
        // chunks before unpacking. The payload passed is the bare animation.
        w.Response(base + "morph.nmz", t0 + 5, HttpHead(200, f), Chunked(GzipBytes(body), 700),
                   body);
    }
    plain("morph.mid", t0 + 6, type("morph.mid"));
    plain("morph.wav", t0 + 7, type("morph.wav"));
    plain("rings.nmz", t0 + 8, type("rings.nmz"), "HTTP/1.0");
    plain("rings.mid", t0 + 9, type("rings.mid"));
    plain("rings.wav", t0 + 10, type("rings.wav"));
    // The second page an hour later: its animation unchanged (a revisit of the same payload) and
    // the tile not modified.
    plain("second.html", t1, type("second.html"));
    w.Request(base + "star.nmz", t1 + 1);
    // URL, date and digest must agree with the capture made at t0 + 2, or the revisit would point
    // to no record.
    w.Revisit(base + "star.nmz", t1 + 1, false, base + "star.nmz", t0 + 2,
              PayloadDigest(files["star.nmz"].body),
              HttpHead(200, {{"Content-Type", "application/octet-stream"},
                             {"Last-Modified", "Thu, 01 Aug 1996 12:00:00 GMT"}}));
    w.Request(base + "tile.gif", t1 + 2);
    w.Revisit(base + "tile.gif", t1 + 2, true, base + "tile.gif", t0 + 1, "",
              HttpHead(304, {{"Date", "Wed, 01 May 2024 11:00:02 GMT"}}));
    // Without this a whole-file gzip stream would lack its end when the caller reads the bytes.
    w.Finish();
}

std::string TestSitePages(const std::string& base) {
    nlohmann::ordered_json header = {
        {"format", "json-pages-1.0"}, {"id", "pages"}, {"title", "All Pages"}};
    // The times must be those at which WriteTestSite captured the pages, so that a reader finds
    // them in the index.
    nlohmann::ordered_json first = {{"id", "1"},
                                    {"url", base + "index.html"},
                                    {"ts", WarcDate(kSiteDate)},
                                    {"title", "Archived shows"}};
    nlohmann::ordered_json second = {{"id", "2"},
                                     {"url", base + "second.html"},
                                     {"ts", WarcDate(kSiteDate + 3600)},
                                     {"title", "The second page"}};
    return header.dump() + "\n" + first.dump() + "\n" + second.dump() + "\n";
}

bool WriteTestSiteArchive(const std::string& path, const std::string& base, bool wholeGzip,
                          std::string* error) {
    const auto endsWith = [&](const char* end) {
        const size_t n = std::strlen(end);
        return path.size() >= n && path.compare(path.size() - n, n, end) == 0;
    };
    const bool wacz = endsWith(".wacz");
    // A path ending in .warc gives plain records, one in .warc.gz a gzip member for each record,
    // or a single stream with `wholeGzip`. A .wacz ignores `wholeGzip`, because its index needs
    // offsets at which a record can be unpacked by itself.
    const WarcGzip gzip = wacz || endsWith(".gz")
                              ? (wholeGzip && !wacz ? WarcGzip::WholeFile : WarcGzip::PerRecord)
                              : WarcGzip::None;
    WarcWriter w(gzip);
    WriteTestSite(w, base);
    const std::string warc = Text(w.Bytes());
    if (!wacz) {
        FILE* f = std::fopen(path.c_str(), "wb");
        const bool ok = f && std::fwrite(warc.data(), 1, warc.size(), f) == warc.size();
        // An opened file is closed even after a short write, and a failed close counts as an
        // error, since buffered bytes may reach the disk only then.
        if ((f && std::fclose(f) != 0) || !ok) {
            *error = "cannot write " + path;
            return false;
        }
        return true;
    }
    const std::string pages = TestSitePages(base);
    // The name must match the member under archive/ below, as the index leads readers to the WARC
    // by it.
    const std::string index = CdxjIndex(w.Records(), "data.warc.gz");
    nlohmann::ordered_json resources = nlohmann::ordered_json::array();
    for (const auto& [name, bytes] :
         {std::pair<std::string, const std::string*>{"pages/pages.jsonl", &pages},
          {"archive/data.warc.gz", &warc},
          {"indexes/index.cdxj", &index}}) {
        resources.push_back({{"name", name.substr(name.rfind('/') + 1)},
                             {"path", name},
                             {"hash", Sha256Hex(*bytes)},
                             {"bytes", bytes->size()}});
    }
    // Put together last, because it lists the hash and the size of the other members.
    const nlohmann::ordered_json package = {
        {"profile", "data-package"},        {"wacz_version", "1.1.1"},
        {"title", "KLAVOX test site"},      {"created", WarcDate(kSiteDate + 7200)},
        {"software", "klavox test writer"}, {"resources", resources}};
    // The WARC is stored as it is: its records are already gzipped, and a reader can jump to an
    // index offset inside the member without unpacking the whole of it.
    if (!WriteZip(path, {{"datapackage.json", package.dump(2), false},
                         {"pages/pages.jsonl", pages, false},
                         {"indexes/index.cdxj", index, false},
                         {"archive/data.warc.gz", warc, true}})) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace klxtest
