// The plug-in module as a host sees it: the library file libNPKlx16.so, its exports, its version
// block, all reached through KERNEL.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win16/kernel.h"
#include "platform/win16/system.h"
#include "tests/platform/library_test_support.h"

namespace {

using library_test::QueryFixed;
using library_test::QueryString;
using library_test::ReadBlock;

class PlayerModule : public ::testing::Test {
protected:
    void SetUp() override { win16::SystemStart(); }
    void TearDown() override { win16::SystemStart(); }
};

TEST_F(PlayerModule, RegistersItsTypesExtensionsAndDescriptionInItsVersionBlock) {
    std::vector<uint8_t> block = ReadBlock(KLX_PLAYER_MODULE);
    const std::pair<const char*, const char*> entries[] = {
        {"CompanyName", "KLAVOX Player Team"},
        {"FileDescription", "Netscape Navigator KLAVOX Player Plugin file"},
        {"FileVersion", "0.0.1.0"},
        {"InternalName", "NPKlx16"},
        {"LegalCopyright", "Copyright (C) 2026 KLAVOX Player Team"},
        {"LegalTrademarks", "KLAVOX is a trademark of the KLAVOX Player Team"},
        {"OriginalFilename", "NPKlx16.dll"},
        {"ProductName", "KLAVOX Player Plugin"},
        {"ProductVersion", "0.0.0.8"},
        {"MIMEType", "application/x-KLAVOX"},
        {"FileExtents", "NMZ|MID|WAV"},
        {"FileOpenName", "KLAVOX (*.nmz)"},
    };
    const uint8_t* previous = nullptr;
    for (const auto& [key, text] : entries) {
        std::string path = std::string("\\StringFileInfo\\040904E4\\") + key;
        EXPECT_EQ(QueryString(block, path.c_str()), text) << key;
        void* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValue(block.data(), path.c_str(), &value, &length));
        EXPECT_GT(static_cast<const uint8_t*>(value), previous) << key << " keeps its place";
        previous = static_cast<const uint8_t*>(value);
    }
    void* value = nullptr;
    UINT length = 0;
    ASSERT_EQ(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length), TRUE);
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(std::memcmp(value, "\x09\x04\xE4\x04", 4), 0);

    VS_FIXEDFILEINFO fixed = QueryFixed(block);
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010001u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.dwFileFlags, 3u);
    EXPECT_EQ(fixed.dwFileOS, VOS_DOS_WINDOWS16);
    EXPECT_EQ(fixed.dwFileType, VFT_DLL);
    EXPECT_EQ(fixed.dwFileSubtype, 0u);
    EXPECT_EQ(fixed.dwFileDateMS, 0u);
    EXPECT_EQ(fixed.dwFileDateLS, 0u);
}

}  // namespace
