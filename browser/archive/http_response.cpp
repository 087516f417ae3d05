/*
 * Turns the bytes of a recorded HTTP/1.x response into a status, a list of fields and a decoded
 * body. ParseHttpHead cuts lines with NextLine and leaves in `bodyStart` where the body begins;
 * DecodeHttpBody takes the bytes from there, removes the chunks with Dechunk and hands the result
 * to Undo once per content coding. Each stage applies `maxBytes` to its own output, so a small
 * input cannot grow without limit between two stages. A failing stage sets `error` and ends the
 * work, and the outputs may then be partly filled.
 */
#include "browser/archive/http_response.h"

#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "browser/archive/warc_record.h"
#include "browser/text_encoding.h"

namespace browser::archive {

namespace {

constexpr size_t kMaxChunkLine = 4096;
// Each coding costs a decoding pass that may produce up to `maxBytes`, so their number is bounded
// too.
constexpr int kMaxCodings = 4;

// The line at `at` without its end ("\r\n" or "\n"); `next` is where the following line starts.
// False when no line end comes within `limit` bytes.
bool NextLine(std::span<const uint8_t> bytes, size_t at, size_t limit, std::string_view* line,
              size_t* next) {
    // The newline itself must lie before this end. The view handed back points into `bytes` and is
    // valid only as long as they are.
    const size_t end = std::min(bytes.size(), at + limit);
    for (size_t i = at; i < end; ++i) {
        if (bytes[i] == '\n') {
            size_t stop = i;
            // The test against `at` keeps an empty line from looking at the byte before it, which
            // belongs to the previous line.
            if (stop > at && bytes[stop - 1] == '\r')
                --stop;
            *line = std::string_view(reinterpret_cast<const char*>(bytes.data()) + at, stop - at);
            *next = i + 1;
            return true;
        }
    }
    return false;
}

// 1 with the chunks' data; 0 when the body does not start with a chunk size (it is not chunked
// after all); -1 with `error` for a chunked body that is damaged or too large.
int Dechunk(std::span<const uint8_t> body, uint64_t maxBytes, std::vector<uint8_t>* out,
            std::string* error) {
    out->clear();
    size_t at = 0;
    // Each round reads one size line and its data. For "5\r\nhello\r\n0\r\n\r\n" the first line
    // gives n = 5 and at = 3, bytes 3 to 7 are copied, the line end moves `at` to 10, and the size
    // 0 found there ends the body.
    for (bool first = true;; first = false) {
        std::string_view line;
        size_t next = 0;
        uint64_t n = 0;
        bool sizeRead = NextLine(body, at, kMaxChunkLine, &line, &next);
        if (sizeRead) {
            // An extension after ";" is dropped: "1a;x=1" leaves "1a", which makes 1 * 16 + 10 =
            // 26.
            const std::string_view size = TrimField(line.substr(0, line.find(';')));
            // Fifteen hex digits fill at most 60 bits, so `n` cannot overflow.
            sizeRead = !size.empty() && size.size() <= 15;
            for (char c : size) {
                const int d = HexDigitValue(c);
                sizeRead = sizeRead && d >= 0;
                n = n * 16 + static_cast<uint64_t>(std::max(d, 0));
            }
        }
        if (!sizeRead) {
            // Only an unreadable first size means "not chunked". Once a chunk has been taken, the
            // same failure is damage, because falling back to the raw body would leave size lines
            // in the data.
            if (first)
                return 0;
            *error = "the chunked body has a malformed chunk size or is cut short";
            return -1;
        }
        at = next;
        if (n == 0)
            return 1;  // trailer fields, if any, are not needed
        // `at` is never past the end, so the subtraction cannot wrap, and `n` is known to be no
        // larger than the body before it is used in the sums below.
        if (n > body.size() - at) {
            *error = "the chunked body is cut short";
            return -1;
        }
        if (out->size() + n > maxBytes) {
            *error = "the body is larger than " + std::to_string(maxBytes) + " bytes";
            return -1;
        }
        out->insert(out->end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                    body.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        // The CRLF after the chunk's data.
        if (at < body.size() && body[at] == '\r')
            ++at;
        // Each of the two bytes is optional, so data followed by a bare "\n", or directly by the
        // next size line, is read as well.
        if (at < body.size() && body[at] == '\n')
            ++at;
    }
}

// Inflates `in` with zlib's `windowBits` (gzip, zlib or raw deflate); concatenated gzip members
// are read one after the other.
bool Inflate(std::span<const uint8_t> in, int windowBits, uint64_t maxBytes,
             std::vector<uint8_t>* out, std::string* error) {
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK) {
        *error = "the decoder cannot start";
        return false;
    }
    out->clear();
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), UINT32_MAX));
    uint8_t buffer[64 << 10];
    bool ok = true;
    for (;;) {
        zs.next_out = buffer;
        zs.avail_out = sizeof buffer;
        const int ret = inflate(&zs, Z_NO_FLUSH);
        const size_t produced = sizeof buffer - zs.avail_out;
        // Checked before the copy, so `out` never exceeds the limit and the excess decoded is at
        // most one buffer.
        if (out->size() + produced > maxBytes) {
            *error = "the body is larger than " + std::to_string(maxBytes) + " bytes";
            ok = false;
            break;
        }
        out->insert(out->end(), buffer, buffer + produced);
        if (ret == Z_STREAM_END) {
            // inflateReset keeps the window setting and the input position, so the next member
            // continues from `next_in` and its output is appended. Bytes after the end that do not
            // start with this gzip signature are ignored.
            if (zs.avail_in >= 2 && zs.next_in[0] == 0x1f && zs.next_in[1] == 0x8b &&
                inflateReset(&zs) == Z_OK) {
                continue;
            }
            break;
        }
        if (ret == Z_OK)
            continue;
        // The output buffer is empty at each call, so no progress with no input left means that
        // the data stops before its end marker.
        if (ret == Z_BUF_ERROR && zs.avail_in == 0) {
            *error = "the compressed body is cut short";
        } else {
            *error = std::string("the compressed body is damaged") +
                     (zs.msg ? std::string(" (") + zs.msg + ")" : std::string());
        }
        ok = false;
        break;
    }
    // Every way out of the loop comes through here, so zlib's state is released on failure too.
    inflateEnd(&zs);
    return ok;
}

