#include "tests/platform/library_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
    path_ = fs::temp_directory_path() /
            ("klx_library_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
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

}  // namespace library_test
