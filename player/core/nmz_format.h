// The records of an ".nmz" animation file, as views over the raw bytes of its blocks.
//
// A file is seven blocks laid end to end: the file header, the palette, the object header, the
// object table, the draw-function array, the animation header and the animation records. The
// loader reads each block straight into its buffer; these views read the fields of the records
// in place, little-endian and two's complement, whatever the host. A view of a fixed-size header
// holds exactly its bytes; records inside a table or array are reached through the *At functions,
// which give nothing for a record that does not lie wholly inside the bytes given.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "player/core/little_endian.h"

constexpr size_t kMagicSize = 5;
using Magic = std::array<uint8_t, kMagicSize>;
constexpr Magic kFileMagic = {'N', 'M', 'Z', '0', '1'};
constexpr Magic kObjectMagic = {'B', 'D', 'D', '0', '1'};
constexpr Magic kAnimationMagic = {'A', 'N', 'M', '0', '1'};

// The palette holds exactly this many colours, and `colourCount` must say so.
constexpr uint16_t kColourCount = 256;

// Capacities of the work buffers the blocks are read into.
constexpr size_t kMaxObjectTableBytes = 4096;  // 256 object records
constexpr int16_t kMaxObjects = 256;
constexpr uint32_t kMaxDrawElements = 16383;  // 65,532 bytes
constexpr size_t kMaxRecordBytes = 35200;     // 800 animation records
constexpr int16_t kMaxRecords = 800;

// ---- Records ------------------------------------------------------------------------------------

struct FileHeader {
    static constexpr size_t kSize = 22;
    static constexpr size_t kMagicOffset = 0;  // 5 bytes, then 7 reserved
    static constexpr size_t kColourCountOffset = 12;
    static constexpr size_t kDesignWidthOffset = 14;
    static constexpr size_t kDesignHeightOffset = 16;  // then 4 reserved
    std::span<const uint8_t, kSize> bytes;
};

// One colour, in the byte order of a bitmap colour table entry.
struct PaletteEntry {
    static constexpr size_t kSize = 4;
    static constexpr size_t kBlueOffset = 0;
    static constexpr size_t kGreenOffset = 1;
    static constexpr size_t kRedOffset = 2;
    static constexpr size_t kReservedOffset = 3;
    std::span<const uint8_t, kSize> bytes;
};
constexpr size_t kPaletteSize = kColourCount * PaletteEntry::kSize;  // 1,024 bytes

struct ObjectHeader {
    static constexpr size_t kSize = 22;
    static constexpr size_t kMagicOffset = 0;             // 5 bytes, then 3 reserved
    static constexpr size_t kObjectTableBytesOffset = 8;  // then 2 reserved
    static constexpr size_t kElementCountOffset = 12;     // 32 bits
    static constexpr size_t kObjectCountOffset = 16;      // then 4 reserved
    std::span<const uint8_t, kSize> bytes;
};

struct ObjectRecord {
    static constexpr size_t kSize = 16;
    static constexpr size_t kFirstElementOffset = 0;  // 32 bits, unsigned
    static constexpr size_t kEndElementOffset = 4;    // 32 bits, unsigned; then 2 reserved
    static constexpr size_t kCentreXOffset = 10;
    static constexpr size_t kCentreYOffset = 12;  // then 2 reserved
    std::span<const uint8_t, kSize> bytes;
};

// One element of the draw-function array: a point, or a quarter of a draw-function header.
struct DrawElement {
    static constexpr size_t kSize = 4;
    static constexpr size_t kXOffset = 0;
    static constexpr size_t kYOffset = 2;
    std::span<const uint8_t, kSize> bytes;
};

