// Decodes arbitrary bytes as a page's image (GIF or JPEG by signature), within a budget of a
// quarter of a page's, so that every input ends in milliseconds. An image decoded is its size, and
// costs no more than the budget allows.
#include <cstdint>
#include <span>

#include "browser/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    browser::ImageBudget budget;
    budget.pixels = 1 << 20;
    budget.work = 1 << 21;
    browser::DecodedImage image;
    const bool decoded =
        browser::DecodeImage(std::span<const uint8_t>(data, size), RGB(1, 2, 3), &image, budget);
    if (decoded && (image.rgb.size() != static_cast<size_t>(image.width) * image.height ||
                    image.rgb.size() > static_cast<size_t>(budget.pixels)))
        __builtin_trap();
    if (image.work > budget.work)
        __builtin_trap();
    return 0;
}
