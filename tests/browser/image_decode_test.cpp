// Images a web server can send that cost far more to decode than their size: GIF frames larger
// than their screen or after the first, and progressive JPEGs that repeat a scan. Each is made in
// code; each decodes within its budget and shows what the page would show.
#include "browser/image_decode.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/hostile_files.h"

namespace {

using testing_support::GifFrame;
using testing_support::OneColourGif;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBackdrop = 0x010203;

TEST(ImageDecode, AGifShowsItsFirstFrameClippedToItsScreen) {
    browser::DecodedImage image;

    // One 46340 x 46340 frame (2.1 G pixels in 1.4 MB) on a 16 x 16 screen: the rows the screen
    // shows are decoded, and nothing after them.
    const std::vector<uint8_t> huge = OneColourGif(16, 16, {GifFrame{46340, 46340}});
    ASSERT_TRUE(browser::DecodeImage(huge, RGB(1, 2, 3), &image)) << image.problem;
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(image.height, 16);
    EXPECT_EQ(image.rgb, std::vector<uint32_t>(16 * 16, kRed));
    EXPECT_EQ(image.work, 16 * 46340);
    EXPECT_EQ(image.problem, "");

    // Frames after the first are not shown, so not decoded: nine of 4096 x 4096 after a small one.
    std::vector<GifFrame> frames(10, GifFrame{4096, 4096});
    frames[0] = GifFrame{64, 64, 2};
    ASSERT_TRUE(browser::DecodeImage(OneColourGif(64, 64, frames), RGB(1, 2, 3), &image));
    EXPECT_EQ(image.rgb, std::vector<uint32_t>(64 * 64, kGreen));
    EXPECT_EQ(image.work, 64 * 64);

    // Interlaced, the rows the screen shows are spread over the whole frame: decoding stops when
    // the work allowed is spent, and the image shows the rows decoded until then (rows 0 and 8
    // come first), the rest the backdrop.
    GifFrame interlaced{46340, 46340};
    interlaced.interlaced = true;
    browser::ImageBudget budget;
    budget.work = 10'000'000;
    ASSERT_TRUE(
        browser::DecodeImage(OneColourGif(16, 16, {interlaced}), RGB(1, 2, 3), &image, budget));
    EXPECT_LE(image.work, budget.work);
    EXPECT_NE(image.problem.find("decoding stopped at row 215 of 46340"), std::string::npos)
        << image.problem;
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(image.rgb[static_cast<size_t>(y) * 16], y % 8 == 0 ? kRed : kBackdrop) << y;
}

TEST(ImageDecode, AProgressiveJpegIsShownAfterItsFirstScans) {
    // Its 10 scans, then the last repeated 1,000 times: the scans past the 32nd are not read, and
    // the image is the one 32 scans make.
    browser::DecodedImage repeated, first32;
    ASSERT_TRUE(browser::DecodeImage(testing_support::ProgressiveJpeg(64, 64, 1000), 0, &repeated));
    EXPECT_NE(repeated.problem.find("first 32 scans"), std::string::npos) << repeated.problem;
    EXPECT_EQ(repeated.work, 64 * 64 * 32 / browser::kJpegScanPixelsPerWork);
    ASSERT_TRUE(browser::DecodeImage(testing_support::ProgressiveJpeg(64, 64, 22), 0, &first32));
    EXPECT_EQ(first32.problem, "");
    EXPECT_EQ(repeated.rgb, first32.rgb);

    browser::DecodedImage plain;
    ASSERT_TRUE(browser::DecodeImage(testing_support::ProgressiveJpeg(64, 64, 0), 0, &plain));
    EXPECT_EQ(plain.problem, "");
    EXPECT_EQ(plain.work, 64 * 64 * 10 / browser::kJpegScanPixelsPerWork);
}

TEST(ImageDecode, AnImagePastItsBudgetIsNotDecoded) {
    browser::DecodedImage image;
    browser::ImageBudget budget;
    budget.pixels = 64 * 64 - 1;
    EXPECT_FALSE(browser::DecodeImage(OneColourGif(64, 64, {GifFrame{64, 64}}), 0, &image, budget));
    EXPECT_EQ(image.problem, "its 4096 pixels are past the 4095 left");
    EXPECT_TRUE(image.rgb.empty());
    budget = browser::ImageBudget{};
    budget.work = 100;
    EXPECT_FALSE(
        browser::DecodeImage(testing_support::ProgressiveJpeg(64, 64, 0), 0, &image, budget));
    EXPECT_EQ(image.problem, "no work left to decode its 4096 pixels");
    // A GIF is decoded row by row: it shows the one row that 100 pixels of work decode.
    EXPECT_TRUE(browser::DecodeImage(OneColourGif(64, 64, {GifFrame{64, 64}}), 0, &image, budget));
    EXPECT_EQ(image.problem, "decoding stopped at row 1 of 64, past the work allowed");
    EXPECT_EQ(image.rgb[63], kRed);
    EXPECT_EQ(image.rgb[64], 0u);
    budget.work = 63;
    EXPECT_FALSE(browser::DecodeImage(OneColourGif(64, 64, {GifFrame{64, 64}}), 0, &image, budget));
    EXPECT_FALSE(browser::DecodeImage(OneColourGif(4097, 1, {GifFrame{1, 1}}), 0, &image));
    EXPECT_EQ(image.problem, "its size 4097x1 is past 4096x4096");
}

}  // namespace
