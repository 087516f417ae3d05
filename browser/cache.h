// The browser's cache on the machine's drive C:, C:\NETSCAPE\CACHE, where every file handed to a
// plug-in is kept under a name the browser makes in 8.3 form: "K" and seven hexadecimal digits,
// with the URL's extension (its first three letters and digits, upper case). No other part of a
// URL ever reaches a file name.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace browser {

constexpr char kCacheDirectory[] = "C:\\NETSCAPE\\CACHE";

// The 8.3 name for the `serial`th cache file of a URL with extension `extension` (as the URL
// writes it; "" gives a name without extension).
std::string CacheFileName(uint32_t serial, const std::string& extension);

// Writes `bytes` into the cache under the next name; returns the DOS path of the file, or an
// empty string (with `error` set) when it cannot be written.
std::string StoreInCache(std::span<const uint8_t> bytes, const std::string& extension,
                         std::string* error);

// Starts the names afresh (a new browser); the folder's old files are left to be overwritten.
void ResetCacheNames();

}  // namespace browser
