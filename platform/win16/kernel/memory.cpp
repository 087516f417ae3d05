// Global memory blocks.
//
// Every block lives in host memory that never moves, so GMEM_MOVEABLE changes nothing but is
// accepted; the handle, the lock count and the leftover contents behave as the platform's do.

#include <cstring>
#include <memory>

#include "platform/win16/internal.h"
#include "platform/win16/kernel.h"
#include "platform/win16/kernel/handle_table.h"

namespace win16 {

namespace {

constexpr DWORD kMaxBlockBytes = 16u * 1024u * 1024u;
constexpr uint16_t kFirstMemoryHandle = 0x2000;

struct MemoryBlock {
    std::unique_ptr<uint8_t[]> data;
    DWORD size = 0;
    uint16_t locks = 0;
};

struct MemoryData {
    HandleTable<MemoryBlock> blocks{kFirstMemoryHandle};
    // State of the generator of leftover bytes; restarted with the system so that runs repeat.
    uint32_t leftover = 0x9E3779B9u;
};

MemoryData& Memory() {
    static MemoryData data;
    return data;
}

// Fills a fresh block with what an earlier owner might have left there: bytes that differ from
// block to block and are never 0, so code that wrongly counts on zeroed memory shows.
void FillWithLeftovers(uint8_t* p, DWORD n) {
    uint32_t& s = Memory().leftover;
    for (DWORD i = 0; i < n; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        uint8_t b = static_cast<uint8_t>(s >> 24);
        p[i] = b != 0 ? b : 0xCC;
    }
}

void ResetMemory(const SystemConfig&) {
    Memory() = MemoryData{};
}

internal::ResetRegistration reg{20, &ResetMemory};

}  // namespace

size_t LiveGlobalBlocks() {
    return Memory().blocks.Count();
}

}  // namespace win16

using win16::Memory;
using win16::MemoryBlock;

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    WIN16_TRACE("GlobalAlloc", "0x%04X, %lu", static_cast<unsigned>(flags),
                static_cast<unsigned long>(bytes));
    if (win16::ShouldFail(win16::FaultPoint::GlobalAlloc, bytes))
        return 0;
    if (bytes == 0 || bytes > win16::kMaxBlockBytes)
        return 0;
    auto block = std::make_unique<MemoryBlock>();
    block->data.reset(new (std::nothrow) uint8_t[bytes]);
    if (!block->data)
        return 0;
    block->size = bytes;
    if (flags & GMEM_ZEROINIT) {
        std::memset(block->data.get(), 0, bytes);
    } else {
        win16::FillWithLeftovers(block->data.get(), bytes);
    }
    return Memory().blocks.Add(std::move(block));
}

void* GlobalLock(HGLOBAL mem) {
    WIN16_TRACE("GlobalLock", "%u", static_cast<unsigned>(mem));
    MemoryBlock* b = Memory().blocks.Find(mem);
    if (!b)
        return nullptr;
    if (b->locks < 0xFFFF)
        ++b->locks;
    return b->data.get();
}

BOOL GlobalUnlock(HGLOBAL mem) {
    WIN16_TRACE("GlobalUnlock", "%u", static_cast<unsigned>(mem));
    MemoryBlock* b = Memory().blocks.Find(mem);
    if (!b)
        return FALSE;
    if (b->locks > 0)
        --b->locks;
    return b->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    WIN16_TRACE("GlobalFree", "%u", static_cast<unsigned>(mem));
    MemoryBlock* b = Memory().blocks.Find(mem);
    // A locked block is still in use through its address; freeing it would leave that dangling.
    if (!b || b->locks > 0)
        return mem;
    Memory().blocks.Remove(mem);
    return 0;
}

DWORD GlobalSize(HGLOBAL mem) {
    WIN16_TRACE("GlobalSize", "%u", static_cast<unsigned>(mem));
    MemoryBlock* b = Memory().blocks.Find(mem);
    return b ? b->size : 0;
}
