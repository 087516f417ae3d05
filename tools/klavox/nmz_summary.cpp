/*
 * Summarises the animation the player holds by combining the loader's globals with sizes read
 * again from the file. DescribeLoadedAnimation copies the counts from `drawing`, `loadedAnimation`
 * and `player`, then finds both headers by offset: the object header has a fixed place, and its
 * contents give the place of the animation header. From there it works out how much of the record
 * block is present, lists the records from the player's buffer and collects warnings. The globals
 * must come from a load of the same path. ExplainLoaderMessage is independent of all this.
 */
#include "tools/klavox/nmz_summary.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "player/core/nmz_format.h"
#include "player/core/player_state.h"
#include "player/nmz/nmz_loader.h"
#include "player/render/drawing_resources.h"
#include "tools/klavox/regular_file.h"

namespace {

// Reads exactly `size` bytes at `offset`; false when they are not all there.
bool ReadAt(std::FILE* f, uint64_t offset, uint8_t* into, size_t size) {
    // fseek takes a long, so a larger offset is turned down before the cast could change its
    // value.
    if (offset > static_cast<uint64_t>(LONG_MAX) ||
        std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) {
        return false;
    }
    // A short read counts as failure, so the caller never uses a partly filled header.
    return std::fread(into, 1, size, f) == size;
}

std::string Number(uint64_t n) {
    return std::to_string(n);
}

// Where the blocks of an accepted file lie: the draw-function array is as long as the low 16 bits
// of the element count times 4, taken in 16 bits, as the loader reads it.
constexpr uint64_t kObjectHeaderOffset = FileHeader::kSize + kPaletteSize;
// The object table starts right after its header, which itself follows the file header and the
// palette.
constexpr uint64_t kObjectTableOffset = kObjectHeaderOffset + ObjectHeader::kSize;

// Up to 16,383 elements the result is the true size, 65,532 bytes. Beyond that it wraps: 16,384
// elements give 0, and 20,000 give 80,000 - 65,536 = 14,464 bytes. The animation header is looked
// for by this wrapped length, so widening the arithmetic would miss it.
uint16_t DrawFunctionArrayBytes(uint32_t elementCount) {
    return static_cast<uint16_t>(static_cast<uint16_t>(elementCount) * DrawElement::kSize);
}

}  // namespace