// The first six elements of a draw function. Its `pointCount` points follow it, then one
// reserved trailing element, so a draw function occupies pointCount + 7 elements.
struct DrawFunctionHeader {
    static constexpr size_t kElements = 6;
    static constexpr size_t kSize = kElements * DrawElement::kSize;  // 24 bytes
    static constexpr size_t kLineColourOffset = 0;
    static constexpr size_t kLineWidthOffset = 2;  // then 2 reserved
    static constexpr size_t kPointCountOffset = 6;
    static constexpr size_t kOffsetXOffset = 8;
    static constexpr size_t kOffsetYOffset = 10;
    static constexpr size_t kScaleXOffset = 12;
    static constexpr size_t kScaleYOffset = 14;
    static constexpr size_t kAngleXOffset = 16;
    static constexpr size_t kAngleYOffset = 18;
    static constexpr size_t kDrawFlagsOffset = 20;
    static constexpr size_t kFillColourOffset = 22;
    std::span<const uint8_t, kSize> bytes;
};
// Elements of a draw function besides its points: the header and the trailing element.
constexpr uint32_t kDrawFunctionOverheadElements = DrawFunctionHeader::kElements + 1;

// `drawFlags` bits; bits 5 to 15 are reserved.
constexpr uint16_t kDrawFlagEllipses = 1u << 0;     // point pairs bound ellipses
constexpr uint16_t kDrawFlagColourRamp = 1u << 1;   // outline colour steps along the segments
constexpr uint16_t kDrawFlagWindingFill = 1u << 2;  // WINDING fill; clear: ALTERNATE
constexpr uint16_t kDrawFlagRampEvery5 = 1u << 3;   // the ramp steps on every 5th segment
constexpr uint16_t kDrawFlagRampEvery4 = 1u << 4;   // every 4th, when bit 3 is clear

struct AnimationHeader {
    static constexpr size_t kSize = 18;
    static constexpr size_t kMagicOffset = 0;         // 5 bytes, then 3 reserved
    static constexpr size_t kRecordBytesOffset = 8;   // then 2 reserved
    static constexpr size_t kRecordCountOffset = 12;  // then 4 reserved
    std::span<const uint8_t, kSize> bytes;
};

// The eight values a record moves from a start value towards an end value, in the order of their
// fields: the from value of quantity q is at offset 4 + 2q, its to value at 20 + 2q.
enum class Tweened { AngleX, AngleY, ScaleX, ScaleY, MoveX, MoveY, Width, ColourShift };
constexpr size_t kTweenedCount = 8;

struct AnimationRecord {
    static constexpr size_t kSize = 44;
    static constexpr size_t kObjectFromOffset = 0;
    static constexpr size_t kObjectToOffset = 2;
    static constexpr size_t kFromValuesOffset = 4;    // eight values, in the order of Tweened
    static constexpr size_t kToValuesOffset = 20;     // eight values, in the order of Tweened
    static constexpr size_t kStepsOffset = 36;        // then 2 reserved
    static constexpr size_t kRecordFlagsOffset = 40;  // then 2 reserved
    std::span<const uint8_t, kSize> bytes;
};

// `recordFlags` bits; bits 2 to 15 are reserved.
constexpr uint16_t kRecordFlagMorph = 1u << 0;           // morph objectFrom into objectTo
constexpr uint16_t kRecordFlagIntoBackground = 1u << 1;  // draw into the background

static_assert(FileHeader::kDesignHeightOffset + 2 <= FileHeader::kSize);
static_assert(ObjectHeader::kObjectCountOffset + 2 <= ObjectHeader::kSize);
static_assert(ObjectRecord::kCentreYOffset + 2 <= ObjectRecord::kSize);
static_assert(DrawFunctionHeader::kFillColourOffset + 2 == DrawFunctionHeader::kSize);
static_assert(AnimationHeader::kRecordCountOffset + 2 <= AnimationHeader::kSize);
static_assert(AnimationRecord::kFromValuesOffset + 2 * kTweenedCount ==
              AnimationRecord::kToValuesOffset);
static_assert(AnimationRecord::kToValuesOffset + 2 * kTweenedCount ==
              AnimationRecord::kStepsOffset);
static_assert(AnimationRecord::kRecordFlagsOffset + 4 == AnimationRecord::kSize);
static_assert(kMaxObjectTableBytes == kMaxObjects * ObjectRecord::kSize);
static_assert(kMaxRecordBytes == kMaxRecords * AnimationRecord::kSize);

// Size of the smallest useful file: one object of one draw function with three points, and one
// animation record.
constexpr size_t kSmallestFileSize = FileHeader::kSize + kPaletteSize + ObjectHeader::kSize +
                                     ObjectRecord::kSize +
                                     (3 + kDrawFunctionOverheadElements) * DrawElement::kSize +
                                     AnimationHeader::kSize + AnimationRecord::kSize;
