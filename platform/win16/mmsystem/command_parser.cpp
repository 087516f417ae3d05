/*
 * Cuts a command string into words and offers the comparisons and number reading used on them.
 * SplitCommand makes one pass, marking the words that stood in quotes so that a caller can tell
 * them from keywords. The helpers keep no state and use plain ASCII tests, so the C locale has no
 * effect on them.
 */
#include "platform/win16/mmsystem/command_parser.h"

#include <cstring>

namespace win16::mci {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

MCIERROR SplitCommand(const char* command, std::vector<Word>* words) {
    words->clear();
    if (!command)
        return MCIERR_MISSING_COMMAND_STRING;
    // Looking one byte past the limit tells a command of 255 characters from a longer one without
    // reading on.
    const size_t length = ::strnlen(command, kMaxCommandLength + 1);
    if (length > kMaxCommandLength)
        return MCIERR_PARAM_OVERFLOW;
    size_t i = 0;
    while (i < length) {
        if (IsBlank(command[i])) {
            ++i;
            continue;
        }
        Word w;
        if (command[i] == '"') {
            const char* close =
                static_cast<const char*>(std::memchr(command + i + 1, '"', length - i - 1));
            if (!close)
                return MCIERR_NO_CLOSING_QUOTE;
            const size_t end = static_cast<size_t>(close - command);
            // Two quotes with nothing between them still make a word, an empty one.
            w.text.assign(command + i + 1, end - i - 1);
            w.quoted = true;
            i = end + 1;
            if (i < length && !IsBlank(command[i]))
                return MCIERR_EXTRA_CHARACTERS;
        } else {
            const size_t start = i;
            while (i < length && !IsBlank(command[i]))
                ++i;
            w.text.assign(command + start, i - start);
        }
        words->push_back(std::move(w));
    }
    if (words->empty())
        return MCIERR_MISSING_COMMAND_STRING;
    return 0;
}

bool SameKeyword(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

std::optional<uint32_t> ParseNumber(std::string_view text) {
    // 4294967295 has ten digits. Leading zeros count too, so eleven characters are refused even
    // for a small value, and ten digits cannot overflow the 64-bit sum.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

}  // namespace win16::mci
