/*
 * Implements the fixture that gives each test a fresh window system and a log of received
 * messages. Windows made by Frame and Child use RecordProc, which writes to the shared Desk that
 * the query helpers read.
 */
#include "tests/platform/user_test_support.h"

namespace usertest {

Desk& TheDesk() {
    static Desk desk;
    return desk;
}

LRESULT RecordProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Desk& d = TheDesk();
    // Logged before handling, so messages sent from within a handler appear after the one that
    // caused them.
    d.log.push_back(Received{hwnd, message, wParam, lParam});
    auto it = d.handlers.find({hwnd, message});
    if (it != d.handlers.end())
        return it->second(hwnd, wParam, lParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

void UserTest::SetUp() {
    win16::SystemConfig config;
    config.screenWidth = kScreenWidth;
    config.screenHeight = kScreenHeight;
    // Comes before the class registrations, which belong to the started system.
    win16::SystemStart(config);
    TheDesk() = Desk{};
    WNDCLASS wc;
    wc.lpfnWndProc = &RecordProc;
    wc.lpszClassName = "frame";
    ASSERT_NE(RegisterClass(&wc), 0);
    wc.lpszClassName = "child";
    wc.style = CS_DBLCLKS;
    ASSERT_NE(RegisterClass(&wc), 0);
}

void UserTest::TearDown() {
    // Handlers may refer to locals of the finished test, so they go before the system restarts.
    TheDesk() = Desk{};
    win16::SystemStart();
}

HWND UserTest::Frame(int16_t x, int16_t y, int16_t w, int16_t h, DWORD style) {
    HWND hwnd = CreateWindow("frame", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE | style, x, y, w, h,
                             0, 0, 0, nullptr);
    EXPECT_NE(hwnd, 0);
    return hwnd;
}

HWND UserTest::Child(HWND parent, int16_t x, int16_t y, int16_t w, int16_t h, DWORD style) {
    HWND hwnd =
        CreateWindow("child", "", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, 7, 0, nullptr);
    EXPECT_NE(hwnd, 0);
    return hwnd;
}

std::vector<UINT> UserTest::MessagesOf(HWND hwnd) const {
    std::vector<UINT> out;
    for (const Received& r : TheDesk().log) {
        if (hwnd == 0 || r.hwnd == hwnd)
            out.push_back(r.message);
    }
    return out;
}

// Unlike MessagesOf, 0 is no wildcard here.
size_t UserTest::Count(HWND hwnd, UINT message) const {
    size_t n = 0;
    for (const Received& r : TheDesk().log)
        n += (r.hwnd == hwnd && r.message == message) ? 1 : 0;
    return n;
}

}  // namespace usertest
