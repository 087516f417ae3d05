/*
 * Checks the committed demo animation from three sides. The first test compares the file with what
 * DemoAnimation() builds, the second inspects that same description for the features it uses and
 * the limits it keeps, and the third runs the info command on the file. The second test never
 * reads the file, so its findings hold for the file only while the first test passes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "examples/demo_animation.h"
#include "tools/klavox/klavox_cli.h"

namespace {

const std::string kDemoPath = KLX_SOURCE_DIR "/examples/demo.nmz";

TEST(Demo, CommittedFileIsTheGeneratorsOutput) {
    std::ifstream in(kDemoPath, std::ios::binary);
    ASSERT_TRUE(in) << kDemoPath;
    const std::vector<uint8_t> committed{std::istreambuf_iterator<char>(in), {}};
    // Compared inside EXPECT_TRUE, so a mismatch prints the hint below instead of both byte
    // vectors.
    EXPECT_TRUE(committed == nmzwriter::Build(DemoAnimation()))
        << "examples/demo.nmz is stale: rebuild and run make_demo to write it again";
}

TEST(Demo, UsesWhatTheFormatCanDoWithinItsLimits) {
    const nmzwriter::File demo = DemoAnimation();
    const auto objectCount = static_cast<int16_t>(demo.objects.size());
    // Each flag is set once some draw function shows the feature; a single function need not show
    // them all.
    bool alternate = false, winding = false, ramp = false, ellipses = false;
    for (const nmzwriter::Object& o : demo.objects) {
        for (const nmzwriter::DrawFunction& f : o.drawFunctions) {
            const bool polygon = f.fillColour >= 0 && !(f.drawFlags & kDrawFlagEllipses);
            alternate |= polygon && !(f.drawFlags & kDrawFlagWindingFill);
            winding |= polygon && (f.drawFlags & kDrawFlagWindingFill);
            ramp |= (f.drawFlags & kDrawFlagColourRamp) != 0;
            // Two points are not enough to count here: the demo must hold an ellipse function with
            // more.
            ellipses |= f.points.size() > 2 && (f.drawFlags & kDrawFlagEllipses);
            // An outline ramp runs up to 16 entries above its colour, which must stay a colour.
            if (f.drawFlags & kDrawFlagColourRamp) {
                // A line colour of 239 just passes, as 239 + 16 = 255; 240 fails.
                EXPECT_LE(f.lineColour + 16, 255);
            }
        }
    }
    EXPECT_TRUE(alternate && winding && ramp && ellipses);

    bool flip = false, morph = false, background = false, move = false, scale = false, turn = false;
    for (const nmzwriter::Record& r : demo.records) {
        EXPECT_GE(r.steps, 20);
        EXPECT_LE(r.steps, 60);
        // These stop the test, because the numbers index demo.objects further down.
        ASSERT_TRUE(r.objectFrom >= 0 && r.objectFrom < objectCount);
        ASSERT_TRUE(r.objectTo >= 0 && r.objectTo < objectCount);
        background |= (r.recordFlags & kRecordFlagIntoBackground) != 0;
        move |= r.moveXFrom != r.moveXTo || r.moveYFrom != r.moveYTo;
        scale |= r.scaleXFrom != r.scaleXTo || r.scaleYFrom != r.scaleYTo;
        turn |= r.angleXFrom != r.angleXTo || r.angleYFrom != r.angleYTo;
        if (!(r.recordFlags & kRecordFlagMorph)) {
            // Without the morph flag, a record that ends on a higher object than it starts with
            // counts as a flip.
            flip |= r.objectTo > r.objectFrom;
            continue;
        }
        morph = true;
        // A morph pairs the draw functions of both objects one by one, point by point.
        const nmzwriter::Object& a = demo.objects[r.objectFrom];
        const nmzwriter::Object& b = demo.objects[r.objectTo];
        // Must hold before the loop, which uses the indexes of one list on both.
        ASSERT_EQ(a.drawFunctions.size(), b.drawFunctions.size());
        for (size_t i = 0; i < a.drawFunctions.size(); ++i) {
            EXPECT_EQ(a.drawFunctions[i].points.size(), b.drawFunctions[i].points.size());
        }
    }
    EXPECT_TRUE(flip && morph && background && move && scale && turn);
}

TEST(Demo, KlavoxInfoDescribesIt) {
    const char* argv[] = {"klavox", "info", kDemoPath.c_str()};
    std::ostringstream out, err;
    EXPECT_EQ(RunKlavox(3, argv, out, err), kExitOk);
    EXPECT_EQ(err.str(), "");  // no warnings either
    const std::string text = out.str();
    // Spacing is part of the match. The last two are rows of the record table: record 0 goes
    // through objects 0 to 3 in 20 steps, record 8 morphs object 14 into 15 in 40.
    for (const char* line :
         {"  design size  640 x 480\n", "  colours      256\n", "  objects      18\n",
          "  records      12\n", "       0  0-3             20  background\n",
          "       8  14>15           40  morph\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

}  // namespace
