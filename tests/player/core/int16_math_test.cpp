/*
 * Pins down the 16-bit arithmetic helpers at their edges: sums wrap modulo 65536, and
 * floating-point values lose their fraction and then keep only the low 16 bits.
 */
#include "player/core/int16_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Int16Math, SumsWrapAroundInSixteenBits) {
    EXPECT_EQ(Add16(32767, 1), -32768);
    EXPECT_EQ(Add16(-32768, -1), 32767);
    EXPECT_EQ(Add16(-5, 3), -2);
    EXPECT_EQ(Sub16(-32768, 1), 32767);
    EXPECT_EQ(Sub16(10, 30), -20);
    // 32768 does not fit in 16 bits and wraps back to -32768, so Abs16 can return a negative
    // number.
    EXPECT_EQ(Neg16(-32768), -32768);
    EXPECT_EQ(Abs16(-7), 7);
    EXPECT_EQ(Abs16(-32768), -32768);
    EXPECT_EQ(Low16(0x12345), 0x2345);
    EXPECT_EQ(Low16(0xFFFF), -1);
}

TEST(Int16Math, TruncationGoesTowardZeroAndKeepsTheLowSixteenBits) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int16_t expected;
    };
    // The fraction goes first, then multiples of 65536: 32768.0 becomes -32768, and 2147483647.5
    // becomes 0x7FFFFFFF, whose low half 0xFFFF is -1. NaN and the infinities give 0.
    const Case cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {-0.5, 0},
        {32767.99, 32767},
        {32768.0, -32768},
        {65536.0 + 12.7, 12},
        {-65536.0 - 12.7, -12},
        {70000.0, 4464},     // 70000 - 65536
        {2147483647.5, -1},  // the edges of 32 bits, inside and beyond
        {-2147483647.9, 1},
        {2147483648.0 + 3.7, 3},
        {-2147483648.0 - 3.5, -3},
        {4294967296.0 + 5.5, 5},        // beyond 32 bits: still the low 16 bits
        {-4294967296.0 * 8 - 3.2, -3},  // and below
        {1e300, 0},                     // a multiple of 2^16
        {std::nan(""), 0},
        {inf, 0},
        {-inf, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TruncToInt16(c.value), c.expected) << c.value;
    EXPECT_EQ(TruncToInt16(2.5f), 2);  // single-precision values convert the same way
}

}  // namespace
