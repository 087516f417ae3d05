/*
 * Reads the front of an .nmz file into memory once and works out where each block lies from the
 * headers before it. Read has to come first; the other methods answer from the bytes and places it
 * stored. A file that ends early still reads successfully, so callers learn of missing data from
 * short spans and empty optionals, not from Read's result. DesignSizeOf and TicksForOnePass build
 * on those accessors alone.
 */
#include "tools/klavox/shared/nmz_file_blocks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/klavox/shared/regular_file.h"

namespace {

// The most any file's blocks can take: both lengths in the headers are 16-bit byte counts, and
// the draw-function array is at most 65,532 bytes.
constexpr uint64_t kLargestBlocks = FileHeader::kSize + kPaletteSize + ObjectHeader::kSize +
                                    UINT16_MAX + 65532 + AnimationHeader::kSize + UINT16_MAX;

size_t Index(NmzBlock block) {
    return static_cast<size_t>(block);
}

}  // namespace

// Starts from an empty object, so a second Read keeps nothing of the first file; spans handed out
// earlier must not be used after it.
bool NmzFileBlocks::Read(const std::string& path, std::string& why) {
    *this = NmzFileBlocks{};
    const FilePtr file = OpenRegularFile(path, why);
    if (!file)
        return false;
    errno = 0;
    bytes_.resize(kLargestBlocks);
    bytes_.resize(std::fread(bytes_.data(), 1, bytes_.size(), file.get()));
    if (std::ferror(file.get())) {
        why = errno != 0 ? std::strerror(errno) : "it cannot be read";
        return false;
    }
    fileSize_ = bytes_.size();
    // A full buffer means the file may go on beyond the blocks, so its real end is looked up. If
    // that fails, the size stays the number of bytes read.
    if (bytes_.size() == kLargestBlocks) {
        long size = -1;
        if (std::fseek(file.get(), 0, SEEK_END) == 0)
            size = std::ftell(file.get());
        fileSize_ = std::max<uint64_t>(fileSize_, size > 0 ? static_cast<uint64_t>(size) : 0);
    }

    // Each block starts where the one before it ends; a length known only from a whole header.
    uint64_t at = 0;
    // Has to be called in file order, since `at` carries the end of one block to the start of the
    // next. GetObjectHeader and GetAnimationHeader work inside Read only once their own block has
    // been placed.
    const auto place = [&](NmzBlock block, uint64_t length) {
        places_[Index(block)] = Place{at, length};
        at += length;
    };
    place(NmzBlock::FileHeader, FileHeader::kSize);
    place(NmzBlock::Palette, kPaletteSize);
    place(NmzBlock::ObjectHeader, ObjectHeader::kSize);
    // Without a whole object header the later blocks keep length 0, and Bytes returns nothing for
    // them.
    const std::optional<ObjectHeader> objects = GetObjectHeader();
    if (!objects)
        return true;
    place(NmzBlock::ObjectTable, GetObjectTableBytes(*objects));
    const auto elements = static_cast<uint16_t>(GetElementCount(*objects));
    // Both casts keep the low 16 bits, as the loader does: 16,383 elements of 4 bytes give 65,532,
    // but 16,384 give 0, and the animation header then follows the object table directly. Wider
    // arithmetic would look for that header in another place.
    place(NmzBlock::DrawFunctions, static_cast<uint16_t>(elements * DrawElement::kSize));
    place(NmzBlock::AnimationHeader, AnimationHeader::kSize);
    const std::optional<AnimationHeader> animation = GetAnimationHeader();
    if (animation)
        place(NmzBlock::Records, GetRecordBytes(*animation));
    return true;
}

std::span<const uint8_t> NmzFileBlocks::Bytes(NmzBlock block) const {
    const Place& p = places_[Index(block)];
    if (p.length == 0 || p.offset >= bytes_.size())
        return {};
    const auto offset = static_cast<size_t>(p.offset);
    // With 120 bytes held, a block at 100 of length 50 gives 20 bytes. The span points into
    // `bytes_` and lives no longer than this object.
    return std::span<const uint8_t>(bytes_).subspan(
        offset, static_cast<size_t>(std::min<uint64_t>(p.length, bytes_.size() - offset)));
}

uint64_t NmzFileBlocks::Length(NmzBlock block) const {
    return places_[Index(block)].length;
}

uint64_t NmzFileBlocks::Offset(NmzBlock block) const {
    return places_[Index(block)].offset;
}

std::optional<FileHeader> NmzFileBlocks::GetFileHeader() const {
    const auto bytes = Bytes(NmzBlock::FileHeader);
    if (bytes.size() < FileHeader::kSize)
        return std::nullopt;
    return FileHeader{bytes.first<FileHeader::kSize>()};
}

std::optional<ObjectHeader> NmzFileBlocks::GetObjectHeader() const {
    const auto bytes = Bytes(NmzBlock::ObjectHeader);
    if (bytes.size() < ObjectHeader::kSize)
        return std::nullopt;
    return ObjectHeader{bytes.first<ObjectHeader::kSize>()};
}

std::optional<AnimationHeader> NmzFileBlocks::GetAnimationHeader() const {
    const auto bytes = Bytes(NmzBlock::AnimationHeader);
    if (bytes.size() < AnimationHeader::kSize)
        return std::nullopt;
    return AnimationHeader{bytes.first<AnimationHeader::kSize>()};
}

std::optional<DesignSize> DesignSizeOf(const NmzFileBlocks& file) {
    const std::optional<FileHeader> header = file.GetFileHeader();
    if (!header)
        return std::nullopt;
    return DesignSize{GetDesignWidth(*header), GetDesignHeight(*header)};
}

int32_t TicksForOnePass(const NmzFileBlocks& file, int32_t cap) {
    const std::optional<AnimationHeader> header = file.GetAnimationHeader();
    const int16_t recordCount = header ? GetRecordCount(*header) : 0;
    // Zeroed to full capacity, so records beyond the file's block read as zeros instead of past
    // the end.
    std::vector<uint8_t> buffer(kMaxRecordBytes, 0);
    const std::span<const uint8_t> block = file.Bytes(NmzBlock::Records);
    std::copy_n(block.begin(), std::min(block.size(), buffer.size()), buffer.begin());
    int64_t ticks = 2;
    // Records of 10 and 0 steps give 2 + 11 + 1, and 1 more for the record after the last: 15
    // ticks. Negative steps count as 0, and a negative record count skips the loop and leaves 2.
    // The sum may pass `cap` within one record, so it is cut again on return.
    for (int32_t i = 0; i <= recordCount && ticks < cap; ++i) {
        const auto record = AnimationRecordAt(buffer, i);
        ticks += std::max<int16_t>(record ? GetSteps(*record) : 0, 0) + 1;
    }
    return static_cast<int32_t>(std::min<int64_t>(ticks, cap));
}
