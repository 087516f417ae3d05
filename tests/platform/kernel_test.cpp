/*
 * Drives the Win16 kernel calls of the system from outside: global memory handles, file handles
 * opened for reading, the Windows directory and the mapping of DOS paths to host folders. The
 * state behind these calls belongs to the process, so the fixtures restart the system before and
 * after a test, and the tests can then expect exact counts and handle values. Tests that need
 * files on disk use a derived fixture with a scratch folder. Several tests restart the system
 * midway, to apply a configuration or to show that blocks or open files do not outlive it.
 */
#include "platform/win16/kernel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win16/system.h"
#include "tests/support/fifo.h"

namespace {

namespace fs = std::filesystem;

// Tests here leave blocks allocated, so without the restart in SetUp the exact counts of live
// blocks would depend on which test ran before. The restart in TearDown drops drives and
// directories that a test configured.
class Kernel : public ::testing::Test {
protected:
    void SetUp() override { win16::SystemStart(); }
    void TearDown() override { win16::SystemStart(); }
};

// Takes a copy of the block's bytes, which stays valid after the block is gone. The lock is given
// back before returning, so the lock count is unchanged and the block can still be freed. The
// handle must name a live block.
std::vector<uint8_t> Contents(HGLOBAL h) {
    const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(h));
    std::vector<uint8_t> v(p, p + GlobalSize(h));
    GlobalUnlock(h);
    return v;
}

TEST_F(Kernel, BlocksWithoutZeroInitHoldLeftoverBytes) {
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 4096);
    HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 4096);
    HGLOBAL z = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4096);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    ASSERT_NE(z, 0);
    std::vector<uint8_t> ca = Contents(a), cb = Contents(b), cz = Contents(z);
    ASSERT_EQ(ca.size(), 4096u);
    // The leftovers hold no zero byte at all, so code that wrongly counts on cleared memory, for
    // example on a string's terminator, cannot pass by luck.
    for (uint8_t x : ca)
        ASSERT_NE(x, 0);
    EXPECT_NE(ca, cb) << "every block has leftovers of its own";
    EXPECT_EQ(cz, std::vector<uint8_t>(4096, 0));

    // The same run on a fresh system leaves the same bytes.
    win16::SystemStart();
    // This is the first allocation after a restart, as `a` was, so it is compared with `ca` and
    // not `cb`: the fill depends on the run's own sequence, not on chance.
    HGLOBAL again = GlobalAlloc(GMEM_MOVEABLE, 4096);
    EXPECT_EQ(Contents(again), ca);
}

TEST_F(Kernel, LockCountsAndFreeing) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 100);
    ASSERT_NE(h, 0);
    EXPECT_EQ(win16::LiveGlobalBlocks(), 1u);
    void* p = GlobalLock(h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GlobalLock(h), p) << "a block never moves";
    // GlobalFree gives back the handle on failure and 0 on success. Two locks are held here: the
    // first unlock leaves one and returns TRUE, the second brings the count to zero and returns
    // FALSE, and then the free succeeds.
    EXPECT_EQ(GlobalFree(h), h) << "a locked block is not freed";
    EXPECT_EQ(GlobalUnlock(h), TRUE) << "still locked once";
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GlobalFree(h), 0);
    EXPECT_EQ(win16::LiveGlobalBlocks(), 0u);

    // The freed handle names nothing, and the next block gets another handle.
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    HGLOBAL next = GlobalAlloc(GMEM_MOVEABLE, 100);
    EXPECT_NE(next, 0);
    // A new block must not take over the handle just freed, or a stale copy of that handle would
    // silently reach the new block.
    EXPECT_NE(next, h);
    EXPECT_EQ(GlobalLock(0), nullptr);
}

TEST_F(Kernel, SizesOutsideTheLimitsAreRefused) {
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0), 0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 16u * 1024 * 1024 + 1), 0);
    HGLOBAL big = GlobalAlloc(GMEM_FIXED, 65535);
    ASSERT_NE(big, 0);
    EXPECT_EQ(GlobalSize(big), 65535u);
    // Only the third request made a block: the two refused ones must leave nothing behind in the
    // count.
    EXPECT_EQ(win16::LiveGlobalBlocks(), 1u);
}