static_assert(kSmallestFileSize == 1186);

// ---- Reaching records in tables
// ------------------------------------------------------------------

// The record that starts `index` records into `table`, when it lies wholly inside it.
template <typename Record>
std::optional<Record> RecordAt(std::span<const uint8_t> table, int64_t index) {
    if (index < 0 || static_cast<uint64_t>(index) >= table.size() / Record::kSize) {
        return std::nullopt;
    }
    return Record{
        table.subspan(static_cast<size_t>(index) * Record::kSize).template first<Record::kSize>()};
}

inline std::optional<PaletteEntry> PaletteEntryAt(std::span<const uint8_t> palette, int64_t i) {
    return RecordAt<PaletteEntry>(palette, i);
}
inline std::optional<ObjectRecord> ObjectRecordAt(std::span<const uint8_t> table, int64_t index) {
    return RecordAt<ObjectRecord>(table, index);
}
inline std::optional<AnimationRecord> AnimationRecordAt(std::span<const uint8_t> records,
                                                        int64_t index) {
    return RecordAt<AnimationRecord>(records, index);
}
inline std::optional<DrawElement> DrawElementAt(std::span<const uint8_t> array, uint32_t element) {
    return RecordAt<DrawElement>(array, element);
}
// The draw-function header whose first element is `element`: elements element … element + 5.
inline std::optional<DrawFunctionHeader> DrawFunctionHeaderAt(std::span<const uint8_t> array,
                                                              uint32_t element) {
    const uint64_t offset = uint64_t{element} * DrawElement::kSize;
    if (!FitsInBuffer(array.size(), offset, DrawFunctionHeader::kSize))
        return std::nullopt;
    return DrawFunctionHeader{
        array.subspan(static_cast<size_t>(offset)).first<DrawFunctionHeader::kSize>()};
}

// ---- Fields -------------------------------------------------------------------------------------

inline std::span<const uint8_t, kMagicSize> GetMagic(FileHeader h) {
    return h.bytes.subspan<FileHeader::kMagicOffset, kMagicSize>();
}
inline std::span<const uint8_t, kMagicSize> GetMagic(ObjectHeader h) {
    return h.bytes.subspan<ObjectHeader::kMagicOffset, kMagicSize>();
}
inline std::span<const uint8_t, kMagicSize> GetMagic(AnimationHeader h) {
    return h.bytes.subspan<AnimationHeader::kMagicOffset, kMagicSize>();
}
// Byte-by-byte comparison with the block's magic; letter case counts.
inline bool HasValidMagic(FileHeader h) {
    const auto magic = GetMagic(h);
    return std::equal(magic.begin(), magic.end(), kFileMagic.begin(), kFileMagic.end());
}
inline bool HasValidMagic(ObjectHeader h) {
    const auto magic = GetMagic(h);
    return std::equal(magic.begin(), magic.end(), kObjectMagic.begin(), kObjectMagic.end());
}
inline bool HasValidMagic(AnimationHeader h) {
    const auto magic = GetMagic(h);
    return std::equal(magic.begin(), magic.end(), kAnimationMagic.begin(), kAnimationMagic.end());
}

inline uint16_t GetColourCount(FileHeader h) {
    return ReadU16(h.bytes, FileHeader::kColourCountOffset);
}
inline int16_t GetDesignWidth(FileHeader h) {
    return ReadI16(h.bytes, FileHeader::kDesignWidthOffset);
}
inline int16_t GetDesignHeight(FileHeader h) {
    return ReadI16(h.bytes, FileHeader::kDesignHeightOffset);
}

inline uint8_t GetBlue(PaletteEntry e) {
    return e.bytes[PaletteEntry::kBlueOffset];
}
inline uint8_t GetGreen(PaletteEntry e) {
    return e.bytes[PaletteEntry::kGreenOffset];
}
inline uint8_t GetRed(PaletteEntry e) {
    return e.bytes[PaletteEntry::kRedOffset];
}
inline uint8_t GetReserved(PaletteEntry e) {
    return e.bytes[PaletteEntry::kReservedOffset];
}

