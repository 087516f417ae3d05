#include "platform/win16/surface.h"

#include <gtest/gtest.h>

#include "platform/win16/system.h"

namespace {

using win16::IRect;
using win16::Region;

int64_t Area(const Region& r) {
    int64_t a = 0;
    for (const IRect& x : r.rects) a += int64_t{x.right - x.left} * (x.bottom - x.top);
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
