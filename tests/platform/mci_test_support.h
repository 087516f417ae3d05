// A fresh system with one window that records the MCI notices it gets, and short ways to send
// command strings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win16/mmsystem.h"
#include "tests/support/media_fixtures.h"

namespace mcitest {

struct Notice {
    DWORD tick;  // GetTickCount when the window received it
    WPARAM flag;
    LPARAM device;
};

class MciTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sends a command with `window` as the callback window; returns the MCI error.
    MCIERROR Send(const std::string& command);
    // Sends a command that must succeed and returns its answer.
    std::string Ask(const std::string& command);
    // The notices the window received since the last call, and forgets them.
    std::vector<Notice> TakeNotices();

    HWND window = 0;
};

// A format 0 song at 480 ticks a quarter: tempo 500,000 (120 a minute), one note a quarter note
// long on channel 0 every quarter note for `quarters` quarters: `quarters` x 500 ms.
std::vector<uint8_t> SteadySong(int quarters, uint8_t key = 60);

}  // namespace mcitest
