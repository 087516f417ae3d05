/*
 * Gives the loader's tests their raw material: file bytes to damage, a temporary folder to put the
 * copies in, and readers for ELF sections and version blocks. A test usually takes bytes from
 * ReadBytes, may locate a section with SectionOf, and passes the path from Write to the loader.
 * ReadBlock's result feeds QueryString and QueryFixed. The checks are EXPECTs, so a failed one
 * marks the test and the helper still returns a value.
 */
#include "tests/platform/library_test_support.h"

#include "platform/win16/kernel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace library_test {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

ScratchFolder::ScratchFolder() {
    static int counter = 0;
    // The process id keeps parallel runs apart, the counter the folders within one run.
    path_ = fs::temp_directory_path() /
            ("klx_library_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    // With an error code remove_all reports failure instead of throwing, which in a destructor
    // would end the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string ScratchFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    fs::path p = path_ / name;
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

win16::ElfSection SectionOf(const std::vector<uint8_t>& bytes, const char* name) {
    win16::MemorySource source(bytes.data(), bytes.size());
    win16::ElfImage image;
    std::string error;
    const win16::ElfSection* section = nullptr;
    EXPECT_TRUE(win16::ReadElfImage(source, &image, &error)) << error;
    EXPECT_TRUE(win16::FindElfSection(image, name, &section, &error)) << error;
    EXPECT_NE(section, nullptr) << name;
    return section ? *section : win16::ElfSection{};
}

std::vector<uint8_t> ReadBlock(const char* path) {
    // Starts nonzero so that the check below proves the call set it to 0.
    DWORD handle = 99;
    DWORD size = GetFileVersionInfoSize(path, &handle);
    EXPECT_EQ(handle, 0u);
    EXPECT_GT(size, 0u) << win16::LastLibraryError();
    std::vector<uint8_t> block(size);
    EXPECT_EQ(GetFileVersionInfo(path, 0, size, block.data()), TRUE) << win16::LastLibraryError();
    return block;
}

std::string QueryString(const std::vector<uint8_t>& block, const char* path) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValue(block.data(), path, &value, &length))
        return "(none)";
    const char* s = static_cast<const char*>(value);
    EXPECT_EQ(length, std::strlen(s) + 1) << path << ": the length counts the NUL";
    return s;
}

VS_FIXEDFILEINFO QueryFixed(const std::vector<uint8_t>& block) {
    void* value = nullptr;
    UINT length = 0;
    VS_FIXEDFILEINFO fixed{};
    // Stays 0 unless the query succeeds with exactly the structure's size.
    fixed.dwSignature = 0;
    if (VerQueryValue(block.data(), "\\", &value, &length) && length == sizeof fixed)
        std::memcpy(&fixed, value, sizeof fixed);
    return fixed;
}

}  // namespace library_test
