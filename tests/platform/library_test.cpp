// Loading modules by their files: start-up and exit routines, exports by ordinal and name, uses
// counted, and files that are not such modules refused before or after the system loader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/win16/kernel.h"
#include "platform/win16/kernel/elf_file.h"
#include "platform/win16/module_format.h"
#include "platform/win16/system.h"
#include "tests/platform/library_test_support.h"

namespace {

namespace fs = std::filesystem;
using library_test::ScratchFolder;

using AddFunction = int16_t (*)(int16_t, int16_t);
using StartupFunction = int (*)(HINSTANCE*, WORD*, bool*);
using WatchExitFunction = void (*)(int16_t*);
using HiddenFunction = int (*)();

// Loaded modules belong to the process like the rest of the system. The restart on both sides
// unloads what a failed assertion may have left behind, so the counts of loaded libraries start at
// zero.
class Libraries : public ::testing::Test {
protected:
    void SetUp() override { win16::SystemStart(); }
    void TearDown() override { win16::SystemStart(); }
};

TEST_F(Libraries, LoadRunsTheStartupRoutineAndFindsExportsByOrdinalAndName) {
    HINSTANCE module = LoadLibrary(KLX_TEST_MODULE);
    // One return value carries both outcomes: below HINSTANCE_ERROR it is an error code, from
    // there on a module handle. The text of LastLibraryError is empty after a success.
    ASSERT_GE(module, HINSTANCE_ERROR) << win16::LastLibraryError();
    EXPECT_EQ(win16::LastLibraryError(), "");

    auto startup = reinterpret_cast<StartupFunction>(GetProcAddress(module, "TM_STARTUP"));
    ASSERT_NE(startup, nullptr);
    HINSTANCE instance = 0;
    WORD heapSize = 0;
    bool emptyCommandLine = false;
    EXPECT_EQ(startup(&instance, &heapSize, &emptyCommandLine), 1);
    EXPECT_EQ(instance, module) << "the start-up routine gets the instance handle";
    EXPECT_EQ(heapSize, 512) << "HEAPSIZE of the module definition";
    EXPECT_TRUE(emptyCommandLine);

    auto add = reinterpret_cast<AddFunction>(GetProcAddress(module, MAKEINTRESOURCE(1)));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(reinterpret_cast<AddFunction>(GetProcAddress(module, "TM_ADD")), add);
    EXPECT_EQ(reinterpret_cast<AddFunction>(GetProcAddress(module, "tm_Add")), add)
        << "names are compared without regard to case";
    // Ordinal and name must lead to the same address, so the pointers are compared, not just the
    // results of calling them.
    EXPECT_EQ(reinterpret_cast<StartupFunction>(GetProcAddress(module, MAKEINTRESOURCE(2))),
              startup);
    // The ordinal sits in the low word of the name pointer, as a cast of MAKELONG gives it.
    EXPECT_EQ(GetProcAddress(module,
                             reinterpret_cast<const char*>(static_cast<uintptr_t>(MAKELONG(2, 0)))),
              reinterpret_cast<FARPROC>(startup));

    using WindowsDirFunction = UINT (*)(char*, UINT);
    auto windowsDir = reinterpret_cast<WindowsDirFunction>(GetProcAddress(module, "TM_WINDOWSDIR"));
    ASSERT_NE(windowsDir, nullptr);
    char fromModule[256] = {}, fromHere[256] = {};
    EXPECT_EQ(windowsDir(fromModule, sizeof fromModule), GetWindowsDirectory(fromHere, 256));
    EXPECT_STREQ(fromModule, fromHere) << "the module calls the one system of the process";

    auto hidden = reinterpret_cast<HiddenFunction>(GetProcAddress(module, MAKEINTRESOURCE(7)));
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden(), 7);
    EXPECT_EQ(GetProcAddress(module, "TM_HIDDEN"), nullptr) << "exported by ordinal only";

    // Lookups that must find nothing: ordinals without an export, a mere prefix of TM_ADD, the
    // module's own start-up and exit routines, a handle that names no module, and a null name.
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCE(0)), nullptr);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCE(4)), nullptr);
    EXPECT_EQ(GetProcAddress(module, "TM_AD"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "LibMain"), nullptr) << "start-up routine is not an export";
    EXPECT_EQ(GetProcAddress(module, "WEP"), nullptr) << "exit routine is not an export";
    EXPECT_EQ(GetProcAddress(static_cast<HINSTANCE>(module + 1), MAKEINTRESOURCE(1)), nullptr);
    EXPECT_EQ(GetProcAddress(module, nullptr), nullptr);
    FreeLibrary(module);
}

