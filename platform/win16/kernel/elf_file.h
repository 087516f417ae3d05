// Reading ELF library files with explicit, bounds-checked byte reads: the headers, sections by
// name, program segments and the defined dynamic symbols. Nothing here trusts an offset, size or
// count from the file before checking it against the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace win16 {

// Bytes of a file, read at offsets.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads `n` bytes at `offset`; false, with nothing read, unless all of them lie in the source.
    virtual bool Read(uint64_t offset, void* out, size_t n) const = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, void* out, size_t n) const override;

private:
    const uint8_t* data_;
    size_t size_;
};

// An open host file descriptor, read with pread; the source does not own it.
class FileSource final : public ByteSource {
public:
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, void* out, size_t n) const override;

private:
    int fd_;
    uint64_t size_;
};

inline constexpr uint16_t kElfTypeExecutable = 2;  // ET_EXEC
inline constexpr uint16_t kElfTypeShared = 3;      // ET_DYN
inline constexpr uint32_t kSectionProgbits = 1;    // SHT_PROGBITS
inline constexpr uint32_t kSectionStrtab = 3;      // SHT_STRTAB
inline constexpr uint32_t kSectionNobits = 8;      // SHT_NOBITS
inline constexpr uint32_t kSectionDynsym = 11;     // SHT_DYNSYM
inline constexpr uint64_t kSectionAlloc = 0x2;     // SHF_ALLOC
inline constexpr uint32_t kSegmentLoad = 1;        // PT_LOAD
inline constexpr uint32_t kSegmentExecute = 0x1;   // PF_X
inline constexpr uint32_t kSegmentWrite = 0x2;     // PF_W
inline constexpr uint32_t kSegmentRead = 0x4;      // PF_R

struct ElfSection {
    uint32_t nameOffset = 0;
    uint32_t type = 0;
    uint64_t flags = 0;
    uint64_t address = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
    uint64_t entrySize = 0;
};

struct ElfSegment {
    uint32_t type = 0;
    uint32_t flags = 0;
    uint64_t offset = 0;
    uint64_t address = 0;
    uint64_t fileSize = 0;
    uint64_t memorySize = 0;
};

struct ElfSymbol {
    std::string name;
    uint64_t value = 0;
};

struct ElfImage {
    const ByteSource* source = nullptr;
    bool is64 = false;
    uint16_t type = 0;
    uint16_t machine = 0;
    uint64_t entry = 0;
    std::vector<ElfSegment> segments;
    std::vector<ElfSection> sections;
    uint16_t sectionNameTable = 0;
};

// The machine and word size of this process, as an ELF header names them (machine 0 when this
// build knows no ELF number for its processor or is not little-endian).
uint16_t NativeElfMachine();
bool NativeElfIs64();

// Reads the header, program headers and section headers of a little-endian ELF file of either
// word size. Every section and segment must lie inside the file. False, with `error` set, for
// anything else.
bool ReadElfImage(const ByteSource& source, ElfImage* image, std::string* error);

// Finds the section named `name`: true with `*found` null when there is none; false, with
// `error` set, when a section's name lies outside the name table or two sections bear `name`.
bool FindElfSection(const ElfImage& image, const char* name, const ElfSection** found,
                    std::string* error);

// The symbols of the dynamic symbol table that the file defines and exports (global or weak
// binding, default or protected visibility). False, with `error` set, when the table or its
// names are damaged; true with none for a file without one.
bool ReadElfDynamicExports(const ElfImage& image, std::vector<ElfSymbol>* symbols,
                           std::string* error);

// The loadable segment that holds [address, address + size) in memory; null when none does.
const ElfSegment* SegmentHolding(const ElfImage& image, uint64_t address, uint64_t size);

}  // namespace win16
