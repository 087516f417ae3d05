// Runs the .nmz loader over arbitrary bytes: every input is loaded into a player whose work
// buffers and bitmaps exist, as they do when a stream arrives.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LoadFuzzInput(data, size, 160, 120);
    return 0;
}
