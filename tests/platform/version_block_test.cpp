// Version blocks: their 16-bit layout, reading them from library files without loading them,
// looking values up, and damaged blocks refused without a byte read outside them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win16/kernel.h"
#include "platform/win16/kernel/version_block.h"
#include "platform/win16/module_format.h"
#include "platform/win16/system.h"
#include "platform/win16/version_resource.h"
#include "tests/platform/library_test_support.h"

namespace {

using library_test::QueryFixed;
using library_test::QueryString;
using library_test::ReadBlock;
using library_test::ScratchFolder;

class VersionBlocks : public ::testing::Test {
protected:
    void SetUp() override { win16::SystemStart(); }
    void TearDown() override { win16::SystemStart(); }
};

// ---- The layout ---------------------------------------------------------------------------------

constexpr win16::version_resource::VersionInfo<1> kTinyInfo{
    {.dwFileVersionMS = 0x00010002, .dwFileType = VFT_DLL},
    "040904E4",
    {{{"A", "xy"}}},
    0x0409,
    0x04E4};

// Compares the generated block with one written out by hand, byte by byte, so any change to
// lengths, padding or order shows up here.
TEST(VersionLayout, BlocksLieAtMultiplesOfFourAndCountTheirChildrenWithPadding) {
    constexpr auto block = win16::version_resource::BuildVersionBlock<kTinyInfo>();
    std::vector<uint8_t> expected;
    // Words are stored low byte first: 0x04E4 becomes E4 04.
    auto word = [&](uint16_t w) {
        expected.push_back(static_cast<uint8_t>(w));
        expected.push_back(static_cast<uint8_t>(w >> 8));
    };
    // Appends the text with its NUL and fills up with zeros. paddedTo includes the NUL and must
    // not be less than the text needs, as the difference is unsigned; "A" takes 2 bytes and is
    // padded to 4.
    auto text = [&](const char* s, size_t paddedTo) {
        size_t n = std::strlen(s) + 1;
        expected.insert(expected.end(), s, s + n);
        expected.insert(expected.end(), paddedTo - n, 0);
    };
    // Each block opens with its total length and its value length. The root has a 4-byte header
    // and a 16-byte key, so its value starts at 20; with 52 bytes of value and children of 48 and
    // 36 bytes it comes to 156.
    word(156), word(52), text("VS_VERSION_INFO", 16);
    // These are 26 words, or 52 bytes, with the low word of each 32-bit field first. The file
    // version 0x00010002 thus appears as 2, 1, and the 2 in the second row is VFT_DLL.
    const uint16_t fixed[26] = {0x04BD, 0xFEEF, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0,
                                0,      0,      0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    for (uint16_t w : fixed)
        word(w);
    word(48), word(0), text("StringFileInfo", 16);   // at 72
    word(28), word(0), text("040904E4", 12);         // at 92
    // The entry counts 4 + 4 + 3 = 11 bytes and leaves its own padding out, while the table around
    // it includes that padding: 16 + 12 = 28.
    word(11), word(3), text("A", 4), text("xy", 4);  // at 108, value at 116, padding after
    word(36), word(0), text("VarFileInfo", 12);      // at 120
    word(20), word(4), text("Translation", 12);      // at 136
    word(0x0409), word(0x04E4);
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), expected);
}

// ---- Files --------------------------------------------------------------------------------------

