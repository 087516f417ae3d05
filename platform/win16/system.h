// The system as a whole: one per process, like one machine.
//
// Front ends and tests start it with a configuration (screen, clock, Windows directory); starting
// it again gives a fresh machine. Tests can record the calls that reached the system and make
// chosen calls fail.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/win16/surface.h"

namespace win16 {

struct SystemConfig {
    int32_t screenWidth = 1024;
    int32_t screenHeight = 768;
    int32_t screenBitsPerPixel = 24;  // 8, 16 or 24
    bool virtualTime = true;
    // Calendar time (seconds since 1970) at which virtual time starts: 1996-03-01 12:00:00 UTC.
    int64_t virtualStartTime = 825681600;
    // Directory reported by GetWindowsDirectory; empty means C:\WINDOWS.
    std::string windowsDirectory;
    // DOS drives: the host folder of each drive letter (upper case). Without an entry for C:,
    // drive C: is a folder in the user's data directory ($XDG_DATA_HOME/klavox/c, or
    // ~/.local/share/klavox/c).
    std::map<char, std::string> drives;
};

// Starts (or restarts) the system: every handle table, window, timer, GDI object, global block,
// open file, the clock, the trace and the fault plan begin afresh.
void SystemStart(const SystemConfig& config = SystemConfig{});
const SystemConfig& CurrentSystemConfig();

// The one screen of the system.
Surface& ScreenSurface();

// ---- Call trace -------------------------------------------------------------------------------

void TraceEnable(bool on);
namespace detail {
// Read by every call: plain constant-initialised variables, not behind a function.
extern bool traceOn;
extern bool faultsPlanned;  // some fault plan is set (FailNextCalls, FailCallsOfSize)
}  // namespace detail
inline bool TraceEnabled() {
    return detail::traceOn;
}
// Records one call as "Function(arguments)"; `argsFormat` is a printf format for the arguments.
void TraceCall(const char* function, const char* argsFormat, ...)
    __attribute__((format(printf, 2, 3)));
const std::vector<std::string>& TraceEntries();
void TraceClear();

// Calls the trace only when it is on, so that hot calls pay one test when it is off.
#define WIN16_TRACE(function, ...)                     \
    do {                                               \
        if (::win16::TraceEnabled())                   \
            ::win16::TraceCall(function, __VA_ARGS__); \
    } while (0)

// ---- Fault injection --------------------------------------------------------------------------

enum class FaultPoint {
    GlobalAlloc,
    SetTimer,
    CreatePalette,
    CreateDIBitmap,
    SelectObject,
    SelectPalette,
    CreatePen,
    CreateSolidBrush,
    Count
};

// After `skip` further calls at `point` have succeeded, the next `count` fail.
void FailNextCalls(FaultPoint point, int count, int skip = 0);
// Every call at `point` whose size argument equals `size` fails (GlobalAlloc byte counts).
void FailCallsOfSize(FaultPoint point, uint32_t size);
void ClearFaults();
// Asked by the system call itself: true when this call is to fail. Without a plan it is one test.
bool PlannedFault(FaultPoint point, uint32_t size);
inline bool ShouldFail(FaultPoint point, uint32_t size = 0) {
    return detail::faultsPlanned && PlannedFault(point, size);
}

}  // namespace win16
