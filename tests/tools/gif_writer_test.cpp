#include "tools/klavox/outputs/gif_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/klavox_test_support.h"

namespace {

using klavox_test::DecodedGif;
using klavox_test::DecodeGif;

int Distance(uint32_t a, uint32_t b) {
    int sum = 0;
    for (const int shift : {16, 8, 0}) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        sum += d * d;
    }
    return sum;
}

TEST(GifWriter, APictureOfMoreThan256ColoursKeepsTheMostFrequentOnes) {
    // 300 colours on 20 x 20 pixels: colours 0 to 99 twice each, so that all of them are kept
    // (with 156 of the 200 that occur once), colours 100 to 299 once.
    std::vector<uint32_t> picture;
    for (uint32_t c = 0; c < 300; ++c) {
        const uint32_t colour = (c * 0x010307u) & 0xFFFFFF;
        picture.push_back(colour);
        if (c < 100)
            picture.push_back(colour);
    }
    ASSERT_EQ(picture.size(), 400u);
    ASSERT_EQ(std::set<uint32_t>(picture.begin(), picture.end()).size(), 300u);

    const std::string path = klavox_test::TempPath("quantised.gif");
    std::string error;
    {
        GifWriter gif;
        ASSERT_TRUE(gif.Open(path, 20, 20, error)) << error;
        ASSERT_TRUE(gif.AddFrame(picture, 2, error)) << error;
        ASSERT_TRUE(gif.Close(error)) << error;
    }
    DecodedGif decoded;
    ASSERT_TRUE(DecodeGif(path, decoded));
    ASSERT_EQ(decoded.frames.size(), 1u);
    const std::vector<uint32_t>& shown = decoded.frames[0].rgb;
    const std::set<uint32_t> kept(shown.begin(), shown.end());
    EXPECT_EQ(kept.size(), 256u);
    for (size_t i = 0; i < picture.size(); ++i) {
        if (i < 200) {
            EXPECT_EQ(shown[i], picture[i]) << i;  // the twice-used colours all stay
        }
        // Every pixel shows its own colour when kept, else the nearest kept one.
        int nearest = -1;
        for (const uint32_t k : kept) {
            if (nearest < 0 || Distance(picture[i], k) < nearest)
                nearest = Distance(picture[i], k);
        }
        EXPECT_EQ(Distance(picture[i], shown[i]), nearest) << i;
    }
    std::remove(path.c_str());
}

// Frames whose changes need the global colours, colours of their own, and more than 256: each
// decodes to its own pixels, or for the last to the nearest of the 256 colours it keeps most of.
TEST(GifWriter, EachFrameShowsItsColoursWhicheverMapItTakes) {
    constexpr int32_t kSide = 20;
    constexpr uint32_t kGrey = 0xC0C0C0, kBlue = 0x0000FF, kRed = 0xFF0000;
    std::vector<std::vector<uint32_t>> frames;
    std::vector<uint32_t> picture(kSide * kSide, kGrey);
    std::fill_n(picture.begin(), kSide, kBlue);
    frames.push_back(picture);  // the global colours: grey and blue
    for (int32_t y = 5; y < 9; ++y)
        std::fill_n(picture.begin() + y * kSide + 3, 11, kRed);
    frames.push_back(picture);  // red is not among them: a local map
    for (int32_t y = 5; y < 9; ++y)
        std::fill_n(picture.begin() + y * kSide + 3, 11, y % 2 ? kBlue : kGrey);
    frames.push_back(picture);  // back to the global colours
    for (uint32_t i = 0; i < 300; ++i)
        picture[kSide + i] = (i * 0x010307u + 0x203040u) & 0xFFFFFF;  // rows 1 to 15
    frames.push_back(picture);                                        // more than 256 colours

    const std::string path = klavox_test::TempPath("maps.gif");
    std::string error;
    {
        GifWriter gif;
        ASSERT_TRUE(gif.Open(path, kSide, kSide, error)) << error;
        for (const auto& f : frames)
            ASSERT_TRUE(gif.AddFrame(f, 2, error)) << error;
        ASSERT_TRUE(gif.Close(error)) << error;
    }
    DecodedGif decoded;
    ASSERT_TRUE(DecodeGif(path, decoded));
    ASSERT_EQ(decoded.frames.size(), frames.size());
    for (size_t k = 0; k + 1 < frames.size(); ++k)
        EXPECT_TRUE(decoded.frames[k].rgb == frames[k]) << "frame " << k;
    const std::vector<uint32_t>& last = decoded.frames.back().rgb;
    const std::set<uint32_t> kept(last.begin() + kSide, last.begin() + kSide + 300);
    EXPECT_EQ(kept.size(), 256u);
    for (size_t i = 0; i < last.size(); ++i) {
        int nearest = Distance(frames.back()[i], last[i]);
        for (const uint32_t k : kept)
            nearest = std::min(nearest, Distance(frames.back()[i], k));
        EXPECT_EQ(Distance(frames.back()[i], last[i]), nearest) << i;
    }
    std::remove(path.c_str());
}