TEST_F(VersionBlocks, AreReadFromTheLibraryFileWithoutLoadingIt) {
    std::vector<uint8_t> block = ReadBlock(KLX_TEST_MODULE_REFUSING);
    EXPECT_EQ(win16::LoadedLibraryCount(), 0u);
    EXPECT_EQ(QueryString(block, "\\StringFileInfo\\040904E4\\MIMEType"), "application/x-klx-test");
    // Path parts match without regard to case, and the next line shows that a missing leading or
    // an extra trailing backslash makes no difference.
    EXPECT_EQ(QueryString(block, "\\stringfileinfo\\040904e4\\fileextents"), "TST|TS2");
    EXPECT_EQ(QueryString(block, "StringFileInfo\\040904E4\\ProductName\\"), "Loader Test");
    EXPECT_EQ(QueryString(block, "\\StringFileInfo\\040904E4\\CompanyName"), "(none)");
    EXPECT_EQ(QueryString(block, "\\StringFileInfo\\040904E5\\MIMEType"), "(none)");
    void* value = nullptr;
    UINT length = 0;
    EXPECT_EQ(VerQueryValue(block.data(), "\\StringFileInfo", &value, &length), FALSE)
        << "a block without a value";
    // A string entry has no children, so a path that goes on below it finds nothing. After both
    // refused lookups value is still null.
    EXPECT_EQ(
        VerQueryValue(block.data(), "\\StringFileInfo\\040904E4\\MIMEType\\x", &value, &length),
        FALSE);
    EXPECT_EQ(value, nullptr);

    ASSERT_EQ(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length), TRUE);
    ASSERT_EQ(length, 4u);
    uint8_t pair[4];
    // Copied out as bytes and put together low byte first, so the check depends on neither the
    // alignment of value nor the byte order of the machine.
    std::memcpy(pair, value, 4);
    EXPECT_EQ(pair[0] | pair[1] << 8, 0x0409);
    EXPECT_EQ(pair[2] | pair[3] << 8, 0x04E4);

    VS_FIXEDFILEINFO fixed = QueryFixed(block);
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00020003u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00080009u);
    EXPECT_EQ(QueryFixed(block).dwFileFlags, VS_FF_PRERELEASE);
    VS_FIXEDFILEINFO viaEmptyPath{};
    ASSERT_EQ(VerQueryValue(block.data(), "", &value, &length), TRUE);
    std::memcpy(&viaEmptyPath, value, sizeof viaEmptyPath);
    EXPECT_EQ(viaEmptyPath.dwFileVersionLS, 0x00040005u);
}

TEST_F(VersionBlocks, ABufferThatCannotHoldTheBlockIsRefusedUntouched) {
    DWORD size = GetFileVersionInfoSize(KLX_TEST_MODULE, nullptr);
    ASSERT_GT(size, 0u);
    // One byte too small, and filled with a pattern so that even a partial copy would be noticed.
    std::vector<uint8_t> buffer(size - 1, 0xAB);
    EXPECT_EQ(GetFileVersionInfo(KLX_TEST_MODULE, 0, size - 1, buffer.data()), FALSE);
    EXPECT_EQ(buffer, std::vector<uint8_t>(size - 1, 0xAB));
    EXPECT_NE(win16::LastLibraryError(), "");
    EXPECT_EQ(GetFileVersionInfo(KLX_TEST_MODULE, 0, size, nullptr), FALSE);
}

TEST_F(VersionBlocks, FilesWithoutABlockGiveNone) {
    ScratchFolder folder;
    std::vector<uint8_t> module = library_test::ReadBytes(KLX_TEST_MODULE);
    // The block's section renamed: a library without a block.
    win16::ElfSection names = library_test::SectionOf(module, ".shstrtab");
    // The search is confined to the section name table, where section names are kept, so an equal
    // string elsewhere in the file is left alone. Changing one character in place keeps every
    // offset valid, and the file differs only in that name.
    auto first = module.begin() + static_cast<std::ptrdiff_t>(names.offset);
    auto last = first + static_cast<std::ptrdiff_t>(names.size);
    const std::string sectionName = win16::kVersionSectionName;
    auto at = std::search(first, last, sectionName.begin(), sectionName.end());
    ASSERT_NE(at, last);
    at[1] = 'X';
    // Covers four reasons for having no block: the section is missing from a library, the file is
    // not ELF, it does not exist, or it is a program.
    const std::string paths[] = {
        folder.Write("renamed.so", module), folder.Write("text.so", {'n', 'o', 'n', 'e'}),
        (folder.path() / "missing.so").string(),
        "/proc/self/exe",  // this test program: an ELF file without a block
    };
    for (const std::string& path : paths) {
        EXPECT_EQ(GetFileVersionInfoSize(path.c_str(), nullptr), 0u) << path;
        EXPECT_NE(win16::LastLibraryError(), "") << path;
        uint8_t buffer[64] = {};
        EXPECT_EQ(GetFileVersionInfo(path.c_str(), 0, sizeof buffer, buffer), FALSE) << path;
    }
    EXPECT_EQ(GetFileVersionInfoSize(nullptr, nullptr), 0u);
}

