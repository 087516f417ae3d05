// NUL-terminated byte strings kept in fixed-size fields.
//
// A field of capacity n holds at most n - 1 characters and its terminating NUL; the bytes after
// the NUL are zero. Reading never runs past the field, even when the bytes came from outside and
// hold no NUL at all. Writing never leaves the field: a value that does not fit is either cut to
// the capacity or refused, and each field says which.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

// The string in `field`: its bytes up to the first NUL, or the whole field when there is none.
inline std::string_view ReadFixedString(std::span<const char> field) {
    if (field.empty())
        return {};
    const void* nul = std::memchr(field.data(), 0, field.size());
    const size_t length =
        nul ? static_cast<size_t>(static_cast<const char*>(nul) - field.data()) : field.size();
    return {field.data(), length};
}

// Stores `value` (up to its first NUL, if it has one) cut to capacity - 1 characters. Returns
// true when the whole value was stored. A field of capacity 0 is left alone.
inline bool WriteFixedStringCut(std::span<char> field, std::string_view value) {
    value = value.substr(0, value.find('\0'));
    if (field.empty())
        return value.empty();
    const size_t length = value.size() < field.size() ? value.size() : field.size() - 1;
    if (length > 0)
        std::memcpy(field.data(), value.data(), length);
    std::memset(field.data() + length, 0, field.size() - length);
    return length == value.size();
}

// Stores `value` (up to its first NUL, if it has one) only when it fits whole; a value that does
// not fit is refused and leaves the field empty, so that the field never names something else
// than what was asked for. Returns true when the value was stored.
inline bool WriteFixedStringWhole(std::span<char> field, std::string_view value) {
    value = value.substr(0, value.find('\0'));
    if (value.size() >= field.size()) {
        if (!field.empty())
            std::memset(field.data(), 0, field.size());
        return false;
    }
    return WriteFixedStringCut(field, value);
}