inline uint16_t GetObjectTableBytes(ObjectHeader h) {
    return ReadU16(h.bytes, ObjectHeader::kObjectTableBytesOffset);
}
inline uint32_t GetElementCount(ObjectHeader h) {
    return ReadU32(h.bytes, ObjectHeader::kElementCountOffset);
}
inline int16_t GetObjectCount(ObjectHeader h) {
    return ReadI16(h.bytes, ObjectHeader::kObjectCountOffset);
}

inline uint32_t GetFirstElement(ObjectRecord r) {
    return ReadU32(r.bytes, ObjectRecord::kFirstElementOffset);
}
inline uint32_t GetEndElement(ObjectRecord r) {
    return ReadU32(r.bytes, ObjectRecord::kEndElementOffset);
}
inline int16_t GetCentreX(ObjectRecord r) {
    return ReadI16(r.bytes, ObjectRecord::kCentreXOffset);
}
inline int16_t GetCentreY(ObjectRecord r) {
    return ReadI16(r.bytes, ObjectRecord::kCentreYOffset);
}
// Writes the centre of object `index` of `table`; returns false, writing nothing, when the record
// does not lie wholly inside the table.
inline bool SetObjectCentre(std::span<uint8_t> table, int64_t index, int16_t centreX,
                            int16_t centreY) {
    if (!ObjectRecordAt(table, index))
        return false;
    const size_t base = static_cast<size_t>(index) * ObjectRecord::kSize;
    WriteI16(table, base + ObjectRecord::kCentreXOffset, centreX);
    WriteI16(table, base + ObjectRecord::kCentreYOffset, centreY);
    return true;
}

inline int16_t GetX(DrawElement e) {
    return ReadI16(e.bytes, DrawElement::kXOffset);
}
inline int16_t GetY(DrawElement e) {
    return ReadI16(e.bytes, DrawElement::kYOffset);
}

inline int16_t GetLineColour(DrawFunctionHeader h) {
    return ReadI16(h.bytes, DrawFunctionHeader::kLineColourOffset);
}
inline int16_t GetLineWidth(DrawFunctionHeader h) {
    return ReadI16(h.bytes, DrawFunctionHeader::kLineWidthOffset);
}
inline int16_t GetPointCount(DrawFunctionHeader h) {
    return ReadI16(h.bytes, DrawFunctionHeader::kPointCountOffset);
}
inline int16_t GetOffsetX(DrawFunctionHeader h) {
    return ReadI16(h.bytes, DrawFunctionHeader::kOffsetXOffset);
}
inline int16_t GetOffsetY(DrawFunctionHeader h) {
    return ReadI16(h.bytes, DrawFunctionHeader::kOffsetYOffset);
}
inline int16_t GetScaleX(DrawFunctionHeader h) {
    return ReadI16(h.bytes, DrawFunctionHeader::kScaleXOffset);
}
inline int16_t GetScaleY(DrawFunctionHeader h) {
    return ReadI16(h.bytes, DrawFunctionHeader::kScaleYOffset);
}
inline int16_t GetAngleX(DrawFunctionHeader h) {
    return ReadI16(h.bytes, DrawFunctionHeader::kAngleXOffset);
}
inline int16_t GetAngleY(DrawFunctionHeader h) {
    return ReadI16(h.bytes, DrawFunctionHeader::kAngleYOffset);
}
inline uint16_t GetDrawFlags(DrawFunctionHeader h) {
    return ReadU16(h.bytes, DrawFunctionHeader::kDrawFlagsOffset);
}
inline int16_t GetFillColour(DrawFunctionHeader h) {
    return ReadI16(h.bytes, DrawFunctionHeader::kFillColourOffset);
}
inline bool HasEllipses(DrawFunctionHeader h) {
    return GetDrawFlags(h) & kDrawFlagEllipses;
}
inline bool HasColourRamp(DrawFunctionHeader h) {
    return GetDrawFlags(h) & kDrawFlagColourRamp;
}
inline bool HasWindingFill(DrawFunctionHeader h) {
    return GetDrawFlags(h) & kDrawFlagWindingFill;
}
inline bool HasRampEvery5(DrawFunctionHeader h) {
    return GetDrawFlags(h) & kDrawFlagRampEvery5;
}
inline bool HasRampEvery4(DrawFunctionHeader h) {
    return GetDrawFlags(h) & kDrawFlagRampEvery4;
}