// Replaces `data` with its decoded form. The result is built in a separate vector because Inflate
// reads from `data` while it writes; on failure `data` stays as it was.
bool Undo(std::string_view coding, std::vector<uint8_t>* data, uint64_t maxBytes,
          std::string* error) {
    const std::string c = AsciiLower(coding);
    if (c.empty() || c == "identity")
        return true;
    std::vector<uint8_t> out;
    if (c == "gzip" || c == "x-gzip") {
        // Adding 16 to the window bits makes zlib expect a gzip header and trailer; 15 alone means
        // a zlib wrapper, and a negative value means no wrapper at all.
        if (!Inflate(*data, 15 + 16, maxBytes, &out, error))
            return false;
    } else if (c == "deflate") {
        // Meant as zlib data; many servers sent raw deflate data instead.
        std::string ignored;
        // The second attempt starts over from the same input, and Inflate clears what the first
        // one left in `out`. Only the second attempt's error is reported.
        if (!Inflate(*data, 15, maxBytes, &out, &ignored) &&
            !Inflate(*data, -15, maxBytes, &out, error)) {
            return false;
        }
    } else {
        *error =
            "the content coding \"" + std::string(coding.substr(0, 40)) + "\" is not supported";
        return false;
    }
    *data = std::move(out);
    return true;
}

// The comma-separated items of a field.
std::vector<std::string_view> Items(std::string_view v) {
    // The items are views into `v`, so the field's text must outlive them. Empty items are
    // dropped: "gzip, ,deflate" gives two.
    std::vector<std::string_view> items;
    while (!v.empty()) {
        const size_t comma = v.find(',');
        const std::string_view item = TrimField(v.substr(0, comma));
        if (!item.empty())
            items.push_back(item);
        if (comma == std::string_view::npos)
            break;
        v.remove_prefix(comma + 1);
    }
    return items;
}

}  // namespace

std::string_view HttpHead::Field(std::string_view name) const {
    // Sizes are compared first, so a name that is only a prefix does not match. The view returned
    // points into `fields` and ends with any change to them.
    for (const auto& [n, v] : fields) {
        if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0)
            return v;
    }
    return {};
}

