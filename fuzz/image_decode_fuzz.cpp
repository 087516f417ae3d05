// Decodes arbitrary bytes as a page's image (GIF or JPEG by signature).
#include <cstdint>
#include <span>

#include "browser/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    browser::DecodedImage image;
    if (browser::DecodeImage(std::span<const uint8_t>(data, size), RGB(1, 2, 3), &image) &&
        image.rgb.size() != static_cast<size_t>(image.width) * image.height)
        __builtin_trap();
    return 0;
}