TEST_F(Libraries, UsesAreCountedAndTheLastFreeRunsTheExitRoutine) {
    HINSTANCE first = LoadLibrary(KLX_TEST_MODULE);
    ASSERT_GE(first, HINSTANCE_ERROR) << win16::LastLibraryError();
    // The same file by another path is the same module: one start-up, one handle.
    fs::path other =
        fs::path(KLX_TEST_MODULE).parent_path() / "." / fs::path(KLX_TEST_MODULE).filename();
    // The "." makes the path text differ while the file is the same, so modules must be told apart
    // by file and not by spelling. This second load adds a use: the start-up count read below is
    // still 1, and two frees are needed.
    HINSTANCE second = LoadLibrary(other.c_str());
    EXPECT_EQ(second, first);
    EXPECT_EQ(win16::LoadedLibraryCount(), 1u);

    auto startup = reinterpret_cast<StartupFunction>(GetProcAddress(first, MAKEINTRESOURCE(2)));
    auto watch = reinterpret_cast<WatchExitFunction>(GetProcAddress(first, MAKEINTRESOURCE(3)));
    ASSERT_NE(startup, nullptr);
    ASSERT_NE(watch, nullptr);
    HINSTANCE instance;
    WORD heap;
    bool empty;
    EXPECT_EQ(startup(&instance, &heap, &empty), 1);
    // The module keeps the address of this local and its exit routine writes the reason there, so
    // the variable must live until the module is unloaded. The value -1 shows that the routine has
    // not run yet.
    int16_t reason = -1;
    watch(&reason);

    FreeLibrary(first);
    EXPECT_EQ(reason, -1) << "one use is left";
    EXPECT_NE(GetProcAddress(first, MAKEINTRESOURCE(1)), nullptr);
    FreeLibrary(0x1234);  // names no module: ignored
    FreeLibrary(first);
    EXPECT_EQ(reason, WEP_FREE_DLL);
    EXPECT_EQ(win16::LoadedLibraryCount(), 0u);
    EXPECT_EQ(GetProcAddress(first, MAKEINTRESOURCE(1)), nullptr) << "the handle names nothing";
    FreeLibrary(first);  // a stale handle is ignored too

    // Loaded again, the module starts afresh under a new handle.
    HINSTANCE again = LoadLibrary(KLX_TEST_MODULE);
    ASSERT_GE(again, HINSTANCE_ERROR);
    EXPECT_NE(again, first);
    FreeLibrary(again);
}

TEST_F(Libraries, RestartingTheSystemUnloadsModulesWithTheSystemExitReason) {
    HINSTANCE module = LoadLibrary(KLX_TEST_MODULE);
    ASSERT_GE(module, HINSTANCE_ERROR);
    // A second use, so that the restart has to unload the module whatever its use count is. A
    // single FreeLibrary would not be enough here.
    LoadLibrary(KLX_TEST_MODULE);
    int16_t reason = -1;
    reinterpret_cast<WatchExitFunction>(GetProcAddress(module, MAKEINTRESOURCE(3)))(&reason);
    win16::SystemStart();
    EXPECT_EQ(reason, WEP_SYSTEM_EXIT);
    EXPECT_EQ(win16::LoadedLibraryCount(), 0u);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCE(1)), nullptr);
}

TEST_F(Libraries, AModuleWhoseStartupRoutineFailsIsNotLoaded) {
    // The file itself is a valid module, so the failure has its own code, distinct from the one
    // for invalid files, and the module must be unloaded again.
    EXPECT_EQ(LoadLibrary(KLX_TEST_MODULE_REFUSING), LOADLIBRARY_NO_RESOURCES);
    EXPECT_NE(win16::LastLibraryError().find("start-up"), std::string::npos)
        << win16::LastLibraryError();
    EXPECT_EQ(win16::LoadedLibraryCount(), 0u);
}

TEST_F(Libraries, AModuleNeedingALibraryThatIsMissingIsRefusedByTheSystemLoader) {
    std::vector<uint8_t> bytes = library_test::ReadBytes(KLX_TEST_MODULE);
    // .dynstr holds the names of the libraries the module needs. Changing one letter in place
    // keeps the length, so no offset in the file moves: the copy passes the file checks and fails
    // in the system loader, which gives LOADLIBRARY_INVALID_DLL instead of
    // LOADLIBRARY_INVALID_FILE.
    win16::ElfSection names = library_test::SectionOf(bytes, ".dynstr");
    auto first = bytes.begin() + static_cast<std::ptrdiff_t>(names.offset);
    auto last = first + static_cast<std::ptrdiff_t>(names.size);
    const char needed[] = "libklxsystem.so";
    auto at = std::search(first, last, needed, needed + sizeof needed - 1);
    ASSERT_NE(at, last) << "the module needs the system's library";
    at[3] = 'X';  // "libXlxsystem.so"
    ScratchFolder folder;
    std::string path = folder.Write("needs_missing.so", bytes);
    EXPECT_EQ(LoadLibrary(path.c_str()), LOADLIBRARY_INVALID_DLL);
    EXPECT_NE(win16::LastLibraryError().find("libXlxsystem.so"), std::string::npos)
        << win16::LastLibraryError();
    EXPECT_EQ(win16::LoadedLibraryCount(), 0u);
}

