// A small desktop for USER tests: a fresh system, two window classes whose procedure records
// every message, and helpers to read what arrived.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "platform/win16/system.h"
#include "platform/win16/user.h"

namespace usertest {

struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What the recording procedure saw, and what a test wants it to do for a message.
struct Desk {
    std::vector<Received> log;
    // Called instead of DefWindowProc for (window, message) pairs that have an entry.
    std::map<std::pair<HWND, UINT>, std::function<LRESULT(HWND, WPARAM, LPARAM)>> handlers;
};

Desk& TheDesk();
LRESULT RecordProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

class UserTest : public ::testing::Test {
protected:
    static constexpr int kScreenWidth = 160;
    static constexpr int kScreenHeight = 120;

    void SetUp() override;
    void TearDown() override;

    // A visible top-level frame window at (x, y) on the screen.
    HWND Frame(int16_t x, int16_t y, int16_t w, int16_t h, DWORD style = 0);
    // A visible child window of `parent`.
    HWND Child(HWND parent, int16_t x, int16_t y, int16_t w, int16_t h, DWORD style = 0);

    // The messages `hwnd` received (all windows when 0), in order.
    std::vector<UINT> MessagesOf(HWND hwnd) const;
    size_t Count(HWND hwnd, UINT message) const;
    void ClearLog() { TheDesk().log.clear(); }
    void On(HWND hwnd, UINT message, std::function<LRESULT(HWND, WPARAM, LPARAM)> f) {
        TheDesk().handlers[{hwnd, message}] = std::move(f);
    }
};

}  // namespace usertest
