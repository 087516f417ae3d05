// Runs the PCF font reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win16/gdi/pcf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    win16::gdi::PcfFont font;
    std::string error;
    win16::gdi::ParsePcf(data, size, &font, &error);
    return 0;
}
