/*
 * Keeps the process-wide state of the system: configuration, screen, call trace, fault plans and
 * two hook tables. SystemStart puts all of it back to a fresh state, then runs the registered
 * reset hooks with the new configuration. Tracing and fault checks sit behind two plain flags,
 * which the inline tests in the header read before calling in here.
 */
#include "platform/win16/system.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>

#include "platform/win16/internal.h"

namespace win16 {

namespace {

struct FaultPlan {
    int skip = 0;
    int failCount = 0;
    bool sizeSet = false;
    uint32_t size = 0;
};

struct SystemData {
    SystemConfig config;
    Surface screen;
    std::vector<std::string> trace;
};

// What the hot calls read, constant-initialised: no test of a construction on the way.
std::array<FaultPlan, static_cast<size_t>(FaultPoint::Count)> faults{};
internal::WindowSystemHooks windowHooks;
internal::MediaClockHooks mediaHooks;

struct ResetEntry {
    int order;
    internal::ResetHook hook;
};

// Filled by static registrations while the library loads, before any SystemStart.
std::vector<ResetEntry>& ResetHooks() {
    // Built on first use, so a registration from another source file works even if it runs before
    // this file's own globals are initialised.
    static std::vector<ResetEntry> hooks;
    return hooks;
}

SystemData& System() {
    static SystemData data;
    return data;
}

}  // namespace

namespace detail {
constinit bool traceOn = false;
constinit bool faultsPlanned = false;
}  // namespace detail

void SystemStart(const SystemConfig& config) {
    SystemData& s = System();
    s.config = config;
    s.screen.Resize(config.screenWidth, config.screenHeight, config.screenBitsPerPixel);
    detail::traceOn = false;
    s.trace.clear();
    ClearFaults();
    // Emptied before the reset hooks run, so that a table installed by one of them survives the
    // start.
    windowHooks = internal::WindowSystemHooks{};
    mediaHooks = internal::MediaClockHooks{};
    // Sorting a copy leaves the registry in registration order; the stable sort keeps that order
    // among entries of equal `order`.
    std::vector<ResetEntry> hooks = ResetHooks();
    std::stable_sort(hooks.begin(), hooks.end(),
                     [](const ResetEntry& a, const ResetEntry& b) { return a.order < b.order; });
    for (const ResetEntry& e : hooks)
        e.hook(config);
}

namespace internal {

void RegisterReset(int order, ResetHook hook) {
    ResetHooks().push_back(ResetEntry{order, hook});
}

void SetWindowSystemHooks(const WindowSystemHooks& hooks) {
    windowHooks = hooks;
}

const WindowSystemHooks& GetWindowSystemHooks() {
    return windowHooks;
}

void SetMediaClockHooks(const MediaClockHooks& hooks) {
    mediaHooks = hooks;
}

const MediaClockHooks& GetMediaClockHooks() {
    return mediaHooks;
}

}  // namespace internal

const SystemConfig& CurrentSystemConfig() {
    return System().config;
}

Surface& ScreenSurface() {
    return System().screen;
}

void TraceEnable(bool on) {
    detail::traceOn = on;
}

void TraceCall(const char* function, const char* argsFormat, ...) {
    SystemData& s = System();
    if (!detail::traceOn)
        return;
    char args[512];
    va_list ap;
    va_start(ap, argsFormat);
    // Arguments longer than 511 characters are cut off, not overrun.
    std::vsnprintf(args, sizeof args, argsFormat, ap);
    va_end(ap);
    std::string entry = function;
    entry += '(';
    entry += args;
    entry += ')';
    s.trace.push_back(std::move(entry));
}

const std::vector<std::string>& TraceEntries() {
    return System().trace;
}

void TraceClear() {
    System().trace.clear();
}

void FailNextCalls(FaultPoint point, int count, int skip) {
    FaultPlan& f = faults[static_cast<size_t>(point)];
    // Replaces the earlier skip and count of this point but leaves its size plan standing.
    f.skip = skip < 0 ? 0 : skip;
    f.failCount = count < 0 ? 0 : count;
    detail::faultsPlanned = true;
}

void FailCallsOfSize(FaultPoint point, uint32_t size) {
    FaultPlan& f = faults[static_cast<size_t>(point)];
    f.sizeSet = true;
    f.size = size;
    detail::faultsPlanned = true;
}

void ClearFaults() {
    faults.fill(FaultPlan{});
    detail::faultsPlanned = false;
}

bool PlannedFault(FaultPoint point, uint32_t size) {
    FaultPlan& f = faults[static_cast<size_t>(point)];
    // A size match fails the call without using up skip or failCount. Otherwise, with skip 2 and
    // failCount 1, two calls pass, the third fails and the fourth passes.
    if (f.sizeSet && f.size == size)
        return true;
    if (f.failCount == 0)
        return false;
    if (f.skip > 0) {
        --f.skip;
        return false;
    }
    --f.failCount;
    return true;
}

}  // namespace win16
