// Splits an MCI command string into its words.
//
// Words are separated by spaces and tabs. A word that begins with a double quote runs to the next
// double quote and may hold spaces; the quotes are not part of it. Keywords are compared without
// regard to case; numbers are unsigned decimal text that fits 32 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win16/mmsystem.h"

namespace win16::mci {

// The longest command the system takes, without its terminating NUL.
constexpr size_t kMaxCommandLength = 255;

struct Word {
    std::string text;
    bool quoted = false;
};

// `command` must be a NUL-terminated string; at most kMaxCommandLength + 1 of its bytes are read.
// Returns 0 and the words, or an MCI error (empty command, command too long, open quote, text
// glued to a closing quote).
MCIERROR SplitCommand(const char* command, std::vector<Word>* words);

// ASCII case-insensitive equality.
bool SameKeyword(std::string_view a, std::string_view b);

// The value of an unsigned decimal number of at most 32 bits; nothing for other text.
std::optional<uint32_t> ParseNumber(std::string_view text);

}  // namespace win16::mci
