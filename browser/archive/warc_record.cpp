/*
 * Turns the lines of a RecordStream into a WarcHeader and checks the bytes that frame a record's
 * block. A caller reads the header, consumes exactly contentLength bytes of the block itself and
 * then calls ReadRecordEnd, because each step begins wherever the stream was left. Fields are
 * stored as text; the accessors search and interpret them anew on each call.
 */
#include "browser/archive/warc_record.h"

#include <strings.h>

#include "browser/archive/archive_date.h"
#include "browser/text_encoding.h"

namespace browser::archive {

namespace {

// Sixteen blank lines ahead of a record are passed over; the seventeenth is an error.
constexpr int kMaxBlankLines = 16;

std::string Chomp(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

}  // namespace

bool ParseDecimal(std::string_view text, uint64_t* value) {
    // Eighteen digits stay below 10^18, which fits in uint64_t, so the loop needs no overflow
    // test. Leading zeros count towards the eighteen. On failure *value is left as it was.
    if (text.empty() || text.size() > 18)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *value = v;
    return true;
}

std::string_view TrimField(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

// The view points into `fields`, so it dies with the header or when that field changes. An absent
// field and an empty one look the same to the caller.
std::string_view WarcHeader::Field(std::string_view name) const {
    for (const auto& [n, v] : fields) {
        if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0)
            return v;
    }
    return {};
}

std::string WarcHeader::Type() const {
    return AsciiLower(Field("WARC-Type"));
}

std::string WarcHeader::TargetUri() const {
    std::string_view uri = Field("WARC-Target-URI");
    if (uri.size() >= 2 && uri.front() == '<' && uri.back() == '>')
        uri = uri.substr(1, uri.size() - 2);
    return std::string(uri);
}

int64_t WarcHeader::Date() const {
    int64_t seconds = 0;
    return ParseIsoDate(Field("WARC-Date"), &seconds) ? seconds : 0;
}

int ReadWarcHeader(RecordStream& stream, WarcHeader* header, std::string* error) {
    *header = WarcHeader{};
    std::string line;
    const uint64_t start = stream.Position();
    // Built only when a message needs it. For a plain file it gives the place where reading began,
    // ahead of any blank lines.
    const auto where = [&] {
        return stream.IsGzip()
                   ? " in the gzip member at offset " + std::to_string(stream.PlaceForMessages())
                   : " at offset " + std::to_string(start);
    };
    int got = 0;
    for (int blank = 0;; ++blank) {
        got = stream.ReadLine(&line, kMaxWarcHeaderBytes);
        if (got == 0)
            return 0;
        // The text got so far picks the message: "WAR" could still become "WARC/" and is reported
        // as cut short, while "<html" cannot and is quoted as no record.
        if (got < 0 && stream.Error().empty() && line.rfind("WARC/", 0) != 0 &&
            std::string("WARC/").rfind(line, 0) != 0) {
            *error = "no WARC record" + where() + ": it starts with \"" + line.substr(0, 40) + "\"";
            return -1;
        }
        if (got < 0) {
            *error = !stream.Error().empty() ? stream.Error()
                                             : "a WARC record" + where() + " is cut short";
            return -1;
        }
        if (line != "\r\n" && line != "\n")
            break;
        if (blank == kMaxBlankLines) {
            *error = "no WARC record" + where();
            return -1;
        }
    }
    header->version = Chomp(line);
    if (header->version.rfind("WARC/", 0) != 0) {
        *error = "no WARC record" + where() + ": it starts with \"" +
                 header->version.substr(0, 40) + "\"";
        return -1;
    }
    // The version line counts towards the size limit too.
    size_t bytes = line.size();
    for (;;) {
        got = stream.ReadLine(&line, kMaxWarcHeaderBytes);
        // Here even a clean end of the stream is an error, since the empty line that closes the
        // header has not been seen.
        if (got <= 0) {
            *error = !stream.Error().empty() ? stream.Error()
                                             : "the WARC record" + where() + " is cut short";
            return -1;
        }
        bytes += line.size();
        if (bytes > kMaxWarcHeaderBytes) {
            *error = "the WARC record" + where() + " has a header over 64 KiB";
            return -1;
        }
        const std::string text = Chomp(line);
        if (text.empty())
            break;
        // A line that starts with a blank continues the previous value, joined by one space: "a"
        // and "   b" become "a b". Before the first field there is nothing to continue, so such a
        // line must pass the colon test below.
        if ((text[0] == ' ' || text[0] == '\t') && !header->fields.empty()) {
            header->fields.back().second += " " + std::string(TrimField(text));
            continue;
        }
        const size_t colon = text.find(':');
        // A colon at 0 would mean a field without a name.
        if (colon == 0 || colon == std::string::npos) {
            *error = "the WARC record" + where() + " has a malformed header line";
            return -1;
        }
        if (header->fields.size() == kMaxWarcFields) {
            *error = "the WARC record" + where() + " has too many header fields";
            return -1;
        }
        header->fields.emplace_back(
            std::string(TrimField(std::string_view(text).substr(0, colon))),
            std::string(TrimField(std::string_view(text).substr(colon + 1))));
    }
    if (header->Field("WARC-Type").empty()) {
        *error = "the WARC record" + where() + " has no WARC-Type";
        return -1;
    }
    // A missing Content-Length arrives as an empty view, which ParseDecimal refuses.
    if (!ParseDecimal(header->Field("Content-Length"), &header->contentLength) ||
        header->contentLength > kMaxBlockBytes) {
        *error = "the WARC record" + where() + " has no valid Content-Length";
        return -1;
    }
    return 1;
}

bool ReadRecordEnd(RecordStream& stream, std::string* error) {
    uint8_t end[4] = {};
    const size_t n = stream.Read(end);
    // Nothing at all is accepted as the end of the file; one to three bytes are not.
    if (n == 0 && stream.Error().empty())
        return true;
    if (n == 4 && end[0] == '\r' && end[1] == '\n' && end[2] == '\r' && end[3] == '\n')
        return true;
    *error = !stream.Error().empty()
                 ? stream.Error()
                 : "the WARC record before offset " + std::to_string(stream.PlaceForMessages()) +
                       " does not end where its Content-Length says";
    return false;
}

}  // namespace browser::archive
