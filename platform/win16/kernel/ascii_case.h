// Names the kernel takes without regard to case (export names, version-block keys, drive
// letters): the letters a to z equal A to Z, every other byte only itself, whatever the locale.
#pragma once

#include <cstddef>
#include <string_view>

namespace win16 {

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    }
    return true;
}

}  // namespace win16
