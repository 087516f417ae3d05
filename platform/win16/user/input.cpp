// Mouse input from the front end, and the system values that go with it.

#include <cstdlib>

#include "platform/win16/clock.h"
#include "platform/win16/internal.h"
#include "platform/win16/system.h"
#include "platform/win16/user/user_internal.h"

namespace win16::user {

namespace {

// Turns front-end mouse moves, presses and releases into queued messages. Each entry point stores
// the cursor first, because QueueMouse finds the target window and the coordinates from it. The
// held buttons and the last press live in one InputData, which a system reset clears. The
// double-click limits used for presses are also what GetSystemMetrics and GetDoubleClickTime
// report.
constexpr UINT kDoubleClickMs = 500;
constexpr int16_t kDoubleClickWidth =
    4;  // the second press lies in a box this wide around the first
constexpr int16_t kDoubleClickHeight = 4;

struct ButtonMessages {
    UINT down;
    UINT up;
    UINT doubleClick;
    WPARAM held;
};

ButtonMessages MessagesOf(MouseButton b) {
    switch (b) {
        case MouseButton::Right:
            return {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, MK_RBUTTON};
        case MouseButton::Middle:
            return {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, MK_MBUTTON};
        case MouseButton::Left:
        default:
            return {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, MK_LBUTTON};
    }
}

struct InputData {
    WPARAM held = 0;
    // The last press that may begin a double click.
    bool pressValid = false;
    HWND pressWindow = 0;
    // The down message stands for the button, so a left press followed by a right one never pairs.
    UINT pressMessage = 0;
    int64_t pressTime = 0;
    POINT pressPoint;
};

InputData& Input() {
    static InputData data;
    return data;
}

// Queues a mouse message for the window under the cursor; returns that window (0: none).
HWND QueueMouse(UINT message) {
    const POINT at = User().cursor;
    HWND target = WindowFromPoint(at);
    Window* w = Lookup(target);
    if (!w)
        return 0;
    int32_t ox, oy;
    ScreenOrigin(*w, &ox, &oy);
    // Position relative to the window: cursor (120, 80) over a window with origin (100, 50) gives
    // (20, 30). A negative offset keeps its 16-bit pattern.
    LPARAM where = MAKELONG(static_cast<WORD>(at.x - ox), static_cast<WORD>(at.y - oy));
    QueueInput(MakeMessage(target, message, Input().held, where));
    return target;
}

void ResetInput(const SystemConfig&) {
    Input() = InputData{};
}

internal::ResetRegistration reg{40, &ResetInput};

}  // namespace

}  // namespace win16::user

namespace win16 {

using namespace win16;
using namespace win16::user;

void MoveMouse(int16_t x, int16_t y) {
    User().cursor = POINT{x, y};
    QueueMouse(WM_MOUSEMOVE);
}

void PressMouseButton(MouseButton button, int16_t x, int16_t y) {
    User().cursor = POINT{x, y};
    InputData& in = Input();
    const ButtonMessages m = MessagesOf(button);
    // Set before queueing, so the down message already shows its own button as held.
    in.held |= m.held;
    const int64_t now = ClockMilliseconds();
    HWND target = WindowFromPoint(POINT{x, y});
    Window* w = Lookup(target);
    // The box is halved to 2 pixels each way: after a press at (100, 100), one at (102, 98) within
    // 500 ms counts, one at (103, 100) does not.
    const bool second = in.pressValid && in.pressWindow == target && in.pressMessage == m.down &&
                        now - in.pressTime <= kDoubleClickMs &&
                        std::abs(x - in.pressPoint.x) <= kDoubleClickWidth / 2 &&
                        std::abs(y - in.pressPoint.y) <= kDoubleClickHeight / 2;
    if (second && w && (w->cls->style & CS_DBLCLKS)) {
        // A third quick press starts afresh, giving down, double click, down. Without CS_DBLCLKS
        // the second press is an ordinary one and becomes the new first.
        in.pressValid = false;
        QueueMouse(m.doubleClick);
        return;
    }
    // A press over no window cannot begin a double click.
    in.pressValid = target != 0;
    in.pressWindow = target;
    in.pressMessage = m.down;
    in.pressTime = now;
    in.pressPoint = POINT{x, y};
    QueueMouse(m.down);
}

void ReleaseMouseButton(MouseButton button, int16_t x, int16_t y) {
    User().cursor = POINT{x, y};
    // Cleared before queueing, so the up message no longer shows the button being released.
    Input().held &= static_cast<WPARAM>(~MessagesOf(button).held);
    QueueMouse(MessagesOf(button).up);
}

}  // namespace win16

int16_t GetSystemMetrics(int16_t index) {
    WIN16_TRACE("GetSystemMetrics", "%d", index);
    const win16::Surface& screen = win16::ScreenSurface();
    switch (index) {
        case SM_CXSCREEN:
            return static_cast<int16_t>(screen.width);
        case SM_CYSCREEN:
            return static_cast<int16_t>(screen.height);
        case SM_CXDOUBLECLK:
            return win16::user::kDoubleClickWidth;
        case SM_CYDOUBLECLK:
            return win16::user::kDoubleClickHeight;
        default:
            return 0;
    }
}

UINT GetDoubleClickTime() {
    WIN16_TRACE("GetDoubleClickTime", "%s", "");
    return win16::user::kDoubleClickMs;
}
