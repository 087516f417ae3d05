// A small module for the library loader's tests: a start-up routine that keeps what it was given
// (and refuses to start when built with KLX_REFUSE_STARTUP), exports by ordinal and by name, one
// export without a name, a call into the system, an exit routine that reports its reason, and a
// version block.

#include <cstring>

#include "platform/win16/module_format.h"
#include "platform/win16/version_resource.h"

namespace {

int startCalls = 0;
HINSTANCE startInstance = 0;
WORD startHeapSize = 0;
bool startCommandLineEmpty = false;
int16_t* exitReason = nullptr;

using win16::version_resource::VersionInfo;

constexpr VersionInfo<3> kVersionInfo{
    {
        .dwFileVersionMS = 0x00020003,
        .dwFileVersionLS = 0x00040005,
        .dwProductVersionMS = 0x00060007,
        .dwProductVersionLS = 0x00080009,
        .dwFileFlagsMask = VS_FFI_FILEFLAGSMASK,
        .dwFileFlags = VS_FF_PRERELEASE,
        .dwFileOS = VOS_DOS_WINDOWS16,
        .dwFileType = VFT_DLL,
    },
    "040904E4",
    {{
        {"ProductName", "Loader Test"},
        {"MIMEType", "application/x-klx-test"},
        {"FileExtents", "TST|TS2"},
    }},
    0x0409,
    0x04E4,
};

[[gnu::used, gnu::section(".win16_version")]] constexpr auto kVersionBlock =
    win16::version_resource::BuildVersionBlock<kVersionInfo>();

}  // namespace

extern "C" BOOL LibMain(HINSTANCE instance, WORD /*dataSegment*/, WORD heapSize,
                        const char* commandLine) {
    ++startCalls;
    startInstance = instance;
    startHeapSize = heapSize;
    startCommandLineEmpty = commandLine && commandLine[0] == '\0';
#ifdef KLX_REFUSE_STARTUP
    return 0;
#else
    return 1;
#endif
}

extern "C" int16_t WEP(int16_t reason) {
    if (exitReason)
        *exitReason = reason;
    return 1;
}

extern "C" int16_t TM_ADD(int16_t a, int16_t b) {
    return static_cast<int16_t>(a + b);
}

// How often the start-up routine ran, and what it was given.
extern "C" int TM_STARTUP(HINSTANCE* instance, WORD* heapSize, bool* commandLineEmpty) {
    *instance = startInstance;
    *heapSize = startHeapSize;
    *commandLineEmpty = startCommandLineEmpty;
    return startCalls;
}

// The exit routine writes its reason to `reason`.
extern "C" void TM_WATCHEXIT(int16_t* reason) {
    exitReason = reason;
}

extern "C" int TM_HIDDEN() {
    return 7;
}

// A call into the system, so that the module needs the system's library as real modules do.
extern "C" UINT TM_WINDOWSDIR(char* buffer, UINT size) {
    return GetWindowsDirectory(buffer, size);
}
