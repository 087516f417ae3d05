/*
 * Exercises the helpers that read and write 8-, 16- and 32-bit integers at a byte offset of a
 * buffer, first for byte order and sign, then at offsets where the value does not fit.
 */
#include "player/core/little_endian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(LittleEndian, ReadsAndWritesLowByteFirst) {
    std::vector<uint8_t> b(8, 0);
    WriteU32(b, 1, 0x11223344u);
    EXPECT_EQ(b, (std::vector<uint8_t>{0, 0x44, 0x33, 0x22, 0x11, 0, 0, 0}));
    EXPECT_EQ(ReadU32(b, 1), 0x11223344u);
    EXPECT_EQ(ReadU16(b, 1), 0x3344);
    WriteI16(b, 6, -2);
    EXPECT_EQ(b[6], 0xFE);
    EXPECT_EQ(b[7], 0xFF);
    EXPECT_EQ(ReadI16(b, 6), -2);
    EXPECT_EQ(ReadU16(b, 6), 0xFFFE);
    // The minimum is 0x80000000, so bytes 4 to 7 replace the -2 written before and the one set bit
    // lands in byte 7.
    WriteI32(b, 4, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ReadI32(b, 4), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ReadU8(b, 7), 0x80);
}

TEST(LittleEndian, AccessesOutsideTheBufferReadZeroAndWriteNothing) {
    const std::vector<uint8_t> ones(5, 0xFF);
    struct Case {
        size_t offset;
        bool u16, u32;  // whether a 16-bit and a 32-bit value fit there
    };
    // In five bytes a 32-bit value fits up to offset 1 and a 16-bit one up to offset 3. The two
    // huge offsets would wrap to a small number if the value's size were added to them, so the
    // bounds check must not overflow.
    const Case cases[] = {{0, true, true},          {1, true, true},
                          {2, true, false},         {3, true, false},
                          {4, false, false},        {5, false, false},
                          {SIZE_MAX, false, false}, {SIZE_MAX - 1, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(ReadU16(ones, c.offset), c.u16 ? 0xFFFF : 0) << c.offset;
        EXPECT_EQ(ReadU32(ones, c.offset), c.u32 ? 0xFFFFFFFFu : 0) << c.offset;
        std::vector<uint8_t> b(5, 0);
        WriteU32(b, c.offset, 0xFFFFFFFFu);
        WriteU16(b, c.offset, 0xFFFF);
        size_t written = 0;
        for (uint8_t x : b)
            written += x != 0;
        // Where both writes fit, the 16-bit one lands on bytes the 32-bit one has already set, so
        // the count is 4 and not 6.
        EXPECT_EQ(written, c.u32 ? 4u : (c.u16 ? 2u : 0u)) << c.offset;
    }
    EXPECT_EQ(ReadU16(std::span<const uint8_t>{}, 0), 0);
}

}  // namespace
