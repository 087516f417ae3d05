// The browser's cache: one copy of each URL under one 8.3 name for the whole run, handed over
// again while its file is there, and the copies kept under a size limit without ever removing one
// that is in use.
#include "browser/cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win16/kernel.h"
#include "platform/win16/mmsystem.h"
#include "platform/win16/system.h"

namespace {

namespace fs = std::filesystem;

TEST(Cache, NamesAreMadeByTheBrowserInEightThreeForm) {
    struct Case {
        uint32_t serial;
        const char* extension;
        const char* name;
    };
    const Case cases[] = {
        {1, "nmz", "K0000001.NMZ"},       {0x2A, "Mid", "K000002A.MID"},
        {3, "html", "K0000003.HTM"},      {4, "", "K0000004"},
        {5, "w%2e/\\av", "K0000005.W2E"}, {0xFFFFFFFF, "wav", "KFFFFFFF.WAV"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(browser::CacheFileName(c.serial, c.extension), c.name) << c.serial;
}

// Two browsers of one user share drive C:; while one holds the cache folder, the other writes
// into a folder of its own, so neither overwrites the other's files of the same name.
TEST(Cache, ABrowserNeverWritesIntoAFolderAnotherHolds) {
    const fs::path dir = fs::temp_directory_path() / ("klavox-cache-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    win16::SystemConfig config;
    config.drives['C'] = (dir / "c").string();
    win16::SystemStart(config);
    browser::ResetCache();
    const uint8_t mine[] = {'m', 'i', 'n', 'e'};
    std::string error;

    // Another browser (another open file description: another process, as far as locks go).
    fs::create_directories(dir / "c" / "NETSCAPE" / "CACHE");
    const int other =
        ::open((dir / "c" / "NETSCAPE" / "CACHE" / "LOCK").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(browser::StoreInCache("http://site/mine.nmz", {}, mine, "nmz", &error),
              "C:\\NETSCAPE\\CACHE1\\K0000001.NMZ")
        << error;
    EXPECT_TRUE(fs::exists(dir / "c" / "NETSCAPE" / "CACHE1" / "K0000001.NMZ"));
    EXPECT_FALSE(fs::exists(dir / "c" / "NETSCAPE" / "CACHE" / "K0000001.NMZ"));
    EXPECT_EQ(browser::CacheDirectoryInUse(), "C:\\NETSCAPE\\CACHE1");

    // Once the other has gone, a new browser takes the first folder again, as a single one
    // always does.
    ::close(other);
    browser::ResetCache();
    EXPECT_EQ(browser::StoreInCache("http://site/mine.nmz", {}, mine, "nmz", &error),
              "C:\\NETSCAPE\\CACHE\\K0000001.NMZ")
        << error;
    browser::ResetCache();
    fs::remove_all(dir);
}

// A machine of its own whose drive C: is a fresh folder, and a cache of `limit` bytes on it.
class CacheCopies : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("klavox-copies-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        win16::SystemConfig config;
        config.drives['C'] = (dir_ / "c").string();
        win16::SystemStart(config);
        browser::ResetCache(100);
    }
    void TearDown() override {
        browser::ResetCache();
        win16::SystemStart();
        fs::remove_all(dir_);
    }

    // Stores `size` bytes of `fill` as the copy of http://site/NAME.
    std::string Store(const std::string& name, size_t size, uint8_t fill = 'x') {
        const std::vector<uint8_t> bytes(size, fill);
        std::string error;
        const std::string path = browser::StoreInCache(
            "http://site/" + name, {"", "http://site/" + name, "audio/wav", 7}, bytes,
            name.substr(name.find('.') + 1), &error);
        EXPECT_FALSE(path.empty()) << error;
        return path;
    }
    bool Cached(const std::string& name) {
        return browser::FindInCache("http://site/" + name).has_value();
    }
    fs::path Host(const std::string& name) { return dir_ / "c" / "NETSCAPE" / "CACHE" / name; }

    fs::path dir_;
};

TEST_F(CacheCopies, AUrlKeepsItsFileAndNameAndIsReadBackAsStored) {
    const std::string a = Store("a.nmz", 10, 'a');
    EXPECT_EQ(a, "C:\\NETSCAPE\\CACHE\\K0000001.NMZ");
    EXPECT_EQ(Store("b.mid", 10), "C:\\NETSCAPE\\CACHE\\K0000002.MID");
    const std::optional<browser::CachedCopy> copy = browser::FindInCache("http://site/a.nmz");
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->path, a);
    EXPECT_EQ(copy->finalUrl, "http://site/a.nmz");
    EXPECT_EQ(copy->mimeType, "audio/wav");
    EXPECT_EQ(copy->lastModified, 7);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(browser::ReadCachedCopy("http://site/a.nmz", *copy, &bytes, &error)) << error;
    EXPECT_EQ(bytes, std::vector<uint8_t>(10, 'a'));

    // Fetched again (a reload), the URL's bytes go into the same file.
    EXPECT_EQ(Store("a.nmz", 12, 'z'), a);
    EXPECT_EQ(fs::file_size(Host("K0000001.NMZ")), 12u);
    EXPECT_EQ(browser::CachedBytes(), 22u);
    // A file that has gone is not handed out; the URL comes back under its name.
    fs::remove(Host("K0000001.NMZ"));
    EXPECT_FALSE(Cached("a.nmz"));
    EXPECT_EQ(browser::CachedBytes(), 10u);
    EXPECT_EQ(Store("a.nmz", 5), a);
    EXPECT_EQ(browser::FindInCache("http://site/none.nmz"), std::nullopt);
}

TEST_F(CacheCopies, TheCopiesUsedLongestAgoGoFirstButNeverOneInUse) {
    const std::string a = Store("a.nmz", 40);
    Store("b.nmz", 40);
    ASSERT_TRUE(Cached("a.nmz"));  // a is used again: b is now the one used longest ago
    Store("c.nmz", 40);
    EXPECT_TRUE(Cached("a.nmz"));
    EXPECT_FALSE(Cached("b.nmz"));
    EXPECT_FALSE(fs::exists(Host("K0000002.NMZ")));
    EXPECT_EQ(browser::CachedBytes(), 80u);

    // A file handle on a, and a sound device playing d: neither goes, even past the limit.
    OFSTRUCT info{};
    const HFILE open = OpenFile(a.c_str(), &info, OF_READ);
    ASSERT_NE(open, HFILE_ERROR);
    const std::vector<uint8_t> wave = {'R',  'I',  'F', 'F', 40,   0,    0, 0, 'W', 'A', 'V', 'E',
                                       'f',  'm',  't', ' ', 16,   0,    0, 0, 1,   0,   1,   0,
                                       0x11, 0x2B, 0,   0,   0x11, 0x2B, 0, 0, 1,   0,   8,   0,
                                       'd',  'a',  't', 'a', 4,    0,    0, 0, 128, 128, 128, 128};
    std::string error;
    const std::string d = browser::StoreInCache("http://site/d.wav", {}, wave, "wav", &error);
    ASSERT_FALSE(d.empty()) << error;
    ASSERT_EQ(mciSendString(("open \"" + d + "\" type waveaudio alias w").c_str(), nullptr, 0, 0),
              0u);
    Store("e.nmz", 90);
    EXPECT_TRUE(fs::exists(Host("K0000001.NMZ"))) << "a file handle is open on a";
    EXPECT_TRUE(fs::exists(Host("K0000004.WAV"))) << "a device plays d";
    EXPECT_TRUE(fs::exists(Host("K0000005.NMZ"))) << "the copy just stored stays";
    EXPECT_FALSE(fs::exists(Host("K0000003.NMZ")));
    EXPECT_EQ(browser::CachedBytes(), 40u + 48 + 90);
    // Let go, they are the oldest, and go first.
    _lclose(open);
    mciSendString("close w", nullptr, 0, 0);
    Store("f.nmz", 1);
    EXPECT_FALSE(fs::exists(Host("K0000001.NMZ")));
    EXPECT_FALSE(fs::exists(Host("K0000004.WAV")));
    EXPECT_TRUE(fs::exists(Host("K0000005.NMZ")));
    EXPECT_TRUE(Cached("f.nmz"));
    EXPECT_LE(browser::CachedBytes(), 100u);
}

TEST_F(CacheCopies, CopiesAnEarlierBrowserLeftAreRemovedAndNothingElse) {
    fs::create_directories(Host(""));
    for (const char* name : {"K0000007.NMZ", "K00000FF", "notes.txt", "k0000001.nmz", "K12.NMZ"})
        std::ofstream(Host(name)) << "left";
    EXPECT_EQ(Store("a.nmz", 3), "C:\\NETSCAPE\\CACHE\\K0000001.NMZ");
    EXPECT_FALSE(fs::exists(Host("K0000007.NMZ")));
    EXPECT_FALSE(fs::exists(Host("K00000FF")));
    EXPECT_TRUE(fs::exists(Host("notes.txt")));
    EXPECT_TRUE(fs::exists(Host("k0000001.nmz")));
    EXPECT_TRUE(fs::exists(Host("K12.NMZ")));
}

}  // namespace
