// ELF files read through explicit little-endian byte accessors, every offset checked first.

#include "platform/win16/kernel/elf_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/win16/little_endian.h"

namespace win16 {

namespace {

// Record sizes of the two ELF layouts. They serve as strides through the tables, and ReadElfImage
// refuses a file whose header declares other entry sizes, so the fixed field offsets used below
// stay inside each record.
constexpr size_t kHeaderSize64 = 64;
constexpr size_t kHeaderSize32 = 52;
constexpr size_t kSectionHeaderSize64 = 64;
constexpr size_t kSectionHeaderSize32 = 40;
constexpr size_t kProgramHeaderSize64 = 56;
constexpr size_t kProgramHeaderSize32 = 32;
constexpr size_t kSymbolSize64 = 24;
constexpr size_t kSymbolSize32 = 16;
constexpr uint16_t kExtendedCount = 0xFFFF;  // PN_XNUM, SHN_XINDEX: counts kept elsewhere
// Symbol and string tables larger than this are refused rather than read into memory.
constexpr uint64_t kMaxTableBytes = 64u * 1024u * 1024u;

// A word of the file's own size: 8 bytes in 64-bit files, 4 in 32-bit ones.
uint64_t Word(const uint8_t* p, bool is64) {
    return is64 ? ReadLe64(p) : ReadLe32(p);
}

bool Fits(uint64_t offset, uint64_t size, uint64_t total) {
    // Subtracting instead of adding keeps a huge offset or size from wrapping round. With a total
    // of 100, offset 90 takes size 10 but not 11, and offset 100 takes only size 0. The first test
    // must come first, or `total - offset` could underflow.
    return offset <= total && size <= total - offset;
}

// The result is false in every case, so a check can report and leave in one `return Fail(...)`. A
// null `error` drops the message.
bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

// Reads a table of `count` records of `recordSize` bytes at `offset`.
bool ReadTable(const ByteSource& source, uint64_t offset, size_t count, size_t recordSize,
               std::vector<uint8_t>* out) {
    // The product cannot overflow: header counts are 16 bits wide and their records at most 64
    // bytes, and the symbol tables come with a record size of 1 after their size was held to
    // kMaxTableBytes.
    uint64_t bytes = static_cast<uint64_t>(count) * recordSize;
    if (!Fits(offset, bytes, source.Size()))
        return false;
    out->resize(static_cast<size_t>(bytes));
    // An empty table succeeds without a read, though its offset must still lie within the file.
    return bytes == 0 || source.Read(offset, out->data(), out->size());
}

}  // namespace

bool MemorySource::Read(uint64_t offset, void* out, size_t n) const {
    if (!Fits(offset, n, size_))
        return false;
    // An empty source may have a null address, which memcpy must not be given even for 0 bytes.
    if (n > 0)
        std::memcpy(out, data_ + offset, n);
    return true;
}

bool FileSource::Read(uint64_t offset, void* out, size_t n) const {
    if (!Fits(offset, n, size_))
        return false;
    uint8_t* p = static_cast<uint8_t*>(out);
    size_t got = 0;
    // pread may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // until all `n` have come. A result of 0 means the file now ends before `size_`, which counts
    // as failure; `out` may then be partly filled.
    while (got < n) {
        ssize_t r = ::pread(fd_, p + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

uint16_t NativeElfMachine() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    // Byte order is tested before the processor, because some of the processors below also run
    // big-endian and ReadElfImage takes only little-endian files. 0 names no machine.
    return 0;
#elif defined(__x86_64__)
    return 62;  // EM_X86_64
#elif defined(__i386__)
    return 3;  // EM_386
#elif defined(__aarch64__)
    return 183;  // EM_AARCH64
#elif defined(__arm__)
    return 40;  // EM_ARM
#elif defined(__riscv)
    return 243;  // EM_RISCV
#else
    return 0;
#endif
}

bool NativeElfIs64() {
    // Asked apart from the machine number, since one number can cover both word sizes, as EM_RISCV
    // does.
    return sizeof(void*) == 8;
}

// Fills `image` step by step: identification, header, program headers, then section headers. After
// a false return it may be partly filled and must not be used.
bool ReadElfImage(const ByteSource& source, ElfImage* image, std::string* error) {
    *image = ElfImage{};
    // Only the pointer is kept, and the functions below read names and symbols through it, so
    // `source` must outlive `image`.
    image->source = &source;
    uint8_t h[kHeaderSize64] = {};
    // The smaller header is read first, because the word size is known only from h[4]. A 64-bit
    // file is then read again at its full 64 bytes.
    if (!source.Read(0, h, kHeaderSize32))
        return Fail(error, "the file is too short for an ELF header");
    if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F')
        return Fail(error, "the file is not an ELF file");
    if (h[4] != 1 && h[4] != 2)
        return Fail(error, "the ELF file has an unknown word size");
    if (h[5] != 1)
        return Fail(error, "the ELF file is not little-endian");
    if (h[6] != 1)
        return Fail(error, "the ELF file has an unknown version");
    bool is64 = h[4] == 2;
    if (is64 && !source.Read(0, h, kHeaderSize64))
        return Fail(error, "the file is too short for an ELF header");
    image->is64 = is64;
    image->type = ReadLe16(h + 16);
    image->machine = ReadLe16(h + 18);
    image->entry = Word(h + 24, is64);
    // The entry point before these fields is 8 or 4 bytes wide, which shifts them: from 24, the
    // program header offset falls at 32 or 28.
    uint64_t phoff = is64 ? ReadLe64(h + 32) : ReadLe32(h + 28);
    uint64_t shoff = is64 ? ReadLe64(h + 40) : ReadLe32(h + 32);
    const uint8_t* counts = h + (is64 ? 54 : 42);
    uint16_t phentsize = ReadLe16(counts), phnum = ReadLe16(counts + 2);
    uint16_t shentsize = ReadLe16(counts + 4), shnum = ReadLe16(counts + 6);
    uint16_t shstrndx = ReadLe16(counts + 8);

    // A section count of 0 beside a table offset means that the true count stands in the first
    // section header.
    if (phnum == kExtendedCount || (shnum == 0 && shoff != 0) || shstrndx == kExtendedCount)
        return Fail(error, "the ELF file keeps its header counts elsewhere");
    size_t phsize = is64 ? kProgramHeaderSize64 : kProgramHeaderSize32;
    size_t shsize = is64 ? kSectionHeaderSize64 : kSectionHeaderSize32;
    // The entry size matters only when there are entries; a file without the table may leave it 0.
    if (phnum > 0 && phentsize != phsize)
        return Fail(error, "the ELF program headers have an unknown size");
    if (shnum > 0 && shentsize != shsize)
        return Fail(error, "the ELF section headers have an unknown size");

    std::vector<uint8_t> table;
    if (!ReadTable(source, phoff, phnum, phsize, &table))
        return Fail(error, "the ELF program headers lie outside the file");
    image->segments.resize(phnum);
    for (size_t i = 0; i < phnum; ++i) {
        const uint8_t* p = table.data() + i * phsize;
        ElfSegment& s = image->segments[i];
        s.type = ReadLe32(p);
        // The flags are the second field in 64-bit files but come after the sizes in 32-bit ones.
        s.flags = is64 ? ReadLe32(p + 4) : ReadLe32(p + 24);
        s.offset = Word(p + (is64 ? 8 : 4), is64);
        s.address = Word(p + (is64 ? 16 : 8), is64);
        s.fileSize = Word(p + (is64 ? 32 : 16), is64);
        s.memorySize = Word(p + (is64 ? 40 : 20), is64);
        // The sum test catches an address range that wraps: 0xFFFFFFFFFFFFF000 plus 0x2000 gives
        // 0x1000, which is below the start.
        if (s.type == kSegmentLoad &&
            (!Fits(s.offset, s.fileSize, source.Size()) || s.address + s.memorySize < s.address))
            return Fail(error, "an ELF segment lies outside the file");
    }

    if (!ReadTable(source, shoff, shnum, shsize, &table))
        return Fail(error, "the ELF section headers lie outside the file");
    image->sections.resize(shnum);
    for (size_t i = 0; i < shnum; ++i) {
        const uint8_t* p = table.data() + i * shsize;
        ElfSection& s = image->sections[i];
        s.nameOffset = ReadLe32(p);
        s.type = ReadLe32(p + 4);
        s.flags = Word(p + 8, is64);
        s.address = Word(p + (is64 ? 16 : 12), is64);
        s.offset = Word(p + (is64 ? 24 : 16), is64);
        s.size = Word(p + (is64 ? 32 : 20), is64);
        s.link = ReadLe32(p + (is64 ? 40 : 24));
        s.entrySize = Word(p + (is64 ? 56 : 36), is64);
        // A NOBITS section, such as .bss, takes no bytes in the file, so its size may exceed the
        // file's.
        if (s.type != kSectionNobits && !Fits(s.offset, s.size, source.Size()))
            return Fail(error, "an ELF section lies outside the file");
    }
    // Index 0 means that the file has no section names; FindElfSection then finds nothing.
    if (shstrndx >= shnum && shstrndx != 0)
        return Fail(error, "the ELF section name table does not exist");
    if (shstrndx != 0 && image->sections[shstrndx].type != kSectionStrtab)
        return Fail(error, "the ELF section name table is not a string table");
    image->sectionNameTable = shstrndx;
    return true;
}

// A missing section is not an error: the result is true with `*found` null. False means damaged
// names or a duplicate. `*found` points into `image.sections`, so it lasts only as long as that
// vector is unchanged.
bool FindElfSection(const ElfImage& image, const char* name, const ElfSection** found,
                    std::string* error) {
    *found = nullptr;
    if (image.sectionNameTable == 0)
        return true;
    const ElfSection& names = image.sections[image.sectionNameTable];
    size_t length = std::strlen(name);
    std::vector<char> candidate(length + 1);
    for (const ElfSection& s : image.sections) {
        if (s.nameOffset >= names.size)
            return Fail(error, "an ELF section name lies outside the name table");
        // Only a name of exactly `length` characters and its NUL can match.
        if (names.size - s.nameOffset < length + 1)
            continue;
        if (!image.source->Read(names.offset + s.nameOffset, candidate.data(), length + 1))
            return Fail(error, "an ELF section name cannot be read");
        // The NUL test rejects longer names that merely begin alike: for ".text", a section
        // ".text2" has '2' at index 5.
        if (candidate[length] != '\0' || std::memcmp(candidate.data(), name, length) != 0)
            continue;
        // The search goes on after a match so that a second section of the same name is noticed.
        if (*found)
            return Fail(error, std::string("the ELF file has two sections ") + name);
        *found = &s;
    }
    return true;
}

bool ReadElfDynamicExports(const ElfImage& image, std::vector<ElfSymbol>* symbols,
                           std::string* error) {
    // A file without a dynamic symbol table yields an empty list and true. On a later failure the
    // list may hold the symbols gathered so far.
    symbols->clear();
    const ElfSection* dynsym = nullptr;
    for (const ElfSection& s : image.sections) {
        if (s.type != kSectionDynsym)
            continue;
        if (dynsym)
            return Fail(error, "the ELF file has two dynamic symbol tables");
        dynsym = &s;
    }
    if (!dynsym)
        return true;
    size_t symbolSize = image.is64 ? kSymbolSize64 : kSymbolSize32;
    if (dynsym->entrySize != symbolSize || dynsym->size % symbolSize != 0 ||
        dynsym->size > kMaxTableBytes)
        return Fail(error, "the ELF dynamic symbol table is damaged");
    // The symbol table's link is the index of the section holding its names; section 0 is the
    // reserved empty one.
    if (dynsym->link == 0 || dynsym->link >= image.sections.size() ||
        image.sections[dynsym->link].type != kSectionStrtab ||
        image.sections[dynsym->link].size > kMaxTableBytes)
        return Fail(error, "the ELF dynamic symbol names are damaged");
    const ElfSection& strtab = image.sections[dynsym->link];

    std::vector<uint8_t> table, names;
    if (!ReadTable(*image.source, dynsym->offset, static_cast<size_t>(dynsym->size), 1, &table) ||
        !ReadTable(*image.source, strtab.offset, static_cast<size_t>(strtab.size), 1, &names))
        return Fail(error, "the ELF dynamic symbol table cannot be read");
    size_t count = table.size() / symbolSize;
    // Entry 0 is the reserved null symbol.
    for (size_t i = 1; i < count; ++i) {
        const uint8_t* p = table.data() + i * symbolSize;
        uint32_t nameOffset = ReadLe32(p);
        uint8_t info = p[image.is64 ? 4 : 12];
        uint8_t other = p[image.is64 ? 5 : 13];
        uint16_t sectionIndex = ReadLe16(p + (image.is64 ? 6 : 14));
        uint64_t value = Word(p + (image.is64 ? 8 : 4), image.is64);
        int binding = info >> 4;
        int visibility = other & 0x3;
        // Bindings 1, 2 and 10 are global, weak and GNU unique; visibilities 0 and 3 are default
        // and protected. Section index 0 marks a symbol the file imports. An info byte of 0x12
        // gives binding 1; its low half, the type, is not examined, so data symbols count too.
        bool exported = (binding == 1 || binding == 2 || binding == 10) &&
                        (visibility == 0 || visibility == 3) && sectionIndex != 0;
        if (!exported)
            continue;
        if (nameOffset >= names.size())
            return Fail(error, "an ELF dynamic symbol name lies outside its table");
        // The search stops at the table's end, so a name without a NUL is refused instead of being
        // read past the buffer.
        const void* nul = std::memchr(names.data() + nameOffset, 0, names.size() - nameOffset);
        if (!nul)
            return Fail(error, "an ELF dynamic symbol name has no end");
        ElfSymbol symbol;
        symbol.name.assign(reinterpret_cast<const char*>(names.data() + nameOffset),
                           static_cast<const uint8_t*>(nul) - (names.data() + nameOffset));
        symbol.value = value;
        symbols->push_back(std::move(symbol));
    }
    return true;
}

const ElfSegment* SegmentHolding(const ElfImage& image, uint64_t address, uint64_t size) {
    for (const ElfSegment& s : image.segments) {
        if (s.type != kSegmentLoad || address < s.address)
            continue;
        uint64_t at = address - s.address;
        // Measured by size in memory, so a segment's zero-filled tail counts though the file has
        // no bytes for it. In a segment at 0x1000 of 0x200 bytes, address 0x11F0 holds 0x10 bytes
        // but not 0x11.
        if (at <= s.memorySize && size <= s.memorySize - at)
            return &s;
    }
    return nullptr;
}

}  // namespace win16
