// The library's start-up and exit routines, run by the system when it loads and unloads the
// module (LibMain is the library file's entry point; the export table names WEP).

#include "platform/win16/module_format.h"
#include "player/core/player_state.h"

extern "C" BOOL LibMain(HINSTANCE instance, WORD /*dataSegment*/, WORD /*heapSize*/,
                        const char* /*commandLine*/) {
    player.moduleInstance = instance;
    return 1;
}

extern "C" int16_t WEP(int16_t /*reason*/) {
    return 1;
}
