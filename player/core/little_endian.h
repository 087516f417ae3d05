// Little-endian integers at byte offsets of a byte buffer.
//
// Every storage format of the player (the saved playlist record, the blocks of an animation file)
// is read and written through these, so that nothing depends on the host's byte order or struct
// packing. Each access checks that the whole value lies inside the buffer: a read that does not
// fit gives 0 and a write that does not fit changes nothing. Offsets that are constants of a
// fixed-size record are also checked at compile time where the record is defined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// True when `width` bytes starting at `offset` lie inside a buffer of `size` bytes. Written so
// that no sum can overflow, whatever the offset.
constexpr bool FitsInBuffer(size_t size, size_t offset, size_t width) {
    return offset <= size && width <= size - offset;
}

constexpr uint8_t ReadU8(std::span<const uint8_t> bytes, size_t offset) {
    return FitsInBuffer(bytes.size(), offset, 1) ? bytes[offset] : 0;
}

constexpr uint16_t ReadU16(std::span<const uint8_t> bytes, size_t offset) {
    if (!FitsInBuffer(bytes.size(), offset, 2))
        return 0;
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

constexpr int16_t ReadI16(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<int16_t>(ReadU16(bytes, offset));
}

constexpr uint32_t ReadU32(std::span<const uint8_t> bytes, size_t offset) {
    if (!FitsInBuffer(bytes.size(), offset, 4))
        return 0;
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

constexpr int32_t ReadI32(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<int32_t>(ReadU32(bytes, offset));
}

constexpr void WriteU8(std::span<uint8_t> bytes, size_t offset, uint8_t value) {
    if (FitsInBuffer(bytes.size(), offset, 1))
        bytes[offset] = value;
}

constexpr void WriteU16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
    if (!FitsInBuffer(bytes.size(), offset, 2))
        return;
    bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

constexpr void WriteI16(std::span<uint8_t> bytes, size_t offset, int16_t value) {
    WriteU16(bytes, offset, static_cast<uint16_t>(value));
}

constexpr void WriteU32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
    if (!FitsInBuffer(bytes.size(), offset, 4))
        return;
    bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    bytes[offset + 2] = static_cast<uint8_t>((value >> 16) & 0xFF);
    bytes[offset + 3] = static_cast<uint8_t>(value >> 24);
}

constexpr void WriteI32(std::span<uint8_t> bytes, size_t offset, int32_t value) {
    WriteU32(bytes, offset, static_cast<uint32_t>(value));
}
