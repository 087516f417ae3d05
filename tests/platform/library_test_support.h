// Files for the library loader's tests: the modules built for them, and damaged copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win16/kernel.h"
#include "platform/win16/kernel/elf_file.h"

namespace library_test {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

// A folder of this test's own, removed with everything in it when this goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to a new file named `name` in the folder and returns its path.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

private:
    std::filesystem::path path_;
};

// The section named `name` of the ELF file `bytes`; fails the test when there is none.
win16::ElfSection SectionOf(const std::vector<uint8_t>& bytes, const char* name);

// The version block of the file `path`, read with GetFileVersionInfo; fails the test when there is
// none.
std::vector<uint8_t> ReadBlock(const char* path);
// The string at `path` in `block`, or "(none)"; checks that its length counts its NUL.
std::string QueryString(const std::vector<uint8_t>& block, const char* path);
// The fixed part of `block`; its signature is 0 when there is none.
VS_FIXEDFILEINFO QueryFixed(const std::vector<uint8_t>& block);

}  // namespace library_test
