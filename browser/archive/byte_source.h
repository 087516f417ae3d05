// Where the bytes of an archive's file come from: a file on disk read in place, a member of a zip
// package (the WARC files of a WACZ), or bytes in memory (tests and fuzz targets). Reads are at
// an offset, so a reader keeps its own place and only the bytes it asks for are read.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace browser::archive {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads up to `buffer.size()` bytes at `offset`: the count read (0 at or past the end), or -1
    // with `error` set.
    virtual int64_t ReadAt(uint64_t offset, std::span<uint8_t> buffer, std::string* error) = 0;
    // The name messages give it: the file's path, or the member's name in its package.
    virtual const std::string& Name() const = 0;
};

// Reads exactly `buffer.size()` bytes at `offset`; false (with `error`) when they are not all
// there.
bool ReadExactly(ByteSource& source, uint64_t offset, std::span<uint8_t> buffer,
                 std::string* error);

// A regular file on disk; null with `error` when it cannot be opened or is not a regular file.
std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, std::string* error);

// Bytes held in memory.
std::unique_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes, std::string name);

}  // namespace browser::archive
