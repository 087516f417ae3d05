// Runs the version-block reader over arbitrary bytes: the whole-block check, and lookups, which
// must stay inside the bytes given whether or not the check accepted them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win16/kernel.h"
#include "platform/win16/kernel/version_block.h"

namespace {

const char* const kPaths[] = {
    "\\",
    "",
    "\\VarFileInfo\\Translation",
    "\\StringFileInfo\\040904E4\\MIMEType",
    "\\StringFileInfo\\040904E4\\FileExtents",
    "\\stringfileinfo\\040904e4\\fileopenname",
    "\\StringFileInfo\\040904E4",
    "\\K\\K\\K\\K\\K\\K\\K\\K\\K",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A heap copy of exactly `size` bytes, so that any read past them is caught.
    std::vector<uint8_t> bytes(data, data + size);
    size_t length = win16::CheckVersionBlock(bytes.data(), bytes.size(), nullptr);
    if (length > bytes.size())
        std::abort();
    for (const char* path : kPaths) {
        const uint8_t* value = nullptr;
        size_t valueLength = 0;
        if (win16::FindVersionValue(bytes.data(), bytes.size(), path, &value, &valueLength)) {
            if (value < bytes.data() || value + valueLength > bytes.data() + bytes.size())
                std::abort();
        }
        // A checked block is what VerQueryValue is given: its first WORD bounds the reads.
        void* found = nullptr;
        UINT foundLength = 0;
        if (length != 0 && VerQueryValue(bytes.data(), path, &found, &foundLength) &&
            std::strstr(path, "StringFileInfo\\040904E4\\") && !std::memchr(found, 0, foundLength))
            std::abort();
    }
    return 0;
}
