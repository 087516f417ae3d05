// Reading version blocks (layout: "Version information" in kernel.h) with bounds checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace win16 {

// Nesting the reader accepts: root, StringFileInfo, a string table, an entry, and some room.
inline constexpr int kMaxVersionBlockDepth = 8;

// Checks the version block at the start of `data`, of which `size` bytes may be read: every
// block lies inside its parent, every key ends in NUL inside its block, every value inside its
// block, the root is "VS_VERSION_INFO" with no value or a VS_FIXEDFILEINFO with its signature,
// every string entry under StringFileInfo holds a NUL inside its value, and blocks nest at most
// kMaxVersionBlockDepth deep. Returns the block's length (its first WORD), or 0 with `error` set.
size_t CheckVersionBlock(const uint8_t* data, size_t size, std::string* error);

// Finds the value named by `path` ("\"-separated keys from the root, ASCII case ignored; "\" or
// "" is the root) in the block at `data`, reading no byte at or past `size`. A string under
// StringFileInfo is found only when a NUL ends it inside its value, so the result is safe to use
// as a string even in a block CheckVersionBlock never saw. False when there is no such block or
// the block has no value.
bool FindVersionValue(const uint8_t* data, size_t size, const char* path, const uint8_t** value,
                      size_t* length);

}  // namespace win16
