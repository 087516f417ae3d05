// A module's version block, written at compile time in the platform's 16-bit layout (see
// "Version information" in kernel.h), for its ".win16_version" section:
//
//     constexpr win16::version_resource::VersionInfo<2> kInfo{...};
//     [[gnu::used, gnu::section(".win16_version")]] constexpr auto kBlock =
//         win16::version_resource::BuildVersionBlock<kInfo>();
//
// The block holds the fixed part, one string table with its entries in the order given, and the
// translation of that table. Each block's length counts its children with their padding; a block
// without children ends where its value ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/win16/kernel.h"

namespace win16::version_resource {

inline constexpr size_t kBlockHeaderSize = 4;  // WORD length, WORD value length
inline constexpr size_t kFixedInfoSize = 52;
inline constexpr std::string_view kRootKey = "VS_VERSION_INFO";
inline constexpr std::string_view kStringFileInfoKey = "StringFileInfo";
inline constexpr std::string_view kVarFileInfoKey = "VarFileInfo";
inline constexpr std::string_view kTranslationKey = "Translation";

static_assert(sizeof(VS_FIXEDFILEINFO) == kFixedInfoSize);

constexpr size_t Align4(size_t n) {
    return (n + 3) / 4 * 4;
}
// Where a block's value starts, from the block's start, for a key of `keyLength` characters.
constexpr size_t ValueOffset(size_t keyLength) {
    return Align4(kBlockHeaderSize + keyLength + 1);
}

struct StringEntry {
    std::string_view key;
    std::string_view value;
};

template <size_t N>
struct VersionInfo {
    VS_FIXEDFILEINFO fixed;
    std::string_view stringTable;  // language and code page in hex, "040904E4"
    std::array<StringEntry, N> strings;
    WORD language;
    WORD codePage;
};

namespace detail {

// Not constexpr: reaching it while a block is built stops the compile.
inline void BadVersionInfo(const char*) {}

constexpr void CheckText(std::string_view text) {
    for (char c : text) {
        if (c == '\0')
            BadVersionInfo("a key or string holds a NUL");
    }
}

constexpr size_t StringEntrySize(const StringEntry& e) {
    return ValueOffset(e.key.size()) + e.value.size() + 1;
}

template <size_t N>
constexpr size_t StringTableSize(const VersionInfo<N>& v) {
    size_t n = ValueOffset(v.stringTable.size());
    for (const StringEntry& e : v.strings)
        n += Align4(StringEntrySize(e));
    return n;
}

template <size_t N>
constexpr size_t StringFileInfoSize(const VersionInfo<N>& v) {
    return ValueOffset(kStringFileInfoKey.size()) + Align4(StringTableSize(v));
}

inline constexpr size_t kTranslationSize = ValueOffset(kTranslationKey.size()) + 4;
inline constexpr size_t kVarFileInfoSize =
    ValueOffset(kVarFileInfoKey.size()) + Align4(kTranslationSize);

template <size_t Size>
struct Writer {
    std::array<uint8_t, Size> bytes{};
    size_t pos = 0;

    constexpr void Byte(uint8_t b) {
        if (pos >= Size)
            BadVersionInfo("the block outgrew its size");
        bytes[pos++] = b;
    }
    constexpr void Word(WORD w) {
        Byte(static_cast<uint8_t>(w & 0xFF));
        Byte(static_cast<uint8_t>(w >> 8));
    }
    constexpr void Dword(DWORD d) {
        Word(static_cast<WORD>(d & 0xFFFF));
        Word(static_cast<WORD>(d >> 16));
    }
    constexpr void Text(std::string_view s) {
        CheckText(s);
        for (char c : s)
            Byte(static_cast<uint8_t>(c));
        Byte(0);
    }
    constexpr void Pad() {
        while (pos % 4 != 0)
            Byte(0);
    }
    // Starts a block; returns its start for End.
    constexpr size_t Begin(std::string_view key, size_t valueLength) {
        size_t start = pos;
        if (valueLength > 0xFFFF)
            BadVersionInfo("a value is longer than a WORD can count");
        Word(0);
        Word(static_cast<WORD>(valueLength));
        Text(key);
        Pad();
        return start;
    }
    // Ends the block begun at `start`: its length is what was written since, and the next block
    // starts at a multiple of 4.
    constexpr void End(size_t start) {
        size_t length = pos - start;
        if (length > 0xFFFF)
            BadVersionInfo("a block is longer than a WORD can count");
        bytes[start] = static_cast<uint8_t>(length & 0xFF);
        bytes[start + 1] = static_cast<uint8_t>(length >> 8);
        Pad();
    }
};

}  // namespace detail

template <size_t N>
constexpr size_t VersionBlockSize(const VersionInfo<N>& v) {
    return ValueOffset(kRootKey.size()) + kFixedInfoSize + Align4(detail::StringFileInfoSize(v)) +
           Align4(detail::kVarFileInfoSize);
}

template <const auto& Info>
constexpr auto BuildVersionBlock() {
    constexpr size_t kSize = VersionBlockSize(Info);
    detail::Writer<kSize> w;
    size_t root = w.Begin(kRootKey, kFixedInfoSize);
    const VS_FIXEDFILEINFO& f = Info.fixed;
    for (DWORD d : {f.dwSignature, f.dwStrucVersion, f.dwFileVersionMS, f.dwFileVersionLS,
                    f.dwProductVersionMS, f.dwProductVersionLS, f.dwFileFlagsMask, f.dwFileFlags,
                    f.dwFileOS, f.dwFileType, f.dwFileSubtype, f.dwFileDateMS, f.dwFileDateLS})
        w.Dword(d);

    size_t stringFileInfo = w.Begin(kStringFileInfoKey, 0);
    size_t table = w.Begin(Info.stringTable, 0);
    for (const StringEntry& e : Info.strings) {
        size_t entry = w.Begin(e.key, e.value.size() + 1);
        w.Text(e.value);
        w.End(entry);
    }
    w.End(table);
    w.End(stringFileInfo);

    size_t varFileInfo = w.Begin(kVarFileInfoKey, 0);
    size_t translation = w.Begin(kTranslationKey, 4);
    w.Word(Info.language);
    w.Word(Info.codePage);
    w.End(translation);
    w.End(varFileInfo);
    w.End(root);
    if (w.pos != kSize)
        detail::BadVersionInfo("the block does not fill its size");
    return w.bytes;
}

}  // namespace win16::version_resource
