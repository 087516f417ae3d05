/*
 * Checks how an animation file is loaded: which message each kind of damage shows, which parts of
 * the animation in place a failed load has already replaced, and what a complete load sets up.
 * Files are built in memory with nmzwriter, damaged through its override fields and passed to the
 * loader by `Load`. The results are then read from the work buffers as raw little-endian fields at
 * fixed offsets, and from the shared `player`, `drawing` and `loadedAnimation` state.
 * `StartPlayer` comes before each load, because the loader fills buffers that belong to a started
 * player.
 */
#include "player/nmz/nmz_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/win16/kernel.h"
#include "player/core/little_endian.h"
#include "player/core/nmz_format.h"
#include "player/core/player_state.h"
#include "player/render/drawing_resources.h"
#include "tests/support/player_harness.h"
#include "tools/nmzwriter/nmz_writer.h"

namespace {

using nmzwriter::DrawFunction;
using nmzwriter::File;
using nmzwriter::Object;
using nmzwriter::Point;
using nmzwriter::Record;
using testing_support::StartPlayer;
using testing_support::TakeBanners;

// The process id keeps test processes that run side by side from using the same path.
std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("klx_loader_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// Returns the loader's own result: 0 for a complete load, -1 for a failed one.
int16_t Load(const File& file) {
    const std::vector<uint8_t> bytes = nmzwriter::Build(file);
    return testing_support::LoadAnimationBytes(bytes.data(), bytes.size());
}

// "Old": what is in place before the load under test; "new": the file being loaded. Every part a
// load may replace differs between the two, so a test can tell which parts were replaced.
File OldFile() {
    File f;
    f.designWidth = 320;
    f.designHeight = 200;
    for (int i = 0; i < 256; ++i)
        f.palette[i] = {static_cast<uint8_t>(i), 0, 0, 0};
    // With three points per draw function, object 0 ends at element 10. The new file's four points
    // make it end at 11, which tells the two object tables apart.
    DrawFunction d;
    d.lineColour = 11;
    d.points = {{0, 0}, {10, 0}, {10, 10}};
    f.objects = {Object{{d}}, Object{{d}}};
    Record r;
    r.steps = 7;
    f.records = {r};
    return f;
}

File NewFile() {
    File f;
    f.designWidth = 640;
    f.designHeight = 480;
    for (int i = 0; i < 256; ++i)
        f.palette[i] = {0, static_cast<uint8_t>(i), 0, 0};
    DrawFunction d;
    d.lineColour = 22;
    d.points = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
    f.objects = {Object{{d}}};
    Record r;
    r.steps = 9;
    f.records = {r, r};
    return f;
}

// A table entry has four bytes with green at 1 and red at 2, while a palette entry in the file
// starts with red. The old palette varies only in red and the new one only in green, so entry 200
// reads 0 or 200 here.
uint8_t ColourTableGreen(int index) {
    return ColorTable()[4 * static_cast<size_t>(index) + 1];
}
// Object entries are 16 bytes long, with the end element as a 32-bit value at byte 4.
uint32_t ObjectEnd(int index) {
    return ReadU32(BlockBytes(drawing.objectBuffer), 16 * static_cast<size_t>(index) + 4);
}
// The line colour is the first field of the first draw function, so it changes as soon as the
// start of the array is overwritten.
int16_t FirstLineColour() {
    return ReadI16(BlockBytes(drawing.drawFunctionBuffer), 0);
}
// Records are 44 bytes long with the step count at byte 36.
int16_t FirstRecordSteps() {
    return ReadI16(BlockBytes(drawing.animationBuffer), 36);
}

struct FailureCase {
    const char* name;
    // Gets the layout of the undamaged file, so that a cut can be placed relative to the start of
    // a block.
    std::function<void(File&, const nmzwriter::Layout&)> damage;
    // All messages in the order shown. There can be two, since a short palette is reported without
    // ending the load.
    std::vector<std::string> banners;
    // What the failed load has already replaced, block by block.
    bool header, palette, objectTable, arrayStart, counts;
};
// The test list and failures show the case by its name.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case loads a good old file first and a damaged new one over it, so that every check can
// tell which of the two a block came from.
class LoaderFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(LoaderFailure, ShowsItsMessageAndReplacesOnlyTheBlocksBefore) {
    const FailureCase& c = GetParam();
    StartPlayer();
    ASSERT_EQ(Load(OldFile()), 0);
    // Empties the list, so that the banners compared below belong to the damaged file alone.
    TakeBanners();
    const int16_t oldObjectCount = loadedAnimation.objectCount;
    const uint32_t oldPoints = loadedAnimation.loadedPoints;
    // A complete load would set these three to 0, 0 and 1. Other values are put in place so that
    // any reset by the failed load shows.
    player.recordIndex = 1;
    player.stepIndex = 3;
    player.animationReady = 0;

    File f = NewFile();
    // The layout is worked out before the damage is applied, so its offsets describe the intact
    // file.
    c.damage(f, nmzwriter::LayoutOf(f));
    EXPECT_EQ(Load(f), -1);
    EXPECT_EQ(TakeBanners(), c.banners);

    EXPECT_EQ(drawing.designWidth, c.header ? 640 : 320);
    EXPECT_EQ(ColourTableGreen(200), c.palette ? 200 : 0);
    // 11 is the end element of the new file's object 0, and 10 that of the old one.
    EXPECT_EQ(ObjectEnd(0), c.objectTable ? 11u : 10u);
    EXPECT_EQ(FirstLineColour(), c.arrayStart ? 22 : 11);
    // The counts are taken over only after the whole array was read, so in the short array case
    // the line colour is new while the counts are still old.
    EXPECT_EQ(loadedAnimation.objectCount, c.counts ? 1 : oldObjectCount);
    EXPECT_EQ(loadedAnimation.loadedPoints, c.counts ? 12u : oldPoints);
    // Records and playback position change only with a complete load.
    EXPECT_EQ(FirstRecordSteps(), 7);
    EXPECT_EQ(player.lastRecordIndex, 1);
    EXPECT_EQ(player.recordIndex, 1);
    EXPECT_EQ(player.stepIndex, 3);
    EXPECT_EQ(player.animationReady, 0);
    // Still 1 from the first load: a failed load does not mark the earlier animation as gone.
    EXPECT_EQ(loadedAnimation.fileLoaded, 1);
    // The file has to be closed on each of the failing paths as well.
    EXPECT_EQ(win16::OpenFileCount(), 0u);
}

// Keeps only the bytes before `at`, so 0 leaves an empty file.
void Cut(File& f, size_t at) {
    f.damage.cutAt = at;
}
void Patch(File& f, size_t at, uint8_t v) {
    f.damage.bytePatches.push_back({at, v});
}

// Flags a case does not name are false, so the first seven cases expect nothing to be replaced.
// The flags turn true from left to right, in the order the loader replaces the blocks. The palette
// cut keeps 1000 bytes, or 250 colours, so colour 200 has already arrived when the load fails at
// the object header that follows.
INSTANTIATE_TEST_SUITE_P(
    Messages, LoaderFailure,
    testing::Values(
        FailureCase{"Empty", [](File& f, auto&) { Cut(f, 0); }, {"File Error #1"}},
        FailureCase{"ShortHeader", [](File& f, auto&) { Cut(f, 21); }, {"File Error #1"}},
        FailureCase{"MagicFirstByte", [](File& f, auto&) { Patch(f, 0, 'X'); }, {"File Error #2"}},
        FailureCase{"MagicLastByte", [](File& f, auto&) { Patch(f, 4, '2'); }, {"File Error #2"}},
        FailureCase{"MagicLetterCase", [](File& f, auto&) { Patch(f, 1, 'm'); }, {"File Error #2"}},
        FailureCase{
            "Colours255", [](File& f, auto&) { f.damage.colourCount = 255; }, {"File Error #3"}},
        FailureCase{
            "Colours257", [](File& f, auto&) { f.damage.colourCount = 257; }, {"File Error #3"}},
        FailureCase{"EndsInPalette",
                    [](File& f, const nmzwriter::Layout& l) { Cut(f, l.palette + 1000); },
                    {"File Error #4", "File Error #5"},
                    1,
                    1},
        FailureCase{"ShortObjectHeader",
                    [](File& f, const nmzwriter::Layout& l) { Cut(f, l.objectHeader + 21); },
                    {"File Error #5"},
                    1,
                    1},
        FailureCase{"ObjectMagic",
                    [](File& f, auto&) {
                        f.damage.objectMagic = Magic{'B', 'D', 'D', '0', '2'};
                    },
                    {"File Error #6"},
                    1,
                    1},
        FailureCase{
            "NoObjects", [](File& f, auto&) { f.damage.objectCount = 0; }, {"File Error #7"}, 1, 1},
        FailureCase{"NegativeObjects",
                    [](File& f, auto&) { f.damage.objectCount = -3; },
                    {"File Error #7"},
                    1,
                    1},
        FailureCase{"ShortArray",
                    [](File& f, const nmzwriter::Layout& l) { Cut(f, l.drawFunctions + 30); },
                    {"File Error #8"},
                    1,
                    1,
                    1,
                    1,
                    0},
        FailureCase{"ShortAnimationHeader",
                    [](File& f, const nmzwriter::Layout& l) { Cut(f, l.animationHeader + 17); },
                    {"File Error #9"},
                    1,
                    1,
                    1,
                    1,
                    1},
        FailureCase{"AnimationMagic",
                    [](File& f, auto&) {
                        f.damage.animationMagic = Magic{'A', 'N', 'M', '1', '1'};
                    },
                    {"File Error #10"},
                    1,
                    1,
                    1,
                    1,
                    1},
        FailureCase{"NoRecords",
                    [](File& f, auto&) { f.damage.recordCount = 0; },
                    {"File Error #11"},
                    1,
                    1,
                    1,
                    1,
                    1}),
    [](const testing::TestParamInfo<FailureCase>& p) { return p.param.name; });

TEST(Loader, ShortPaletteKeepsTheColoursThatDidNotArrive) {
    StartPlayer();
    ASSERT_EQ(Load(OldFile()), 0);
    File f = NewFile();
    f.damage.cutAt = nmzwriter::LayoutOf(f).palette + 100;  // 25 whole colours
    EXPECT_EQ(Load(f), -1);
    EXPECT_EQ(TakeBanners(), (std::vector<std::string>{"File Error #4", "File Error #5"}));
    // 100 bytes are colours 0 to 24, so 24 is the last new one. Colour 30 lies past the cut and
    // keeps its old red of 30.
    EXPECT_EQ(ColourTableGreen(24), 24);
    EXPECT_EQ(ColorTable()[4 * 24 + 2], 0);   // new red
    EXPECT_EQ(ColorTable()[4 * 30 + 2], 30);  // old red
    EXPECT_EQ(ColourTableGreen(30), 0);
}

TEST(Loader, MissingFileFailsSilentlyAndChangesOnlyTheFileName) {
    StartPlayer();
    ASSERT_EQ(Load(OldFile()), 0);
    TakeBanners();
    const std::string missing = TempPath("does-not-exist.nmz");
    // The name is stored even though the file cannot be opened, and this failure shows no banner.
    EXPECT_EQ(LoadNmzFile(player.pluginWindow, missing.c_str()), -1);
    EXPECT_TRUE(TakeBanners().empty());
    EXPECT_EQ(GetCurrentFileName(player), missing);
    EXPECT_EQ(drawing.designWidth, 320);

    // A path too long for currentFileName changes nothing at all: the earlier path stays.
    const std::string tooLong = "/" + std::string(kCurrentFileNameSize, 'a');
    // With its slash the path is one character longer than the whole name buffer, and it is
    // refused instead of being cut.
    EXPECT_EQ(LoadNmzFile(player.pluginWindow, tooLong.c_str()), -1);
    EXPECT_TRUE(TakeBanners().empty());
    EXPECT_EQ(GetCurrentFileName(player), missing);
}

TEST(Loader, CompleteLoadSetsPlaybackToTheFirstRecord) {
    StartPlayer();
    // None of these three is a value that a load sets, so the checks below prove that each was
    // reset.
    player.recordIndex = 4;
    player.stepIndex = 2;
    player.markedRecord = 3;
    File f = NewFile();
    // Bytes after the last block are ignored and do not make the load fail.
    f.damage.trailingBytes = std::vector<uint8_t>(5000, 0xEE);
    ASSERT_EQ(Load(f), 0);
    EXPECT_TRUE(TakeBanners().empty());
    EXPECT_EQ(player.recordIndex, 0);
    EXPECT_EQ(player.stepIndex, 0);
    EXPECT_EQ(player.markedRecord, -1);
    EXPECT_EQ(player.animationReady, 1);
    EXPECT_EQ(player.firstFrame, 1);
    EXPECT_EQ(loadedAnimation.fileLoaded, 1);
    // Despite its name this holds the number of records: two records give 2, not 1.
    EXPECT_EQ(player.lastRecordIndex, 2);
    EXPECT_EQ(FirstRecordSteps(), 9);
    EXPECT_EQ(drawing.designHeight, 480);
    EXPECT_NE(drawing.currentPalette, 0);
    EXPECT_EQ(win16::OpenFileCount(), 0u);
}

TEST(Loader, ACompleteLoadClearsTheRecordAfterTheLastOne) {
    // Several files in one library load, as a playlist plays them: the second is shorter.
    Record longer;
    longer.steps = 5;
    longer.moveXTo = 100;
    struct Case {
        const char* name;
        // May be larger than `recordCount`. The file then brings a record of its own after the
        // last counted one.
        int16_t records;      // records the second file holds
        int16_t recordCount;  // what its header says
        int16_t stepsAfterLast;
    };
    const Case cases[] = {
        {"stale record cleared", 1, 1, 0},
        {"the file's own record after the last is kept", 2, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartPlayer();
        File first = NewFile();
        // Fills records 0 to 3 with a step count of 5, so anything the shorter second file leaves
        // behind can be recognised.
        first.records.assign(4, longer);
        ASSERT_EQ(Load(first), 0);
        File second = NewFile();
        second.records.resize(static_cast<size_t>(c.records));
        second.damage.recordCount = c.recordCount;
        ASSERT_EQ(Load(second), 0);
        const std::span<const uint8_t> records = BlockBytes(drawing.animationBuffer);
        EXPECT_EQ(player.lastRecordIndex, 1);
        // Byte 44 + 36 is the step count of record 1, the one after the last. It is 0 when the
        // loader cleared it and 9 when the second file supplied it.
        EXPECT_EQ(ReadI16(records, 44 + 36), c.stepsAfterLast);
        if (c.stepsAfterLast == 0) {
            // The whole 44-byte record has to be zero, not just its step count.
            for (size_t i = 44; i < 88; ++i)
                EXPECT_EQ(records[i], 0) << i;
        }
        // Records past that one are left as they are.
        EXPECT_EQ(ReadI16(records, 2 * 44 + 36), 5);
    }
    // A file that fills the buffer has no record after its last inside it.
    StartPlayer();
    File full = NewFile();
    // 800 records of 44 bytes take 35,200 bytes. A cleared record after them would lie outside the
    // buffer, and record 799 must not be cleared in its place.
    full.records.assign(800, longer);
    ASSERT_EQ(Load(full), 0);
    EXPECT_EQ(ReadI16(BlockBytes(drawing.animationBuffer), 799 * 44 + 36), 5);
}

TEST(Loader, ElementCountsWhoseArrayIsEmpty) {
    struct Case {
        uint32_t elementCount;
        // One more than the element count in the file, so 0 gives 1 and 16384 gives 16385.
        uint32_t loadedPoints;
    };
    for (const Case c : {Case{0, 1}, Case{16384, 16385}}) {
        StartPlayer();
        File f = NewFile();
        f.objects = {Object{}};  // no draw functions: the array has no bytes
        // With four bytes to an element, 16384 elements make 65,536 bytes, which is 0 when kept in
        // 16 bits. Both counts therefore describe an array without bytes, and the load has to find
        // the next block directly behind it.
        f.damage.elementCount = c.elementCount;
        EXPECT_EQ(Load(f), 0) << c.elementCount;
        EXPECT_TRUE(TakeBanners().empty());
        EXPECT_EQ(loadedAnimation.loadedPoints, c.loadedPoints);
    }
}

TEST(Loader, BlocksLargerThanTheirBuffersAreCutAndTheRestIsFoundInPlace) {
    StartPlayer();
    File f = NewFile();
    DrawFunction d;
    d.points = {{1, 1}};
    f.objects.assign(300, Object{{d}});  // 4,800 bytes of object table
    Record r;
    r.steps = 5;
    f.records.assign(900, r);  // 39,600 bytes of records
    // The last record that fits. Finding its 17 in the buffer also shows that the part of the
    // object table that did not fit was skipped, so the records were read from their right place.
    f.records[799].steps = 17;
    ASSERT_EQ(Load(f), 0);
    EXPECT_TRUE(TakeBanners().empty());
    EXPECT_EQ(loadedAnimation.objectCount, 300);
    // The counts stay as the file gives them, 300 and 900, although the buffers hold fewer of
    // both.
    EXPECT_EQ(player.lastRecordIndex, 900);
    EXPECT_EQ(ReadI16(BlockBytes(drawing.animationBuffer), 799 * 44 + 36), 17);
    // Every object in the buffer got its centre: object 255 has its single point at (1, 1).
    EXPECT_EQ(ReadI16(BlockBytes(drawing.objectBuffer), 255 * 16 + 10), 1);
}

// ---- Object centres -------------------------------------------------------------------------

struct CentreCase {
    const char* name;
    std::vector<DrawFunction> drawFunctions;
    int16_t centreX, centreY;
};

// The offset is added to each point of this draw function before the box is measured.
DrawFunction Points(std::vector<Point> points, int16_t dx = 0, int16_t dy = 0) {
    DrawFunction d;
    d.points = std::move(points);
    d.offsetX = dx;
    d.offsetY = dy;
    return d;
}

TEST(ObjectCentre, IsTheMiddleOfTheBoxOfAllPoints) {
    // The middle is the low edge plus half the spread, rounded down: 3 and 8 give 3 + 2 = 5, and
    // -3 and 0 give -3 + 1 = -2. Offsets count, so (5, -3) moved by (10, 10) gives (15, 7). Where
    // all points lie beyond the start value, one edge stays at it: edges of 10000 and 14000 give
    // 12000. An object without points gets 0, 0.
    const CentreCase cases[] = {
        {"no draw function", {}, 0, 0},
        {"no points", {Points({}), Points({})}, 0, 0},
        {"one point with offset", {Points({{5, -3}}, 10, 10)}, 15, 7},
        {"even spread", {Points({{3, 0}, {8, 0}})}, 5, 0},
        {"odd spread rounds down", {Points({{-3, 0}, {0, 0}})}, -2, 0},
        {"above the start value", {Points({{12000, 0}, {14000, 0}})}, 12000, 0},
        {"below the start value", {Points({{-14000, 0}, {-12000, 0}})}, -12000, 0},
        {"two draw functions", {Points({{0, 0}}), Points({{10, 20}}, 10, 0)}, 10, 10},
    };
    for (const CentreCase& c : cases) {
        StartPlayer();
        File f = NewFile();
        Object o{c.drawFunctions};
        o.storedCentreX = 999;  // replaced, whatever the file says
        o.storedCentreY = -999;
        f.objects = {o};
        ASSERT_EQ(Load(f), 0) << c.name;
        std::span<uint8_t> table = BlockBytes(drawing.objectBuffer);
        // The centre is stored in the object's table entry, x at byte 10 and y at byte 12.
        EXPECT_EQ(ReadI16(table, 10), c.centreX) << c.name;
        EXPECT_EQ(ReadI16(table, 12), c.centreY) << c.name;
    }
}

TEST(ObjectCentre, TheTrailingElementIsNeverAPoint) {
    StartPlayer();
    File f = NewFile();
    DrawFunction d = Points({{4, 4}});
    // If this element were taken for a point, the box would reach from -5000 to 4 and the centre
    // would be -2498 instead of 4.
    d.trailing = {-5000, 5000};
    // Two draw functions put the first trailing element in the middle of the array, where the walk
    // has to step over it to reach the second.
    f.objects = {Object{{d, d}}};
    ASSERT_EQ(Load(f), 0);
    EXPECT_EQ(ReadI16(BlockBytes(drawing.objectBuffer), 10), 4);
}

// Hostile objects: the walk stays inside the array and always ends.
TEST(ObjectCentre, HostileRecordsAndHeadersStayInsideTheArray) {
    struct Case {
        const char* name;
        std::function<void(File&)> damage;
    };
    // Each case puts a count or an element index out of range that the walk over the objects would
    // otherwise follow.
    const Case cases[] = {
        {"negative point count",
         [](File& f) { f.objects[0].drawFunctions[0].pointCountOverride = -7; }},
        {"huge point count",
         [](File& f) { f.objects[0].drawFunctions[0].pointCountOverride = 32767; }},
        {"end past the array", [](File& f) { f.objects[0].endElementOverride = 0xFFFFFFFFu; }},
        {"first past the array",
         [](File& f) {
             // The first element is still below the end element, so comparing the two with each
             // other does not reveal that both lie past the array.
             f.objects[0].firstElementOverride = 0xFFFFFFF0u;
             f.objects[0].endElementOverride = 0xFFFFFFFFu;
         }},
        {"objects beyond the table", [](File& f) { f.damage.objectCount = 32767; }},
    };
    for (const Case& c : cases) {
        StartPlayer();
        File f = NewFile();
        c.damage(f);
        Load(f);  // whatever the outcome, nothing outside a buffer is touched
        // Getting here is the whole check: the walk has ended and the load has returned.
        SUCCEED() << c.name;
    }
}

// A block missing after a failed allocation is never touched.
TEST(Loader, MissingWorkBuffersAreNeverTouched) {
    // Each round lets `skip` allocations succeed and makes the next one fail, so a different block
    // is missing each time.
    for (int skip = 0; skip < 4; ++skip) {
        // Started without work buffers, so that they are allocated below, after the failure has
        // been set up.
        StartPlayer(320, 240, false);
        win16::FailNextCalls(win16::FaultPoint::GlobalAlloc, 1, skip);
        AllocateWorkBuffers();
        UpdateLayout(player.pluginWindow, 0, 0, 320, 240);
        TakeBanners();
        // A missing block does not fail the load: the file is still read to its end and marked as
        // loaded.
        EXPECT_EQ(Load(NewFile()), 0) << skip;
        EXPECT_EQ(loadedAnimation.fileLoaded, 1);
    }
}

}  // namespace
