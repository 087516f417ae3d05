// Runs the PNG reader (golden images, front ends) over arbitrary files.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win16/gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The process id keeps fuzzers running side by side from overwriting each other's file.
    const std::string path = "/tmp/klx_fuzz_png_" + std::to_string(getpid()) + ".png";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    // An empty input skips the write and is read as a zero-length file.
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    // Closing flushes the buffered bytes before the reader opens the path.
    std::fclose(f);
    int32_t width = 0, height = 0;
    std::vector<uint32_t> rgb;
    win16::LoadPngRgb(path.c_str(), &width, &height, &rgb);
    std::remove(path.c_str());
    return 0;
}
