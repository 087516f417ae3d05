#include "tools/klavox/outputs/gif_lzw.h"

#include <algorithm>

GifLzwEncoder::GifLzwEncoder()
    : slots_(kSlots, kNone),
      runOf_(kMaxCode + 1, 0),
      longestRun_(256, 1),
      runCodes_(std::make_unique_for_overwrite<uint16_t[]>(256 * kRunCodes)) {
    filled_.reserve(kMaxCode + 1);
}

void GifLzwEncoder::ClearTable() {
    // Only the slots taken since the last clearing: an image of a few codes clears a few slots.
    for (const uint16_t slot : filled_)
        slots_[slot] = kNone;
    filled_.clear();
    std::fill(longestRun_.begin(), longestRun_.end(), uint16_t{1});
    nextCode_ = clearCode_ + 2;
    bits_ = codeSize_ + 1;
    widthLimit_ = 1u << bits_;
}

void GifLzwEncoder::Begin(int codeSize) {
    codeSize_ = std::clamp(codeSize, 2, 8);
    clearCode_ = 1u << codeSize_;
    for (uint32_t index = 0; index < clearCode_; ++index)
        runOf_[index] = 1u << 8 | index;
    ClearTable();
    current_ = kNone;
    pending_ = 0;
    pendingBits_ = 0;
    if (blocks_.empty())
        blocks_.resize(4096);
    blocks_[0] = 0;
    used_ = 1;
    blockStart_ = 0;
    Put(clearCode_);
}

inline void GifLzwEncoder::Byte(uint8_t byte) {
    // A full block of 255 bytes is closed and the next begins.
    if (used_ - blockStart_ == 256) {
        blocks_[blockStart_] = 255;
        blockStart_ = used_;
        blocks_[used_++] = 0;
    }
    blocks_[used_++] = byte;
}

inline void GifLzwEncoder::Put(uint32_t code) {
    // A code and what is pending make at most 3 bytes, with a block's length byte before each.
    if (blocks_.size() - used_ < 6)
        blocks_.resize(2 * blocks_.size());
    pending_ |= static_cast<uint64_t>(code) << pendingBits_;
    pendingBits_ += bits_;
    while (pendingBits_ >= 8) {
        Byte(static_cast<uint8_t>(pending_));
        pending_ >>= 8;
        pendingBits_ -= 8;
    }
    // A code that no longer fits the width widens the codes after it.
    if (nextCode_ >= widthLimit_ && code <= kMaxCode)
        widthLimit_ = 1u << ++bits_;
}

void GifLzwEncoder::NewString(size_t slot, uint32_t key, uint32_t index, uint32_t runLength) {
    Put(current_);
    current_ = index;
    if (nextCode_ >= kMaxCode) {
        // The table is full: a clear code, and the table begins again.
        Put(clearCode_);
        ClearTable();
        return;
    }
    const uint32_t code = nextCode_++;
    if (runLength > 0) {
        runCodes_[index * kRunCodes + runLength] = static_cast<uint16_t>(code);
        longestRun_[index] = static_cast<uint16_t>(runLength);
        runOf_[code] = runLength << 8 | index;
    } else {
        slots_[slot] = key << 12 | code;
        filled_.push_back(static_cast<uint16_t>(slot));
        runOf_[code] = 0;
    }
}

void GifLzwEncoder::Step(uint32_t index) {
    const uint32_t key = current_ << 8 | index;
    size_t slot = (key * 0x9E3779B1u) >> (32 - 14);
    uint32_t entry;
    while ((entry = slots_[slot]) != kNone && entry >> 12 != key)
        slot = (slot + 1) & (kSlots - 1);
    if (entry != kNone)
        current_ = entry & 0xFFF;  // the string goes on
    else
        NewString(slot, key, index, 0);
}

void GifLzwEncoder::AddRun(uint8_t index, size_t count) {
    if (count > 0 && current_ == kNone) {
        current_ = index;
        --count;
    }
    while (count > 0) {
        const uint32_t run = runOf_[current_];
        if (run == 0 || (run & 0xFF) != index) {
            Step(index);
            --count;
            continue;
        }
        // The string read is `index` repeated `length` times; the table holds its runs up to
        // the longest.
        const uint32_t length = run >> 8;
        const uint32_t longest = longestRun_[index];
        if (length + count <= longest) {
            current_ = runCodes_[index * kRunCodes + length + count];
            return;
        }
        count -= longest - length;
        if (longest > 1)
            current_ = runCodes_[index * kRunCodes + longest];
        // One pixel more makes a run the table does not hold.
        NewString(0, 0, index, longest + 1);
        --count;
    }
}

void GifLzwEncoder::Add(const uint8_t* indexes, size_t n) {
    for (size_t i = 0; i < n;) {
        size_t end = i + 1;
        while (end < n && indexes[end] == indexes[i])
            ++end;
        AddRun(indexes[i], end - i);
        i = end;
    }
}

std::span<const uint8_t> GifLzwEncoder::Finish() {
    if (current_ != kNone)
        Put(current_);
    Put(clearCode_ + 1);  // the end
    for (; pendingBits_ > 0; pendingBits_ -= 8) {
        Byte(static_cast<uint8_t>(pending_));
        pending_ >>= 8;
    }
    pendingBits_ = 0;
    const size_t last = used_ - blockStart_ - 1;
    if (last == 0)
        --used_;
    else
        blocks_[blockStart_] = static_cast<uint8_t>(last);
    return {blocks_.data(), used_};
}
