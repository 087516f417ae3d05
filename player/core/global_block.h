// A block of movable global memory, taken and locked once, and used through its address until it
// is released. The player keeps its work buffers, its bitmap header and its logical palette in
// such blocks.
#pragma once

#include <cstdint>
#include <span>

#include "platform/win16/types.h"

// A block that could not be taken has no handle and no address: nothing may be read from or
// written to it.
struct GlobalBlock {
    HGLOBAL handle = 0;
    uint8_t* data = nullptr;
    uint32_t size = 0;
};

// Takes and locks a block; on failure the block stays empty and false is returned.
bool TakeGlobalBlock(GlobalBlock& block, UINT flags, uint32_t bytes);
// Unlocks and frees a block; an empty block is left alone.
void ReleaseGlobalBlock(GlobalBlock& block);
// The block's bytes; empty for a block that does not exist.
inline std::span<uint8_t> BlockBytes(const GlobalBlock& block) {
    return block.data ? std::span<uint8_t>(block.data, block.size) : std::span<uint8_t>();
}
