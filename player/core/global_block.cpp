/*
 * Takes and releases locked global memory; handle and address are set together or not at all.
 */
#include "player/core/global_block.h"

#include "platform/win16/kernel.h"

bool TakeGlobalBlock(GlobalBlock& block, UINT flags, uint32_t bytes) {
    // A block still held is forgotten here, so release it first.
    block = GlobalBlock{};
    const HGLOBAL handle = GlobalAlloc(flags, bytes);
    if (handle == 0)
        return false;
    void* data = GlobalLock(handle);
    if (data == nullptr) {
        GlobalFree(handle);
        return false;
    }
    block.handle = handle;
    block.data = static_cast<uint8_t*>(data);
    block.size = bytes;
    return true;
}

void ReleaseGlobalBlock(GlobalBlock& block) {
    if (block.handle == 0)
        return;
    GlobalUnlock(block.handle);
    GlobalFree(block.handle);
    // A second release then does nothing.
    block = GlobalBlock{};
}
