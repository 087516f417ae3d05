// The plug-in module as a host sees it: the library file libNPKlx16.so, its exports, its version
// block, all reached through KERNEL.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/npapi/npapi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/kernel/elf_file.h"
#include "platform/win16/system.h"
#include "tests/platform/library_test_support.h"

namespace {

using library_test::QueryFixed;
using library_test::QueryString;
using library_test::ReadBlock;

class PlayerModule : public ::testing::Test {
protected:
    // The system is started anew on both sides of a test, so a module left loaded by a failed
    // assertion does not carry over into the next one.
    void SetUp() override { win16::SystemStart(); }
    void TearDown() override { win16::SystemStart(); }
};

TEST_F(PlayerModule, ExportsExactlyItsThreeEntryPoints) {
    // The exports are read from the bytes of the file, without loading the module.
    std::vector<uint8_t> bytes = library_test::ReadBytes(KLX_PLAYER_MODULE);
    win16::MemorySource source(bytes.data(), bytes.size());
    win16::ElfImage image;
    std::vector<win16::ElfSymbol> symbols;
    std::string error;
    ASSERT_TRUE(win16::ReadElfImage(source, &image, &error)) << error;
    ASSERT_TRUE(win16::ReadElfDynamicExports(image, &symbols, &error)) << error;
    std::vector<std::string> names;
    for (const win16::ElfSymbol& s : symbols)
        names.push_back(s.name);
    // The order of the symbol table is not part of the contract, so the names are sorted. The
    // comparison is with the whole list, so an additional export fails the test just as a missing
    // one does.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"NP_GETENTRYPOINTS", "NP_INITIALIZE", "NP_SHUTDOWN"}));
}

TEST_F(PlayerModule, EntryPointsAreFoundByOrdinalAndName) {
    using GetEntryPoints = NPError (*)(NPPluginFuncs*);
    using Initialize = NPError (*)(NPNetscapeFuncs*);
    using Shutdown = NPError (*)();
    HINSTANCE module = LoadLibrary(KLX_PLAYER_MODULE);
    // In the Win16 manner LoadLibrary reports failure as a small number below HINSTANCE_ERROR, not
    // as null, so a test against zero would miss errors.
    ASSERT_GE(module, HINSTANCE_ERROR) << win16::LastLibraryError();
    auto getEntryPoints =
        reinterpret_cast<GetEntryPoints>(GetProcAddress(module, MAKEINTRESOURCE(1)));
    auto initialize = reinterpret_cast<Initialize>(GetProcAddress(module, MAKEINTRESOURCE(2)));
    auto shutdown = reinterpret_cast<Shutdown>(GetProcAddress(module, MAKEINTRESOURCE(3)));
    ASSERT_NE(getEntryPoints, nullptr);
    ASSERT_NE(initialize, nullptr);
    ASSERT_NE(shutdown, nullptr);
    // Ordinals end at 3, which matches the three exported names.
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCE(4)), nullptr);
    // Looking up by name has to give the very address that the ordinal gave, so that a host may
    // use either way.
    EXPECT_EQ(reinterpret_cast<GetEntryPoints>(GetProcAddress(module, "NP_GETENTRYPOINTS")),
              getEntryPoints);
    EXPECT_EQ(reinterpret_cast<Initialize>(GetProcAddress(module, "NP_INITIALIZE")), initialize);
    EXPECT_EQ(reinterpret_cast<Shutdown>(GetProcAddress(module, "NP_SHUTDOWN")), shutdown);
    EXPECT_EQ(GetProcAddress(module, "NPP_New"), nullptr) << "reached only through the table";

    // Each ordinal is the entry point it names: their answers to null tables tell them apart.
    EXPECT_EQ(getEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    EXPECT_EQ(initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    // Shutdown has to succeed even though Initialize has just refused its table.
    EXPECT_EQ(shutdown(), NPERR_NO_ERROR);
    // The caller fills in the size before the call. All else starts as zero, so a newp that is not
    // null afterwards was put there by the module.
    NPPluginFuncs funcs{};
    funcs.size = sizeof funcs;
    ASSERT_EQ(getEntryPoints(&funcs), NPERR_NO_ERROR);
    EXPECT_EQ(funcs.version, 6);
    EXPECT_NE(funcs.newp, nullptr);
    // The pointers fetched above lead into the module and must not be called past this point. One
    // FreeLibrary balances the one LoadLibrary, so the count of loaded libraries returns to zero.
    FreeLibrary(module);
    EXPECT_EQ(win16::LoadedLibraryCount(), 0u);
}

TEST_F(PlayerModule, RegistersItsTypesExtensionsAndDescriptionInItsVersionBlock) {
    std::vector<uint8_t> block = ReadBlock(KLX_PLAYER_MODULE);
    // The order of the entries matters as well as their text: the loop below expects the values at
    // rising addresses in the block, so a new entry belongs here at the place it has in the
    // resource.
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
    // Null lies below any address in the block, so the first entry passes the order check.
    const uint8_t* previous = nullptr;
    for (const auto& [key, text] : entries) {
        // The block's name is the language and code page in hexadecimal: 0409 is US English, 04E4
        // is 1252.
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
    // The same pair as in the path above, stored as two little-endian 16-bit words: 09 04 is
    // 0x0409 and E4 04 is 0x04E4.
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
