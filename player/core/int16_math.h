// 16-bit integer arithmetic as the player was written for it.
//
// Indices, counters and coordinates are signed 16-bit values whose sums wrap around, and every
// conversion of a floating-point value to an integer truncates toward zero and keeps the low
// 16 bits. These helpers spell that out so that no expression depends on the host's `int` width
// and none has undefined behaviour, whatever the operands.
#pragma once

#include <cmath>
#include <cstdint>

// The low 16 bits of `value`, as a signed 16-bit value (two's complement).
constexpr int16_t Low16(int64_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

constexpr int16_t Add16(int16_t a, int16_t b) {
    return Low16(int64_t{a} + b);
}
constexpr int16_t Sub16(int16_t a, int16_t b) {
    return Low16(int64_t{a} - b);
}
constexpr int16_t Neg16(int16_t a) {
    return Low16(-int64_t{a});
}
// Absolute value in 16 bits: -32768 stays -32768, as on the original machine.
constexpr int16_t Abs16(int16_t a) {
    return a < 0 ? Neg16(a) : a;
}

// Truncates toward zero and keeps the low 16 bits of the integer. NaN and the infinities, which
// have no integer part, give 0.
inline int16_t TruncToInt16(double value) {
    // Within 32 bits the conversion itself truncates toward zero (NaN fails both tests).
    if (value > -2147483648.0 && value < 2147483648.0)
        return Low16(static_cast<int32_t>(value));
    if (!std::isfinite(value))
        return 0;
    const double whole = std::trunc(value);
    // Beyond 32 bits: fmod by 2^16 is exact for every double, and its result fits an int32.
    return Low16(static_cast<int32_t>(std::fmod(whole, 65536.0)));
}