bool ParseHttpHead(std::span<const uint8_t> bytes, HttpHead* head, std::string* error) {
    *head = HttpHead{};
    // The head must end within its limit; bytes that end sooner may end it without its empty
    // line (a revisit's head alone).
    const std::span<const uint8_t> within = bytes.first(std::min(bytes.size(), kMaxHttpHeadBytes));
    const bool mayBeCut = within.size() == bytes.size();
    size_t at = 0;
    // Takes the next line and moves `at` past it. Remaining bytes without a line end count as a
    // last line only if the head limit did not cut them off; otherwise a truncated field would be
    // taken as whole.
    const auto nextLine = [&](std::string_view* line) {
        size_t next = 0;
        if (NextLine(within, at, within.size(), line, &next)) {
            at = next;
            return true;
        }
        if (!mayBeCut || at >= within.size())
            return false;
        *line =
            std::string_view(reinterpret_cast<const char*>(within.data()) + at, within.size() - at);
        at = within.size();
        return true;
    };
    std::string_view line;
    if (!nextLine(&line)) {
        *error = bytes.empty() ? "not an HTTP response: no bytes"
                               : "the HTTP response's head is over 64 KiB";
        return false;
    }
    // "HTTP/1.1 200 OK": the version, three digits, an optional reason.
    if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || line[8] != ' ' ||
        !std::all_of(line.begin() + 9, line.begin() + 12,
                     [](char c) { return c >= '0' && c <= '9'; }) ||
        (line.size() > 12 && line[12] != ' ')) {
        *error = "not an HTTP response: \"" + std::string(line.substr(0, 40)) + "\"";
        return false;
    }
    // The check above ensured three digits here, so "404" gives 4 * 100 + 0 * 10 + 4.
    head->status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    if (head->status < 100) {
        *error = "not an HTTP response: its status is " + std::string(line.substr(9, 3));
        return false;
    }
    head->reason = std::string(TrimField(line.substr(12)));
    for (;;) {
        // Tested before asking for a line, so that running out of bytes after a complete line is a
        // valid end and not an error.
        if (at >= bytes.size()) {
            head->bodyStart = bytes.size();
            return true;  // the head alone
        }
        // With bytes still left, this fails only when the limit cut the head, hence the message.
        if (!nextLine(&line)) {
            *error = "the HTTP response's head is over 64 KiB";
            return false;
        }
        if (line.empty()) {
            head->bodyStart = at;
            return true;
        }
        // A line starting with a blank continues the previous field: "A: x" followed by " y" gives
        // "x y". Before the first field there is nothing to continue, and the line is judged like
        // any other.
        if ((line[0] == ' ' || line[0] == '\t') && !head->fields.empty()) {
            head->fields.back().second += " " + std::string(TrimField(line));
            continue;
        }
        const size_t colon = line.find(':');
        // A colon at position 0 would mean a field without a name.
        if (colon == 0 || colon == std::string_view::npos) {
            *error = "the HTTP response has a malformed header line";
            return false;
        }
        if (head->fields.size() == kMaxHttpFields) {
            *error = "the HTTP response has too many header fields";
            return false;
        }
        head->fields.emplace_back(std::string(TrimField(line.substr(0, colon))),
                                  std::string(TrimField(line.substr(colon + 1))));
    }
}

bool DecodeHttpBody(const HttpHead& head, std::span<const uint8_t> body, uint64_t maxBytes,
                    std::vector<uint8_t>* decoded, std::string* error) {
    bool chunked = false;
    for (std::string_view coding : Items(head.Field("Transfer-Encoding"))) {
        if (AsciiLower(coding) == "chunked")
            chunked = true;
    }
    decoded->clear();
    if (chunked) {
        // Some crawlers kept the field but stored the body already dechunked: a body that does
        // not start with a chunk size is taken as it is.
        const int dechunked = Dechunk(body, maxBytes, decoded, error);
        if (dechunked < 0)
            return false;
        if (dechunked == 0)
            decoded->assign(body.begin(), body.end());
    } else {
        decoded->assign(body.begin(), body.end());
    }
    // Dechunk has already kept to the limit; this covers bodies copied as they are.
    if (decoded->size() > maxBytes) {
        *error = "the body is larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    std::vector<std::string_view> codings = Items(head.Field("Content-Encoding"));
    if (codings.size() > kMaxCodings) {
        *error = "the body has too many content codings";
        return false;
    }
    // Codings are listed in the order they were applied, so the last is undone first: for
    // "deflate, gzip" the gzip layer comes off before the deflate one.
    for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
        if (!Undo(*it, decoded, maxBytes, error))
            return false;
    }
    return true;
}

bool DecodeHttpResponse(std::span<const uint8_t> bytes, uint64_t maxBytes, HttpHead* head,
                        std::vector<uint8_t>* body, std::string* error) {
    if (!ParseHttpHead(bytes, head, error))
        return false;
    // `bodyStart` is at most `bytes.size()`, so subspan is valid and a head alone gives an empty
    // body.
    return DecodeHttpBody(*head, bytes.subspan(head->bodyStart), maxBytes, body, error);
}

}  // namespace browser::archive