TEST_F(Libraries, PathsThatNameNoModuleFileAreRefused) {
    ScratchFolder folder;
    std::string text = folder.Write("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    struct Case {
        std::string path;
        HINSTANCE code;
    };
    // A missing file and a path that runs through a plain file get different codes. A folder, a
    // text file and an empty file can be found but are no modules, so they share
    // LOADLIBRARY_INVALID_FILE.
    const Case cases[] = {
        {"", LOADLIBRARY_FILE_NOT_FOUND},
        {(folder.path() / "missing.so").string(), LOADLIBRARY_FILE_NOT_FOUND},
        {text + "/inside.so", LOADLIBRARY_PATH_NOT_FOUND},
        {folder.path().string(), LOADLIBRARY_INVALID_FILE},
        {text, LOADLIBRARY_INVALID_FILE},
        {folder.Write("empty.so", {}), LOADLIBRARY_INVALID_FILE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadLibrary(c.path.c_str()), c.code) << c.path;
        EXPECT_NE(win16::LastLibraryError(), "") << c.path;
    }
    EXPECT_EQ(LoadLibrary(nullptr), LOADLIBRARY_FILE_NOT_FOUND);
    EXPECT_EQ(win16::LoadedLibraryCount(), 0u);
}

// ---- Damaged copies of the test module ----------------------------------------------------------

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    // Low byte first, as in the little-endian files being edited: 0x1234 is stored as 34 12. The
    // wider helpers build on this one, and at() throws rather than write past the end.
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    Put32(b, at, static_cast<uint32_t>(v));
    Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}
uint64_t Get64(const std::vector<uint8_t>& b, size_t at) {
    uint64_t v = 0;
    // Goes from the highest byte down, shifting the earlier ones up, so the byte at `at` ends as
    // the lowest.
    for (int i = 7; i >= 0; --i)
        v = v << 8 | b.at(at + static_cast<size_t>(i));
    return v;
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(Get16(b, at)) | static_cast<uint32_t>(Get16(b, at + 2)) << 16;
}

// The offset of the section header of `name` (a 64-bit file).
size_t SectionHeaderOffset(const std::vector<uint8_t>& b, const char* name) {
    // SectionOf tells where a section's contents lie, not where its header is. The loop therefore
    // walks the header table, 64 bytes per entry, until offset, size and address all agree. The
    // table's start is read at byte 40 of the file header and the number of entries at byte 60.
    win16::ElfSection wanted = library_test::SectionOf(b, name);
    size_t shoff = static_cast<size_t>(Get64(b, 40));
    for (size_t i = 0; i < Get16(b, 60); ++i) {
        size_t at = shoff + i * 64;
        if (Get64(b, at + 24) == wanted.offset && Get64(b, at + 32) == wanted.size &&
            Get64(b, at + 16) == wanted.address)
            return at;
    }
    ADD_FAILURE() << "no section header of " << name;
    return 0;
}

// One way to spoil a good module. `apply` edits the bytes in memory, so the built module stays
// intact. `name` also becomes part of the test's name, so it must be unique and made of letters
// and digits.
struct Damage {
    const char* name;
    const char* reason;  // part of the error message
    std::function<void(std::vector<uint8_t>&)> apply;
};
// The test list and failures show the case by its name.
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

class DamagedModules : public ::testing::TestWithParam<Damage> {
protected:
    void SetUp() override { win16::SystemStart(); }
    void TearDown() override { win16::SystemStart(); }
};

TEST_P(DamagedModules, AreRefusedAsInvalidFiles) {
    if (!win16::NativeElfIs64())
        GTEST_SKIP() << "the damages are placed for 64-bit files";
    std::vector<uint8_t> bytes = library_test::ReadBytes(KLX_TEST_MODULE);
    // A 64-bit ELF header takes 64 bytes, so the edits at fixed header positions stay inside the
    // file.
    ASSERT_GT(bytes.size(), 64u);
    GetParam().apply(bytes);
    ScratchFolder folder;
    std::string path = folder.Write("damaged.so", bytes);
    // The code is the same for each damage, so the message has to show that the intended check
    // refused the file and not an earlier one. The count must be zero also for copies the system
    // loader had already mapped.
    EXPECT_EQ(LoadLibrary(path.c_str()), LOADLIBRARY_INVALID_FILE);
    EXPECT_NE(win16::LastLibraryError().find(GetParam().reason), std::string::npos)
        << win16::LastLibraryError();
    EXPECT_EQ(win16::LoadedLibraryCount(), 0u);
}

