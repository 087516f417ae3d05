/*
 * Gives MCI tests a freshly started system and a window whose procedure logs each MM_MCINOTIFY
 * with the tick of its arrival. Send and Ask pass that window as the callback, so the notices meet
 * in one static list that TakeNotices empties.
 */
#include "tests/platform/mci_test_support.h"

#include "platform/win16/clock.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"

namespace mcitest {

namespace {

std::vector<Notice>& Received() {
    static std::vector<Notice> notices;
    return notices;
}

LRESULT NoticeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MM_MCINOTIFY)
        Received().push_back(Notice{GetTickCount(), wParam, lParam});
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

void MciTest::SetUp() {
    win16::SystemStart();
    // The list is static and outlives a test, so notices left by an earlier one are dropped here.
    Received().clear();
    WNDCLASS wc;
    wc.lpfnWndProc = &NoticeProc;
    wc.lpszClassName = "notices";
    ASSERT_NE(RegisterClass(&wc), 0);
    window = CreateWindow("notices", "", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0);
}

void MciTest::TearDown() {
    win16::SystemStart();
    testing_support::RemoveMediaFiles();
}

MCIERROR MciTest::Send(const std::string& command) {
    return mciSendString(command.c_str(), nullptr, 0, window);
}

std::string MciTest::Ask(const std::string& command) {
    char answer[128];
    const MCIERROR e = mciSendString(command.c_str(), answer, sizeof answer, window);
    EXPECT_EQ(e, 0u) << command;
    return e == 0 ? answer : "(error " + std::to_string(e) + ")";
}

std::vector<Notice> MciTest::TakeNotices() {
    std::vector<Notice> out;
    // Swapping with the empty vector both hands over the notices and clears the list.
    out.swap(Received());
    return out;
}

std::vector<uint8_t> SteadySong(int quarters, uint8_t key) {
    testing_support::MidiTrack t;
    t.Tempo(0, 500000).Program(0, 0, 0);
    // Each note's end is the next one's start: two quarters make 960 ticks, or 1,000,000 us.
    for (int i = 0; i < quarters; ++i)
        t.NoteOn(0, 0, key).NoteOff(480, 0, key);
    t.End();
    return testing_support::MidiFileBytes(0, 480, {t});
}

}  // namespace mcitest