TEST_F(Kernel, FaultInjectionFailsChosenAllocations) {
    // `sizes` and `fails` run in parallel: entry i is the size asked for in call i and whether
    // that call must return 0.
    struct Case {
        const char* name;
        void (*plan)();
        std::vector<DWORD> sizes;
        std::vector<bool> fails;
    };
    // The first number given to FailNextCalls is how many calls fail, the optional second how many
    // pass before that. With 1 and 1, call 0 passes, call 1 fails and call 2 passes. The plan by
    // size has no count: it hits calls 0 and 2 and leaves the 65535-byte request between them
    // alone.
    const Case cases[] = {
        {"the second of three",
         [] { win16::FailNextCalls(win16::FaultPoint::GlobalAlloc, 1, 1); },
         {10, 10, 10},
         {false, true, false}},
        {"the next two",
         [] { win16::FailNextCalls(win16::FaultPoint::GlobalAlloc, 2); },
         {10, 20, 30},
         {true, true, false}},
        {"every one of 4096 bytes",
         [] { win16::FailCallsOfSize(win16::FaultPoint::GlobalAlloc, 4096); },
         {4096, 65535, 4096},
         {true, false, true}},
    };
    for (const Case& c : cases) {
        // The restart comes before the plan, so that the plan's calls are counted from the loop's
        // first allocation.
        win16::SystemStart();
        c.plan();
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, c.sizes[i]);
            EXPECT_EQ(h == 0, c.fails[i]) << c.name << ", call " << i;
        }
    }
}

TEST_F(Kernel, CallsAreTraced) {
    win16::TraceEnable(true);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1028);
    GlobalFree(h);
    ASSERT_EQ(win16::TraceEntries().size(), 2u);
    // The flags are traced as one hexadecimal word, 0x0002 for GMEM_MOVEABLE plus 0x0040 for
    // GMEM_ZEROINIT, while sizes and handles are decimal.
    EXPECT_EQ(win16::TraceEntries()[0], "GlobalAlloc(0x0042, 1028)");
    EXPECT_EQ(win16::TraceEntries()[1], "GlobalFree(" + std::to_string(h) + ")");
}

