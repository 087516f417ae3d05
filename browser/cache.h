// The browser's cache on the machine's drive C:, C:\NETSCAPE\CACHE, where every file handed to a
// plug-in is kept under a name the browser makes in 8.3 form: "K" and seven hexadecimal digits,
// with the URL's extension (its first three letters and digits, upper case). No other part of a
// URL ever reaches a file name.
//
// Drive C: is shared by every browser of the user (two renders at once, say), and each numbers
// its files afresh. So a browser holds its cache folder with a lock for as long as it uses it;
// while another holds C:\NETSCAPE\CACHE, it takes the first free of C:\NETSCAPE\CACHE1 to
// CACHE9 instead, and no browser ever writes over another's files.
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
// empty string (with `error` set) when it cannot be written or every cache folder is in use.
std::string StoreInCache(std::span<const uint8_t> bytes, const std::string& extension,
                         std::string* error);

// Starts the names afresh (a new browser) and lets the cache folder go; the next file chooses
// and locks a folder again. The folder's old files are left to be overwritten.
void ResetCacheNames();

// The DOS path of the cache folder in use; empty before the first file.
std::string CacheDirectoryInUse();

}  // namespace browser
