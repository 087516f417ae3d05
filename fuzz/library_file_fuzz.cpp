// Runs the library-file reader over arbitrary files: the ELF headers, the checks a module's file
// must pass before the system loader sees it, the dynamic symbols, and the version block, both
// from memory and through the version-information calls on a file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win16/kernel.h"
#include "platform/win16/kernel/elf_file.h"
#include "platform/win16/kernel/library_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    win16::MemorySource source(bytes.data(), bytes.size());
    win16::ElfImage image;
    std::string error;
    std::vector<uint8_t> block;
    if (win16::ReadElfImage(source, &image, &error)) {
        win16::ModuleFileInfo info;
        win16::CheckModuleFile(image, &info, &error);
        std::vector<win16::ElfSymbol> symbols;
        win16::ReadElfDynamicExports(image, &symbols, &error);
        if (win16::ReadVersionBlock(image, &block, &error)) {
            void* value = nullptr;
            UINT length = 0;
            VerQueryValue(block.data(), "\\StringFileInfo\\040904E4\\MIMEType", &value, &length);
        }
    }

    const std::string path = "/tmp/klx_fuzz_library_" + std::to_string(getpid()) + ".so";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    DWORD blockSize = GetFileVersionInfoSize(path.c_str(), nullptr);
    if (blockSize != block.size())
        std::abort();  // the file route and the memory route must agree
    if (blockSize > 0) {
        std::vector<uint8_t> copy(blockSize);
        if (!GetFileVersionInfo(path.c_str(), 0, blockSize, copy.data()) || copy != block)
            std::abort();
    }
    std::remove(path.c_str());
    return 0;
}
