/*
 * Parses one CDXJ index line, "key timestamp {json}", into a CdxjEntry. ParseCdxjLine returns 1
 * for an entry, 0 for a line to skip and -1 with an error. The entry is filled step by step, so
 * after -1 it may be half set and only a return of 1 makes it usable.
 */
#include "browser/archive/cdxj.h"

#include <nlohmann/json.hpp>

#include "browser/archive/archive_date.h"
#include "browser/archive/warc_record.h"

namespace browser::archive {

namespace {

// A whole number given as a JSON number or as a string of digits.
bool WholeNumber(const nlohmann::json& v, uint64_t* out) {
    // Negative and fractional numbers are not unsigned and are refused.
    if (v.is_number_unsigned()) {
        *out = v.get<uint64_t>();
        return true;
    }
    return v.is_string() && ParseDecimal(v.get_ref<const std::string&>(), out);
}

// A missing member and one that is not a string both give "", so one empty() test covers both.
std::string Text(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

int ParseCdxjLine(std::string_view line, CdxjEntry* entry, std::string* error) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.empty() || line.front() == '!')
        return 0;
    if (line.size() > kMaxCdxjLineBytes) {
        *error = "a line is over 64 KiB";
        return -1;
    }
    const size_t keyEnd = line.find(' ');
    // With no first space this is npos as well, so one test catches either missing space.
    const size_t stampEnd = keyEnd == std::string_view::npos ? keyEnd : line.find(' ', keyEnd + 1);
    if (stampEnd == std::string_view::npos) {
        *error = "a line has no sort key, timestamp and JSON";
        return -1;
    }
    *entry = CdxjEntry{};
    if (!ParseTimestamp14(line.substr(keyEnd + 1, stampEnd - keyEnd - 1), &entry->date)) {
        *error = "a line has a malformed timestamp";
        return -1;
    }
    // The last argument turns exceptions off: malformed JSON gives a discarded value, which is not
    // an object and fails the next test.
    const nlohmann::json object = nlohmann::json::parse(line.substr(stampEnd + 1), nullptr, false);
    if (!object.is_object()) {
        *error = "a line's JSON is malformed";
        return -1;
    }
    entry->url = Text(object, "url");
    entry->mime = Text(object, "mime");
    entry->filename = Text(object, "filename");
    const auto offset = object.find("offset");
    const auto length = object.find("length");
    if (entry->url.empty() || entry->filename.empty() || offset == object.end() ||
        length == object.end() || !WholeNumber(*offset, &entry->offset) ||
        !WholeNumber(*length, &entry->length)) {
        *error = "a line lacks the url, filename, offset or length of its record";
        return -1;
    }
    const auto status = object.find("status");
    uint64_t code = 0;
    // The status is optional: one that is missing, not a number or outside 100 to 999 leaves the
    // entry's default and does not reject the line.
    if (status != object.end() && WholeNumber(*status, &code) && code >= 100 && code <= 999)
        entry->status = static_cast<int>(code);
    return 1;
}

}  // namespace browser::archive
