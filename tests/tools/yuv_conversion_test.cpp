/*
 * Checks that converting an RGB picture to YUV in bands, with only the changed rectangles marked,
 * gives byte for byte what one conversion of the whole picture gives. Each picture size drives the
 * same loop: repaint a rectangle, mark it, convert into planes kept from the step before, and
 * compare them with planes converted without that history. A separate test covers the sizes that
 * Open must refuse.
 */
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

    // One byte of Y per pixel and two planes of a quarter that size: 64 x 200 takes 12800 + 3200 +
    // 3200 = 19200 bytes. The cast comes first so that the product is taken in size_t.
    Planes(int32_t w, int32_t h) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 3 / 2) {}
    // The addresses are worked out anew at each call from the vector's present storage; for 64 x
    // 200 the planes start at bytes 0, 12800 and 16000.
    uint8_t* const* Pointers() {
        pointers[0] = bytes.data();
        pointers[1] = bytes.data() + static_cast<size_t>(width) * height;
        pointers[2] = pointers[1] + static_cast<size_t>(width / 2) * (height / 2);
        return pointers;
    }
    const int* Strides() const { return strides; }

    uint8_t* pointers[3] = {};
    // Reads width, which is declared earlier and therefore already set when this initialiser runs.
    int strides[3] = {width, width / 2, width / 2};
};

struct BandCase {
    const char* name;
    int32_t width, height;
};
// GoogleTest finds this overload by the argument's namespace and prints the case's name instead of
// the struct's raw bytes.
void PrintTo(const BandCase& c, std::ostream* os) {
    *os << c.name;
}

class RgbToYuv420Bands : public ::testing::TestWithParam<BandCase> {};

// Noise, then rectangles of new noise at band edges, inside bands, at the picture's edges, one
// column wide or wider than a converted step, and at random, frame after frame: the planes kept
// from band to band equal the whole picture converted at once every time, and a frame with
// nothing marked keeps its planes.
TEST_P(RgbToYuv420Bands, EqualTheWholePictureConvertedAtOnce) {
    const BandCase& c = GetParam();
    // The fixed seed makes a failing step come back with the same pixels and rectangles.
    std::mt19937 random(7);
    std::vector<uint32_t> rgb(static_cast<size_t>(c.width) * c.height);
    for (uint32_t& p : rgb)
        p = random() & 0xFFFFFF;
    RgbToYuv420 converter;
    std::string error;
    ASSERT_TRUE(converter.Open(c.width, c.height, error)) << error;
    Planes banded(c.width, c.height), whole(c.width, c.height);
    constexpr int32_t kBand = RgbToYuv420::kBandRows;
    constexpr int32_t kStep = RgbToYuv420::kColumnStep;
    struct Change {
        int32_t top, bottom, left, right;
    };
    const int32_t w = c.width;
    // Bottom and right are exclusive. The rectangles are written without regard to the smaller
    // sizes, so some run past the picture until the loop clips them.
    std::vector<Change> changes = {
        {kBand - 1, kBand, w / 3, w},
        {kBand, kBand + 1, w / 3, w},
        {kBand / 2, kBand / 2 + 3, 0, w},
        {0, 1, 0, 1},
        {c.height - 1, c.height, w - 1, w},
        {kBand + 5, 3 * kBand + 2, w / 2, w / 2 + 1},
        {3, 9, w / 2 - 1, w / 2 + kStep + 3},
        {kBand - 2, kBand + 2, 1, 2},
        {0, 0, 0, w},  // nothing
    };
    for (int k = 0; k < 24; ++k) {
        const auto top = static_cast<int32_t>(random() % c.height);
        const auto left = static_cast<int32_t>(random() % w);
        changes.push_back(Change{top, top + 1 + static_cast<int32_t>(random() % 12), left,
                                 left + 1 + static_cast<int32_t>(random() % 40)});
    }
    // Step 0 marks nothing, so the first Convert after Open has to fill the planes by itself; step
    // n applies changes[n - 1].
    for (size_t step = 0; step <= changes.size(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (step > 0) {
            const Change& change = changes[step - 1];
            // A rectangle wholly below the picture ends with top and bottom both equal to the
            // height, which repaints no row.
            const int32_t top = std::min(change.top, c.height);
            const int32_t bottom = std::min(change.bottom, c.height);
            const int32_t right = std::min(change.right, w);
            for (int32_t y = top; y < bottom; ++y) {
                for (int32_t x = change.left; x < right; ++x)
                    rgb[static_cast<size_t>(y) * w + x] = random() & 0xFFFFFF;
            }
            converter.MarkChanged(top, bottom, change.left, right);
        }
        ASSERT_TRUE(
            converter.Convert(rgb.data(), c.width, banded.Pointers(), banded.Strides(), error))
            << error;
        ASSERT_TRUE(RgbToYuv420::ConvertWhole(rgb.data(), c.width, c.height, c.width,
                                              whole.Pointers(), whole.Strides()));
        // Comparing inside ASSERT_TRUE keeps a failure from printing both pictures byte by byte.
        ASSERT_TRUE(banded.bytes == whole.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RgbToYuv420Bands,
                         ::testing::Values(BandCase{"ManyBands", 64, 200},
                                           BandCase{"TwoBandsTheLastShort", 18, 40},
                                           BandCase{"OneBand", 8, 12},
                                           BandCase{"BandsEndAtTheBottom", 10, 96},
                                           BandCase{"WiderThanSeveralSteps", 330, 100},
                                           BandCase{"StepsFitTheWidth", 640, 70}),
                         [](const ::testing::TestParamInfo<BandCase>& c) { return c.param.name; });

TEST(RgbToYuv420, RefusesOddSides) {
    RgbToYuv420 converter;
    std::string error;
    EXPECT_FALSE(converter.Open(63, 48, error));
    EXPECT_FALSE(converter.Open(64, 47, error));
    // Zero is even but still refused, and the message read afterwards is the one about even sides.
    EXPECT_FALSE(converter.Open(0, 0, error));
    EXPECT_EQ(error, "yuv420p pictures have even sides");
}

}  // namespace
