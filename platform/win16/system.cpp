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
    bool traceOn = false;
    std::vector<std::string> trace;
    std::array<FaultPlan, static_cast<size_t>(FaultPoint::Count)> faults{};
    internal::WindowSystemHooks windowHooks;
    internal::MediaClockHooks mediaHooks;
};

struct ResetEntry {
    int order;
    internal::ResetHook hook;
};

// Filled by static registrations while the library loads, before any SystemStart.
std::vector<ResetEntry>& ResetHooks() {
    static std::vector<ResetEntry> hooks;
    return hooks;
}

SystemData& System() {
    static SystemData data;
    return data;
}

}  // namespace

void SystemStart(const SystemConfig& config) {
    SystemData& s = System();
    s.config = config;
    s.screen.Resize(config.screenWidth, config.screenHeight, config.screenBitsPerPixel);
    s.traceOn = false;
    s.trace.clear();
    ClearFaults();
    s.windowHooks = internal::WindowSystemHooks{};
    s.mediaHooks = internal::MediaClockHooks{};
    std::vector<ResetEntry> hooks = ResetHooks();
    std::stable_sort(hooks.begin(), hooks.end(),
                     [](const ResetEntry& a, const ResetEntry& b) { return a.order < b.order; });
    for (const ResetEntry& e : hooks) e.hook(config);
}

namespace internal {

void RegisterReset(int order, ResetHook hook) { ResetHooks().push_back(ResetEntry{order, hook}); }

void SetWindowSystemHooks(const WindowSystemHooks& hooks) { System().windowHooks = hooks; }

const WindowSystemHooks& GetWindowSystemHooks() { return System().windowHooks; }

void SetMediaClockHooks(const MediaClockHooks& hooks) { System().mediaHooks = hooks; }

const MediaClockHooks& GetMediaClockHooks() { return System().mediaHooks; }

}  // namespace internal

const SystemConfig& CurrentSystemConfig() { return System().config; }

Surface& ScreenSurface() { return System().screen; }

void TraceEnable(bool on) { System().traceOn = on; }

bool TraceEnabled() { return System().traceOn; }

void TraceCall(const char* function, const char* argsFormat, ...) {
    SystemData& s = System();
    if (!s.traceOn) return;
    char args[512];
    va_list ap;
    va_start(ap, argsFormat);
    std::vsnprintf(args, sizeof args, argsFormat, ap);
    va_end(ap);
    std::string entry = function;
    entry += '(';
    entry += args;
    entry += ')';
    s.trace.push_back(std::move(entry));
}

const std::vector<std::string>& TraceEntries() { return System().trace; }

void TraceClear() { System().trace.clear(); }

void FailNextCalls(FaultPoint point, int count, int skip) {
    FaultPlan& f = System().faults[static_cast<size_t>(point)];
    f.skip = skip < 0 ? 0 : skip;
    f.failCount = count < 0 ? 0 : count;
}

void FailCallsOfSize(FaultPoint point, uint32_t size) {
    FaultPlan& f = System().faults[static_cast<size_t>(point)];
    f.sizeSet = true;
    f.size = size;
}

void ClearFaults() { System().faults.fill(FaultPlan{}); }

bool ShouldFail(FaultPoint point, uint32_t size) {
    FaultPlan& f = System().faults[static_cast<size_t>(point)];
    if (f.sizeSet && f.size == size) return true;
    if (f.failCount == 0) return false;
    if (f.skip > 0) {
        --f.skip;
        return false;
    }
    --f.failCount;
    return true;
}

}  // namespace win16
