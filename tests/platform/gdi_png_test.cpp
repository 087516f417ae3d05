#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win16/gdi.h"

namespace {

struct PngCase {
    const char* name;
    int32_t width, height;
    uint32_t colours;  // distinct colours in the picture
    int colourType;    // what the file holds: 3 indexed, 2 RGB
};
void PrintTo(const PngCase& c, std::ostream* os) {
    *os << c.name;
}

class PngCompression : public ::testing::TestWithParam<PngCase> {};

// A picture of so many colours, in runs and alone, at every compression: the file holds the
// surface's pixels exactly, indexed while 256 colours are enough.
TEST_P(PngCompression, KeepsEveryPixelAtEveryLevel) {
    const PngCase& c = GetParam();
    win16::Surface s;
    s.Resize(c.width, c.height, 24);
    for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
            const uint32_t i = static_cast<uint32_t>(y * c.width + x);
            // Runs of three pixels, the colours spread over all three channels.
            const uint32_t colour = (i / 3 % c.colours) * 0x0A0B07u & 0xFFFFFF;
            s.Set(x, y, colour | 0xFF000000u);  // the top byte is not a colour
        }
    }
    const std::vector<uint32_t> expected = win16::SurfaceToRgb(s, s.Bounds());
    const std::string path = testing::TempDir() + "gdi_png_" + c.name + ".png";
    for (int level = win16::kMinPngCompression; level <= win16::kMaxPngCompression; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        ASSERT_TRUE(win16::SaveSurfacePng(s, nullptr, path.c_str(), level));
        int32_t w = 0, h = 0;
        std::vector<uint32_t> rgb;
        ASSERT_TRUE(win16::LoadPngRgb(path.c_str(), &w, &h, &rgb));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_TRUE(rgb == expected);
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_GT(bytes.size(), 25u);
        EXPECT_EQ(bytes[25], c.colourType);  // IHDR's colour type
    }
    EXPECT_FALSE(win16::SaveSurfacePng(s, nullptr, path.c_str(), -1));
    EXPECT_FALSE(win16::SaveSurfacePng(s, nullptr, path.c_str(), 10));
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngCompression,
                         ::testing::Values(PngCase{"OneColour", 5, 3, 1, 3},
                                           PngCase{"FewColours", 33, 17, 7, 3},
                                           PngCase{"All256", 48, 20, 256, 3},
                                           PngCase{"257AreRgb", 48, 20, 257, 2},
                                           PngCase{"ManyColoursOddWidth", 61, 23, 400, 2}),
                         [](const ::testing::TestParamInfo<PngCase>& c) { return c.param.name; });

}  // namespace
