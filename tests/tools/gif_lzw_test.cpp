#include "tools/klavox/outputs/gif_lzw.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/tools/klavox_test_support.h"

namespace {

struct LzwCase {
    const char* name;
    int bits;  // of each index
    int width, height;
    int runLength;  // longest run of one index; 1: noise
};
void PrintTo(const LzwCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A one-image GIF of the indexes, its image data compressed by giflib's EGifPutLine or handed
// over as the encoder's blocks.
std::vector<uint8_t> WriteGif(const LzwCase& c, const std::vector<uint8_t>& indexes, bool ours) {
    const std::string path = klavox_test::TempPath(ours ? "lzw-ours.gif" : "lzw-giflib.gif");
    int code = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &code);
    EXPECT_NE(gif, nullptr);
    if (gif == nullptr)
        return {};
    std::vector<GifColorType> entries(size_t{1} << c.bits);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = GifColorType{static_cast<GifByteType>(i), 0, static_cast<GifByteType>(~i)};
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
    EXPECT_EQ(EGifPutScreenDesc(gif, c.width, c.height, 8, 0, map), GIF_OK);
    EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, c.width, c.height, false, nullptr), GIF_OK);
    if (ours) {
        // An encoder that has compressed another image before, as a GIF's frames share one:
        // nothing of that image's table may be left.
        GifLzwEncoder lzw;
        std::mt19937 other(3);
        std::vector<uint8_t> noise(5000);
        for (uint8_t& i : noise)
            i = static_cast<uint8_t>(other() % 4);
        lzw.Begin(2);
        lzw.Add(noise.data(), noise.size());
        lzw.Finish();
        lzw.Begin(map->BitsPerPixel);
        // The first half row by row, as a box's rows may come, the rest as runs of one index
        // cut at random.
        const size_t half = static_cast<size_t>(c.height / 2) * c.width;
        for (int y = 0; y < c.height / 2; ++y)
            lzw.Add(indexes.data() + static_cast<size_t>(y) * c.width,
                    static_cast<size_t>(c.width));
        std::mt19937 cuts(5);
        for (size_t at = half; at < indexes.size();) {
            size_t end = at + 1;
            while (end < indexes.size() && indexes[end] == indexes[at] && cuts() % 64 != 0)
                ++end;
            lzw.AddRun(indexes[at], end - at);
            at = end;
        }
        const std::span<const uint8_t> blocks = lzw.Finish();
        for (size_t at = 0; at < blocks.size(); at += blocks[at] + 1u)
            EXPECT_EQ(EGifPutCodeNext(gif, blocks.data() + at), GIF_OK);
        EXPECT_EQ(EGifPutCodeNext(gif, nullptr), GIF_OK);
    } else {
        std::vector<uint8_t> row(static_cast<size_t>(c.width));
        for (int y = 0; y < c.height; ++y) {
            std::copy_n(indexes.begin() + static_cast<ptrdiff_t>(y) * c.width, c.width,
                        row.begin());
            EXPECT_EQ(EGifPutLine(gif, row.data(), c.width), GIF_OK);
        }
    }
    EXPECT_EQ(EGifCloseFile(gif, &code), GIF_OK);
    GifFreeMapObject(map);
    const std::vector<uint8_t> bytes = FileBytes(path);
    std::remove(path.c_str());
    return bytes;
}

class GifLzw : public ::testing::TestWithParam<LzwCase> {};

// Runs of random indexes of random lengths: the file is the same, byte for byte, as giflib's own
// compression writes it, through widenings of the codes, full tables cleared and sub-blocks.
TEST_P(GifLzw, WritesTheBytesGiflibWrites) {
    const LzwCase& c = GetParam();
    std::mt19937 random(11);
    std::vector<uint8_t> indexes;
    const size_t pixels = static_cast<size_t>(c.width) * c.height;
    while (indexes.size() < pixels) {
        const auto index = static_cast<uint8_t>(random() % (1u << c.bits));
        const size_t run = 1 + random() % static_cast<unsigned>(c.runLength);
        indexes.insert(indexes.end(), std::min(run, pixels - indexes.size()), index);
    }
    const std::vector<uint8_t> giflib = WriteGif(c, indexes, false);
    ASSERT_GT(giflib.size(), 20u);
    EXPECT_TRUE(WriteGif(c, indexes, true) == giflib);
}

INSTANTIATE_TEST_SUITE_P(
    Images, GifLzw,
    ::testing::Values(LzwCase{"OnePixel", 1, 1, 1, 1}, LzwCase{"TwoColoursNoise", 1, 64, 64, 1},
                      LzwCase{"SixteenColoursRuns", 4, 200, 150, 30},
                      LzwCase{"FullPaletteNoise", 8, 320, 240, 1},
                      LzwCase{"FullPaletteLongRuns", 8, 640, 480, 400},
                      LzwCase{"OneRowManyTables", 8, 60000, 1, 3},
                      LzwCase{"FourColoursOneColumn", 2, 1, 3000, 5},
                      LzwCase{"OneColourAll", 8, 640, 480, 1000000},
                      LzwCase{"TwoColoursRunsOutgrowTheTable", 1, 2000, 500, 5000}),
    [](const ::testing::TestParamInfo<LzwCase>& c) { return c.param.name; });

}  // namespace
