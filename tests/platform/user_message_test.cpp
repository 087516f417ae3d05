/*
 * Runs the message queue, timers and message loop against a virtual clock, so times can be
 * compared exactly. A test creates windows through the fixture, queues input or sets timers, then
 * lets the loop run or takes messages by hand. The recording procedure logs what is dispatched,
 * and handlers installed with On replace the default handling for one window and message. Since a
 * new frame still has its first paint outstanding, many tests call RunMessagesFor(0) to get it out
 * of the way before they count or compare anything.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/win16/clock.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "tests/platform/user_test_support.h"

namespace {

using usertest::TheDesk;
using usertest::UserTest;

class Messages : public UserTest {};

// The deadline itself counts: ticks fall at 20, 40 and so on up to 1000, which makes 50. The
// second run starts at 1000 and adds ticks from 1020 to 2000, for 100 in the log.
TEST_F(Messages, TwentyMillisecondTimerTicksFiftyTimesPerVirtualSecond) {
    HWND w = Frame(0, 0, 50, 50);
    ASSERT_EQ(SetTimer(w, 1, 20, nullptr), 1u);
    win16::RunMessagesFor(0);  // the first paint
    ClearLog();
    EXPECT_EQ(win16::RunMessagesFor(1000), win16::LoopResult::Deadline);
    EXPECT_EQ(GetTickCount(), 1000u);
    EXPECT_EQ(Count(w, WM_TIMER), 50u);
    for (const usertest::Received& r : TheDesk().log)
        EXPECT_EQ(r.wParam, 1u);
    EXPECT_EQ(win16::RunMessagesFor(1000), win16::LoopResult::Deadline);
    EXPECT_EQ(Count(w, WM_TIMER), 100u);
}

TEST_F(Messages, SlowLoopGetsOneTimerMessageNotABurst) {
    HWND w = Frame(0, 0, 50, 50);
    std::vector<DWORD> at;
    // The lambda holds a reference to the local vector, so the loop may run this handler only
    // while the test body is active.
    On(w, WM_TIMER, [&](HWND, WPARAM, LPARAM) {
        at.push_back(GetTickCount());
        // The first tick blocks like the error banner: four seconds without messages.
        if (at.size() == 1)
            win16::WaitUntilCalendarTime(win16::CalendarTime() + 4);
        return 0;
    });
    SetTimer(w, 1, 20, nullptr);
    win16::RunMessagesUntil(4100);
    // The wait of four calendar seconds ends at 4000, not 4020. The ticks missed since 40 collapse
    // into one message at 4000, after which the 20 ms beat resumes up to the deadline of 4100.
    EXPECT_EQ(at, (std::vector<DWORD>{20, 4000, 4020, 4040, 4060, 4080, 4100}));

    // A handler that always takes 100 ms gets a tick every 100 ms, on the timer's beat.
    at.clear();
    On(w, WM_TIMER, [&](HWND, WPARAM, LPARAM) {
        at.push_back(GetTickCount());
        win16::WaitUntilMilliseconds(win16::ClockMilliseconds() + 100);
        return 0;
    });
    // The clock stands at 4100 and the next beat is 4120. Each handler call uses up 100 ms, so
    // ticks start at 4120, 4220 and so on to 5020. That last call ends at 5120, past the deadline
    // of 5100, leaving ten.
    win16::RunMessagesFor(1000);
    ASSERT_EQ(at.size(), 10u);
    EXPECT_EQ(at.front(), 4120u);
    EXPECT_EQ(at.back(), 5020u);
}

TEST_F(Messages, PaintAndTimerComeOnlyWhenNothingElseIsQueued) {
    HWND w = Frame(0, 0, 50, 50);
    win16::RunMessagesFor(0);
    SetTimer(w, 5, 20, nullptr);
    // Five periods of the 20 ms timer pass here without the queue being read, yet the drain below
    // finds a single WM_TIMER.
    win16::WaitUntilMilliseconds(100);
    InvalidateRect(w, nullptr, FALSE);
    PostMessage(w, WM_USER, 1, 10);
    // The mouse move is made between the two posts but comes out after both, so posted messages
    // rank ahead of input whatever the order of arrival.
    win16::MoveMouse(3, 4);
    PostMessage(w, WM_USER + 1, 2, 20);

    MSG peeked, again;
    ASSERT_TRUE(PeekMessage(&peeked, 0, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessage(&again, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(peeked.message, WM_USER);
    EXPECT_EQ(again.message, WM_USER) << "PM_NOREMOVE leaves the message";
    EXPECT_EQ(peeked.lParam, 10);

    std::vector<UINT> order;
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        order.push_back(m.message);
        // Dispatching matters for WM_PAINT: the default handling validates the window. Without it
        // the same WM_PAINT would be found again and this loop would not end.
        DispatchMessage(&m);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_USER + 1, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}));
    EXPECT_FALSE(win16::MessagesPending()) << "one WM_TIMER however long the timer waited";

    // A range limits what is found; WM_PAINT stays until the window is validated.
    InvalidateRect(w, nullptr, FALSE);
    PostMessage(w, WM_USER, 0, 0);
    // The WM_USER posted just before is older but outside the range, so it is passed over and
    // stays queued for the unfiltered call at the end.
    EXPECT_TRUE(PeekMessage(&m, 0, WM_PAINT, WM_PAINT, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    EXPECT_TRUE(PeekMessage(&m, 0, WM_PAINT, WM_PAINT, PM_REMOVE));
    ValidateRect(w, nullptr);
    EXPECT_FALSE(PeekMessage(&m, 0, WM_PAINT, WM_PAINT, PM_REMOVE));
    EXPECT_TRUE(PeekMessage(&m, w, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER);
}

// A front end sleeps until the next timer comes due, and for ever when none runs.
TEST_F(Messages, NextMessageDueIsTheEarliestTimer) {
    HWND w = Frame(0, 0, 50, 50);
    win16::RunMessagesFor(0);
    EXPECT_FALSE(win16::NextMessageDue().has_value());
    SetTimer(w, 1, 50, nullptr);
    SetTimer(w, 2, 30, nullptr);
    // The result is a time on the clock, not a delay. The two agree here because the clock still
    // stands at 0: the timers are due at 50 and 30, and the earlier one is reported.
    EXPECT_EQ(win16::NextMessageDue(), std::optional<int64_t>(30));
    win16::WaitUntilMilliseconds(45);
    ASSERT_TRUE(win16::NextMessageDue().has_value());
    EXPECT_LE(*win16::NextMessageDue(), 45) << "one is due already";
    KillTimer(w, 1);
    KillTimer(w, 2);
    EXPECT_FALSE(win16::NextMessageDue().has_value());
}

TEST_F(Messages, TimersCanBeKilledRestartedAndMadeToFail) {
    HWND w = Frame(0, 0, 50, 50);
    win16::RunMessagesFor(0);
    SetTimer(w, 1, 20, nullptr);
    // The timer fell due at 20, so its message is already available when KillTimer runs.
    win16::WaitUntilMilliseconds(50);
    EXPECT_TRUE(win16::MessagesPending());
    EXPECT_TRUE(KillTimer(w, 1));
    EXPECT_FALSE(win16::MessagesPending()) << "a killed timer's WM_TIMER goes with it";
    EXPECT_FALSE(KillTimer(w, 1));

    // The planned fault uses up one call: the first SetTimer returns 0 and the next one succeeds
    // with the same arguments.
    win16::FailNextCalls(win16::FaultPoint::SetTimer, 1);
    EXPECT_EQ(SetTimer(w, 1, 20, nullptr), 0u);
    EXPECT_EQ(SetTimer(w, 1, 20, nullptr), 1u);
    EXPECT_EQ(SetTimer(w, 1, 40, nullptr), 1u) << "setting it again restarts it";
    EXPECT_EQ(win16::TimerCount(), 1u);
    // With a window given, the timer id must not be 0, because 0 is also how SetTimer reports
    // failure. An unknown window handle is refused as well.
    EXPECT_EQ(SetTimer(w, 0, 20, nullptr), 0u);
    EXPECT_EQ(SetTimer(0x7777, 1, 20, nullptr), 0u);
    // Timer 1 is still running, so ids 2 to 32 add 31 more and bring the total to exactly 32.
    for (UINT id = 2; id <= 32; ++id)
        EXPECT_EQ(SetTimer(w, id, 1000, nullptr), id);
    EXPECT_EQ(SetTimer(w, 33, 20, nullptr), 0u) << "the platform runs at most 32 timers";
    // Destroying the window takes its timers with it, so none is left to fire for a dead handle.
    DestroyWindow(w);
    EXPECT_EQ(win16::TimerCount(), 0u);
}

int g_procTicks = 0;
// Ticks count only when the callback gets WM_TIMER and a nonzero id, so a call with wrong
// arguments shows up as a missing tick.
void CountTick(HWND, UINT message, UINT id, DWORD) {
    if (message == WM_TIMER && id != 0)
        ++g_procTicks;
}

TEST_F(Messages, TimerProcedureIsCalledInsteadOfTheWindow) {
    HWND w = Frame(0, 0, 50, 50);
    g_procTicks = 0;
    EXPECT_EQ(SetTimer(w, 9, 100, &CountTick), 9u);
    // A timer without a window gets its id from the system, which is why the test checks just that
    // it is not 0.
    UINT free = SetTimer(0, 0, 250, &CountTick);
    EXPECT_NE(free, 0u);
    win16::RunMessagesFor(1000);
    // In 1000 ms the 100 ms timer ticks 10 times and the 250 ms timer 4 times, at 250, 500, 750
    // and 1000.
    EXPECT_EQ(g_procTicks, 10 + 4);
    EXPECT_EQ(Count(w, WM_TIMER), 0u);
}

// The subclassing procedure logs into its own list and passes everything on.
std::vector<UINT> g_subclassSaw;
// Must hold the old procedure before a message reaches Subclass, which forwards through it.
WNDPROC g_previous = nullptr;
LRESULT Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    g_subclassSaw.push_back(message);
    // The entry carries 0xFFFF where the message belongs and the real message in wParam, so the
    // test can pair it with the entry RecordProc adds next.
    usertest::TheDesk().log.push_back({hwnd, 0xFFFF, message, 0});  // marks the order
    return CallWindowProc(g_previous, hwnd, message, wParam, lParam);
}

TEST_F(Messages, SubclassSeesEveryMessageFirstAndReachesTheOldProcedure) {
    HWND w = Frame(0, 0, 50, 50);
    win16::RunMessagesFor(0);
    const LONG_PTR original = GetWindowLong(w, GWL_WNDPROC);
    EXPECT_EQ(original, reinterpret_cast<LONG_PTR>(&usertest::RecordProc));
    g_subclassSaw.clear();
    g_previous = reinterpret_cast<WNDPROC>(
        SetWindowLong(w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
    EXPECT_EQ(g_previous, &usertest::RecordProc);
    EXPECT_EQ(GetWindowLong(w, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&Subclass));
    ClearLog();

    On(w, WM_USER, [](HWND, WPARAM wp, LPARAM) { return static_cast<LRESULT>(wp * 2); });
    EXPECT_EQ(SendMessage(w, WM_USER, 21, 0), 42) << "the old procedure's result comes back";
    PostMessage(w, WM_USER + 1, 0, 0);
    SetTimer(w, 1, 20, nullptr);
    // Passing FALSE for the erase flag keeps WM_ERASEBKGND out. Sent from inside the default paint
    // handling, it would put entries of its own into the log and into the expected list.
    InvalidateRect(w, nullptr, FALSE);
    win16::PressMouseButton(win16::MouseButton::Left, 5, 5);
    win16::RunMessagesFor(20);

    // Every message shows up twice: first at the subclass, then at the original procedure.
    const auto& log = TheDesk().log;
    ASSERT_EQ(log.size() % 2, 0u);
    for (size_t i = 0; i < log.size(); i += 2) {
        EXPECT_EQ(log[i].message, 0xFFFFu);
        EXPECT_EQ(log[i].wParam, log[i + 1].message) << "message " << i / 2;
    }
    // WM_USER was sent directly and so comes first. The rest follow the queue's ranking: posted,
    // input, paint, timer.
    EXPECT_EQ(g_subclassSaw,
              (std::vector<UINT>{WM_USER, WM_USER + 1, WM_LBUTTONDOWN, WM_PAINT, WM_TIMER}));

    // Putting the old procedure back hands out the subclass, and the subclass hears no more.
    EXPECT_EQ(SetWindowLong(w, GWL_WNDPROC, original), reinterpret_cast<LONG_PTR>(&Subclass));
    g_subclassSaw.clear();
    SendMessage(w, WM_USER, 1, 0);
    EXPECT_TRUE(g_subclassSaw.empty());
    // The refusal returns 0 and leaves the current procedure in place, as the next check shows.
    EXPECT_EQ(SetWindowLong(w, GWL_WNDPROC, 0), 0) << "a null procedure is refused";
    EXPECT_EQ(GetWindowLong(w, GWL_WNDPROC), original);
}

TEST_F(Messages, BroadcastPostsToEveryTopLevelWindow) {
    HWND a = Frame(0, 0, 50, 50);
    HWND b = Frame(60, 0, 50, 50);
    HWND c = Child(a, 0, 0, 10, 10);
    win16::RunMessagesFor(0);
    ClearLog();
    // The broadcast reaches both frames but not the child, although the child's handle travels
    // along in wParam.
    EXPECT_TRUE(PostMessage(HWND_BROADCAST, WM_PALETTECHANGED, c, 0));
    win16::RunMessagesFor(0);
    EXPECT_EQ(Count(a, WM_PALETTECHANGED), 1u);
    EXPECT_EQ(Count(b, WM_PALETTECHANGED), 1u);
    EXPECT_EQ(Count(c, WM_PALETTECHANGED), 0u);
    EXPECT_FALSE(PostMessage(0x7777, WM_USER, 0, 0));

    int posted = 0;
    // The queue was emptied above, so the loop counts its whole capacity before PostMessage
    // returns FALSE.
    while (PostMessage(a, WM_USER, 0, 0))
        ++posted;
    EXPECT_EQ(posted, 256) << "a full queue refuses more";
}

TEST_F(Messages, GetMessageWaitsForTimersAndEndsWithQuit) {
    HWND w = Frame(0, 0, 50, 50);
    win16::RunMessagesFor(0);
    SetTimer(w, 1, 30, nullptr);
    MSG m;
    // No message is ready, so GetMessage moves the virtual clock to the timer's due time instead
    // of returning empty-handed.
    ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(GetTickCount(), 30u) << "the clock moved on to the timer";
    EXPECT_EQ(m.time, 30u);

    PostMessage(w, WM_USER, 0, 0);
    PostQuitMessage(3);
    ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.message, WM_USER) << "posted messages come before WM_QUIT";
    EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);

    // With the timer gone there is nothing left to wait for. GetMessage then reports WM_QUIT and
    // returns FALSE, so an ordinary message loop ends instead of hanging.
    KillTimer(w, 1);
    EXPECT_FALSE(GetMessage(&m, 0, 0, 0)) << "nothing can ever arrive";
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_FALSE(TranslateMessage(&m));
}

TEST_F(Messages, LoopStopsAtQuitAndAtEndlessWork) {
    HWND w = Frame(0, 0, 50, 50);
    // Each call posts its own successor, so the queue never runs dry. The loop gives up with Busy,
    // and the clock stays at 0 because time moves on only when there is nothing to do.
    On(w, WM_USER, [](HWND h, WPARAM, LPARAM) {
        PostMessage(h, WM_USER, 0, 0);
        return 0;
    });
    PostMessage(w, WM_USER, 0, 0);
    EXPECT_EQ(win16::RunMessagesFor(1000), win16::LoopResult::Busy);
    EXPECT_EQ(GetTickCount(), 0u);

    // No new post is needed: the last WM_USER the old handler posted is still queued and triggers
    // this one.
    On(w, WM_USER, [](HWND, WPARAM, LPARAM) {
        PostQuitMessage(7);
        return 0;
    });
    EXPECT_EQ(win16::RunMessagesFor(1000), win16::LoopResult::Quit);
    EXPECT_EQ(win16::QuitExitCode(), 7);
}

TEST_F(Messages, IgnoredPaintIsValidatedByDispatch) {
    HWND w = Frame(0, 0, 50, 50);
    // This handler returns without BeginPaint or default handling, so the window would stay
    // invalid. Unless dispatch validated it, WM_PAINT would return endlessly and the run would end
    // as Busy rather than Deadline.
    On(w, WM_PAINT, [](HWND, WPARAM, LPARAM) { return 0; });
    EXPECT_EQ(win16::RunMessagesFor(100), win16::LoopResult::Deadline);
    EXPECT_EQ(Count(w, WM_PAINT), 1u);
}

TEST_F(Messages, CallsAreTraced) {
    HWND w = Frame(0, 0, 50, 50);
    // Tracing starts after the window is made, which keeps its creation out of the entries. The
    // two that remain show a null procedure printed as NULL and the message number in hexadecimal.
    win16::TraceEnable(true);
    SetTimer(w, 1, 20, nullptr);
    PostMessage(w, WM_USER, 2, -1);
    ASSERT_EQ(win16::TraceEntries().size(), 2u);
    EXPECT_EQ(win16::TraceEntries()[0], "SetTimer(" + std::to_string(w) + ", 1, 20, NULL)");
    EXPECT_EQ(win16::TraceEntries()[1], "PostMessage(" + std::to_string(w) + ", 0x0400, 2, -1)");
}

}  // namespace
