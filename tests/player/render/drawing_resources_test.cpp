/*
 * Checks the palette, work buffers, bitmaps and teardown of the player's drawing state through an
 * emulated Windows GDI. Tests start a player with StartPlayer, act through AllocateWorkBuffers,
 * UpdateLayout or ReleaseDrawingResources, then read the shared globals drawing and player, the
 * call trace and the banners. Tests that pass false to StartPlayer make the allocation and layout
 * calls themselves, which lets them inject a failure first. Buffers are allocated before the first
 * layout, and tracing is switched on only after setup so that counts cover just the step being
 * tested.
 */
#include "player/render/drawing_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "player/core/little_endian.h"
#include "player/core/player_state.h"
#include "tests/support/player_harness.h"

namespace {

using testing_support::StartPlayer;
using testing_support::TakeBanners;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Skips the 4-byte palette header and reads an entry of red, green, blue and flags. Entry 1
// therefore starts at byte 8.
Rgb LogPaletteColour(int i) {
    std::span<uint8_t> p = BlockBytes(drawing.logPalette);
    return {p[4 + 4 * i], p[5 + 4 * i], p[6 + 4 * i]};
}
// The bitmap colour table has no header here and stores blue first, so the offsets run backwards
// to return the same red, green, blue order as LogPaletteColour.
Rgb ColourTableColour(int i) {
    std::span<uint8_t> t = ColorTable();
    return {t[4 * i + 2], t[4 * i + 1], t[4 * i]};
}

// Counts the trace entries that begin with the prefix. rfind with position 0 can match only at the
// start, so a name appearing later in an entry is not counted.
size_t CountTrace(const std::string& prefix) {
    const auto& t = win16::TraceEntries();
    return static_cast<size_t>(std::count_if(
        t.begin(), t.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

TEST(DefaultPalette, FollowsItsRowRule) {
    StartPlayer();
    struct Case {
        int index;
        Rgb colour;
    };
    // The samples sit mostly at the ends of 16-entry rows, such as 16 and 31 or 32 and 47, where
    // rounding of a ramp shows first.
    const Case cases[] =
        {
            {0, {0, 0, 0}},
            {1, {17, 17, 17}},
            {14, {238, 238, 238}},
            {15, {255, 255, 255}},
            {16, {253, 253, 253}},
            {31, {255, 0, 0}},
            {32, {253, 0, 0}},
            {33, {243, 0, 0}},
            {40, {175, 0, 0}},
            {47, {107, 0, 0}},  // a falling channel ends one below the table's 108
            {79, {255, 255, 255}},
            {240, {142, 225, 243}},
            {255, {0, 79, 119}},  // falling to 80 and 120 ends one below; falling to 0 ends on 0
        };
    // Both copies of the colours are checked because the logical palette and the bitmap header
    // must agree index by index.
    for (const Case& c : cases) {
        EXPECT_EQ(LogPaletteColour(c.index), c.colour) << c.index;
        EXPECT_EQ(ColourTableColour(c.index), c.colour) << c.index;
    }
    // The first row is a grey ramp in steps of 17, so entry 15 lands exactly on 255.
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(LogPaletteColour(j).r, 17 * j);
    std::span<uint8_t> p = BlockBytes(drawing.logPalette);
    EXPECT_EQ(ReadU16(p, 0), 0x300);
    EXPECT_EQ(ReadU16(p, 2), 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(p[7 + 4 * i], 0) << "flags of entry " << i;
    EXPECT_NE(drawing.currentPalette, 0);
    EXPECT_NE(drawing.savedPalette, 0);
    EXPECT_EQ(drawing.bitmapsReady, 1);
}

TEST(WorkBuffers, AreZeroFilledButForTheStepsOfTheLastRecord) {
    StartPlayer(320, 240, false);
    player.lastRecordIndex = 3;
    AllocateWorkBuffers();
    EXPECT_EQ(drawing.buffersAllocated, 1);
    for (const GlobalBlock* b :
         {&drawing.drawFunctionBuffer, &drawing.objectBuffer, &drawing.fillFunctionBuffer}) {
        std::span<uint8_t> bytes = BlockBytes(*b);
        // all_of is true for an empty range, so without this check a buffer that was never
        // allocated would pass as zero-filled.
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t v) { return v == 0; }));
    }
    std::span<uint8_t> records = BlockBytes(drawing.animationBuffer);
    ASSERT_EQ(records.size(), 35200u);
    // Records are 44 bytes long, so record 3 has this 16-bit field at byte 168. lastRecordIndex
    // must be set before the allocation, which uses it to place the value 30.
    EXPECT_EQ(ReadI16(records, 3 * 44 + 36), 30);
    // The value 30 fills only one byte of its 16-bit field, so exactly one byte of the whole
    // buffer is not zero.
    EXPECT_EQ(std::count(records.begin(), records.end(), 0), 35200 - 1);
}

TEST(WorkBuffers, EachFailedBufferIsReportedAndTheOthersAreStillTaken) {
    const char* messages[] = {"No Memory for Draw Functions", "No Memory for Objects",
                              "No Memory for Fill Functions", "No Memory for Animation"};
    for (int k = 0; k < 4; ++k) {
        StartPlayer(320, 240, false);
        // Lets k allocations through and fails the next one. This ties the test to the allocation
        // order: draw functions, objects, fill functions, animation.
        win16::FailNextCalls(win16::FaultPoint::GlobalAlloc, 1, k);
        AllocateWorkBuffers();
        EXPECT_EQ(TakeBanners(), std::vector<std::string>{messages[k]});
        // The flag is set even when a buffer is missing, so it does not prove that every block has
        // data.
        EXPECT_EQ(drawing.buffersAllocated, 1);
        const GlobalBlock* blocks[] = {&drawing.drawFunctionBuffer, &drawing.objectBuffer,
                                       &drawing.fillFunctionBuffer, &drawing.animationBuffer};
        // Only the buffer whose turn failed may be null; the later ones must still have been
        // allocated.
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(blocks[j]->data == nullptr, j == k) << k << j;
    }
}

TEST(Layout, BitmapHeaderFollowsTheWindowSize) {
    StartPlayer(301, 200);
    // 1064 bytes are a 40-byte header plus 256 colours of 4 bytes.
    ASSERT_EQ(drawing.bitmapInfo.size, 1064u);
    std::span<uint8_t> h = BlockBytes(drawing.bitmapInfo);
    EXPECT_EQ(ReadU32(h, 0), 40u);
    EXPECT_EQ(ReadI32(h, 4), 301);
    EXPECT_EQ(ReadI32(h, 8), 200);
    EXPECT_EQ(ReadU16(h, 12), 1);
    EXPECT_EQ(ReadU16(h, 14), 8);
    EXPECT_EQ(ReadU32(h, 16), 0u);
    // 60400 is 200 rows of 302 bytes, one byte more per row than the odd width of 301.
    EXPECT_EQ(ReadU32(h, 20), 60400u);
    for (size_t off = 24; off < 40; off += 4)
        EXPECT_EQ(ReadU32(h, off), 0u);
    BITMAP bm{};
    ASSERT_NE(GetObject(drawing.bufferBitmap, sizeof bm, &bm), 0);
    EXPECT_EQ(bm.bmWidth, 301);
    EXPECT_EQ(bm.bmHeight, 200);
}

TEST(Layout, ScaleFollowsEveryCallButBitmapsOnlyASizeChange) {
    StartPlayer(320, 240);
    drawing.designWidth = 640;
    drawing.designHeight = 480;
    win16::TraceEnable(true);
    // The size is the one StartPlayer already laid out, so only the scale changes: 320 / 640 and
    // 240 / 480 both give 0.5.
    UpdateLayout(player.pluginWindow, 0, 0, 320, 240);
    EXPECT_FLOAT_EQ(drawing.viewScaleX, 0.5f);
    EXPECT_FLOAT_EQ(drawing.viewScaleY, 0.5f);
    EXPECT_EQ(drawing.viewTop, 0);
    EXPECT_EQ(CountTrace("CreateDIBitmap"), 0u);
    EXPECT_EQ(CountTrace("ShowWindow"), 0u);

    UpdateLayout(0, 0, 0, 200, 100);  // no window: the size is only recorded
    EXPECT_EQ(CountTrace("CreateDIBitmap"), 0u);
    // The size matches the one recorded by the call without a window, so even the first call with
    // the window sees no change and builds no bitmaps.
    UpdateLayout(player.pluginWindow, 0, 0, 200, 100);
    EXPECT_EQ(CountTrace("CreateDIBitmap"), 0u);
    // Ten more pixels of width count as a size change, which builds two bitmaps, the background
    // and the buffer, and leaves the window hidden.
    UpdateLayout(player.pluginWindow, 0, 0, 210, 100);
    EXPECT_EQ(CountTrace("CreateDIBitmap"), 2u);
    EXPECT_FALSE(IsWindowVisible(player.pluginWindow));
    EXPECT_EQ(CountTrace("CreatePalette"), 0u);  // the default palette is made once
}

TEST(Layout, FirstLayoutOfNothingBuildsNothing) {
    StartPlayer(320, 240, false);
    AllocateWorkBuffers();
    UpdateLayout(player.pluginWindow, 0, 0, 0, 0);
    EXPECT_EQ(drawing.bitmapsReady, 0);
    EXPECT_EQ(drawing.bitmapInfo.handle, 0);
}

TEST(Layout, DesignSizeOfZeroOrBelowDrawsOneUnitPerPixel) {
    StartPlayer(320, 240);
    drawing.designWidth = 0;
    drawing.designHeight = -5;
    UpdateLayout(player.pluginWindow, 0, 0, 320, 240);
    EXPECT_EQ(drawing.viewScaleX, 1.0f);
    EXPECT_EQ(drawing.viewScaleY, 1.0f);
}

TEST(Bitmaps, FailuresShowTheirMessagesInOrder) {
    StartPlayer(320, 240, false);
    AllocateWorkBuffers();
    // Fails both bitmap creations of one layout. Each leaves its own message, yet bitmapsReady
    // still becomes 1, so that flag means the attempt was made, not that it succeeded.
    win16::FailNextCalls(win16::FaultPoint::CreateDIBitmap, 2);
    UpdateLayout(player.pluginWindow, 0, 0, 320, 240);
    EXPECT_EQ(TakeBanners(), (std::vector<std::string>{"No Memory 6", "No Memory 6b",
                                                       "Bitmap failed", "Bitmap Buffer failed"}));
    EXPECT_EQ(drawing.bitmapsReady, 1);
}

TEST(Bitmaps, WindowsOfNoRowOrMinusOneRowGetTheirBitmapsWithoutBanners) {
    // A page's music-only player 1 or 0 pixels high, which the player keeps one row shorter.
    for (const int16_t height : {int16_t{0}, int16_t{-1}}) {
        SCOPED_TRACE(height);
        StartPlayer(320, 240, false);
        AllocateWorkBuffers();
        UpdateLayout(player.pluginWindow, 0, 0, 100, height);
        EXPECT_EQ(TakeBanners(), std::vector<std::string>{});
        EXPECT_NE(drawing.backgroundBitmap, 0);
        EXPECT_NE(drawing.bufferBitmap, 0);
    }
}

TEST(Bitmaps, MissingBlocksAndPaletteAreReported) {
    struct Case {
        win16::FaultPoint point;
        uint32_t size;
        std::vector<std::string> banners;
    };
    // Sizes pick the block to fail: 1064 is the bitmap header, whose loss also costs both bitmaps,
    // and 1028 is the logical palette, 4 bytes plus 256 entries of 4, whose loss costs only the
    // palette. Size 0 marks a case that fails by call instead.
    const Case cases[] = {
        {win16::FaultPoint::GlobalAlloc,
         1064,
         {"No Memory 2", "No Memory 6", "No Memory 6b", "Bitmap failed", "Bitmap Buffer failed"}},
        {win16::FaultPoint::GlobalAlloc, 1028, {"No Memory 3", "No Palette"}},
        {win16::FaultPoint::CreatePalette, 0, {"No Palette"}},
    };
    for (const Case& c : cases) {
        StartPlayer(320, 240, false);
        AllocateWorkBuffers();
        if (c.size != 0) {
            win16::FailCallsOfSize(c.point, c.size);
        } else {
            win16::FailNextCalls(c.point, 1);
        }
        UpdateLayout(player.pluginWindow, 0, 0, 320, 240);
        EXPECT_EQ(TakeBanners(), c.banners) << c.size;
        if (c.banners.back() == "No Palette") {
            EXPECT_EQ(drawing.savedPalette, 0);
        }
    }
}

TEST(Teardown, ReleasesEverythingAndGivesTheWindowItsPaletteBack) {
    win16::SystemStart();
    // Taken before StartPlayer, so the later comparison covers the blocks of startup as well as
    // those of layout.
    const size_t blocksBefore = win16::LiveGlobalBlocks();
    StartPlayer(320, 240);
    player.backgroundMode = 1;
    player.timerId = SetTimer(player.pluginWindow, 1, 20, nullptr);
    ASSERT_NE(player.timerId, 0);
    win16::TraceEnable(true);
    ReleaseDrawingResources();
    EXPECT_EQ(player.timerId, 0);
    EXPECT_EQ(win16::TimerCount(), 0u);
    EXPECT_EQ(win16::LiveGlobalBlocks(), blocksBefore);
    EXPECT_EQ(drawing.buffersAllocated, 0);
    // bitmapsReady stays 1 after release although the bitmap handles are cleared, so check the
    // handles to learn whether bitmaps exist.
    EXPECT_EQ(drawing.bitmapsReady, 1);
    EXPECT_EQ(drawing.backgroundBitmap, 0);
    EXPECT_EQ(drawing.currentPalette, 0);
    // The window gets its earlier palette selected once, and the device context used for that must
    // be given back.
    EXPECT_EQ(CountTrace("SelectPalette"), 1u);
    EXPECT_EQ(win16::WindowDCsInUse(), 0);
    MSG msg;
    // The browser window is told of the palette change by a queued message that names the plugin
    // window as its source.
    ASSERT_TRUE(
        PeekMessage(&msg, player.browserWindow, WM_PALETTECHANGED, WM_PALETTECHANGED, PM_REMOVE));
    EXPECT_EQ(msg.wParam, player.pluginWindow);
}

// With no buffers allocated, release must make a single system call, KillTimer, and touch no
// palette or bitmap.
TEST(Teardown, WithoutBuffersOnlyStopsTheTimer) {
    StartPlayer(320, 240, false);
    player.timerId = SetTimer(player.pluginWindow, 1, 20, nullptr);
    win16::TraceEnable(true);
    ReleaseDrawingResources();
    EXPECT_EQ(player.timerId, 0);
    ASSERT_EQ(win16::TraceEntries().size(), 1u);
    EXPECT_EQ(win16::TraceEntries()[0].rfind("KillTimer", 0), 0u);
}

TEST(Teardown, ALaterStartBuildsThePaletteAndBitmapsAgain) {
    StartPlayer(320, 240);
    ReleaseDrawingResources();
    AllocateWorkBuffers();
    // The size is the same as before the release, so this shows that a release makes the next
    // layout build again without a size change.
    UpdateLayout(player.pluginWindow, 0, 0, 320, 240);
    EXPECT_NE(drawing.logPalette.handle, 0);
    EXPECT_NE(drawing.currentPalette, 0);
    EXPECT_NE(drawing.backgroundBitmap, 0);
    EXPECT_NE(drawing.bufferBitmap, 0);
    EXPECT_EQ(LogPaletteColour(47), (Rgb{107, 0, 0}));
}

}  // namespace
