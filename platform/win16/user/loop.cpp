// The message loop that front ends run: everything dispatched, the clock moved on whenever the
// queue runs dry, to the next due timer or the next end of an MCI play.

#include "platform/win16/clock.h"
#include "platform/win16/internal.h"
#include "platform/win16/system.h"
#include "platform/win16/user/user_internal.h"

namespace win16 {

namespace {

// Under virtual time a procedure that keeps posting to itself would hold the clock for ever;
// after this many messages without a pause the loop hands control back.
constexpr uint32_t kBusyLimit = 1000000;

int16_t& LastQuitCode() {
    static int16_t code = 0;
    return code;
}

void ResetLoop(const SystemConfig&) {
    LastQuitCode() = 0;
}

internal::ResetRegistration reg{40, &ResetLoop};

}  // namespace

LoopResult RunMessagesUntil(DWORD tickCount) {
    const int64_t start = ClockMilliseconds();
    // Tick counts wrap; the deadline is the next moment with this count, up to 24 days on.
    const int32_t ahead = static_cast<int32_t>(tickCount - static_cast<DWORD>(start));
    const int64_t deadline = start + (ahead > 0 ? ahead : 0);
    uint32_t busy = 0;
    for (;;) {
        MSG msg;
        if (user::TakeMessage(&msg, 0, 0, 0, true)) {
            if (msg.message == WM_QUIT) {
                LastQuitCode() = static_cast<int16_t>(msg.wParam);
                return LoopResult::Quit;
            }
            DispatchMessage(&msg);
            if (ClockIsVirtual()) {
                // A blocking wait inside a procedure may have carried the clock past the end;
                // at the deadline itself whatever is due there is still handled.
                if (ClockMilliseconds() > deadline)
                    return LoopResult::Deadline;
                if (++busy >= kBusyLimit)
                    return LoopResult::Busy;
            } else if (ClockMilliseconds() >= deadline) {
                return LoopResult::Deadline;  // real time: the front end gets its turn
            }
            continue;
        }
        busy = 0;
        if (ClockMilliseconds() >= deadline)
            return LoopResult::Deadline;
        std::optional<int64_t> due = user::NextWakeUp(0, 0, 0);
        WaitUntilMilliseconds(due && *due < deadline ? *due : deadline);
    }
}

LoopResult RunMessagesFor(DWORD ms) {
    return RunMessagesUntil(static_cast<DWORD>(ClockMilliseconds()) + ms);
}

int16_t QuitExitCode() {
    return LastQuitCode();
}

}  // namespace win16