// Adds a scratch folder named after the process id, so test processes running at once do not share
// it. TearDown restarts the system first, which closes files a test left open, and removes the
// folder after that.
class KernelFiles : public Kernel {
protected:
    void SetUp() override {
        Kernel::SetUp();
        dir_ = fs::temp_directory_path() / ("klx_kernel_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        Kernel::TearDown();
        fs::remove_all(dir_);
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        fs::path p = dir_ / name;
        // The stream is a temporary, destroyed at the end of this statement, so the bytes are
        // flushed and the file closed before the caller opens it by the returned path.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    fs::path dir_;
};

TEST_F(KernelFiles, ReadsComeShortAtTheEndOfTheFile) {
    std::string path = Write("ten.bin", "0123456789");
    // The player builds paths with "\" separators.
    std::string dosPath = dir_.string() + "\\ten.bin";
    OFSTRUCT of;
    HFILE f = OpenFile(dosPath.c_str(), &of, OF_READ);
    ASSERT_NE(f, HFILE_ERROR);
    EXPECT_EQ(of.cBytes, sizeof(OFSTRUCT));
    EXPECT_STREQ(of.szPathName, path.c_str());
    EXPECT_EQ(win16::OpenFileCount(), 1u);

    // The file has 10 bytes. Reading 4 leaves 6, a read of 0 moves nothing, a read of 8 gets the
    // remaining 6, and the next one returns 0 for the end of the file. A null buffer is an error
    // even there, not a read of 0.
    char buf[8] = {};
    EXPECT_EQ(_lread(f, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(_lread(f, buf, 0), 0u);
    EXPECT_EQ(_lread(f, buf, 8), 6u);
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(_lread(f, buf, 8), 0u);
    EXPECT_EQ(_lread(f, nullptr, 8), static_cast<UINT>(HFILE_ERROR));
    EXPECT_EQ(_lclose(f), 0);
    EXPECT_EQ(win16::OpenFileCount(), 0u);
    EXPECT_EQ(_lclose(f), HFILE_ERROR);
    EXPECT_EQ(_lread(f, buf, 4), static_cast<UINT>(HFILE_ERROR));
}

TEST_F(KernelFiles, OpenFailuresGiveDosErrorCodes) {
    std::string file = Write("a.nmz", "x");
    struct Case {
        std::string path;
        UINT style;
        WORD error;
    };
    // The codes are the DOS ones: 1 invalid function, 2 file not found, 3 path not found, 5 access
    // denied. A file used as a folder gives 3, not 2, because the failure lies in the path before
    // the last name. Styles that write or create are refused even though the file exists.
    const Case cases[] = {
        {(dir_ / "missing.nmz").string(), OF_READ, 2},
        {(dir_ / "a.nmz" / "b.nmz").string(), OF_READ, 3},
        {dir_.string(), OF_READ, 5},
        {"", OF_READ, 2},
        {file, 0x0001 /* OF_WRITE */, 1},
        {file, 0x1000 /* OF_CREATE */, 1},
        {std::string(5000, 'a'), OF_READ, 3},
    };
    for (const Case& c : cases) {
        OFSTRUCT of;
        EXPECT_EQ(OpenFile(c.path.c_str(), &of, c.style), HFILE_ERROR) << c.path.substr(0, 60);
        EXPECT_EQ(of.nErrCode, c.error) << c.path.substr(0, 60);
    }
    EXPECT_EQ(OpenFile(nullptr, nullptr, OF_READ), HFILE_ERROR);
    HFILE shared = OpenFile(file.c_str(), nullptr, OF_READ | OF_SHARE_DENY_NONE);
    EXPECT_NE(shared, HFILE_ERROR);
    EXPECT_EQ(win16::OpenFileCount(), 1u);
    win16::SystemStart();
    EXPECT_EQ(win16::OpenFileCount(), 0u) << "a fresh system closes what was left open";
}

TEST_F(KernelFiles, OnlyRegularFilesAreOpenedAndNothingElseIsWaitedFor) {
    const klx_test::TempFifo fifo((dir_ / "pipe.nmz").string());
    ASSERT_TRUE(fifo.made);
    OFSTRUCT of;
    // Starts as 0, not HFILE_ERROR, so the check below also proves that the call ran and set it.
    // Opening a FIFO for reading normally blocks until a writer appears, hence the guarded call.
    HFILE result = 0;
    EXPECT_TRUE(fifo.ReturnsWithoutAWriter([&] {
        result = OpenFile(fifo.path.c_str(), &of, OF_READ);
    })) << "OpenFile waited for a writer";
    EXPECT_EQ(result, HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, 5);
    // A device is refused the same way.
    EXPECT_EQ(OpenFile("/dev/null", &of, OF_READ), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, 5);
    EXPECT_EQ(win16::OpenFileCount(), 0u);

    // A regular file still opens and reads.
    const std::string file = Write("a.bin", "abc");
    const HFILE f = OpenFile(file.c_str(), &of, OF_READ);
    ASSERT_NE(f, HFILE_ERROR);
    char buf[4] = {};
    EXPECT_EQ(_lread(f, buf, 4), 3u);
    EXPECT_EQ(_lclose(f), 0);
}

TEST_F(KernelFiles, HandlesAreSmallAndReused) {
    std::string file = Write("a.bin", "abc");
    HFILE a = OpenFile(file.c_str(), nullptr, OF_READ);
    HFILE b = OpenFile(file.c_str(), nullptr, OF_READ);
    // Numbering starts at 5, as 0 to 4 are the standard handles under DOS. After 5 is closed, the
    // next open takes it again although 6 is still in use: the lowest free number wins.
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 6);
    _lclose(a);
    EXPECT_EQ(OpenFile(file.c_str(), nullptr, OF_READ), 5);
}

TEST_F(Kernel, WindowsDirectoryResultAndTruncation) {
    win16::SystemConfig config;
    config.windowsDirectory = "/srv/klx/WINDOWS/";
    win16::SystemStart(config);
    const std::string want = "/srv/klx/WINDOWS";  // 16 characters
    struct Case {
        UINT size;
        UINT result;
        std::string contents;
    };
    // When the path fits, the result is its length without the terminator, 16. When it does not,
    // the result is the size needed with the terminator, 17, and the buffer gets an empty string.
    // Size 17 is the smallest that fits.
    const Case cases[] = {
        {255, 16, want},
        {17, 16, want},
        {16, 17, ""},
        {1, 17, ""},
    };
    for (const Case& c : cases) {
        char buf[300];
        // The filler makes stray writes visible: the byte at index `size`, the first one past the
        // buffer as the call knows it, must still be 'x'.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(GetWindowsDirectory(buf, c.size), c.result) << c.size;
        EXPECT_EQ(std::string(buf), c.contents) << c.size;
        EXPECT_EQ(buf[c.size], 'x') << "nothing is written past the buffer, size " << c.size;
    }
    EXPECT_EQ(GetWindowsDirectory(nullptr, 0), 17u);

    // The fallback animation path the player builds from it.
    char path[512];
    GetWindowsDirectory(path, 255);
    std::strcat(path, "\\Download.nmz");
    EXPECT_STREQ(path, "/srv/klx/WINDOWS\\Download.nmz");
}

TEST_F(Kernel, WindowsDirectoryIsOnDriveCByDefault) {
    win16::SystemStart();
    char buf[256];
    EXPECT_EQ(GetWindowsDirectory(buf, sizeof buf), 10u);
    EXPECT_STREQ(buf, "C:\\WINDOWS");
}

TEST_F(Kernel, DriveCDefaultsToAFolderInTheUserDataDirectory) {
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable. The old value is put back before TearDown restarts the system.
    std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", "/home/someone/data", 1);
    win16::SystemStart();
    EXPECT_EQ(win16::DriveFolder('c'), "/home/someone/data/klavox/c");
    EXPECT_EQ(win16::DriveFolder('D'), "") << "no other drive unless configured";
    if (old) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

TEST_F(KernelFiles, DosPathsMapIntoTheirDrivesFolder) {
    fs::create_directories(dir_ / "c" / "Windows");
    fs::create_directories(dir_ / "c" / "NETSCAPE" / "CACHE");
    std::ofstream(dir_ / "c" / "Windows" / "Download.nmz") << "fallback";
    std::ofstream(dir_ / "c" / "NETSCAPE" / "CACHE" / "K0000001.MID") << "tune";
    std::ofstream(dir_ / "outside.txt") << "secret";
    // Drive letters are given in both cases and one folder with a trailing slash, while the
    // expected host paths have a single slash. outside.txt lies beside the folder of drive C,
    // exactly where a ".." that climbed past the root would arrive.
    win16::SystemConfig config;
    config.drives['c'] = (dir_ / "c").string() + "/";
    config.drives['D'] = (dir_ / "d").string();
    win16::SystemStart(config);

    const std::string c = (dir_ / "c").string();
    struct Case {
        const char* name;
        const char* path;
        std::string host;  // empty: no such drive
    };
    const Case cases[] = {
        {"letter case of every name is free", "c:\\WINDOWS\\DOWNLOAD.NMZ",
         c + "/Windows/Download.nmz"},
        {"forward slashes separate too", "C:/netscape/cache/k0000001.mid",
         c + "/NETSCAPE/CACHE/K0000001.MID"},
        {"dot dot stops at the drive's root", "C:\\..\\..\\outside.txt", c + "/outside.txt"},
        {"dot and doubled separators", "C:\\.\\WINDOWS\\\\Download.nmz",
         c + "/Windows/Download.nmz"},
        {"a name that does not exist yet keeps its case", "C:\\NETSCAPE\\CACHE\\New.Wav",
         c + "/NETSCAPE/CACHE/New.Wav"},
        {"the root of a drive", "C:\\", c},
        {"a drive without a folder", "E:\\x", ""},
    };
    // HostPathOf only maps names: it succeeds for files that do not exist and fails when the drive
    // has no folder.
    for (const Case& k : cases) {
        std::string host;
        EXPECT_EQ(win16::HostPathOf(k.path, &host), !k.host.empty()) << k.name;
        if (!k.host.empty()) {
            EXPECT_EQ(host, k.host) << k.name;
        }
    }

    OFSTRUCT of;
    const HFILE f = OpenFile("C:\\WINDOWS\\Download.nmz", &of, OF_READ);
    ASSERT_NE(f, HFILE_ERROR);
    // A path with a drive letter is reported back in its DOS spelling, not as the host file it was
    // mapped to.
    EXPECT_STREQ(of.szPathName, "C:\\WINDOWS\\Download.nmz");
    char buf[16] = {};
    EXPECT_EQ(_lread(f, buf, sizeof buf), 8u);
    EXPECT_STREQ(buf, "fallback");
    _lclose(f);
    EXPECT_EQ(OpenFile("C:\\..\\outside.txt", &of, OF_READ), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, 2) << "the file outside the drive is not reached";
    EXPECT_EQ(OpenFile("E:\\WINDOWS\\Download.nmz", &of, OF_READ), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, 3);
}

}  // namespace