TEST(GifWriter, RefusesWhatItCannotWrite) {
    std::string error;
    GifWriter gif;
    EXPECT_FALSE(gif.Open(klavox_test::TempPath("zero.gif"), 0, 10, error));
    EXPECT_FALSE(gif.Open(klavox_test::TempPath("no-such-folder/x.gif"), 10, 10, error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    const std::string path = klavox_test::TempPath("sizes.gif");
    ASSERT_TRUE(gif.Open(path, 4, 4, error)) << error;
    EXPECT_FALSE(gif.AddFrame(std::vector<uint32_t>(15), 2, error));
    EXPECT_EQ(error, "a frame of the wrong size");
    EXPECT_FALSE(gif.Close(error));
    EXPECT_EQ(error, "a GIF needs at least one frame");
    std::remove(path.c_str());
}

// The box of the pixels where `now` differs from `before`; empty when none does.
GifBox Differences(const std::vector<uint32_t>& before, const std::vector<uint32_t>& now,
                   int32_t side) {
    GifBox box{side, side, 0, 0};
    for (int32_t i = 0; i < side * side; ++i) {
        if (before[i] == now[i])
            continue;
        box = GifBox{std::min(box.left, i % side), std::min(box.top, i / side),
                     std::max(box.right, i % side + 1), std::max(box.bottom, i / side + 1)};
    }
    return box.right > box.left ? box : GifBox{};
}

// Told where each frame changed, the writer writes the bytes it writes when it looks for that
// itself: also after a frame of more than 256 colours, whose nearest colours stay on show and
// differ from the frame after it outside what that frame changed.
TEST(GifWriter, FramesGivenWhereTheyChangedGiveTheSameBytes) {
    constexpr int32_t kSide = 24;
    std::vector<std::vector<uint32_t>> frames;
    std::vector<uint32_t> picture(kSide * kSide, 0xC0C0C0);
    frames.push_back(picture);
    frames.push_back(picture);  // unchanged
    std::fill_n(picture.begin() + 3 * kSide + 4, 6, 0x0000FF);
    frames.push_back(picture);  // a short line
    for (uint32_t i = 0; i < 300; ++i)
        picture[8 * kSide + i] = (i * 0x010307u + 0x203040u) & 0xFFFFFF;
    frames.push_back(picture);  // more than 256 colours, in rows 8 to 20
    picture[22 * kSide + 20] = 0xFF0000;
    frames.push_back(picture);  // one pixel elsewhere
    frames.push_back(picture);  // unchanged again
    picture[kSide + 1] = 0x00FF00;
    frames.push_back(picture);

    std::string bytes[2];
    for (const bool told : {false, true}) {
        const std::string path = klavox_test::TempPath(told ? "told.gif" : "searched.gif");
        std::string error;
        {
            GifWriter gif;
            ASSERT_TRUE(gif.Open(path, kSide, kSide, error)) << error;
            for (size_t k = 0; k < frames.size(); ++k) {
                const GifBox changed = k == 0 ? GifBox{0, 0, kSide, kSide}
                                              : Differences(frames[k - 1], frames[k], kSide);
                ASSERT_TRUE(gif.AddFrame(frames[k], 2, error, told ? &changed : nullptr)) << error;
            }
            ASSERT_TRUE(gif.Close(error)) << error;
        }
        bytes[told] = klavox_test::ReadFileText(path);
        std::remove(path.c_str());
    }
    EXPECT_FALSE(bytes[0].empty());
    EXPECT_TRUE(bytes[1] == bytes[0]) << "the GIF changed when the writer was told what changed";
}

}  // namespace