TEST_F(VersionBlocks, ADamagedBlockInALibraryFileIsRefused) {
    std::vector<uint8_t> module = library_test::ReadBytes(KLX_TEST_MODULE);
    // Positions within the block are relative to the section's offset in the file. Position 108 +
    // 2 is the low byte of the entry's value length, which becomes at least 255 and runs past the
    // end of the entry.
    win16::ElfSection section = library_test::SectionOf(module, win16::kVersionSectionName);
    // The first string entry (at 108) claims a value longer than itself.
    module.at(section.offset + 108 + 2) = 0xFF;
    ScratchFolder folder;
    std::string path = folder.Write("damaged.so", module);
    EXPECT_EQ(GetFileVersionInfoSize(path.c_str(), nullptr), 0u);
    // The text is checked because a size of 0 alone would not tell damage from a missing file or
    // section.
    EXPECT_NE(win16::LastLibraryError().find("version block is damaged"), std::string::npos)
        << win16::LastLibraryError();
}

// ---- Damaged blocks -----------------------------------------------------------------------------

struct BlockDamage {
    const char* name;
    // An offset from the start of the block. The bytes overwrite what is there without growing the
    // block, so at plus their count must stay within it.
    size_t at;
    std::vector<uint8_t> bytes;  // written at `at`
};
// The test list and failures show the case by its name.
void PrintTo(const BlockDamage& d, std::ostream* os) {
    *os << d.name;
}

class DamagedBlocks : public ::testing::TestWithParam<BlockDamage> {};

// The test module's block: the root, its fixed part at 20, StringFileInfo at 72, the string
// table at 92, its first entry ("ProductName" = "Loader Test") at 108 with its value at 124.
TEST_P(DamagedBlocks, AreRefused) {
    win16::SystemStart();
    std::vector<uint8_t> block = ReadBlock(KLX_TEST_MODULE);
    // The damage cases use fixed offsets. This stops the test if the module's block ever changes
    // its layout, since the cases would then hit other bytes than their names say. The key follows
    // the entry's 4-byte header, hence 112.
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(&block.at(112))), "ProductName");
    // The intact block must pass first, so that the refusal below can only come from the damage.
    ASSERT_EQ(win16::CheckVersionBlock(block.data(), block.size(), nullptr), block.size());
    const BlockDamage& d = GetParam();
    std::copy(d.bytes.begin(), d.bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(d.at));
    std::string error;
    EXPECT_EQ(win16::CheckVersionBlock(block.data(), block.size(), &error), 0u);
    EXPECT_NE(error, "");
}

