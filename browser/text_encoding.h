// The characters of a page: the bytes a server or disk gives, in the page's own character set,
// turned into UTF-8 for the HTML parser; and UTF-8 turned into the system font's characters
// (ISO 8859-1) for drawing.
#pragma once

#include <string>
#include <string_view>

namespace browser {

// `text` with its ASCII capitals made small.
std::string AsciiLower(std::string_view text);

// The value of a hexadecimal digit, -1 for any other character.
int HexDigitValue(char c);

// The value of a "charset=" parameter in `text` (Content-Type's parameters, or a meta
// element), in lower case without quotes; "" when it names none.
std::string CharsetNamedIn(std::string_view text);

// The character set of a page's bytes: a byte order mark, else the one the server named
// (`declared`, from Content-Type), else one a <meta> element names early in the page, else ""
// (not known). Names are as written, in lower case.
std::string PageCharset(std::string_view bytes, std::string_view declared);

// The page's bytes as UTF-8. A page in UTF-8, or of unknown set whose bytes are valid UTF-8, is
// kept as it is; an unknown set otherwise, and every name iconv does not know, reads as
// windows-1252, the set of the pages of the platform's time (which ISO 8859-1 and ASCII pages
// are read as too, as browsers read them). A byte the set leaves undefined becomes U+FFFD.
std::string PageTextToUtf8(std::string_view bytes, std::string_view charset);

// UTF-8 text in the system font's characters: ISO 8859-1 as it is, the common typographic
// characters of windows-1252 (quotes, dashes, the ellipsis, the bullet) by their plain
// look-alikes, and every other character as '?'.
std::string Utf8ToSystemText(std::string_view utf8);

}  // namespace browser
