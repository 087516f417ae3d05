/*
 * Threads the list through the records' own `next` fields; nothing is allocated, so unlink a
 * record before freeing it.
 */
#include "player/core/instance_list.h"

#include "player/core/player_state.h"

void LinkInstance(HWND window, InstanceData* data) {
    // Set even for a listed record, so linking again rebinds it.
    data->hwnd = window;
    if (player.instanceList == nullptr) {
        player.instanceList = data;
        return;
    }
    InstanceData* tail = player.instanceList;
    for (;;) {
        // Tested before the end check: a record already at the tail would otherwise be linked to
        // itself, an endless loop.
        if (tail == data)
            return;  // already listed
        if (tail->next == nullptr)
            break;
        tail = tail->next;
    }
    data->next = nullptr;
    tail->next = data;
}

void UnlinkInstance(InstanceData* data) {
    if (player.instanceList == data) {
        player.instanceList = data->next;
        return;
    }
    for (InstanceData* d = player.instanceList; d != nullptr; d = d->next) {
        if (d->next == data) {
            d->next = data->next;
            return;
        }
    }
}

InstanceData* FindInstanceByWindow(HWND window) {
    for (InstanceData* d = player.instanceList; d != nullptr; d = d->next) {
        if (d->hwnd == window)
            return d;
    }
    return nullptr;
}
