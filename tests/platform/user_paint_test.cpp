/*
 * Checks what windows show on the screen and which parts they are asked to repaint. Tests lay out
 * overlapping frames and children, change the layout or invalidate areas, and let the message loop
 * deliver WM_PAINT. Results are then read from three sides: pixels of the screen surface, update
 * rectangles in window coordinates, and the clip region the window system hands to drawing code.
 * Frames here have their client origin at their top left corner, so a child at (20, 20) in a frame
 * at (10, 10) starts at screen (30, 30).
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/internal.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "tests/platform/user_test_support.h"

namespace {

using usertest::TheDesk;
using usertest::UserTest;

constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);

// Converts the stored pixel back to a COLORREF, so tests compare colours without depending on the
// screen's depth.
COLORREF ScreenAt(int32_t x, int32_t y) {
    const win16::Surface& s = win16::ScreenSurface();
    return win16::PixelToColor(s, s.Get(x, y));
}

// Adding up the rectangles gives the true area only because a region keeps them disjoint; an
// overlap would count twice. The width is widened first so the product is computed in 64 bits.
int64_t Area(const win16::Region& r) {
    int64_t a = 0;
    for (const win16::IRect& x : r.rects)
        a += int64_t{x.right - x.left} * (x.bottom - x.top);
    return a;
}

// Turns the rectangle into a vector, which the test macros can compare and print.
std::vector<int> Box(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// An unknown window fails the test but does not stop it; the caller then gets a default target.
win16::internal::WindowTarget TargetOf(HWND hwnd) {
    win16::internal::WindowTarget t;
    EXPECT_TRUE(win16::internal::GetWindowSystemHooks().getWindowTarget(hwnd, &t));
    return t;
}

// Adds two brushes and a ready-made paint handler to the recording fixture.
class Painting : public UserTest {
protected:
    void SetUp() override {
        // Has to come first: it starts the system afresh, and the brushes must belong to that new
        // system.
        UserTest::SetUp();
        blue_ = CreateSolidBrush(kBlue);
        red_ = CreateSolidBrush(kRed);
    }
    // The window paints its update area in one colour and remembers what it was asked to paint.
    void PaintsIn(HWND hwnd, HBRUSH brush, std::vector<RECT>* painted = nullptr) {
        // The handler copies the brush and the pointer, not the vector, so the vector must outlive
        // every message run that can paint this window.
        On(hwnd, WM_PAINT, [=](HWND h, WPARAM, LPARAM) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            EXPECT_NE(dc, 0);
            FillRect(dc, &ps.rcPaint, brush);
            if (painted)
                painted->push_back(ps.rcPaint);
            // Gives the DC from BeginPaint back; without it the small supply of window DCs would
            // run out after a few paints.
            EndPaint(h, &ps);
            return 0;
        });
    }
    HBRUSH blue_ = 0;
    HBRUSH red_ = 0;
};

TEST_F(Painting, HiddenChildUncoversItsParentWhichRepaintsAndTheChildDCReadsIt) {
    HWND frame = Frame(10, 10, 100, 80);
    HWND child = Child(frame, 20, 20, 30, 30);  // on the screen at 30,30 to 60,60
    std::vector<RECT> framePainted;
    PaintsIn(frame, blue_, &framePainted);
    PaintsIn(child, red_);
    win16::RunMessagesFor(0);
    EXPECT_EQ(ScreenAt(15, 15), kBlue);
    EXPECT_EQ(ScreenAt(30, 30), kRed);
    EXPECT_EQ(ScreenAt(59, 59), kRed);
    EXPECT_EQ(ScreenAt(60, 59), kBlue);

    framePainted.clear();
    ShowWindow(child, SW_HIDE);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(frame, &update, FALSE));
    // The update area is in the frame's own coordinates: the child's place at (20, 20) plus its
    // size of 30 gives 50 on both axes.
    EXPECT_EQ(Box(update), (std::vector<int>{20, 20, 50, 50})) << "exactly what it uncovered";
    EXPECT_FALSE(GetUpdateRect(child, &update, FALSE));
    win16::RunMessagesFor(0);
    ASSERT_EQ(framePainted.size(), 1u);
    EXPECT_EQ(Box(framePainted[0]), (std::vector<int>{20, 20, 50, 50}));
    EXPECT_EQ(ScreenAt(30, 30), kBlue);
    EXPECT_EQ(ScreenAt(59, 59), kBlue);

    // The hidden child's DC draws nothing, and as a blit source gives the parent's pixels.
    HDC dc = GetDC(child);
    // Hiding the window does not make GetDC fail. The DC is valid, but the green fill below leaves
    // the screen blue.
    ASSERT_NE(dc, 0);
    RECT all{0, 0, 30, 30};
    HBRUSH green = CreateSolidBrush(kGreen);
    FillRect(dc, &all, green);
    EXPECT_EQ(ScreenAt(40, 40), kBlue);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateCompatibleBitmap(dc, 30, 30);
    HGDIOBJ old = SelectObject(mem, bmp);
    // Reading follows a different rule from drawing: although the hidden child's clip lets nothing
    // through, the blit still copies the screen pixels at its position, which now belong to the
    // frame.
    ASSERT_TRUE(BitBlt(mem, 0, 0, 30, 30, dc, 0, 0, SRCCOPY));
    const win16::Surface* copy = win16::SurfaceOfDC(mem);
    ASSERT_NE(copy, nullptr);
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 30; ++x) {
            ASSERT_EQ(win16::PixelToColor(*copy, copy->Get(x, y)), kBlue) << x << "," << y;
        }
    }
    // The old bitmap goes back in first, because a bitmap still selected into a DC must not be
    // deleted.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
    EXPECT_EQ(ReleaseDC(child, dc), 1);
}

TEST_F(Painting, MovedWindowTakesItsPixelsAlongAndOnlyTheUncoveredStripRepaints) {
    HWND frame = Frame(10, 10, 100, 80);
    HWND child = Child(frame, 20, 20, 30, 30);
    std::vector<RECT> framePainted;
    PaintsIn(frame, blue_, &framePainted);
    PaintsIn(child, red_);
    win16::RunMessagesFor(0);
    framePainted.clear();
    const size_t childPaints = Count(child, WM_PAINT);

    SetWindowPos(child, 0, 25, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The child used to end at screen x 60 and now spans 35 to 65, so red at 64 can only come from
    // the moved pixels; no paint message has run yet.
    EXPECT_EQ(ScreenAt(64, 40), kRed) << "moved on the screen before any repaint";
    RECT update;
    EXPECT_FALSE(GetUpdateRect(child, &update, FALSE)) << "nothing of it is newly shown";
    win16::RunMessagesFor(0);
    EXPECT_EQ(Count(child, WM_PAINT), childPaints);
    ASSERT_EQ(framePainted.size(), 1u);
    // Moving from x 20 to 25 uncovers a strip 5 wide and 30 high, and the frame repaints just
    // that.
    EXPECT_EQ(Box(framePainted[0]), (std::vector<int>{20, 20, 25, 50}));
    EXPECT_EQ(ScreenAt(30, 40), kBlue);
    EXPECT_EQ(ScreenAt(35, 40), kRed);

    // Growing shows new parts of the window itself; they are its to paint.
    SetWindowPos(child, 0, 0, 0, 40, 30, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(GetUpdateRect(child, &update, FALSE));
    // The width goes from 30 to 40, so the new part is x 30 to 40 in the child's own coordinates;
    // the old pixels remain valid.
    EXPECT_EQ(Box(update), (std::vector<int>{30, 0, 40, 30}));
    // SWP_NOREDRAW repaints nothing at all.
    SetWindowPos(child, 0, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOREDRAW | SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(GetUpdateRect(frame, &update, FALSE));
}

TEST_F(Painting, WindowDCsDrawWhereTheWindowCanBeSeen) {
    HWND a = Frame(10, 10, 100, 80);
    // Created later at the same place, this frame lies above the first one and covers it
    // completely, which gives the first an empty clip in the table.
    HWND clipping = Frame(10, 10, 100, 80, WS_CLIPCHILDREN);
    HWND child = Child(clipping, 20, 20, 30, 30);
    // Starts at screen (100, 80), while its parent ends at (110, 90), so 10 by 10 of its 30 by 30
    // pixels remain.
    HWND sticking = Child(clipping, 90, 70, 30, 30);
    HWND offscreen = Frame(100, 100, 100, 80);
    struct Case {
        const char* name;
        HWND hwnd;
        int64_t area;
        win16::IRect bounds;
    };
    // Bounds are in screen coordinates. The clipping frame has 100 * 80 = 8000 pixels less 900 and
    // 100 for its children, so 7000 remain, yet its bounds stay whole since the holes do not reach
    // all the way along an edge.
    const Case cases[] = {
        {"window 0 is the screen", 0, 160 * 120, {0, 0, 160, 120}},
        {"a child", child, 900, {30, 30, 60, 60}},
        {"children clipped out with WS_CLIPCHILDREN",
         clipping,
         8000 - 900 - 100,
         {10, 10, 110, 90}},
        {"a child is clipped to its parent", sticking, 100, {100, 80, 110, 90}},
        {"the screen clips", offscreen, 60 * 20, {100, 100, 160, 120}},
        {"a window below others is covered", a, 0, {}},
    };
    for (const Case& c : cases) {
        win16::internal::WindowTarget t = TargetOf(c.hwnd);
        EXPECT_EQ(Area(t.clip), c.area) << c.name;
        const win16::IRect b = t.clip.Bounds();
        EXPECT_EQ((std::vector<int>{b.left, b.top, b.right, b.bottom}),
                  (std::vector<int>{c.bounds.left, c.bounds.top, c.bounds.right, c.bounds.bottom}))
            << c.name;
    }
    EXPECT_EQ(TargetOf(child).originX, 30);
    EXPECT_EQ(TargetOf(child).originY, 30);

    // Without WS_CLIPCHILDREN a parent draws over its children.
    SetWindowLong(clipping, GWL_STYLE, GetWindowLong(clipping, GWL_STYLE) & ~WS_CLIPCHILDREN);
    EXPECT_EQ(Area(TargetOf(clipping).clip), 8000);

    // The generation number tells users of a window target that the layout has changed. Hiding a
    // window must alter it, or a clip computed earlier would pass for current.
    const uint32_t generation = win16::internal::GetWindowSystemHooks().layoutGeneration();
    ShowWindow(clipping, SW_HIDE);
    EXPECT_NE(win16::internal::GetWindowSystemHooks().layoutGeneration(), generation);
    EXPECT_TRUE(TargetOf(clipping).clip.Empty());
    EXPECT_TRUE(TargetOf(child).clip.Empty()) << "under a hidden parent";
    // The frame below gets its full 8000 pixels back once the one above is hidden.
    EXPECT_EQ(Area(TargetOf(a).clip), 8000) << "no longer covered";
    win16::internal::WindowTarget none;
    EXPECT_FALSE(win16::internal::GetWindowSystemHooks().getWindowTarget(0x7777, &none));
}

TEST_F(Painting, AtMostFiveWindowDCsAreOut) {
    HWND w = Frame(0, 0, 50, 50);
    std::vector<HDC> dcs;
    for (int i = 0; i < 5; ++i) {
        // Mixes the sources to show they share one limit: indices 0 and 2 use GetDC, 1 and 3
        // GetWindowDC, and 4 is a DC for the screen.
        dcs.push_back(i % 2 ? GetWindowDC(w) : GetDC(i == 4 ? 0 : w));
        EXPECT_NE(dcs.back(), 0) << i;
    }
    EXPECT_EQ(win16::WindowDCsInUse(), 5);
    EXPECT_EQ(GetDC(w), 0);
    PAINTSTRUCT ps;
    EXPECT_EQ(BeginPaint(w, &ps), 0);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(w, &update, FALSE)) << "a failed BeginPaint validates nothing";
    EXPECT_EQ(ReleaseDC(0, dcs[0]), 0) << "released only with the window it came from";
    EXPECT_EQ(ReleaseDC(w, dcs[0]), 1);
    EXPECT_EQ(ReleaseDC(w, dcs[0]), 0);
    // Succeeds because releasing the first DC freed one place. This time the update area is
    // validated.
    EXPECT_NE(BeginPaint(w, &ps), 0);
    EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));
    EndPaint(w, &ps);
    // Index 0 is already released, and index 4 came from window 0, so it must be released with 0.
    for (size_t i = 1; i < dcs.size(); ++i)
        ReleaseDC(i == 4 ? 0 : w, dcs[i]);
    EXPECT_EQ(win16::WindowDCsInUse(), 0);
    EXPECT_EQ(GetDC(0x7777), 0);
}

TEST_F(Painting, BackgroundIsErasedWithTheClassBrush) {
    WNDCLASS wc;
    wc.lpfnWndProc = &usertest::RecordProc;
    wc.lpszClassName = "green";
    wc.hbrBackground = CreateSolidBrush(kGreen);
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND g = CreateWindow("green", "", WS_VISIBLE, 20, 20, 30, 30, 0, 0, 0, nullptr);
    HWND plain = Frame(60, 20, 30, 30);
    BOOL plainErase = FALSE;
    On(plain, WM_PAINT, [&](HWND h, WPARAM, LPARAM) {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        // Records whether the erase is still left to the procedure. The class "frame" has no
        // background brush, so the request stays open.
        plainErase = ps.fErase;
        EndPaint(h, &ps);
        return 0;
    });
    win16::RunMessagesFor(0);
    // The erase is sent while WM_PAINT is being handled. The procedure logs a message before
    // acting on it, so the nested WM_ERASEBKGND lands last.
    EXPECT_EQ(MessagesOf(g).back(), static_cast<UINT>(WM_ERASEBKGND));
    EXPECT_EQ(ScreenAt(20, 20), kGreen);
    EXPECT_EQ(ScreenAt(49, 49), kGreen);
    EXPECT_NE(ScreenAt(50, 49), kGreen);
    EXPECT_EQ(plainErase, TRUE) << "no brush: the procedure has to erase";

    // Without the erase request, no WM_ERASEBKGND.
    ClearLog();
    InvalidateRect(g, nullptr, FALSE);
    UpdateWindow(g);
    EXPECT_EQ(MessagesOf(g), (std::vector<UINT>{WM_PAINT}));
}

TEST_F(Painting, ParentsPaintBeforeTheChildrenTheyDoNotClip) {
    HWND frame = Frame(0, 0, 100, 100);
    HWND child = Child(frame, 10, 10, 20, 20);
    HWND clipping = Frame(0, 0, 100, 100, WS_CLIPCHILDREN);
    HWND inner = Child(clipping, 10, 10, 20, 20);
    win16::RunMessagesFor(0);
    ClearLog();
    InvalidateRect(frame, nullptr, FALSE);
    InvalidateRect(clipping, nullptr, FALSE);
    RECT r;
    // Invalidating the frame also invalidates its child, because without WS_CLIPCHILDREN the frame
    // draws over it. The inner child is clipped out and stays valid.
    EXPECT_TRUE(GetUpdateRect(child, &r, FALSE));
    EXPECT_FALSE(GetUpdateRect(inner, &r, FALSE));
    win16::RunMessagesFor(0);
    std::vector<HWND> order;
    for (const usertest::Received& m : TheDesk().log) {
        if (m.message == WM_PAINT)
            order.push_back(m.hwnd);
    }
    // The topmost frame comes first, then the one below it, then that one's child. The child must
    // follow its parent, whose painting would otherwise wipe it out.
    EXPECT_EQ(order, (std::vector<HWND>{clipping, frame, child}));

    // A hidden window is not painted until it shows.
    HWND hidden = CreateWindow("frame", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
    // The invalid area is no reason to send WM_PAINT while the window is hidden; showing it brings
    // exactly one.
    InvalidateRect(hidden, nullptr, TRUE);
    win16::RunMessagesFor(0);
    EXPECT_EQ(Count(hidden, WM_PAINT), 0u);
    ShowWindow(hidden, SW_SHOWNA);
    win16::RunMessagesFor(0);
    EXPECT_EQ(Count(hidden, WM_PAINT), 1u);
}

}  // namespace
