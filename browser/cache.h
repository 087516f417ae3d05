// The browser's cache on the machine's drive C:, C:\NETSCAPE\CACHE, where every file handed to a
// plug-in is kept under a name the browser makes in 8.3 form: "K" and seven hexadecimal digits,
// with the URL's extension (its first three letters and digits, upper case). No other part of a
// URL ever reaches a file name.
//
// As the era's browsers kept it, the cache holds one copy of each URL while the browser runs: a
// URL asked for again is handed over from the same file, under the same name, without fetching it
// again while the file is there; fetched again (a reload), its bytes go into that same file. The
// copies together stay under a size limit: when a new copy passes it, the copies used longest ago
// are removed first, but never one that a program still has open (a file handle, a sound device
// that plays it) nor the copy just stored.
//
// Drive C: is shared by every browser of the user (two renders at once, say), and each numbers
// its files afresh. So a browser holds its cache folder with a lock for as long as it uses it;
// while another holds C:\NETSCAPE\CACHE, it takes the first free of C:\NETSCAPE\CACHE1 to
// CACHE9 instead, and no browser ever writes over another's files. The files an earlier browser
// left in the folder it takes are removed then: no one can be using them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace browser {

constexpr char kCacheDirectory[] = "C:\\NETSCAPE\\CACHE";
// The size limit of the copies unless told otherwise: the disk cache the era's browsers were
// given by default.
constexpr uint64_t kDefaultCacheBytes = 5u << 20;

// The 8.3 name for the `serial`th cache file of a URL with extension `extension` (as the URL
// writes it; "" gives a name without extension).
std::string CacheFileName(uint32_t serial, const std::string& extension);

// What a copy was delivered with, kept beside its file.
struct CachedCopy {
    std::string path;      // the DOS path of its file
    std::string finalUrl;  // the URL the bytes came from, after redirects
    std::string mimeType;  // as the server named it; empty when it named none
    int64_t lastModified = 0;
};

// The copy kept under `url` (an absolute URL, or a key the browser makes of one), when the cache
// has one and its file is still there; a copy whose file has gone is forgotten.
std::optional<CachedCopy> FindInCache(const std::string& url);

// Reads a copy's bytes back. False, with `error`, when its file cannot be read whole; the copy
// is then forgotten, and the URL is fetched again the next time.
bool ReadCachedCopy(const std::string& url, const CachedCopy& copy, std::vector<uint8_t>* bytes,
                    std::string* error);

// Stores `bytes` as the copy of `url`, fetched from `copy.finalUrl` (the path is the cache's to
// choose): in the file of the URL's earlier copy when it has one, else in a new file whose name
// keeps `extension`. Then keeps the cache under its size limit. Returns the DOS path of the file,
// or an empty string (with `error` set) when it cannot be written or every cache folder is in
// use.
std::string StoreInCache(const std::string& url, const CachedCopy& copy,
                         std::span<const uint8_t> bytes, const std::string& extension,
                         std::string* error);

// Starts the cache afresh (a new browser) with a size limit of `limitBytes`, and lets the cache
// folder go; the next file chooses and locks a folder again.
void ResetCache(uint64_t limitBytes = kDefaultCacheBytes);

// The DOS path of the cache folder in use; empty before the first file.
std::string CacheDirectoryInUse();

// The bytes the copies take now.
uint64_t CachedBytes();

}  // namespace browser
