/*
 * Plays the browser for the plug-in: ResetTestHost fills a function table with the local services,
 * and InstallTestHostInPlayer points the player at it. The services write to one shared host
 * object, and the memory pair also keeps the set of live blocks. Call ResetTestHost before
 * installing, since the table is empty until then.
 */
#include "tests/support/test_host.h"

#include <cstdlib>
#include <set>

#include "player/core/player_state.h"

namespace testing_support {

namespace {

TestHost host;

// The blocks the host handed out and has not had back. Like a browser that closes, the host
// releases what is left of them when the program ends.
struct LiveBlocks {
    std::set<void*> blocks;
    ~LiveBlocks() {
        for (void* block : blocks)
            std::free(block);
    }
};
LiveBlocks live;
std::set<void*>& liveBlocks = live.blocks;

NPError GetUrl(NPP instance, const char* url, const char* target) {
    // The log and callInstances grow together, so one index serves both.
    host.calls.push_back(std::string("GetURL ") + (url ? url : "(null)") + " " +
                         (target ? target : "(null)"));
    host.callInstances.push_back(instance);
    return host.getUrlAnswer;
}

void Status(NPP instance, const char* message) {
    host.calls.push_back(std::string("Status ") + (message ? message : "(null)"));
    host.callInstances.push_back(instance);
}

void* MemAlloc(uint32_t size) {
    ++host.allocations;
    if (host.failAllocation != 0 && host.allocations >= host.failAllocation)
        return nullptr;
    // A request for 0 bytes still gets a block, so null means failure only.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr)
        liveBlocks.insert(block);
    return block;
}

void MemFree(void* ptr) {
    if (ptr == nullptr)
        return;
    liveBlocks.erase(ptr);
    std::free(ptr);
}

}  // namespace

TestHost& ResetTestHost() {
    // Pointers from before the reset dangle after this.
    for (void* block : liveBlocks)
        std::free(block);
    liveBlocks.clear();
    // Assigned in place, so a table address the player already holds stays valid.
    host = TestHost{};
    host.funcs.size = NP_NETSCAPE_FUNCS_SIZE;
    host.funcs.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    host.funcs.geturl = &GetUrl;
    host.funcs.status = &Status;
    host.funcs.memalloc = &MemAlloc;
    host.funcs.memfree = &MemFree;
    return host;
}

TestHost& CurrentTestHost() {
    return host;
}

void InstallTestHostInPlayer() {
    player.hostFuncs = &host.funcs;
}

std::vector<std::string> TakeHostCalls() {
    std::vector<std::string> out;
    out.swap(host.calls);
    // Cleared with the log to keep the indexes paired; read the instances before taking the calls.
    host.callInstances.clear();
    return out;
}

size_t LiveHostBlocks() {
    return liveBlocks.size();
}

}  // namespace testing_support