// The cases with fixed numbers edit the ELF header: byte 5 is the byte order, 16 the file type, 18
// the processor (62 is x86-64, 183 is AArch64, and the one that is not native is taken), 24 the
// entry point, 40 the start of the section headers. Setting that start to 8 bytes before the end
// leaves no room for even one 64-byte header.
const Damage kDamages[] = {
    {"NotElf", "not an ELF file", [](std::vector<uint8_t>& b) { b[1] = 'X'; }},
    {"BigEndian", "not little-endian", [](std::vector<uint8_t>& b) { b[5] = 2; }},
    {"Program", "not a shared library", [](std::vector<uint8_t>& b) { Put16(b, 16, 2); }},
    {"OtherProcessor", "another processor",
     [](std::vector<uint8_t>& b) { Put16(b, 18, win16::NativeElfMachine() == 62 ? 183 : 62); }},
    {"NoEntryPoint", "no start-up routine", [](std::vector<uint8_t>& b) { Put64(b, 24, 0); }},
    {"EntryPointInData", "no start-up routine",
     [](std::vector<uint8_t>& b) { Put64(b, 24, 0x10); }},
    {"SectionHeadersPastTheEnd", "section headers lie outside",
     [](std::vector<uint8_t>& b) { Put64(b, 40, b.size() - 8); }},
    // Cut right after its program headers, wherever the build laid the rest out: the headers
    // are whole, the first loadable segment (which begins with them) is not.
    {"CutAfterItsHeaders", "segment lies outside the file",
     [](std::vector<uint8_t>& b) { b.resize(Get64(b, 32) + size_t{Get16(b, 56)} * 56); }},
    {"HeaderCountsElsewhere", "counts elsewhere",
     [](std::vector<uint8_t>& b) { Put16(b, 62, 0xFFFF); }},
    {"SectionNameOutsideItsTable", "outside the name table",
     [](std::vector<uint8_t>& b) { Put32(b, SectionHeaderOffset(b, ".dynsym"), 0x7FFFFFFF); }},
    {"NoExportTable", "no export table",
     [](std::vector<uint8_t>& b) {
         // A section header begins with the offset of its name in .shstrtab. Changing the name's
         // second letter hides the table from a search by name while its contents stay whole. The
         // header has to be found first, since that search uses the name too.
         size_t header = SectionHeaderOffset(b, win16::kExportSectionName);
         b.at(library_test::SectionOf(b, ".shstrtab").offset + Get32(b, header) + 1) = 'X';
     }},
    {"TwoExportTables", "two sections",
     [](std::vector<uint8_t>& b) {
         size_t exports = SectionHeaderOffset(b, win16::kExportSectionName);
         size_t other = SectionHeaderOffset(b, ".dynstr");
         // Copies the four-byte name offset, so .dynstr now goes by the export section's name as
         // well. Both headers are looked up before this, while their names still differ.
         for (int i = 0; i < 4; ++i)
             b.at(other + static_cast<size_t>(i)) = b.at(exports + i);
     }},
    // The rest pass the file checks and are refused once the system loader has mapped them.
    {"ExportTableOfUnknownForm", "unknown form",
     [](std::vector<uint8_t>& b) {
         // Flipping the bits guarantees a different byte whatever the table begins with, which a
         // fixed value would not.
         b.at(library_test::SectionOf(b, win16::kExportSectionName).offset) ^= 0xFF;
     }},
    {"ExportTableLongerThanItsSection", "longer than its section",
     [](std::vector<uint8_t>& b) {
         // Raises a 16-bit field of the table's head to 65535, so that the table claims more than
         // its section holds.
         Put16(b, library_test::SectionOf(b, win16::kExportSectionName).offset + 6, 0xFFFF);
     }},
    {"ExportNameThatNoSymbolHas", "not the symbol it names",
     [](std::vector<uint8_t>& b) {
         win16::ElfSection names = library_test::SectionOf(b, ".dynstr");
         auto first = b.begin() + static_cast<std::ptrdiff_t>(names.offset);
         auto last = first + static_cast<std::ptrdiff_t>(names.size);
         const char needle[] = "TM_ADD";
         // The search includes the terminator, so it cannot stop at a longer name that merely
         // begins with TM_ADD. The edit below turns the symbol into TM_ADX, and the export's name
         // no longer agrees with it.
         auto at = std::search(first, last, needle, needle + sizeof needle);
         ASSERT_NE(at, last);
         at[5] = 'X';
     }},
};

// Each damage becomes a test of its own, named after the case instead of its index, for example
// Libraries/DamagedModules.AreRefusedAsInvalidFiles/NotElf.
INSTANTIATE_TEST_SUITE_P(Libraries, DamagedModules, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
