#include "tools/klavox/nmz_summary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "nmz/nmz_format.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads up to `into.size()` bytes; returns how many arrived. Sets `failed` on a read error (as
// opposed to the end of the file).
size_t ReadBlock(std::FILE* f, std::span<uint8_t> into, bool& failed) {
    if (into.empty())
        return 0;
    const size_t n = std::fread(into.data(), 1, into.size(), f);
    if (n < into.size() && std::ferror(f))
        failed = true;
    return n;
}

std::string MagicText(std::span<const uint8_t, kMagicSize> magic) {
    std::string s;
    for (uint8_t b : magic) {
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            s += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            s += hex;
        }
    }
    return s;
}

std::string Quoted(const Magic& magic) {
    return std::string(magic.begin(), magic.end());
}

std::string Cut(const char* what, size_t got, size_t wanted) {
    return std::string("the file ends inside the ") + what + " (" + std::to_string(got) + " of " +
           std::to_string(wanted) + " bytes)";
}

}  // namespace

bool ReadNmzSummary(const std::string& path, NmzSummary& s, std::string& error) {
    s = NmzSummary{};
    errno = 0;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::FILE* f = file.get();
    bool failed = false;
    auto readError = [&] {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    };

    // File header.
    uint8_t fileHeader[FileHeader::kSize] = {};
    size_t got = ReadBlock(f, fileHeader, failed);
    if (failed)
        return readError();
    if (got < FileHeader::kSize) {
        error = "not an .nmz file: " + Cut("file header", got, FileHeader::kSize);
        return false;
    }
    const FileHeader fh{fileHeader};
    if (!HasValidMagic(fh)) {
        error = "not an .nmz file: it starts with \"" + MagicText(GetMagic(fh)) +
                "\" instead of \"" + Quoted(kFileMagic) + "\"";
        return false;
    }
    s.colourCount = GetColourCount(fh);
    if (s.colourCount != kColourCount) {
        error = "the colour count is " + std::to_string(s.colourCount) + "; it must be 256";
        return false;
    }
    s.designWidth = GetDesignWidth(fh);
    s.designHeight = GetDesignHeight(fh);
    if (s.designWidth < 1 || s.designHeight < 1) {
        s.warnings.push_back("the design size " + std::to_string(s.designWidth) + " x " +
                             std::to_string(s.designHeight) + " is not positive");
    }

    // Palette.
    uint8_t palette[kPaletteSize];
    got = ReadBlock(f, palette, failed);
    if (failed)
        return readError();
    if (got < kPaletteSize) {
        error = Cut("palette", got, kPaletteSize);
        return false;
    }

    // Object header, object table, draw-function array.
    uint8_t objectHeader[ObjectHeader::kSize] = {};
    got = ReadBlock(f, objectHeader, failed);
    if (failed)
        return readError();
    if (got < ObjectHeader::kSize) {
        error = Cut("object header", got, ObjectHeader::kSize);
        return false;
    }
    const ObjectHeader oh{objectHeader};
    if (!HasValidMagic(oh)) {
        error = "the object header starts with \"" + MagicText(GetMagic(oh)) + "\" instead of \"" +
                Quoted(kObjectMagic) + "\"";
        return false;
    }
    s.objectCount = GetObjectCount(oh);
    s.objectTableBytes = GetObjectTableBytes(oh);
    s.elementCount = GetElementCount(oh);
    if (s.objectCount < 1) {
        error = "the object count is " + std::to_string(s.objectCount) + "; it must be at least 1";
        return false;
    }
    if (s.objectCount > kMaxObjects) {
        s.warnings.push_back("the object count " + std::to_string(s.objectCount) +
                             " is over the player's limit of 256");
    }
    if (s.objectTableBytes != static_cast<uint32_t>(s.objectCount) * ObjectRecord::kSize) {
        s.warnings.push_back("the object table has " + std::to_string(s.objectTableBytes) +
                             " bytes where " + std::to_string(s.objectCount) + " objects need " +
                             std::to_string(s.objectCount * ObjectRecord::kSize));
    }
    if (s.objectTableBytes > kMaxObjectTableBytes) {
        s.warnings.push_back("the object table is over the player's limit of 4,096 bytes");
    }
    std::vector<uint8_t> objectTable(s.objectTableBytes);
    got = ReadBlock(f, objectTable, failed);
    if (failed)
        return readError();
    if (got < objectTable.size()) {
        s.warnings.push_back(Cut("object table", got, objectTable.size()));
    }

    // The player sizes the array from the low 16 bits of the count, times 4 in 16-bit arithmetic.
    const auto arrayBytes =
        static_cast<uint16_t>(static_cast<uint16_t>(s.elementCount) * DrawElement::kSize);
    if (s.elementCount > kMaxDrawElements) {
        s.warnings.push_back("the element count " + std::to_string(s.elementCount) +
                             " is over the player's limit of 16,383; it reads " +
                             std::to_string(arrayBytes) + " bytes of draw functions");
    }
    std::vector<uint8_t> elements(arrayBytes);
    got = ReadBlock(f, elements, failed);
    if (failed)
        return readError();
    if (got < elements.size()) {
        error = Cut("draw-function array", got, elements.size());
        return false;
    }

    // Animation header and records.
    uint8_t animationHeader[AnimationHeader::kSize] = {};
    got = ReadBlock(f, animationHeader, failed);
    if (failed)
        return readError();
    if (got < AnimationHeader::kSize) {
        error = Cut("animation header", got, AnimationHeader::kSize);
        return false;
    }
    const AnimationHeader ah{animationHeader};
    if (!HasValidMagic(ah)) {
        error = "the animation header starts with \"" + MagicText(GetMagic(ah)) +
                "\" instead of \"" + Quoted(kAnimationMagic) + "\"";
        return false;
    }
    s.recordCount = GetRecordCount(ah);
    s.recordBytes = GetRecordBytes(ah);
    if (s.recordCount < 1) {
        error = "the record count is " + std::to_string(s.recordCount) + "; it must be at least 1";
        return false;
    }
    if (s.recordCount > kMaxRecords) {
        s.warnings.push_back("the record count " + std::to_string(s.recordCount) +
                             " is over the player's limit of 800");
    }
    if (s.recordBytes != static_cast<uint32_t>(s.recordCount) * AnimationRecord::kSize) {
        s.warnings.push_back("the record block has " + std::to_string(s.recordBytes) +
                             " bytes where " + std::to_string(s.recordCount) + " records need " +
                             std::to_string(s.recordCount * AnimationRecord::kSize));
    }
    if (s.recordBytes > kMaxRecordBytes) {
        s.warnings.push_back("the record block is over the player's limit of 35,200 bytes");
    }
    std::vector<uint8_t> records(s.recordBytes);
    got = ReadBlock(f, records, failed);
    if (failed)
        return readError();
    if (got < records.size()) {
        s.warnings.push_back(Cut("animation records", got, records.size()));
    }
    const std::span<const uint8_t> present(records.data(), got);
    for (int16_t i = 0; i < s.recordCount; ++i) {
        const auto r = AnimationRecordAt(present, i);
        if (!r)
            break;
        const RecordSummary rs{GetObjectFrom(*r), GetObjectTo(*r), GetSteps(*r),
                               GetRecordFlags(*r)};
        const auto outside = [&](int16_t object) { return object < 0 || object >= s.objectCount; };
        if (outside(rs.objectFrom) || outside(rs.objectTo)) {
            s.warnings.push_back("record " + std::to_string(i) + " names an object outside 0 to " +
                                 std::to_string(s.objectCount - 1));
        }
        if (rs.steps < 1) {
            s.warnings.push_back("record " + std::to_string(i) + " has " +
                                 std::to_string(rs.steps) + " steps and draws nothing");
        }
        s.records.push_back(rs);
    }
    if (s.records.size() < static_cast<size_t>(s.recordCount)) {
        s.warnings.push_back("only " + std::to_string(s.records.size()) + " of " +
                             std::to_string(s.recordCount) + " records are present");
    }

    // Size of the file, and what follows the last block.
    const long end = std::ftell(f);
    if (end >= 0 && std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size >= end) {
            s.fileSize = static_cast<uint64_t>(size);
            s.ignoredBytes = static_cast<uint64_t>(size - end);
        }
    }
    return true;
}