std::vector<uint8_t> Le16(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

// Each case breaks one rule at a known offset. A length of 15 covers the 4-byte header and the 11
// letters of "ProductName" but not its NUL. The value "Loader Test" starts at 124 and has 11
// letters, so 135 is its NUL. The fixed part is 52 bytes, which makes 40 a wrong size, and 3 is
// less than a header.
INSTANTIATE_TEST_SUITE_P(
    VersionBlocks, DamagedBlocks,
    ::testing::Values(BlockDamage{"RootLongerThanTheBytes", 0, Le16(0xFFF0)},
                      BlockDamage{"RootShorterThanItsHeader", 0, Le16(3)},
                      BlockDamage{"RootKey", 4, {'X'}},
                      BlockDamage{"FixedPartOfTheWrongSize", 2, Le16(40)},
                      BlockDamage{"FixedPartWithoutSignature", 20, {0x00}},
                      BlockDamage{"ChildLongerThanItsParent", 72, Le16(0x4000)},
                      BlockDamage{"KeyWithoutNul", 108, Le16(15)},
                      BlockDamage{"ValuePastItsBlock", 110, Le16(200)},
                      BlockDamage{"StringWithoutNul", 135, {'X'}}),
    [](const ::testing::TestParamInfo<BlockDamage>& p) { return std::string(p.param.name); });

// A root and `depth - 1` blocks nested one inside the other, none with a value.
std::vector<uint8_t> NestedBlock(int depth) {
    std::vector<uint8_t> b;
    std::vector<size_t> starts;
    // Writes the headers with zero lengths first, because a block's length is known only once
    // everything inside it has been appended.
    for (int level = 0; level < depth; ++level) {
        starts.push_back(b.size());
        const char* key = level == 0 ? "VS_VERSION_INFO" : "K";
        b.insert(b.end(), {0, 0, 0, 0});
        b.insert(b.end(), key, key + std::strlen(key) + 1);
        while (b.size() % 4 != 0)
            b.push_back(0);
    }
    // Each block reaches to the end of the data, so its length is the total less its start. Only
    // the low byte is written, which holds while the total stays below 256: the root takes 20
    // bytes and each further level 8, so 30 levels give 252 and 31 would no longer fit.
    for (size_t start : starts) {
        b[start] = static_cast<uint8_t>(b.size() - start);
    }
    return b;
}

TEST(VersionBlockNesting, IsLimitedSoThatNoBlockRecursesWithoutEnd) {
    // Tests both sides of the limit: exactly the maximum depth passes, one level more is refused.
    std::vector<uint8_t> deepest = NestedBlock(win16::kMaxVersionBlockDepth);
    EXPECT_EQ(win16::CheckVersionBlock(deepest.data(), deepest.size(), nullptr), deepest.size());
    std::vector<uint8_t> tooDeep = NestedBlock(win16::kMaxVersionBlockDepth + 1);
    EXPECT_EQ(win16::CheckVersionBlock(tooDeep.data(), tooDeep.size(), nullptr), 0u);
    // VerQueryValue is handed no size, so the lookup has to rely on the block itself and must turn
    // down the same depth.
    EXPECT_EQ(VerQueryValue(tooDeep.data(), "\\K\\K\\K\\K\\K\\K\\K\\K", nullptr, nullptr), FALSE);
}

TEST(VersionBlockBounds, ACutBlockIsRefusedAndLookupsStayInsideTheBytesGiven) {
    win16::SystemStart();
    std::vector<uint8_t> block = ReadBlock(KLX_TEST_MODULE);
    const char* paths[] = {"\\", "\\VarFileInfo\\Translation",
                           "\\StringFileInfo\\040904E4\\FileExtents"};
    // Tries every proper prefix, the empty one included. The root still claims the full length, so
    // each cut must fail the check.
    for (size_t n = 0; n < block.size(); ++n) {
        // A heap copy of exactly n bytes, so that a read past them is caught by the sanitizer.
        std::vector<uint8_t> cut(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(win16::CheckVersionBlock(cut.data(), cut.size(), nullptr), 0u) << n;
        for (const char* path : paths) {
            const uint8_t* value = nullptr;
            size_t length = 0;
            // A lookup in a cut block may succeed or fail; the test demands only that a value it
            // reports lies wholly within the bytes given.
            if (win16::FindVersionValue(cut.data(), cut.size(), path, &value, &length)) {
                EXPECT_GE(value, cut.data());
                EXPECT_LE(value + length, cut.data() + cut.size());
            }
        }
    }
}

}  // namespace
