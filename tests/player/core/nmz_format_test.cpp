/*
 * Builds small files and raw records in memory and checks that the format's views decode them at
 * fixed byte positions. A header view takes a span of exactly its own size and reads the caller's
 * bytes in place, while the indexed lookups give an empty result when the record does not lie
 * wholly inside the table. Further tests cover the flag bits, the comparison of the magics, a
 * setter that writes into the object table and the wrapping of colour numbers.
 */
#include "player/core/nmz_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "tools/nmzwriter/nmz_writer.h"

namespace {

using nmzwriter::Build;
using nmzwriter::SmallestFile;

TEST(NmzFormat, SmallestFileDecodesFieldByField) {
    const std::vector<uint8_t> file = Build(SmallestFile());
    // The parts follow each other without gaps: file header 22, palette 1024, object header 22,
    // object table 16, elements 40, animation header 18 and one animation record 44, together
    // 1186. The offsets below are the running sums, such as 22 + 1024 = 1046.
    ASSERT_EQ(file.size(), 1186u);
    const std::span<const uint8_t> bytes(file);

    const FileHeader fh{bytes.first<FileHeader::kSize>()};
    EXPECT_TRUE(HasValidMagic(fh));
    EXPECT_EQ(GetColourCount(fh), 256);
    EXPECT_EQ(GetDesignWidth(fh), 320);
    EXPECT_EQ(GetDesignHeight(fh), 240);

    const std::span<const uint8_t> palette = bytes.subspan(22, kPaletteSize);
    for (int i : {0, 1, 128, 255}) {
        const auto e = PaletteEntryAt(palette, i);
        ASSERT_TRUE(e);
        EXPECT_EQ(GetRed(*e), i);
        EXPECT_EQ(GetGreen(*e), i);
        EXPECT_EQ(GetBlue(*e), i);
        EXPECT_EQ(GetReserved(*e), 0);
    }
    EXPECT_FALSE(PaletteEntryAt(palette, 256));

    const ObjectHeader oh{bytes.subspan(1046).first<ObjectHeader::kSize>()};
    EXPECT_TRUE(HasValidMagic(oh));
    EXPECT_EQ(GetObjectTableBytes(oh), 16);
    EXPECT_EQ(GetElementCount(oh), 10u);
    EXPECT_EQ(GetObjectCount(oh), 1);

    // Sixteen bytes hold a single object record, so index 1 is already past the end, and a
    // negative index has to be refused as well.
    const std::span<const uint8_t> table = bytes.subspan(1068, 16);
    const auto object = ObjectRecordAt(table, 0);
    ASSERT_TRUE(object);
    EXPECT_EQ(GetFirstElement(*object), 0u);
    // The end is exclusive: the object owns elements 0 to 9.
    EXPECT_EQ(GetEndElement(*object), 10u);
    EXPECT_FALSE(ObjectRecordAt(table, 1));
    EXPECT_FALSE(ObjectRecordAt(table, -1));

    // An element takes 4 bytes, so these 40 bytes are the ten elements that the object header
    // announces.
    const std::span<const uint8_t> elements = bytes.subspan(1084, 40);
    const auto h = DrawFunctionHeaderAt(elements, 0);
    ASSERT_TRUE(h);
    EXPECT_EQ(GetLineColour(*h), 255);
    EXPECT_EQ(GetLineWidth(*h), 2);
    EXPECT_EQ(GetPointCount(*h), 3);
    EXPECT_EQ(GetOffsetX(*h), 0);
    EXPECT_EQ(GetScaleX(*h), 0);
    EXPECT_EQ(GetAngleY(*h), 0);
    EXPECT_EQ(GetDrawFlags(*h), 0);
    EXPECT_EQ(GetFillColour(*h), 128);
    // The draw function header spans 24 bytes, the room of elements 0 to 5, so its three points
    // begin at element 6.
    const int16_t points[3][2] = {{160, 40}, {260, 200}, {60, 200}};
    for (uint32_t i = 0; i < 3; ++i) {
        const auto p = DrawElementAt(elements, 6 + i);
        ASSERT_TRUE(p);
        EXPECT_EQ(GetX(*p), points[i][0]);
        EXPECT_EQ(GetY(*p), points[i][1]);
    }
    EXPECT_TRUE(DrawElementAt(elements, 9));  // the trailing element
    EXPECT_FALSE(DrawElementAt(elements, 10));
    EXPECT_TRUE(DrawFunctionHeaderAt(elements, 4));  // elements 4 to 9
    // A header starting at element 5 would need element 10, which does not exist.
    EXPECT_FALSE(DrawFunctionHeaderAt(elements, 5));
    // Multiplying or advancing this index in 32 bits would wrap round to a small offset and
    // wrongly find a header.
    EXPECT_FALSE(DrawFunctionHeaderAt(elements, UINT32_MAX));

    const AnimationHeader ah{bytes.subspan(1124).first<AnimationHeader::kSize>()};
    EXPECT_TRUE(HasValidMagic(ah));
    EXPECT_EQ(GetRecordBytes(ah), 44);
    EXPECT_EQ(GetRecordCount(ah), 1);

    // The span runs to the end of the file, 1186 - 1142 = 44 bytes, which is one record and leaves
    // nothing for index 1.
    const auto rec = AnimationRecordAt(bytes.subspan(1142), 0);
    ASSERT_TRUE(rec);
    EXPECT_EQ(GetObjectFrom(*rec), 0);
    EXPECT_EQ(GetObjectTo(*rec), 0);
    EXPECT_EQ(GetSteps(*rec), 10);
    EXPECT_EQ(GetRecordFlags(*rec), 0);
    EXPECT_FALSE(AnimationRecordAt(bytes.subspan(1142), 1));
}

TEST(NmzFormat, RecordFieldsSitAtTheirOffsets) {
    // Every 16-bit field of an animation record holds its own offset, so each accessor must read
    // exactly its two bytes.
    std::vector<uint8_t> raw(AnimationRecord::kSize);
    // The stored value is the negated offset, so the field at 34 reads as -34. That shows a wrong
    // position and a lost sign at the same time.
    for (size_t at = 0; at < raw.size(); at += 2)
        WriteI16(raw, at, static_cast<int16_t>(-at));
    const AnimationRecord r{std::span<const uint8_t>(raw).first<AnimationRecord::kSize>()};
    const struct {
        int16_t (*get)(AnimationRecord);
        int offset;
    } cases[] = {
        {GetObjectFrom, 0}, {GetObjectTo, 2},         {GetAngleXFrom, 4}, {GetAngleYFrom, 6},
        {GetScaleXFrom, 8}, {GetScaleYFrom, 10},      {GetMoveXFrom, 12}, {GetMoveYFrom, 14},
        {GetWidthFrom, 16}, {GetColourShiftFrom, 18}, {GetAngleXTo, 20},  {GetAngleYTo, 22},
        {GetScaleXTo, 24},  {GetScaleYTo, 26},        {GetMoveXTo, 28},   {GetMoveYTo, 30},
        {GetWidthTo, 32},   {GetColourShiftTo, 34},   {GetSteps, 36},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.get(r), -c.offset) << c.offset;
    // The flags are read as an unsigned value, so -40 appears as 65496 and needs its own check
    // outside the table of signed accessors.
    EXPECT_EQ(GetRecordFlags(r), static_cast<uint16_t>(-40));

    std::vector<uint8_t> header(DrawFunctionHeader::kSize);
    for (size_t at = 0; at < header.size(); at += 2)
        WriteI16(header, at, static_cast<int16_t>(-at));
    const DrawFunctionHeader h{std::span<const uint8_t>(header).first<DrawFunctionHeader::kSize>()};
    const struct {
        int16_t (*get)(DrawFunctionHeader);
        int offset;
    } headerCases[] = {
        {GetLineColour, 0}, {GetLineWidth, 2},   {GetPointCount, 6}, {GetOffsetX, 8},
        {GetOffsetY, 10},   {GetScaleX, 12},     {GetScaleY, 14},    {GetAngleX, 16},
        {GetAngleY, 18},    {GetFillColour, 22},
    };
    for (const auto& c : headerCases)
        EXPECT_EQ(c.get(h), -c.offset) << c.offset;
}

TEST(NmzFormat, FlagBitsAreReadSeparately) {
    std::vector<uint8_t> header(DrawFunctionHeader::kSize);
    // The view is made once, before the loop writes to the vector. It sees each new flag value
    // because it refers to the vector's bytes, which therefore must not be reallocated while the
    // view is in use.
    const DrawFunctionHeader h{std::span<const uint8_t>(header).first<DrawFunctionHeader::kSize>()};
    const struct {
        uint16_t flags;
        bool ellipses, ramp, winding, every5, every4;
    } cases[] = {
        {0x0000, false, false, false, false, false}, {0x0001, true, false, false, false, false},
        {0x0002, false, true, false, false, false},  {0x0004, false, false, true, false, false},
        {0x0008, false, false, false, true, false},  {0x0010, false, false, false, false, true},
        {0xFFE0, false, false, false, false, false},  // reserved bits only
        {0xFFFF, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        // One bit at a time shows that no accessor reacts to a neighbour's bit. The value with
        // only reserved bits shows that these are masked out and not treated as an error.
        WriteU16(header, DrawFunctionHeader::kDrawFlagsOffset, c.flags);
        EXPECT_EQ(HasEllipses(h), c.ellipses) << c.flags;
        EXPECT_EQ(HasColourRamp(h), c.ramp) << c.flags;
        EXPECT_EQ(HasWindingFill(h), c.winding) << c.flags;
        EXPECT_EQ(HasRampEvery5(h), c.every5) << c.flags;
        EXPECT_EQ(HasRampEvery4(h), c.every4) << c.flags;
    }

    std::vector<uint8_t> raw(AnimationRecord::kSize);
    const AnimationRecord r{std::span<const uint8_t>(raw).first<AnimationRecord::kSize>()};
    const struct {
        uint16_t flags;
        bool morph, background;
    } recordCases[] = {{0, false, false},
                       {1, true, false},
                       {2, false, true},
                       {3, true, true},
                       {0xFFFC, false, false}};
    for (const auto& c : recordCases) {
        WriteU16(raw, AnimationRecord::kRecordFlagsOffset, c.flags);
        EXPECT_EQ(IsMorph(r), c.morph) << c.flags;
        EXPECT_EQ(IsIntoBackground(r), c.background) << c.flags;
    }
}

TEST(NmzFormat, MagicsAreComparedByteByByte) {
    nmzwriter::File f = SmallestFile();
    // Two of the three magics are damaged, and the animation header must still pass: each header
    // is judged by its own bytes alone.
    f.damage.fileMagic = Magic{'n', 'M', 'Z', '0', '1'};
    f.damage.objectMagic = Magic{'B', 'D', 'D', '0', '2'};
    const std::vector<uint8_t> file = Build(f);
    const std::span<const uint8_t> bytes(file);
    EXPECT_FALSE(HasValidMagic(FileHeader{bytes.first<FileHeader::kSize>()}));
    EXPECT_FALSE(HasValidMagic(ObjectHeader{bytes.subspan(1046).first<ObjectHeader::kSize>()}));
    EXPECT_TRUE(
        HasValidMagic(AnimationHeader{bytes.subspan(1124).first<AnimationHeader::kSize>()}));
}

TEST(NmzFormat, CentreSetterWritesOnlyInsideTheTable) {
    std::vector<uint8_t> table(2 * ObjectRecord::kSize, 0);
    EXPECT_TRUE(SetObjectCentre(table, 1, -300, 7));
    const auto r = ObjectRecordAt(table, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(GetCentreX(*r), -300);
    EXPECT_EQ(GetCentreY(*r), 7);
    // Record 1 begins at byte 16 and its centre x lies 10 bytes into it.
    EXPECT_EQ(table[16 + 10], 0xD4);  // -300 = 0xFED4, low byte first
    // The copy is compared after the two refused calls, to show that an index outside the table
    // changes no byte of either record.
    const std::vector<uint8_t> before = table;
    EXPECT_FALSE(SetObjectCentre(table, 2, 1, 1));
    EXPECT_FALSE(SetObjectCentre(table, -1, 1, 1));
    EXPECT_EQ(table, before);
}

TEST(NmzFormat, ColourWrapCorrectsOnceBy255) {
    // A value above 255 loses 255 once and a negative one gains 255 once; 0 to 255 stay as they
    // are. So 260 gives 5 and -2 gives 253, but 511 gives 256 and -256 gives -1, still out of
    // range, because there is no second correction.
    const struct {
        int16_t in, out;
    } cases[] = {
        {250 + 10, 5}, {3 - 5, 253}, {0, 0},     {255, 255}, {256, 1},
        {-1, 254},     {510, 255},   {511, 256}, {-255, 0},  {-256, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WrapColour(c.in), c.out) << c.in;
}

}  // namespace
