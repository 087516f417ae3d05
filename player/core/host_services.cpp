#include "player/core/host_services.h"

#include "player/core/player_state.h"

namespace {

// The browser's table when it reaches the slot and fills it. A table that is missing or too
// short (a browser that calls the plug-in outside NP_INITIALIZE ... NP_SHUTDOWN, or after
// NP_INITIALIZE refused its table) reaches no slot rather than one past its end.
#define HOST_SLOT(slot)                                                             \
    (player.hostFuncs != nullptr &&                                                 \
             player.hostFuncs->size >= NP_TABLE_SIZE_THROUGH(NPNetscapeFuncs, slot) \
         ? player.hostFuncs->slot                                                   \
         : nullptr)

}  // namespace

NPError NPN_GetURL(NPP instance, const char* url, const char* target) {
    const NPN_GetURLProcPtr geturl = HOST_SLOT(geturl);
    if (geturl == nullptr)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    return geturl(instance, url, target);
}

void NPN_Status(NPP instance, const char* message) {
    const NPN_StatusProcPtr status = HOST_SLOT(status);
    if (status != nullptr)
        status(instance, message);
}

void ShowStatus(const char* message) {
    if (player.requestInstance != nullptr)
        NPN_Status(player.requestInstance, message);
}

void* NPN_MemAlloc(uint32_t size) {
    const NPN_MemAllocProcPtr memalloc = HOST_SLOT(memalloc);
    if (memalloc == nullptr)
        return nullptr;
    return memalloc(size);
}

void NPN_MemFree(void* ptr) {
    const NPN_MemFreeProcPtr memfree = HOST_SLOT(memfree);
    if (memfree != nullptr)
        memfree(ptr);
}
