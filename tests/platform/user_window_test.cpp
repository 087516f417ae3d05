/*
 * Exercises the windowing calls of the Win16 layer: handles, creation and destruction,
 * coordinates, mouse input, activation, placement and visibility. Tests build small window trees,
 * act on them, and compare return values and the messages recorded in TheDesk().log. Creation,
 * focus and placement messages are recorded during the call itself, while posted messages and
 * clicks reach the log only when RunMessagesFor pumps the queue. Tests that index the log
 * therefore first drain or clear what their setup produced.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/win16/clock.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "tests/platform/user_test_support.h"

namespace {

using usertest::TheDesk;
using usertest::UserTest;

class Windows : public UserTest {};

TEST_F(Windows, HandlesAreNeverZeroOrAllOnesAndNotReusedSoon) {
    std::set<HWND> seen;
    // 300 rounds outrun any 8-bit counter. As each window is destroyed before the next is made, an
    // allocator that hands out the lowest free slot would repeat a handle in the second round.
    for (int i = 0; i < 300; ++i) {
        HWND w = CreateWindow("frame", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
        ASSERT_NE(w, 0);
        ASSERT_NE(w, 0xFFFF);
        EXPECT_TRUE(seen.insert(w).second) << "handle " << w << " came back";
        EXPECT_TRUE(DestroyWindow(w));
        EXPECT_FALSE(IsWindow(w));
    }
    EXPECT_EQ(win16::WindowCount(), 0u);
}

TEST_F(Windows, CreationAndDestructionSendTheirMessages) {
    HWND frame = Frame(10, 20, 100, 80);
    // The order counts as well as the set: the checks below take log[1] as WM_SIZE and log[2] as
    // WM_MOVE. That works because the frame is the first window of the test, so nothing precedes
    // its WM_CREATE in the log.
    EXPECT_EQ(MessagesOf(frame), (std::vector<UINT>{WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW,
                                                    WM_ACTIVATE, WM_SETFOCUS}));
    EXPECT_EQ(GetActiveWindow(), frame);
    EXPECT_EQ(GetFocus(), frame);
    // The width sits in the low word and the height in the high word: 100 + 80 * 65536 = 5242980.
    // WM_MOVE packs x and y the same way.
    EXPECT_EQ(TheDesk().log[1].lParam, MAKELONG(100, 80));
    EXPECT_EQ(TheDesk().log[2].lParam, MAKELONG(10, 20));

    HWND child = Child(frame, 5, 6, 30, 20);
    HWND grandchild = Child(child, 1, 1, 5, 5);
    EXPECT_EQ(GetParent(child), frame);
    EXPECT_EQ(GetParent(frame), 0);
    EXPECT_TRUE(IsChild(frame, grandchild));
    EXPECT_FALSE(IsChild(grandchild, frame));
    EXPECT_EQ(GetWindowLong(child, GWL_ID), 7);
    // The timer, the queued message and the focus are three things that must not outlive their
    // windows. Two of them hang on the grandchild, so destroying only the child must clean up the
    // whole subtree.
    SetTimer(child, 1, 20, nullptr);
    PostMessage(grandchild, WM_USER, 0, 0);
    SetFocus(grandchild);

    ClearLog();
    EXPECT_TRUE(DestroyWindow(child));
    std::vector<HWND> order;
    // Only WM_DESTROY is picked out, since losing the focus and other side effects may log
    // messages of their own in between.
    for (const usertest::Received& r : TheDesk().log) {
        if (r.message == WM_DESTROY)
            order.push_back(r.hwnd);
    }
    EXPECT_EQ(order, (std::vector<HWND>{child, grandchild})) << "the parent hears it first";
    EXPECT_FALSE(IsWindow(grandchild));
    EXPECT_EQ(win16::TimerCount(), 0u);
    EXPECT_EQ(GetFocus(), frame) << "the focus went back to the parent";
    // Pumping gives a leftover WM_USER its chance to be delivered; without this call the count
    // below would be 0 even if the message were still queued.
    win16::RunMessagesFor(0);
    EXPECT_EQ(Count(grandchild, WM_USER), 0u) << "its queued messages went with it";

    DestroyWindow(frame);
    EXPECT_EQ(GetActiveWindow(), 0);
    EXPECT_EQ(GetFocus(), 0);
    EXPECT_EQ(win16::WindowCount(), 0u);
}

TEST_F(Windows, BadCreationsAreRefused) {
    HWND frame = Frame(0, 0, 50, 50);
    WNDCLASS wc;
    wc.lpfnWndProc = &usertest::RecordProc;
    wc.lpszClassName = "FRAME";
    EXPECT_EQ(RegisterClass(&wc), 0) << "class names are compared without regard to case";
    wc.lpszClassName = "other";
    wc.lpfnWndProc = nullptr;
    EXPECT_EQ(RegisterClass(&wc), 0);
    EXPECT_EQ(CreateWindow("nosuch", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr), 0);
    // A WS_CHILD window needs a living parent: the first call gives none, the second a handle that
    // belongs to no window.
    EXPECT_EQ(CreateWindow("child", "", WS_CHILD, 0, 0, 1, 1, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(CreateWindow("child", "", WS_CHILD, 0, 0, 1, 1, 0x7777, 0, 0, nullptr), 0);
    // The frame is still alive, so the refused creation is measured against this count and not
    // against zero.
    const size_t before = win16::WindowCount();

    // A window whose WM_CREATE answers -1 is destroyed again.
    WNDCLASS no;
    // The lambda captures nothing, so it converts to a plain window procedure pointer. Only
    // WM_CREATE is answered with -1; everything else gets the default handling, so the teardown
    // can run normally.
    no.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        return m == WM_CREATE ? -1 : DefWindowProc(h, m, wp, lp);
    };
    no.lpszClassName = "refuses";
    ASSERT_NE(RegisterClass(&no), 0);
    HWND refused =
        CreateWindow("refuses", "", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, frame, 0, 0, nullptr);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(win16::WindowCount(), before);
    EXPECT_FALSE(DestroyWindow(0x7777));

    // A window that tries to make a child while it is destroyed gets none, and nothing is left.
    HWND late = 1;
    // The handler runs inside the DestroyWindow call below, while late is still in scope. It also
    // tries to destroy the same window again, which must answer FALSE and not start a second
    // teardown.
    On(frame, WM_DESTROY, [&](HWND h, WPARAM, LPARAM) {
        late = CreateWindow("child", "", WS_CHILD, 0, 0, 5, 5, h, 0, 0, nullptr);
        EXPECT_FALSE(DestroyWindow(h)) << "already on its way";
        return 0;
    });
    EXPECT_TRUE(DestroyWindow(frame));
    EXPECT_EQ(late, 0);
    EXPECT_EQ(win16::WindowCount(), 0u);
}

TEST_F(Windows, CoordinatesConvertBetweenClientAndScreen) {
    HWND frame = Frame(10, 20, 100, 80);
    HWND child = Child(frame, 5, 6, 30, 20);
    // The child's client origin on the screen is (10 + 5, 20 + 6) = (15, 26), so (1, 2) becomes
    // (16, 28). Going back through the frame subtracts only (10, 20) and leaves (6, 8).
    POINT p{1, 2};
    ClientToScreen(child, &p);
    EXPECT_EQ(p.x, 16);
    EXPECT_EQ(p.y, 28);
    ScreenToClient(frame, &p);
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 8);
    RECT r;
    GetWindowRect(child, &r);
    // Right and bottom are exclusive: 15 + 30 = 45 and 26 + 20 = 46.
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{15, 26, 45, 46}));
    GetClientRect(child, &r);
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{0, 0, 30, 20}));
    // The rectangle still holds a right edge of 30 from the call before, so reading 0 shows that
    // an unknown handle clears it.
    GetClientRect(0x7777, &r);
    EXPECT_EQ(r.right, 0);

    struct Hit {
        int16_t x, y;
        HWND want;
    };
    // The points probe both sides of the edges. The child covers x 15 to 44 and y 26 to 45, so x
    // 45 falls through to the frame; the frame covers x 10 to 109, so 9 and 110 hit no window.
    const Hit hits[] = {{15, 26, child},  {44, 45, child}, {45, 26, frame}, {10, 20, frame},
                        {109, 99, frame}, {110, 20, 0},    {9, 25, 0}};
    for (const Hit& h : hits) {
        EXPECT_EQ(WindowFromPoint(POINT{h.x, h.y}), h.want) << h.x << "," << h.y;
    }
    ShowWindow(child, SW_HIDE);
    EXPECT_EQ(WindowFromPoint(POINT{15, 26}), frame) << "a hidden window is not hit";
}

TEST_F(Windows, ClicksArriveAtTheWindowUnderThePointInClientCoordinates) {
    HWND frame = Frame(10, 20, 100, 80);
    HWND child = Child(frame, 5, 6, 30, 20);
    // Drains what creating the windows left in the queue; otherwise it would be pumped along with
    // the first click and break the count of two.
    win16::RunMessagesFor(0);
    struct Click {
        win16::MouseButton button;
        int16_t x, y;
        HWND window;
        UINT down, up;
        WPARAM held;
        int16_t cx, cy;
    };
    // The last two numbers are the point less the window's screen origin: (44, 45) in the child
    // gives (44 - 15, 45 - 26) = (29, 19), and (60, 90) in the frame gives (50, 70).
    const Click clicks[] = {
        {win16::MouseButton::Left, 16, 28, child, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 1, 2},
        {win16::MouseButton::Right, 44, 45, child, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, 29,
         19},
        {win16::MouseButton::Left, 60, 90, frame, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 50, 70},
        {win16::MouseButton::Middle, 10, 20, frame, WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, 0, 0},
    };
    for (const Click& c : clicks) {
        ClearLog();
        win16::PressMouseButton(c.button, c.x, c.y);
        win16::ReleaseMouseButton(c.button, c.x, c.y);
        win16::RunMessagesFor(600);  // past the double-click time
        const auto& log = TheDesk().log;
        ASSERT_EQ(log.size(), 2u) << c.x << "," << c.y;
        EXPECT_EQ(log[0].hwnd, c.window);
        EXPECT_EQ(log[0].message, c.down);
        EXPECT_EQ(log[0].wParam, c.held);
        EXPECT_EQ(log[0].lParam, MAKELONG(static_cast<WORD>(c.cx), static_cast<WORD>(c.cy)));
        EXPECT_EQ(log[1].hwnd, c.window);
        EXPECT_EQ(log[1].message, c.up);
        // The released button no longer counts as held, so the mask is empty on the way up
        // although it was set on the way down.
        EXPECT_EQ(log[1].wParam, 0u);
        EXPECT_EQ(log[1].lParam, log[0].lParam);
    }
    win16::PressMouseButton(win16::MouseButton::Left, 150, 110);
    EXPECT_FALSE(win16::MessagesPending()) << "a click over no window goes nowhere";
}

TEST_F(Windows, DoubleClicksNeedTheClassStyleTheTimeAndTheDistance) {
    HWND frame = Frame(0, 0, 100, 100);
    HWND child = Child(frame, 50, 50, 40, 40);  // the child class has CS_DBLCLKS
    win16::RunMessagesFor(0);
    // Clicks at (x, y), waits, clicks at (x2, y) and returns the messages of both clicks. The list
    // is taken before the closing wait of 1000, which keeps the next call's first click from
    // pairing with this call's last one.
    auto clickTwice = [&](int16_t x, int16_t y, int16_t x2, DWORD pause) {
        ClearLog();
        win16::PressMouseButton(win16::MouseButton::Left, x, y);
        win16::ReleaseMouseButton(win16::MouseButton::Left, x, y);
        win16::RunMessagesFor(pause);
        win16::PressMouseButton(win16::MouseButton::Left, x2, y);
        win16::ReleaseMouseButton(win16::MouseButton::Left, x2, y);
        win16::RunMessagesFor(0);
        std::vector<UINT> m = MessagesOf(0);
        win16::RunMessagesFor(1000);
        return m;
    };
    const std::vector<UINT> twoClicks{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP};
    // A pause of 300 with a shift of one pixel still pairs. The next two calls each break one
    // condition alone: a pause of 501, then a shift of three pixels.
    EXPECT_EQ(clickTwice(60, 60, 61, 300),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    EXPECT_EQ(clickTwice(60, 60, 60, 501), twoClicks) << "too slow";
    EXPECT_EQ(clickTwice(60, 60, 63, 100), twoClicks) << "too far";
    // (10, 10) lies outside the child, which starts at (50, 50), so the frame gets these clicks.
    EXPECT_EQ(clickTwice(10, 10, 10, 100), twoClicks) << "the frame class has no CS_DBLCLKS";
    (void)child;
}

TEST_F(Windows, ActivationAndFocusMoveWithTheirMessages) {
    HWND a = Frame(0, 0, 50, 50);
    HWND b = Frame(60, 0, 50, 50);
    EXPECT_EQ(GetActiveWindow(), b) << "the frame shown last is active";
    HWND child = Child(a, 0, 0, 10, 10);
    ClearLog();

    // SetFocus answers with the window that had the focus before, here b.
    EXPECT_EQ(SetFocus(child), b);
    EXPECT_EQ(GetActiveWindow(), a) << "focus on a child activates its frame";
    EXPECT_EQ(GetFocus(), child);
    const auto& log = TheDesk().log;
    // More messages follow the three checked by index, such as the child's WM_SETFOCUS, so only a
    // minimum is asserted before indexing.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0].hwnd, b);
    EXPECT_EQ(log[0].message, WM_KILLFOCUS);
    EXPECT_EQ(log[1].hwnd, b);
    EXPECT_EQ(log[1].message, WM_ACTIVATE);
    EXPECT_EQ(log[1].wParam, WA_INACTIVE);
    // The low word of lParam names the other window in the change, here the one about to become
    // active.
    EXPECT_EQ(LOWORD(static_cast<DWORD>(log[1].lParam)), a);
    EXPECT_EQ(log[2].hwnd, a);
    EXPECT_EQ(log[2].message, WM_ACTIVATE);
    EXPECT_EQ(log[2].wParam, WA_ACTIVE);
    EXPECT_EQ(Count(child, WM_SETFOCUS), 1u);

    // The answer is the previously active frame a, not the child that held the focus.
    EXPECT_EQ(SetActiveWindow(b), a);
    EXPECT_EQ(GetFocus(), b) << "DefWindowProc gives the newly active window the focus";
    ShowWindow(b, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), a) << "hiding the active frame activates the next one";
    EXPECT_EQ(SetFocus(0x7777), 0);
    EXPECT_EQ(GetFocus(), a);
    SetFocus(0);
    EXPECT_EQ(GetFocus(), 0);
}

TEST_F(Windows, PlacementAndVisibility) {
    HWND frame = Frame(0, 0, 100, 100);
    HWND child = Child(frame, 10, 10, 30, 30);
    win16::RunMessagesFor(0);
    ClearLog();
    // Moving an existing window logs WM_MOVE before WM_SIZE, the reverse of the order at creation.
    EXPECT_TRUE(SetWindowPos(child, 0, 20, 25, 40, 35, SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_EQ(MessagesOf(child), (std::vector<UINT>{WM_MOVE, WM_SIZE}));
    EXPECT_EQ(TheDesk().log[0].lParam, MAKELONG(20, 25));
    EXPECT_EQ(TheDesk().log[1].lParam, MAKELONG(40, 35));
    ClearLog();
    // With both SWP_NOMOVE and SWP_NOSIZE set, the numbers 1, 2, 3, 4 are ignored and no message
    // is sent.
    SetWindowPos(child, 0, 1, 2, 3, 4, SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(MessagesOf(child).empty());
    // The width of -3 becomes 0, so the left and right edges coincide at 5. The frame sits at (0,
    // 0), which makes screen and parent coordinates equal here.
    MoveWindow(child, 5, 5, -3, 10, TRUE);
    RECT r;
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.right, 5) << "a negative width is none";

    // ShowWindow reports whether the window was visible before the call, not whether the call
    // worked.
    EXPECT_TRUE(ShowWindow(child, SW_SHOW)) << "it was visible";
    EXPECT_TRUE(ShowWindow(child, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(child));
    EXPECT_FALSE(ShowWindow(child, SW_HIDE));
    ShowWindow(child, SW_SHOWNA);
    EXPECT_TRUE(IsWindowVisible(child));
    ShowWindow(frame, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(child)) << "a hidden ancestor hides it";
    // Hiding the frame leaves the child's own style bit set; IsWindowVisible gives FALSE because
    // it takes the ancestors into account.
    EXPECT_TRUE(GetWindowLong(child, GWL_STYLE) & WS_VISIBLE);
}

}  // namespace