inline uint16_t GetRecordBytes(AnimationHeader h) {
    return ReadU16(h.bytes, AnimationHeader::kRecordBytesOffset);
}
inline int16_t GetRecordCount(AnimationHeader h) {
    return ReadI16(h.bytes, AnimationHeader::kRecordCountOffset);
}

inline int16_t GetObjectFrom(AnimationRecord r) {
    return ReadI16(r.bytes, AnimationRecord::kObjectFromOffset);
}
inline int16_t GetObjectTo(AnimationRecord r) {
    return ReadI16(r.bytes, AnimationRecord::kObjectToOffset);
}
inline int16_t GetFrom(AnimationRecord r, Tweened q) {
    return ReadI16(r.bytes, AnimationRecord::kFromValuesOffset + 2 * static_cast<size_t>(q));
}
inline int16_t GetTo(AnimationRecord r, Tweened q) {
    return ReadI16(r.bytes, AnimationRecord::kToValuesOffset + 2 * static_cast<size_t>(q));
}
inline int16_t GetAngleXFrom(AnimationRecord r) {
    return GetFrom(r, Tweened::AngleX);
}
inline int16_t GetAngleYFrom(AnimationRecord r) {
    return GetFrom(r, Tweened::AngleY);
}
inline int16_t GetScaleXFrom(AnimationRecord r) {
    return GetFrom(r, Tweened::ScaleX);
}
inline int16_t GetScaleYFrom(AnimationRecord r) {
    return GetFrom(r, Tweened::ScaleY);
}
inline int16_t GetMoveXFrom(AnimationRecord r) {
    return GetFrom(r, Tweened::MoveX);
}
inline int16_t GetMoveYFrom(AnimationRecord r) {
    return GetFrom(r, Tweened::MoveY);
}
inline int16_t GetWidthFrom(AnimationRecord r) {
    return GetFrom(r, Tweened::Width);
}
inline int16_t GetColourShiftFrom(AnimationRecord r) {
    return GetFrom(r, Tweened::ColourShift);
}
inline int16_t GetAngleXTo(AnimationRecord r) {
    return GetTo(r, Tweened::AngleX);
}
inline int16_t GetAngleYTo(AnimationRecord r) {
    return GetTo(r, Tweened::AngleY);
}
inline int16_t GetScaleXTo(AnimationRecord r) {
    return GetTo(r, Tweened::ScaleX);
}
inline int16_t GetScaleYTo(AnimationRecord r) {
    return GetTo(r, Tweened::ScaleY);
}
inline int16_t GetMoveXTo(AnimationRecord r) {
    return GetTo(r, Tweened::MoveX);
}
inline int16_t GetMoveYTo(AnimationRecord r) {
    return GetTo(r, Tweened::MoveY);
}
inline int16_t GetWidthTo(AnimationRecord r) {
    return GetTo(r, Tweened::Width);
}
inline int16_t GetColourShiftTo(AnimationRecord r) {
    return GetTo(r, Tweened::ColourShift);
}
inline int16_t GetSteps(AnimationRecord r) {
    return ReadI16(r.bytes, AnimationRecord::kStepsOffset);
}
inline uint16_t GetRecordFlags(AnimationRecord r) {
    return ReadU16(r.bytes, AnimationRecord::kRecordFlagsOffset);
}
inline bool IsMorph(AnimationRecord r) {
    return GetRecordFlags(r) & kRecordFlagMorph;
}
inline bool IsIntoBackground(AnimationRecord r) {
    return GetRecordFlags(r) & kRecordFlagIntoBackground;
}

// ---- Colours ------------------------------------------------------------------------------------

// Brings a shifted palette index back into 0–255 by one correction of 255 (not 256): 260 gives 5
// and -2 gives 253. Values further out are corrected only once.
constexpr int16_t WrapColour(int16_t v) {
    if (v > 255)
        return static_cast<int16_t>(v - 255);
    if (v < 0)
        return static_cast<int16_t>(v + 255);
    return v;
}
