/*
 * Works out a page's character set, converts its bytes to UTF-8, and turns UTF-8 into the one-byte
 * characters that are drawn. PageTextToUtf8 takes a set name such as PageCharset returns, where an
 * empty one means unknown and is settled by testing the bytes. Bad input does not stop a
 * conversion: what cannot be read becomes U+FFFD in Convert and '?' in Utf8ToSystemText.
 */
#include "browser/text_encoding.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace browser {

namespace {

// The length of the UTF-8 sequence at `s` (1 to 4) and its code point, or 0 when it is not a
// valid, shortest sequence of a character.
size_t Utf8Sequence(std::string_view s, uint32_t* code) {
    // The text must not be empty, since the first byte is read without a test; both callers check
    // their position against the size.
    const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t first = b(0);
    if (first < 0x80) {
        *code = first;
        return 1;
    }
    size_t length;
    uint32_t c;
    // C0 and C1 could start nothing but overlong forms, and F5 and above lie past U+10FFFF, so
    // none of them is accepted.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        c = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        c = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        c = first & 0x07;
    } else {
        return 0;
    }
    if (s.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: E2 80 99 gives 2, then 0x80, then 0x2019.
        c = c << 6 | (b(i) & 0x3F);
    }
    // The lead byte alone does not rule out overlong forms (E0 80 80), surrogates (ED A0 80 is
    // U+D800) or values past the end (F4 90 80 80 is 0x110000).
    if ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
        (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
        return 0;
    *code = c;
    return length;
}

bool IsUtf8(std::string_view s) {
    uint32_t code;
    for (size_t at = 0; at < s.size();) {
        const size_t n = Utf8Sequence(s.substr(at), &code);
        if (n == 0)
            return false;
        at += n;
    }
    return true;
}

}  // namespace

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string CharsetNamedIn(std::string_view text) {
    const std::string lower = AsciiLower(text);
    const size_t at = lower.find("charset");
    if (at == std::string::npos)
        return {};
    // Spaces around the equals sign and an opening quote are skipped, and the name ends at the
    // first character that cannot belong to it, such as the closing quote: Charset = "KOI8-R"
    // gives koi8-r.
    size_t i = at + 7;
    while (i < lower.size() && std::isspace(static_cast<unsigned char>(lower[i])))
        ++i;
    if (i >= lower.size() || lower[i] != '=')
        return {};
    ++i;
    while (i < lower.size() && (std::isspace(static_cast<unsigned char>(lower[i])) ||
                                lower[i] == '"' || lower[i] == '\''))
        ++i;
    size_t end = i;
    while (end < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[end])) ||
                                  std::strchr("-_.:", lower[end]) != nullptr))
        ++end;
    return lower.substr(i, end - i);
}

namespace {

// A <meta charset=...> or <meta http-equiv=content-type content="...; charset=..."> in the
// first kilobyte of the page, as browsers look for one before they parse.
std::string MetaCharset(std::string_view bytes) {
    const std::string head = AsciiLower(bytes.substr(0, 1024));
    // A tag without a charset, such as a description, is passed over and the next one tried. A tag
    // not closed within the first 1024 bytes ends the search.
    for (size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
        const size_t end = head.find('>', at);
        if (end == std::string::npos)
            break;
        const std::string found = CharsetNamedIn(std::string_view(head).substr(at, end - at));
        if (!found.empty())
            return found;
    }
    return {};
}

bool IsUtf8Name(std::string_view name) {
    return name == "utf-8" || name == "utf8" || name == "unicode-1-1-utf-8";
}

// Names browsers read as windows-1252.
bool IsWindows1252Name(std::string_view name) {
    // ISO 8859-1 has control codes at 80 to 9F, where windows-1252 has quotes and dashes; the
    // other bytes agree, so text in either set can be read as windows-1252.
    static const char* const kNames[] = {"windows-1252", "cp1252",   "iso-8859-1", "iso8859-1",
                                         "latin1",       "l1",       "us-ascii",   "ascii",
                                         "iso_8859-1",   "x-cp1252", "ibm819",     "cp819"};
    for (const char* n : kNames)
        if (name == n)
            return true;
    return false;
}

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Converts through iconv; false when iconv does not know the set. A byte iconv cannot convert
// becomes U+FFFD and the conversion goes on after it.
bool Convert(std::string_view bytes, const char* from, std::string* out) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out->clear();
    out->reserve(bytes.size() + bytes.size() / 4);
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* dest = buffer;
        size_t destLeft = sizeof buffer;
        // iconv moves in and inLeft past what it has converted. E2BIG just means that the buffer
        // is full: its contents have been appended, and the loop goes on from there.
        const size_t r = iconv(cd, &in, &inLeft, &dest, &destLeft);
        out->append(buffer, static_cast<size_t>(dest - buffer));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // An invalid or cut sequence: one byte is skipped.
            AppendUtf8(*out, 0xFFFD);
            // Skipping a byte makes sure that the loop ends; the call with nulls below puts the
            // converter back in its initial shift state.
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return true;
}

}  // namespace

std::string PageCharset(std::string_view bytes, std::string_view declared) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return "utf-8";
    if (bytes.starts_with("\xFF\xFE"))
        return "utf-16le";
    if (bytes.starts_with("\xFE\xFF"))
        return "utf-16be";
    if (!declared.empty())
        return AsciiLower(declared);
    return MetaCharset(bytes);
}

std::string PageTextToUtf8(std::string_view bytes, std::string_view charset) {
    const std::string name = AsciiLower(charset);
    // With no name given, "caf" followed by the byte E9 is not UTF-8, as E9 wants two more bytes,
    // so it is read as windows-1252 and E9 becomes C3 A9.
    if (IsUtf8Name(name) || (name.empty() && IsUtf8(bytes))) {
        if (bytes.starts_with("\xEF\xBB\xBF"))
            bytes.remove_prefix(3);
        return std::string(bytes);
    }
    std::string out;
    if (name.empty() || IsWindows1252Name(name) || !Convert(bytes, name.c_str(), &out))
        Convert(bytes, "WINDOWS-1252", &out);
    return out;
}

std::string Utf8ToSystemText(std::string_view utf8) {
    std::string out;
    // This is enough for the whole result, as no replacement is longer than the UTF-8 it stands
    // for: U+2026 takes three bytes and becomes three dots.
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        uint32_t c = 0;
        size_t n = Utf8Sequence(utf8.substr(at), &c);
        if (n == 0) {
            n = 1;
            c = '?';
        }
        at += n;
        // ISO 8859-1 numbers its characters as Unicode does, so U+00E9 becomes the byte E9. U+0080
        // to U+009F are control codes and end up as '?'.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        switch (c) {
            case 0x2018:
            case 0x2019:
            case 0x201A:
            case 0x2032:
                out += '\'';
                break;
            case 0x201C:
            case 0x201D:
            case 0x201E:
            case 0x2033:
                out += '"';
                break;
            case 0x2013:
            case 0x2014:
            case 0x2212:
                out += '-';
                break;
            case 0x2026:
                out += "...";
                break;
            case 0x2022:
                out += static_cast<char>(0xB7);  // the middle dot
                break;
            case 0x2122:
                out += "TM";
                break;
            case 0x20AC:
                out += "EUR";
                break;
            default:
                out += '?';
        }
    }
    return out;
}

}  // namespace browser
