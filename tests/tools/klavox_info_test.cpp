/*
 * Runs the command line tool on animation files and on faulty arguments and compares the exit
 * status and both output streams. The file tests build an nmzwriter::File in memory, mark the harm
 * in its damage member or change its fields, write it to disk through TempFile and pass the path
 * to Klavox, which returns an Outcome. Two kinds of trouble are kept apart: a file the loader
 * refuses gives kExitFailure and numbered errors, one the player can live with gives kExitOk, a
 * description and warnings. Layout supplies the offsets at which a file is cut.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fifo.h"
#include "tests/tools/klavox_test_support.h"
#include "tools/klavox/klavox_cli.h"
#include "tools/nmzwriter/nmz_writer.h"

namespace {

using klavox_test::Klavox;
using klavox_test::Outcome;
using klavox_test::TempFile;

TEST(KlavoxInfo, DescribesEveryRecord) {
    nmzwriter::File f = nmzwriter::SmallestFile();
    nmzwriter::Record flip;
    flip.objectTo = 0;
    flip.steps = 48;
    flip.recordFlags = kRecordFlagIntoBackground;
    f.records.push_back(flip);
    // A copy of object 0, so that the records below can name an object 1. It also doubles the
    // element total, from 10 to the 20 expected in the output.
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
    // Neither the morph nor the background bit is in this value, so the flags column has no word
    // for it and falls back to the number in hex. The object pair is joined by a hyphen here and
    // by an arrow for the morph above.
    run.recordFlags = 0x0104;  // reserved bits only
    f.records.push_back(run);
    const TempFile file("info.nmz", f);
    const std::string& path = file.path;

    const Outcome r = Klavox({"info", path});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(r.err, "");
    // The size adds up from the smallest file's 1186 bytes: three more records of 44 bytes are
    // 132, and the second object takes 16 bytes in the object table and 40 for its draw functions,
    // so 1186 + 132 + 56 = 1374. The whole text is compared, which fixes the column widths too.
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

TEST(KlavoxInfo, FilesTheLoaderRefusesGetItsMessages) {
    using nmzwriter::Layout;
    const nmzwriter::File good = nmzwriter::SmallestFile();
    // Offsets are taken from the undamaged file, so a cut such as drawFunctions + 39 falls inside
    // the block it is meant for.
    const Layout at = nmzwriter::LayoutOf(good);
    struct Case {
        const char* name;
        // A plain function pointer: the lambdas below capture nothing, which is why the offsets
        // reach them as a parameter instead of through the local variable.
        void (*damage)(nmzwriter::Damage&, const Layout&);
        std::vector<std::string> messages;  // what the banner showed, in order
    };
    // The cuts leave a block incomplete: 21 bytes of the 22-byte header, or 1023 of the palette's
    // 1024 (256 colours of 4 bytes). The count of 16384 elements works by overflow: at 4 bytes
    // each that is 65536, which is 0 in 16 bits, so nothing is skipped and the fault shows up as a
    // wrong magic, error 10, not as a short read.
    const Case cases[] = {
        {"empty", [](auto& d, auto&) { d.cutAt = 0; }, {"File Error #1"}},
        {"short header", [](auto& d, auto&) { d.cutAt = 21; }, {"File Error #1"}},
        {"lower-case magic",
         [](auto& d, auto&) {
             // Only the case of the first letter changes, so a comparison that ignored case would
             // let this file through.
             d.bytePatches = {{0, 'n'}};
         },
         {"File Error #2"}},
        {"magic last byte",
         [](auto& d, auto&) {
             // Offset 4 is the fifth and last byte of the magic; a check of the first four alone
             // would miss it.
             d.bytePatches = {{4, 0}};
         },
         {"File Error #2"}},
        {"255 colours", [](auto& d, auto&) { d.colourCount = 255; }, {"File Error #3"}},
        {"257 colours", [](auto& d, auto&) { d.colourCount = 257; }, {"File Error #3"}},
        // The one error after which loading goes on: the next read fails as well.
        {"short palette",
         [](auto& d, auto&) { d.cutAt = 22 + 1023; },
         {"File Error #4", "File Error #5"}},
        {"short object header",
         [](auto& d, const Layout& l) { d.cutAt = l.objectHeader + 5; },
         {"File Error #5"}},
        {"object magic",
         [](auto& d, auto&) {
             // The header stays whole, so its read succeeds and the refusal comes from comparing
             // the magic: error 6, where a short header gives 5.
             d.objectMagic = Magic{'B', 'D', 'D', '0', '2'};
         },
         {"File Error #6"}},
        {"no objects", [](auto& d, auto&) { d.objectCount = 0; }, {"File Error #7"}},
        {"negative objects", [](auto& d, auto&) { d.objectCount = -3; }, {"File Error #7"}},
        {"short draw functions",
         [](auto& d, const Layout& l) { d.cutAt = l.drawFunctions + 39; },
         {"File Error #8"}},
        {"huge object table",
         [](auto& d, auto&) { d.objectTableBytes = 60000; },
         {"File Error #8"}},
        // 16,384 elements read as 0 bytes, so the draw functions are taken for the next header.
        {"element count 16384", [](auto& d, auto&) { d.elementCount = 16384; }, {"File Error #10"}},
        {"short animation header",
         [](auto& d, const Layout& l) { d.cutAt = l.animationHeader + 17; },
         {"File Error #9"}},
        {"animation magic",
         [](auto& d, auto&) {
             // As with the object header, a whole header with a foreign magic gets its own number,
             // 10, where a header cut short gets 9.
             d.animationMagic = Magic{'A', 'N', 'M', '1', '0'};
         },
         {"File Error #10"}},
        {"no records", [](auto& d, auto&) { d.recordCount = 0; }, {"File Error #11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, otherwise the damage of earlier cases would pile up.
        nmzwriter::File f = good;
        c.damage(f.damage, at);
        const TempFile file("damaged.nmz", f);
        const Outcome r = Klavox({"info", file.path});
        EXPECT_EQ(r.status, kExitFailure);
        EXPECT_EQ(r.out, "");
        // One line per message, each with its meaning after it.
        std::vector<std::string> lines;
        std::istringstream err(r.err);
        for (std::string line; std::getline(err, line);)
            lines.push_back(line);
        // This must stop the test on a mismatch, because the loop below indexes the expected
        // messages by line number.
        ASSERT_EQ(lines.size(), c.messages.size()) << r.err;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string prefix = "klavox info: " + file.path + ": " + c.messages[i] + ": ";
            // The size comparison demands some text after the number and its colon, without fixing
            // the wording here.
            EXPECT_TRUE(lines[i].starts_with(prefix) && lines[i].size() > prefix.size())
                << lines[i];
        }
    }
}

TEST(KlavoxInfo, WhatThePlayerToleratesIsDescribedWithAWarning) {
    using nmzwriter::Layout;
    const nmzwriter::File good = nmzwriter::SmallestFile();
    const Layout at = nmzwriter::LayoutOf(good);
    struct Case {
        const char* name;
        // Takes the whole File and not just its Damage, since some cases change record fields or
        // the design size, which are ordinary content.
        void (*damage)(nmzwriter::File&, const Layout&);
        std::vector<const char*> warnings;
        const char* record0;  // the first record as the player holds it
    };
    // A record counts as present when all its 44 bytes are there, so 43 bytes make 0 whole
    // records. The first record is still shown with its 10 steps, because the one missing byte
    // lies behind that field. In the object limit case 257 entries of 16 bytes would need 4112,
    // and the table has 16.
    const Case cases[] = {
        {"short records",
         [](auto& f, const Layout& l) { f.damage.cutAt = l.animationRecords + 43; },
         {"the file ends inside the animation records (43 of 44 bytes)",
          "only 0 of 1 records are wholly in the file"},
         "       0  0               10  -\n"},
        // Nothing of the record arrives; the buffer keeps the 30 steps it starts with there.
        {"record bytes disagree",
         [](auto& f, auto&) { f.damage.recordBytes = 0; },
         {"the record block has 0 bytes where 1 records need 44",
          "only 0 of 1 records are wholly in the file"},
         "       0  0               30  -\n"},
        {"over the object limit",
         [](auto& f, auto&) { f.damage.objectCount = 257; },
         {"the object count 257 is over the player's limit of 256",
          "the object table has 16 bytes where 257 objects need 4112"},
         "       0  0               10  -\n"},
        {"steps and objects",
         [](auto& f, auto&) {
             // The file has one object, so 0 is the sole valid index and 3 is out of range. Both
             // faults sit in the same record and have to be reported separately.
             f.records[0].steps = 0;
             f.records[0].objectTo = 3;
         },
         {"record 0 names an object outside 0 to 0", "record 0 has 0 steps and draws nothing"},
         "       0  0-3              0  -\n"},
        {"design size",
         [](auto& f, auto&) { f.designWidth = 0; },
         {"the design size 0 x 240 is not positive"},
         "       0  0               10  -\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nmzwriter::File f = good;
        c.damage(f, at);
        const TempFile file("tolerated.nmz", f);
        const Outcome r = Klavox({"info", file.path});
        EXPECT_EQ(r.status, kExitOk);
        EXPECT_NE(r.out.find(c.record0), std::string::npos) << r.out;
        for (const char* w : c.warnings) {
            EXPECT_NE(r.err.find("klavox info: " + file.path + ": warning: " + w),
                      std::string::npos)
                << r.err;
        }
        // The searches above accept the warnings in any order and would overlook an extra one;
        // counting the line ends closes that gap.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'),
                  static_cast<std::ptrdiff_t>(c.warnings.size()))
            << r.err;
    }
}

TEST(KlavoxInfo, BytesAfterTheLastRecordAreIgnored) {
    nmzwriter::File f = nmzwriter::SmallestFile();
    f.damage.trailingBytes.assign(7, 0xAB);
    const TempFile file("trailing.nmz", f);
    const Outcome r = Klavox({"info", file.path});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(r.err, "");
    // 1186 bytes of the smallest file plus the 7 added: the reported size is that of the file on
    // disk, not of the part that is used.
    EXPECT_NE(r.out.find("1193 bytes"), std::string::npos);
    EXPECT_NE(r.out.find("7 bytes after the last record, ignored"), std::string::npos);
}

TEST(KlavoxInfo, FilesThatCannotBeReadFailWithTheReason) {
    const std::string missing = ::testing::TempDir() + "no-such-file.nmz";
    Outcome r = Klavox({"info", missing});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, "klavox info: cannot open " + missing + ": No such file or directory\n");
    // On Linux a directory can be opened for reading and fails only when it is read, so this case
    // takes another path than the missing file.
    r = Klavox({"info", ::testing::TempDir()});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_NE(r.err.find("Is a directory"), std::string::npos) << r.err;
    // A named pipe is refused at once instead of waiting for a writer.
    const klx_test::TempFifo fifo(klavox_test::TempPath("pipe.nmz"));
    // Without the pipe the call below would meet a missing file and prove nothing about blocking.
    ASSERT_TRUE(fifo.made);
    EXPECT_TRUE(fifo.ReturnsWithoutAWriter([&] {
        r = Klavox({"info", fifo.path});
    })) << "klavox info waited for a writer";
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, "klavox info: cannot open " + fifo.path + ": not a regular file\n");
    // The player keeps at most 511 characters of a path.
    const std::string longPath = "/" + std::string(511, 'a');
    // The slash and 511 letters make 512 characters, one over the limit. The exact message
    // matters: Linux would refuse so long a single name by itself, with a different reason.
    r = Klavox({"info", longPath});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, "klavox info: cannot open " + longPath +
                         ": the path is longer than 511 characters\n");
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
        {{"plays"}, 2, "", "unknown command 'plays'\nTry 'klavox --help'."},
        {{"--frobnicate"}, 2, "", "unknown option '--frobnicate'"},
        {{"info"}, 2, "", "klavox info: no file given\nTry 'klavox info --help'."},
        {{"info", "-v", "a.nmz"}, 2, "", "unknown option '-v'"},
        {{"info", "a.nmz", "b.nmz"}, 2, "", "one file at a time"},
    };
    for (const Case& c : cases) {
        const Outcome r = Klavox(c.args);
        // An empty argument list has no first word, and indexing it would be undefined.
        const std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << label << ": " << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << label << ": " << r.err;
        // Picks the stream that the status leaves unused: the error output after a success, the
        // normal output after a usage error.
        EXPECT_EQ(c.status == 0 ? r.err : r.out, "") << label;
    }
}

}  // namespace
