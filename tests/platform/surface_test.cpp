#include "platform/win16/surface.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/win16/system.h"

namespace {

using win16::IRect;
using win16::Region;

int64_t Area(const Region& r) {
    int64_t a = 0;
    for (const IRect& x : r.rects)
        a += int64_t{x.right - x.left} * (x.bottom - x.top);
    return a;
}

TEST(Region, AddSubtractKeepRectanglesDisjoint) {
    Region r;
    r.Add({0, 0, 10, 10});
    r.Add({5, 5, 15, 15});  // overlaps 25 pixels
    EXPECT_EQ(Area(r), 100 + 100 - 25);
    r.Subtract({2, 2, 8, 8});
    EXPECT_EQ(Area(r), 175 - 36);
    r.IntersectWith({0, 0, 10, 10});
    EXPECT_EQ(Area(r), 100 - 36);
    EXPECT_EQ(r.Bounds().right, 10);
    r.Subtract({-100, -100, 100, 100});
    EXPECT_TRUE(r.Empty());
}

TEST(Surface, FillIsClippedToTheSurface) {
    for (int bpp : {8, 16, 24}) {
        win16::Surface s;
        s.Resize(4, 3, bpp);
        s.Fill({-5, 1, 2, 99}, 0x1234);
        uint32_t want = bpp == 8 ? 0x34 : 0x1234;
        EXPECT_EQ(s.Get(0, 1), want) << bpp;
        EXPECT_EQ(s.Get(1, 2), want) << bpp;
        EXPECT_EQ(s.Get(2, 1), 0u) << bpp;
        EXPECT_EQ(s.Get(0, 0), 0u) << bpp;
    }
}

// A surface of 6 x 4 pixels of depth 24 whose pixel (x, y) holds base + 10 * y + x.
win16::Surface Numbered(uint32_t base) {
    win16::Surface s;
    s.Resize(6, 4, 24);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 6; ++x)
            s.Set(x, y, base + static_cast<uint32_t>(10 * y + x));
    }
    return s;
}

// A copy left pending reads its source as it was when the copy was made, whatever then
// happens to the source (drawn on, lent again, copied, resized, destroyed) or to the copy's
// own surface (drawn over, copied, destroyed), in every order.
TEST(Surface, APendingCopyReadsItsSourceAsItWas) {
    const IRect box{1, 1, 4, 3};  // read from the source at (2, 0): one right, one up
    const auto expectCopied = [&](const win16::Surface& to, uint32_t from, const char* step) {
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
                const bool in = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
                const uint32_t want = in ? from + static_cast<uint32_t>(10 * (y - 1) + x + 1)
                                         : 500 + static_cast<uint32_t>(10 * y + x);
                ASSERT_EQ(to.Get(x, y), want) << step << " at " << x << "," << y;
            }
        }
    };
    const struct {
        const char* name;
        void (*change)(win16::Surface& source, win16::Surface& other);
    } changes[] = {
        {"drawn on", [](win16::Surface& s, win16::Surface&) { s.Fill(s.Bounds(), 7); }},
        {"a fill left pending",
         [](win16::Surface& s, win16::Surface&) { s.DeferFill(s.Bounds(), 7); }},
        {"lent to another copy",
         [](win16::Surface& s, win16::Surface& other) {
             other.DeferCopy(other.Bounds(), s, 0, 0);
             s.Fill(s.Bounds(), 7);
         }},
        {"copied whole",
         [](win16::Surface& s, win16::Surface& other) {
             other = s;
             EXPECT_EQ(other.Get(5, 3), 100u + 35u);
         }},
        {"resized", [](win16::Surface& s, win16::Surface&) { s.Resize(2, 2, 24); }},
        {"destroyed", [](win16::Surface& s, win16::Surface&) { s = win16::Surface{}; }},
    };
    for (const auto& c : changes) {
        auto source = std::make_unique<win16::Surface>(Numbered(100));
        win16::Surface to = Numbered(500), other = Numbered(900);
        to.DeferCopy(box, *source, 1, -1);
        ASSERT_TRUE(to.HasPending());
        c.change(*source, other);
        expectCopied(to, 100, c.name);
        source.reset();
    }
    // The source destroyed itself while lent.
    {
        win16::Surface to = Numbered(500);
        {
            const win16::Surface source = Numbered(100);
            to.DeferCopy(box, source, 1, -1);
        }
        expectCopied(to, 100, "source gone");
    }
    // The copy's own surface drawn over whole, copied, or gone: the source is free again.
    {
        win16::Surface source = Numbered(100), to = Numbered(500);
        to.DeferCopy(box, source, 1, -1);
        to.DeferFill(to.Bounds(), 3);
        source.Fill(source.Bounds(), 7);
        EXPECT_EQ(to.Get(2, 2), 3u);
        to.DeferCopy(box, source, 1, -1);
        const win16::Surface copy = to;
        source.Fill(source.Bounds(), 8);
        EXPECT_EQ(copy.Get(2, 2), 7u);
        EXPECT_EQ(to.Get(2, 2), 7u);
        auto gone = std::make_unique<win16::Surface>(Numbered(500));
        gone->DeferCopy(box, source, 1, -1);
        gone.reset();
        source.Fill(source.Bounds(), 9);  // nobody left to pay back
        EXPECT_EQ(source.Get(0, 0), 9u);
    }
    // A copy back the other way, and one out of a surface with a copy pending.
    {
        win16::Surface a = Numbered(100), b = Numbered(500), c = Numbered(900);
        b.DeferCopy(b.Bounds(), a, 0, 0);
        a.DeferCopy(a.Bounds(), b, 0, 0);
        c.DeferCopy(c.Bounds(), a, 0, 0);
        b.Fill(b.Bounds(), 1);
        a.Fill(a.Bounds(), 2);
        EXPECT_EQ(c.Get(3, 2), 100u + 23u);
    }
}

TEST(System, FaultPlanSkipsThenFailsThenRecovers) {
    win16::SystemStart();
    win16::FailNextCalls(win16::FaultPoint::CreatePen, 2, 1);
    EXPECT_FALSE(win16::ShouldFail(win16::FaultPoint::CreatePen));
    EXPECT_TRUE(win16::ShouldFail(win16::FaultPoint::CreatePen));
    EXPECT_TRUE(win16::ShouldFail(win16::FaultPoint::CreatePen));
    EXPECT_FALSE(win16::ShouldFail(win16::FaultPoint::CreatePen));
    win16::FailCallsOfSize(win16::FaultPoint::GlobalAlloc, 4096);
    EXPECT_TRUE(win16::ShouldFail(win16::FaultPoint::GlobalAlloc, 4096));
    EXPECT_FALSE(win16::ShouldFail(win16::FaultPoint::GlobalAlloc, 4095));
    win16::SystemStart();
    EXPECT_FALSE(win16::ShouldFail(win16::FaultPoint::GlobalAlloc, 4096));
}

TEST(System, TraceRecordsOnlyWhenOn) {
    win16::SystemStart();
    WIN16_TRACE("GetDC", "%u", 3u);
    EXPECT_TRUE(win16::TraceEntries().empty());
    win16::TraceEnable(true);
    WIN16_TRACE("GetDC", "%u", 3u);
    ASSERT_EQ(win16::TraceEntries().size(), 1u);
    EXPECT_EQ(win16::TraceEntries()[0], "GetDC(3)");
}

}  // namespace
