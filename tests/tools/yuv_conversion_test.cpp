#include "tools/klavox/outputs/yuv_conversion.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The Y, U and V planes of a width x height picture, one after the other.
struct Planes {
    int32_t width, height;
    std::vector<uint8_t> bytes;

    Planes(int32_t w, int32_t h) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 3 / 2) {}
    uint8_t* const* Pointers() {
        pointers[0] = bytes.data();
        pointers[1] = bytes.data() + static_cast<size_t>(width) * height;
        pointers[2] = pointers[1] + static_cast<size_t>(width / 2) * (height / 2);
        return pointers;
    }
    const int* Strides() const { return strides; }

    uint8_t* pointers[3] = {};
    int strides[3] = {width, width / 2, width / 2};
};

struct BandCase {
    const char* name;
    int32_t width, height;
};
void PrintTo(const BandCase& c, std::ostream* os) {
    *os << c.name;
}

class RgbToYuv420Bands : public ::testing::TestWithParam<BandCase> {};

// Noise, then rectangles of new noise at band edges and inside bands, frame after frame: the
// planes kept from band to band equal the whole picture converted at once every time, and a
// frame with nothing marked keeps its planes.
TEST_P(RgbToYuv420Bands, EqualTheWholePictureConvertedAtOnce) {
    const BandCase& c = GetParam();
    std::mt19937 random(7);
    std::vector<uint32_t> rgb(static_cast<size_t>(c.width) * c.height);
    for (uint32_t& p : rgb)
        p = random() & 0xFFFFFF;
    RgbToYuv420 converter;
    std::string error;
    ASSERT_TRUE(converter.Open(c.width, c.height, error)) << error;
    Planes banded(c.width, c.height), whole(c.width, c.height);
    constexpr int32_t kBand = RgbToYuv420::kBandRows;
    // Rows to change: at a band's first and last row, in its middle, and the picture's edges.
    const std::vector<std::pair<int32_t, int32_t>> changes = {
        {kBand - 1, kBand},
        {kBand, kBand + 1},
        {kBand / 2, kBand / 2 + 3},
        {0, 1},
        {c.height - 1, c.height},
        {kBand + 5, 3 * kBand + 2},
        {0, 0},  // nothing
    };
    for (size_t step = 0; step <= changes.size(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (step > 0) {
            const auto [top, bottom] = changes[step - 1];
            const int32_t from = std::min(top, c.height), to = std::min(bottom, c.height);
            for (int32_t y = from; y < to; ++y) {
                for (int32_t x = c.width / 3; x < c.width; ++x)
                    rgb[static_cast<size_t>(y) * c.width + x] = random() & 0xFFFFFF;
            }
            converter.MarkChanged(from, to);
        }
        ASSERT_TRUE(
            converter.Convert(rgb.data(), c.width, banded.Pointers(), banded.Strides(), error))
            << error;
        ASSERT_TRUE(RgbToYuv420::ConvertWhole(rgb.data(), c.width, c.height, c.width,
                                              whole.Pointers(), whole.Strides()));
        EXPECT_TRUE(banded.bytes == whole.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RgbToYuv420Bands,
                         ::testing::Values(BandCase{"ManyBands", 64, 200},
                                           BandCase{"TwoBandsTheLastShort", 18, 40},
                                           BandCase{"OneBand", 8, 12},
                                           BandCase{"BandsEndAtTheBottom", 10, 96}),
                         [](const ::testing::TestParamInfo<BandCase>& c) { return c.param.name; });

TEST(RgbToYuv420, RefusesOddSides) {
    RgbToYuv420 converter;
    std::string error;
    EXPECT_FALSE(converter.Open(63, 48, error));
    EXPECT_FALSE(converter.Open(64, 47, error));
    EXPECT_FALSE(converter.Open(0, 0, error));
    EXPECT_EQ(error, "yuv420p pictures have even sides");
}

}  // namespace
