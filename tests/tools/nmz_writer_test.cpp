/*
 * Builds one sample file in memory and checks its bytes against the offsets that LayoutOf gives
 * for the same File, first undamaged, then with one kind of damage at a time. Fields are read back
 * through the format's accessor functions, so writer and reader have to agree. The last test
 * covers the message left by a failed write.
 */
#include "tools/nmzwriter/nmz_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

namespace {

using nmzwriter::Build;
using nmzwriter::File;
using nmzwriter::LayoutOf;

// A file of two objects, the second with two draw functions, and two records.
File TwoObjects() {
    // Appends to the object and record SmallestFile already holds, so the object added here has
    // index 1, the one objectTo names and the damage cases change.
    File f = nmzwriter::SmallestFile();
    nmzwriter::DrawFunction dot;
    dot.drawFlags = kDrawFlagEllipses;
    dot.points = {{1, 2}, {3, 4}};
    nmzwriter::DrawFunction empty;
    f.objects.push_back(nmzwriter::Object{{dot, empty}});
    nmzwriter::Record morph;
    morph.objectTo = 1;
    morph.moveXTo = -7;
    morph.steps = 20;
    morph.recordFlags = kRecordFlagMorph;
    f.records.push_back(morph);
    return f;
}

TEST(NmzWriter, LaysTheBlocksOutWithCountsFromTheContent) {
    const File f = TwoObjects();
    const std::vector<uint8_t> bytes = Build(f);
    const nmzwriter::Layout at = LayoutOf(f);
    // Fatal on a mismatch, since the subspans below are cut at offsets from `at` and would run
    // outside a shorter image.
    ASSERT_EQ(bytes.size(), at.end);
    EXPECT_EQ(at.objectHeader, 1046u);
    EXPECT_EQ(at.drawFunctions, at.objectTable + 32);
    // Elements are four bytes wide. The empty draw function takes 7 and each point adds one, so
    // the two-point function takes 9; with the first object's 10 that makes 26.
    EXPECT_EQ(at.animationHeader, at.drawFunctions + 4 * (10 + 9 + 7));
    EXPECT_EQ(at.end, at.animationRecords + 88);

    const std::span<const uint8_t> b(bytes);
    const ObjectHeader oh{b.subspan(at.objectHeader).first<ObjectHeader::kSize>()};
    EXPECT_EQ(GetObjectTableBytes(oh), 32);
    EXPECT_EQ(GetElementCount(oh), 26u);
    EXPECT_EQ(GetObjectCount(oh), 2);
    // The second object owns elements 10 up to but excluding 26; its empty function starts at 10 +
    // 9 = 19.
    const auto second = ObjectRecordAt(b.subspan(at.objectTable, 32), 1);
    EXPECT_EQ(GetFirstElement(*second), 10u);
    EXPECT_EQ(GetEndElement(*second), 26u);
    const std::span<const uint8_t> array = b.subspan(at.drawFunctions, 26 * 4);
    EXPECT_EQ(GetPointCount(*DrawFunctionHeaderAt(array, 10)), 2);
    EXPECT_TRUE(HasEllipses(*DrawFunctionHeaderAt(array, 10)));
    EXPECT_EQ(GetY(*DrawElementAt(array, 17)), 4);
    EXPECT_EQ(GetPointCount(*DrawFunctionHeaderAt(array, 19)), 0);
    const AnimationHeader ah{b.subspan(at.animationHeader).first<AnimationHeader::kSize>()};
    EXPECT_EQ(GetRecordBytes(ah), 88);
    EXPECT_EQ(GetRecordCount(ah), 2);
    const auto rec = AnimationRecordAt(b.subspan(at.animationRecords), 1);
    EXPECT_EQ(GetObjectTo(*rec), 1);
    EXPECT_EQ(GetMoveXTo(*rec), -7);
    EXPECT_TRUE(IsMorph(*rec));
}

TEST(NmzWriter, DamageChangesOnlyWhatItNames) {
    const File good = TwoObjects();
    const std::vector<uint8_t> clean = Build(good);
    const nmzwriter::Layout at = LayoutOf(good);
    struct Case {
        const char* name;
        void (*damage)(File&);
        size_t firstChanged, changedBytes;  // where the bytes differ from the clean file
    };
    const size_t oh = at.objectHeader, ah = at.animationHeader;
    // The values are picked so that the bytes at both edges of the counted range change: 26
    // elements is 0x0000001A, so 0x01020304 alters all four bytes, while an end element of 9
    // instead of 10 alters one.
    const Case cases[] = {
        {"colourCount", [](File& f) { f.damage.colourCount = 0x0203; }, 12, 2},
        {"objectTableBytes", [](File& f) { f.damage.objectTableBytes = 0x0102; }, oh + 8, 2},
        {"elementCount", [](File& f) { f.damage.elementCount = 0x01020304; }, oh + 12, 4},
        {"objectCount", [](File& f) { f.damage.objectCount = -1; }, oh + 16, 2},
        {"recordBytes", [](File& f) { f.damage.recordBytes = 0x0102; }, ah + 8, 2},
        {"recordCount", [](File& f) { f.damage.recordCount = 0x0203; }, ah + 12, 2},
        {"objectMagic",
         [](File& f) {
             f.damage.objectMagic = Magic{'X', 'X', 'X', 'X', 'X'};
         },
         oh, 5},
        {"animationMagic",
         [](File& f) {
             f.damage.animationMagic = Magic{'A', 'N', 'M', '0', '2'};
         },
         ah + 4, 1},
        {"bytePatch",
         [](File& f) {
             f.damage.bytePatches = {{100, 0xEE}};
         },
         100, 1},
        {"pointCount", [](File& f) { f.objects[1].drawFunctions[0].pointCountOverride = -5; },
         at.drawFunctions + 10 * 4 + 6, 2},
        {"endElement", [](File& f) { f.objects[0].endElementOverride = 9; }, at.objectTable + 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File f = good;
        c.damage(f);
        const std::vector<uint8_t> damaged = Build(f);
        ASSERT_EQ(damaged.size(), clean.size());
        // Measures from the first to the last differing byte, counting equal bytes in between.
        // With no difference `first` stays SIZE_MAX, which matches no case.
        size_t first = SIZE_MAX, last = 0;
        for (size_t i = 0; i < clean.size(); ++i) {
            if (damaged[i] != clean[i]) {
                first = std::min(first, i);
                last = i;
            }
        }
        EXPECT_EQ(first, c.firstChanged);
        EXPECT_EQ(last + 1 - first, c.changedBytes);
    }

    // Trailing bytes go on after the cut: 30 kept and 2 added make 32, with the 8 at index 31.
    File cut = good;
    cut.damage.cutAt = 30;
    cut.damage.trailingBytes = {9, 8};
    const std::vector<uint8_t> shortFile = Build(cut);
    ASSERT_EQ(shortFile.size(), 32u);
    EXPECT_TRUE(std::equal(shortFile.begin(), shortFile.begin() + 30, clean.begin()));
    EXPECT_EQ(shortFile[31], 8);
}

TEST(NmzWriter, WritesFilesAndReportsFailures) {
    const std::vector<uint8_t> bytes = Build(nmzwriter::SmallestFile());
    std::string error;
    EXPECT_FALSE(nmzwriter::WriteFile("/nonexistent-dir/x.nmz", bytes, &error));
    EXPECT_NE(error.find("/nonexistent-dir/x.nmz"), std::string::npos) << error;
}

}  // namespace
