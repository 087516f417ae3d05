// Where the bytes of an archive's file come from: a file on disk read in place, a member of a zip
// package (the WARC files of a WACZ), or bytes in memory (tests and fuzz targets). Reads are at
// an offset, so a reader keeps its own place and only the bytes it asks for are read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace browser::archive {

class ByteSource {
public:
    ByteSource(uint64_t size, std::string name) : size_(size), name_(std::move(name)) {}
    virtual ~ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    uint64_t Size() const { return size_; }
    // Whether reads may run on several threads at once.
    virtual bool ReadsInParallel() const { return false; }
    // The name messages give it: the file's path, or the member's name in its package.
    const std::string& Name() const { return name_; }
    // Reads up to `buffer.size()` bytes at `offset`: the count read (0 at or past the end), or -1
    // with `error` set.
    int64_t ReadAt(uint64_t offset, std::span<uint8_t> buffer, std::string* error) {
        if (offset >= size_ || buffer.empty())
            return 0;
        return ReadWithin(
            offset,
            buffer.first(static_cast<size_t>(std::min<uint64_t>(buffer.size(), size_ - offset))),
            error);
    }

protected:
    // Reads `buffer.size()` bytes at `offset`, all of them inside the source (fewer only when
    // they are not there after all).
    virtual int64_t ReadWithin(uint64_t offset, std::span<uint8_t> buffer, std::string* error) = 0;

private:
    uint64_t size_;
    std::string name_;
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
