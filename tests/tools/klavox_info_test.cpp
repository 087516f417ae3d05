#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tools/klavox/klavox_cli.h"
#include "tools/nmzwriter/nmz_writer.h"

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

Outcome Klavox(std::vector<std::string> args) {
    args.insert(args.begin(), "klavox");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = RunKlavox(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

// A file written for one test and removed after it. The process id keeps the test programs that
// CTest runs side by side apart.
struct TempFile {
    std::string path;
    TempFile(const std::string& name, const nmzwriter::File& file)
        : path(::testing::TempDir() + "klavox_" + std::to_string(getpid()) + "_" + name) {
        std::string error;
        EXPECT_TRUE(nmzwriter::WriteFile(path, nmzwriter::Build(file), &error)) << error;
    }
    ~TempFile() { std::remove(path.c_str()); }
};

TEST(KlavoxInfo, DescribesEveryRecord) {
    nmzwriter::File f = nmzwriter::SmallestFile();
    nmzwriter::Record flip;
    flip.objectTo = 0;
    flip.steps = 48;
    flip.recordFlags = kRecordFlagIntoBackground;
    f.records.push_back(flip);
    nmzwriter::Object second = f.objects[0];
    f.objects.push_back(second);
    nmzwriter::Record morph;
    morph.objectFrom = 0;
    morph.objectTo = 1;
    morph.steps = 30;
    morph.recordFlags = kRecordFlagMorph;
    f.records.push_back(morph);
    nmzwriter::Record run;
    run.objectFrom = 1;
    run.objectTo = 0;
    run.steps = 2;
    run.recordFlags = 0x0104;  // reserved bits only
    f.records.push_back(run);
    const TempFile file("info.nmz", f);
    const std::string& path = file.path;

    const Outcome r = Klavox({"info", path});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, path +
                         ": KLAVOX animation, 1374 bytes\n"
                         "  design size  320 x 240\n"
                         "  colours      256\n"
                         "  objects      2\n"
                         "  elements     20\n"
                         "  records      4\n"
                         "\n"
                         "  record  objects      steps  flags\n"
                         "       0  0               10  -\n"
                         "       1  0               48  background\n"
                         "       2  0>1             30  morph\n"
                         "       3  1-0              2  reserved 0x0104\n");
}

TEST(KlavoxInfo, DamagedFilesGetAClearMessage) {
    using nmzwriter::Layout;
    const nmzwriter::File good = nmzwriter::SmallestFile();
    const Layout at = nmzwriter::LayoutOf(good);
    struct Case {
        const char* name;
        void (*damage)(nmzwriter::Damage&, const Layout&);
        int status;
        const char* message;  // expected in the error output
    };
    const Case cases[] = {
        {"empty", [](auto& d, auto&) { d.cutAt = 0; }, 1,
         "not an .nmz file: the file ends inside the file header (0 of 22 bytes)"},
        {"short header", [](auto& d, auto&) { d.cutAt = 21; }, 1, "file header (21 of 22 bytes)"},
        {"lower-case magic",
         [](auto& d, auto&) {
             d.bytePatches = {{0, 'n'}};
         },
         1, "it starts with \"nMZ01\" instead of \"NMZ01\""},
        {"magic last byte",
         [](auto& d, auto&) {
             d.bytePatches = {{4, 0}};
         },
         1, "\"NMZ0\\x00\" instead"},
        {"255 colours", [](auto& d, auto&) { d.colourCount = 255; }, 1,
         "the colour count is 255; it must be 256"},
        {"257 colours", [](auto& d, auto&) { d.colourCount = 257; }, 1, "colour count is 257"},
        {"short palette", [](auto& d, auto&) { d.cutAt = 22 + 1023; }, 1,
         "the file ends inside the palette (1023 of 1024 bytes)"},
        {"short object header", [](auto& d, const Layout& l) { d.cutAt = l.objectHeader + 5; }, 1,
         "object header (5 of 22 bytes)"},
        {"object magic",
         [](auto& d, auto&) {
             d.objectMagic = Magic{'B', 'D', 'D', '0', '2'};
         },
         1, "the object header starts with \"BDD02\""},
        {"no objects", [](auto& d, auto&) { d.objectCount = 0; }, 1,
         "the object count is 0; it must be at least 1"},
        {"negative objects", [](auto& d, auto&) { d.objectCount = -3; }, 1, "object count is -3"},
        {"short draw functions", [](auto& d, const Layout& l) { d.cutAt = l.drawFunctions + 39; },
         1, "the file ends inside the draw-function array (39 of 40 bytes)"},
        {"huge object table", [](auto& d, auto&) { d.objectTableBytes = 60000; }, 1,
         "draw-function array (0 of 40 bytes)"},
        // 16,384 elements read as 0 bytes, so the draw functions are taken for the next header.
        {"element count 16384", [](auto& d, auto&) { d.elementCount = 16384; }, 1,
         "the animation header starts with \"\\xFF\\x00\\x02\\x00\\x00\""},
        {"short animation header",
         [](auto& d, const Layout& l) { d.cutAt = l.animationHeader + 17; }, 1,
         "animation header (17 of 18 bytes)"},
        {"animation magic",
         [](auto& d, auto&) {
             d.animationMagic = Magic{'A', 'N', 'M', '1', '0'};
         },
         1, "\"ANM10\" instead of \"ANM01\""},
        {"no records", [](auto& d, auto&) { d.recordCount = 0; }, 1,
         "the record count is 0; it must be at least 1"},
        // What the player tolerates is described, with a warning.
        {"short records", [](auto& d, const Layout& l) { d.cutAt = l.animationRecords + 43; }, 0,
         "warning: the file ends inside the animation records (43 of 44 bytes)"},
        {"record bytes disagree", [](auto& d, auto&) { d.recordBytes = 0; }, 0,
         "warning: the record block has 0 bytes where 1 records need 44"},
        {"over the object limit", [](auto& d, auto&) { d.objectCount = 257; }, 0,
         "warning: the object count 257 is over the player's limit of 256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nmzwriter::File f = good;
        c.damage(f.damage, at);
        const TempFile file("damaged.nmz", f);
        const std::string& path = file.path;
        const Outcome r = Klavox({"info", path});
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST(KlavoxInfo, BytesAfterTheLastRecordAreIgnored) {
    nmzwriter::File f = nmzwriter::SmallestFile();
    f.damage.trailingBytes.assign(7, 0xAB);
    const TempFile file("trailing.nmz", f);
    const Outcome r = Klavox({"info", file.path});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("1193 bytes"), std::string::npos);
    EXPECT_NE(r.out.find("7 bytes after the last record, ignored"), std::string::npos);
}

TEST(KlavoxInfo, FilesThatCannotBeReadFailWithTheReason) {
    const std::string missing = ::testing::TempDir() + "no-such-file.nmz";
    Outcome r = Klavox({"info", missing});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, "klavox info: cannot open " + missing + ": No such file or directory\n");
    r = Klavox({"info", ::testing::TempDir()});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_NE(r.err.find("Is a directory"), std::string::npos) << r.err;
}

TEST(KlavoxCommandLine, HelpVersionAndUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;  // expected in the output
        const char* err;  // expected in the error output
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: klavox COMMAND", ""},
        {{"-h"}, 0, "info FILE.nmz", ""},
        {{"--version"}, 0, "klavox 0.1\n", ""},
        {{"info", "--help"}, 0, "Usage: klavox info FILE.nmz", ""},
        {{"info", "x.nmz", "--help"}, 0, "Exit status", ""},
        {{}, 2, "", "no command given\nTry 'klavox --help'."},
        {{"play"}, 2, "", "unknown command 'play'\nTry 'klavox --help'."},
        {{"--frobnicate"}, 2, "", "unknown option '--frobnicate'"},
        {{"info"}, 2, "", "klavox info: no file given\nTry 'klavox info --help'."},
        {{"info", "-v", "a.nmz"}, 2, "", "unknown option '-v'"},
        {{"info", "a.nmz", "b.nmz"}, 2, "", "one file at a time"},
    };
    for (const Case& c : cases) {
        const Outcome r = Klavox(c.args);
        const std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << label << ": " << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << label << ": " << r.err;
        EXPECT_EQ(c.status == 0 ? r.err : r.out, "") << label;
    }
}

}  // namespace