// Returns false only when the file cannot be read again; the counts are already set by then, so
// `s` is not to be used. Whatever is odd in an accepted animation goes into the warnings.
bool DescribeLoadedAnimation(const std::string& path, NmzSummary& s, std::string& error) {
    // Clears records and warnings left from an earlier use of the same summary.
    s = NmzSummary{};
    // What the player holds.
    s.designWidth = drawing.designWidth;
    s.designHeight = drawing.designHeight;
    s.colourCount = kColourCount;  // the loader takes no other count
    s.objectCount = loadedAnimation.objectCount;
    // loadedPoints counts one more than the elements.
    s.elementCount = loadedAnimation.loadedPoints - 1;
    s.recordCount = player.lastRecordIndex;

    // What only the file's headers say.
    std::string why;
    const FilePtr file = OpenRegularFile(path, why);
    if (!file) {
        error = "cannot read " + path + " again as it was loaded: " + why;
        return false;
    }
    // A file that is merely too short need not set errno. Clearing it keeps an older error out of
    // the message below, which adds the system's text only when errno is nonzero.
    errno = 0;
    uint8_t objectHeaderBytes[ObjectHeader::kSize];
    uint8_t animationHeaderBytes[AnimationHeader::kSize];
    uint64_t animationHeaderOffset = 0;
    // `read` carries the outcome through both reads, so that one check further down reports a
    // failure of either.
    bool read =
        ReadAt(file.get(), kObjectHeaderOffset, objectHeaderBytes, sizeof objectHeaderBytes);
    if (read) {
        const ObjectHeader objectHeader{objectHeaderBytes};
        s.objectTableBytes = GetObjectTableBytes(objectHeader);
        // Adds the table length the header states, even above the 4,096 bytes the player keeps,
        // because this is a position in the file and not in memory.
        animationHeaderOffset = kObjectTableOffset + s.objectTableBytes +
                                DrawFunctionArrayBytes(GetElementCount(objectHeader));
        read = ReadAt(file.get(), animationHeaderOffset, animationHeaderBytes,
                      sizeof animationHeaderBytes);
    }
    // Stays at -1 when a read or the seek fails, so no size is taken from a file that could not be
    // read.
    long size = -1;
    if (read && std::fseek(file.get(), 0, SEEK_END) == 0)
        size = std::ftell(file.get());
    if (!read || size < 0) {
        error = "cannot read " + path + " again as it was loaded" +
                (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    s.fileSize = static_cast<uint64_t>(size);
    s.recordBytes = GetRecordBytes(AnimationHeader{animationHeaderBytes});
    const uint64_t recordsOffset = animationHeaderOffset + AnimationHeader::kSize;
    // The comparison guards the unsigned subtraction, which would wrap to a huge number if the
    // file ended before the records. With records at 5,000 and a stated 440 bytes, a file of 5,200
    // bytes gives 200 and one of 5,000 gives 0.
    const uint64_t recordsInFile =
        s.fileSize > recordsOffset ? std::min<uint64_t>(s.recordBytes, s.fileSize - recordsOffset)
                                   : 0;
    const uint64_t recordsEnd = recordsOffset + recordsInFile;
    // In a file of 5,500 bytes whose records end at 5,440, this leaves 60.
    s.ignoredBytes = s.fileSize - recordsEnd;

    // The records as the player plays them.
    const std::span<const uint8_t> buffer = BlockBytes(drawing.animationBuffer);
    // Limits the list to the buffer's 800 records; s.recordCount itself stays as loaded, so that a
    // larger count can be reported.
    const int16_t held = std::min(s.recordCount, kMaxRecords);
    for (int16_t i = 0; i < held; ++i) {
        const auto r = AnimationRecordAt(buffer, i);
        // Ends the list at the first record that cannot be had from the buffer. The checks below
        // therefore go by s.records.size() and not by `held`.
        if (!r)
            break;
        s.records.push_back({GetObjectFrom(*r), GetObjectTo(*r), GetSteps(*r), GetRecordFlags(*r)});
    }

    std::vector<std::string>& w = s.warnings;
    if (s.designWidth < 1 || s.designHeight < 1) {
        w.push_back("the design size " + std::to_string(s.designWidth) + " x " +
                    std::to_string(s.designHeight) + " is not positive");
    }
    if (s.objectCount > kMaxObjects) {
        w.push_back("the object count " + std::to_string(s.objectCount) +
                    " is over the player's limit of 256");
    }
    // Widened to 32 bits so that the needed size is not cut to the 16 bits of the stated one. Any
    // difference is reported, in either direction.
    if (s.objectTableBytes != static_cast<uint32_t>(s.objectCount) * ObjectRecord::kSize) {
        w.push_back("the object table has " + Number(s.objectTableBytes) + " bytes where " +
                    std::to_string(s.objectCount) + " objects need " +
                    Number(static_cast<uint64_t>(s.objectCount) * ObjectRecord::kSize));
    }
    if (s.objectTableBytes > kMaxObjectTableBytes) {
        w.push_back(
            "the object table is over the player's limit of 4,096 bytes; it keeps the "
            "first 4,096");
    }
    if (s.elementCount > kMaxDrawElements) {
        w.push_back("the element count " + Number(s.elementCount) +
                    " is over the player's limit of 16,383; it reads " +
                    Number(DrawFunctionArrayBytes(s.elementCount)) + " bytes of draw functions");
    }
    if (s.recordCount > kMaxRecords) {
        w.push_back("the record count " + std::to_string(s.recordCount) +
                    " is over the player's limit of 800; it plays the first 800");
    }
    if (s.recordBytes != static_cast<uint32_t>(s.recordCount) * AnimationRecord::kSize) {
        w.push_back("the record block has " + Number(s.recordBytes) + " bytes where " +
                    std::to_string(s.recordCount) + " records need " +
                    Number(static_cast<uint64_t>(s.recordCount) * AnimationRecord::kSize));
    }
    if (s.recordBytes > kMaxRecordBytes) {
        w.push_back("the record block is over the player's limit of 35,200 bytes");
    }
    if (recordsInFile < s.recordBytes) {
        w.push_back("the file ends inside the animation records (" + Number(recordsInFile) +
                    " of " + Number(s.recordBytes) + " bytes)");
    }
    // Whole records only, as the division drops a partial one at the end. The count is set against
    // the listed records, so a stated block that is too small for them is noticed even when the
    // file contains all of it.
    const uint64_t completeInFile = recordsInFile / AnimationRecord::kSize;
    if (completeInFile < s.records.size()) {
        w.push_back("only " + Number(completeInFile) + " of " + Number(s.records.size()) +
                    " records are wholly in the file; the rest play as the buffer held them");
    }
    for (size_t i = 0; i < s.records.size(); ++i) {
        const RecordSummary& r = s.records[i];
        // Object numbers run from 0 to one below the count, so with 4 objects both -1 and 4 are
        // outside.
        const auto outside = [&](int16_t object) { return object < 0 || object >= s.objectCount; };
        if (outside(r.objectFrom) || outside(r.objectTo)) {
            w.push_back("record " + Number(i) + " names an object outside 0 to " +
                        std::to_string(s.objectCount - 1));
        }
        // Checked apart from the object numbers, so one record can get both warnings.
        if (r.steps < 1) {
            w.push_back("record " + Number(i) + " has " + std::to_string(r.steps) +
                        " steps and draws nothing");
        }
    }
    return true;
}

std::string ExplainLoaderMessage(const std::string& message) {
    // The position in the array is the N of "File Error #N", so entries must keep their order. The
    // empty first entry is never looked up, as the search starts at 1.
    static constexpr const char* kMeanings[] = {
        "",
        "the file ends inside the file header",
        "the file does not start with \"NMZ01\": it is not an .nmz animation",
        "the colour count is not 256",
        "the file ends inside the palette",
        "the file ends inside the object header",
        "the object header does not start with \"BDD01\"",
        "the object count is below 1",
        "the file ends inside the draw-function array",
        "the file ends inside the animation header",
        "the animation header does not start with \"ANM01\"",
        "the record count is below 1",
    };
    constexpr std::string_view kPrefix = "File Error #";
    if (!message.starts_with(kPrefix))
        return "";
    const std::string number = message.substr(kPrefix.size());
    // The bound follows the table's size, so an entry added at the end is found without a change
    // here. "File Error #11" gives the record count's text; a number past the end gives an empty
    // string.
    for (size_t n = 1; n < std::size(kMeanings); ++n) {
        if (number == std::to_string(n))
            return kMeanings[n];
    }
    return "";
}
