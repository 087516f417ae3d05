/*
 * Runs `klavox render` through the `Klavox` helper and judges it by exit status, printed text and
 * the files left on disk. A test usually builds a small animation with `MovingSquare`, renders it
 * into a temporary folder, then loads the numbered PNG frames back with `ReadFrames` and counts or
 * compares their pixels. GIF output is decoded and held against the same frames. Expected lengths
 * rest on one frame per tick of 1/50 second, and on the first three frames showing the bare page
 * before the animation appears. The failure tests also check what must not exist afterwards, since
 * a refused render may leave no folder behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/mmsystem.h"
#include "tests/support/animation_files.h"
#include "tests/tools/klavox_test_support.h"
#include "tools/klavox/klavox_cli.h"
#include "tools/nmzwriter/nmz_writer.h"

namespace {

using klavox_test::DecodedGif;
using klavox_test::DecodeGif;
using klavox_test::Frame;
using klavox_test::Klavox;
using klavox_test::Outcome;
using klavox_test::TempFile;
using klavox_test::TempFolder;
using testing_support::MovingSquare;

// Colours are 0xRRGGBB, the form the pixels of a `Frame` are compared in. This grey is what the
// frames show around the animation when no --page-color is given.
constexpr uint32_t kPageGrey = 0xC0C0C0;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;

// The number is padded to four digits, so k = 7 gives "/frame-0007.png". It has to match the
// command's own naming, because `ReadFrames` finds frames by it. The buffer holds the longest
// `int` with room to spare.
std::string FramePath(const std::string& dir, int k) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.png", k);
    return dir + name;
}

// Counts up from 0 and stops at the first number that does not load as a PNG. A gap, a missing
// folder or a file that is no PNG therefore ends the list without an error, and callers check the
// size to notice it.
std::vector<Frame> ReadFrames(const std::string& dir) {
    std::vector<Frame> frames;
    for (int k = 0;; ++k) {
        Frame f;
        if (!win16::LoadPngRgb(FramePath(dir, k).c_str(), &f.width, &f.height, &f.rgb))
            break;
        frames.push_back(std::move(f));
    }
    return frames;
}

// Binary mode keeps the bytes unchanged, so two files can be compared exactly. A file that cannot
// be opened yields an empty vector, not a failure.
std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Matches exactly, with no tolerance: a pixel one step off in one channel is not counted. Tests
// use this to prove that a frame holds two colours and nothing between them.
size_t CountColour(const Frame& f, uint32_t colour) {
    return static_cast<size_t>(std::count(f.rgb.begin(), f.rgb.end(), colour));
}

// The leftmost column holding `colour`, or -1.
int32_t LeftmostColumn(const Frame& f, uint32_t colour) {
    // -1 doubles as "none found yet", so the first match is taken whatever its column.
    int32_t left = -1;
    for (size_t i = 0; i < f.rgb.size(); ++i) {
        // Pixels are stored row by row, so the remainder is the column: at a width of 64, index
        // 130 is row 2, column 2.
        const auto x = static_cast<int32_t>(i % f.width);
        if (f.rgb[i] == colour && (left < 0 || x < left))
            left = x;
    }
    return left;
}

// A mistake in the arguments must end with the usage status, a message on stderr, nothing on
// stdout and no output folder. One valid file serves the whole table, so what fails is the
// arguments and not the input.
TEST(KlavoxRender, CommandLineMistakesAreUsageErrors) {
    const TempFile file("args.nmz", MovingSquare());
    const TempFolder out("args-out");
    const std::string& f = file.path;
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // A case may give just the beginning of its message, because the loop searches for the text
    // instead of comparing it whole. Several values sit right beside a limit: 4097 follows the
    // 4096 pixels the message allows, and 90001 frames at 50 a second last 1800.02 seconds, next
    // to the refused 1801 seconds. The last case works on the default 24 ticks, which at 0.02
    // seconds each end at 0.48, before the click at 0.5.
    const Case cases[] = {
        {{"render"}, "no page, URL or file given"},
        {{"render", "--gif", out.path + "/a.gif"}, "no page, URL or file given"},
        {{"render", f, "--out", out.path, "--embed", "0"}, "--embed '0'"},
        {{"render", f, "--out", out.path, "--embed", "1", "--window"},
         "give --embed N or --window, not both"},
        {{"render", f, "--out", out.path, "--click-at", "1@5"}, "--click-at '1@5'"},
        {{"render", f, "--out", out.path, "--right-click-at", "0.1@64,0"},
         "a click at @64,0 lies outside the frames of 64 x 48"},
        {{"render", f},
         "nothing to write: give --out DIR, --gif FILE.gif, --video FILE, --audio FILE.wav or "
         "--poster FILE.png"},
        {{"render", f, f, "--out", out.path}, "one file at a time"},
        {{"render", f, "--out", out.path, "--fast"}, "unknown option '--fast'"},
        {{"render", f, "--gif"}, "--gif needs a value"},
        {{"render", f, "--gif", "x.png"}, "--gif 'x.png': give a file ending in .gif"},
        {{"render", f, "--out", out.path, "-y", "-n"}, "give -y or -n, not both"},
        {{"render", f, "--out", out.path, "--quiet", "--verbose"},
         "give --quiet or --verbose, not both"},
        {{"render", f, "--out", ""}, "--out '': give a path"},
        {{"render", f, "--out", out.path, "--size", "64"},
         "--size '64': give the width and height as WxH, 1 to 4096 pixels each"},
        {{"render", f, "--out", out.path, "--size", "0x48"}, "--size '0x48'"},
        {{"render", f, "--out", out.path, "--size", "4097x48"}, "--size '4097x48'"},
        {{"render", f, "--out", out.path, "--size=64x-1"}, "--size '64x-1'"},
        {{"render", f, "--out", out.path, "--frames", "0"}, "--frames '0'"},
        {{"render", f, "--out", out.path, "--frames", "90001"}, "--frames '90001'"},
        {{"render", f, "--out", out.path, "--frames", "1e3"}, "--frames '1e3'"},
        {{"render", f, "--out", out.path, "--seconds", "0.001"}, "--seconds '0.001'"},
        {{"render", f, "--out", out.path, "--seconds", "-1"}, "--seconds '-1'"},
        {{"render", f, "--out", out.path, "--seconds", "1801"}, "--seconds '1801'"},
        {{"render", f, "--out", out.path, "--frames", "5", "--seconds", "1"},
         "give --frames or --seconds, not both"},
        {{"render", f, "--out", out.path, "--page-color", "C0C0C0"},
         "--page-color 'C0C0C0': give a colour as #RRGGBB"},
        {{"render", f, "--out", out.path, "--page-color", "#C0C0C"}, "--page-color '#C0C0C'"},
        {{"render", f, "--out", out.path, "--page-color", "#GG0000"}, "--page-color '#GG0000'"},
        {{"render", f, "--out", out.path, "--depth", "32"},
         "--depth '32': give the screen's bits per pixel: 8, 16 or 24"},
        {{"render", f, "--out", out.path, "--click-at", "-0.5"}, "--click-at '-0.5'"},
        {{"render", f, "--out", out.path, "--click-at", "nan"}, "--click-at 'nan'"},
        {{"render", f, "--out", out.path, "--png-compression", "10"},
         "--png-compression '10': give zlib's level"},
        {{"render", f, "--out", out.path, "--png-compression", "-1"}, "--png-compression '-1'"},
        {{"render", f, "--gif", out.path + ".gif", "--png-compression", "1"},
         "--png-compression sets how the PNG frames are written: give --out DIR too"},
        // Known only once the file is loaded: the default length covers 2 + 21 + 1 ticks.
        {{"render", f, "--out", out.path, "--click-at", "0.5"},
         "a click at 0.500 comes after the last frame, at 0.48 seconds"},
    };
    for (const Case& c : cases) {
        const Outcome r = Klavox(c.args);
        // Names the failing case by its last argument, which in the longer cases is often the one
        // that was changed.
        SCOPED_TRACE(c.args.size() > 2 ? c.args.back() : "(short)");
        EXPECT_EQ(r.status, kExitUsage);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("klavox render: " + std::string(c.message)), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("Try 'klavox render --help'."), std::string::npos) << r.err;
        // The folder is not there beforehand, so finding it here would mean that output was
        // started before the arguments had been checked.
        EXPECT_FALSE(std::filesystem::exists(out.path));
    }

    // Help that was asked for is a success and goes to stdout, unlike the hint to use it that
    // follows a mistake on stderr.
    const Outcome help = Klavox({"render", "--help"});
    EXPECT_EQ(help.status, kExitOk);
    EXPECT_TRUE(help.out.starts_with("Usage: klavox render PAGE|URL|FILE")) << help.out;
    EXPECT_NE(Klavox({"--help"}).out.find("render PAGE|URL|FILE"), std::string::npos);
}

// --png-compression reaches the frames: stored (0) and smallest (9) hold the same pixels as the
// default, in files of very different sizes.
TEST(KlavoxRender, PngCompressionChangesTheFilesNotThePixels) {
    const TempFile file("levels.nmz", MovingSquare());
    std::vector<std::vector<Frame>> frames;
    std::vector<uintmax_t> sizes;
    // The empty string stands for leaving the option out, which gives the default level to compare
    // with. The results are stored in this order: index 0 is stored, 1 is smallest, 2 is the
    // default.
    for (const char* level : {"0", "9", ""}) {
        const TempFolder out(std::string("levels-") + level);
        std::vector<std::string> args = {"render", file.path, "--frames", "6", "--out", out.path};
        if (*level != 0)
            args.insert(args.end(), {"--png-compression", level});
        const Outcome r = Klavox(args);
        ASSERT_EQ(r.status, kExitOk) << r.err;
        frames.push_back(ReadFrames(out.path));
        // Frames are numbered from 0, so this is the last of the six. It shows the square as well
        // as the page, since the square first appears in frame 3.
        sizes.push_back(std::filesystem::file_size(out.path + "/frame-0005.png"));
    }
    ASSERT_EQ(frames[0].size(), 6u);
    // Compares both explicit levels with the default. PNG compression is lossless, so any
    // differing pixel would mean that the option had touched the drawing.
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_TRUE(frames[0][k].rgb == frames[2][k].rgb) << k;
        EXPECT_TRUE(frames[1][k].rgb == frames[2][k].rgb) << k;
    }
    // A frame has 64 x 48 = 3072 pixels, and an uncompressed file cannot be smaller than one byte
    // for each of them. The flat picture must then shrink to less than a tenth at level 9, which
    // shows that the two levels really reached the encoder.
    EXPECT_GT(sizes[0], 64u * 48u);  // every pixel's byte stored
    EXPECT_LT(sizes[1], sizes[0] / 10);
}

TEST(KlavoxRender, WritesOneFrameOfTheWindowAfterEveryTick) {
    const TempFile file("frames.nmz", MovingSquare());
    const TempFolder out("frames-out");
    const TempFolder gifFolder("frames-gif");
    // Made by hand because the command creates the folder for --out but not the one a GIF is to go
    // into; a missing one makes the render fail.
    std::filesystem::create_directory(gifFolder.path);
    const std::string gif = gifFolder.path + "/square.gif";
    const Outcome r =
        Klavox({"render", file.path, "--frames", "30", "--out", out.path, "--gif", gif});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.err, "");
    // The whole of stdout is compared, so the order counts too: first the line for the frames,
    // then the one for the GIF. Thirty frames at 1/50 second give the 0.60 seconds.
    EXPECT_EQ(r.out, out.path +
                         "/frame-0000.png to frame-0029.png: 30 frames of 64 x 48, 0.60 "
                         "seconds\n" +
                         gif + ": 30 frames of 64 x 48, 0.60 seconds\n");

    const std::vector<Frame> frames = ReadFrames(out.path);
    ASSERT_EQ(frames.size(), 30u);
    for (const Frame& f : frames) {
        EXPECT_EQ(f.width, 64);
        EXPECT_EQ(f.height, 48);
    }
    // Nothing else in the folder: the staging area is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path), {}), 30);
    // The GIF must be the one entry, so a temporary file left beside it would be noticed here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(gifFolder.path), {}), 1);

    // The window waits hidden for two ticks: the page shows. The third tick presents the view
    // and draws the first step, which the repaint of the window it has just shown covers again
    // with the erased frame buffer; the fourth shows the square.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(CountColour(frames[k], kPageGrey), 64u * 48u) << k;
    // Frame 3 is the first with any red in it. Other tests take it as their starting point, so a
    // change in the player's start-up ticks shows here first.
    EXPECT_GT(CountColour(frames[3], kRed), 0u);

    // The GIF shows the same pictures, 2/100 s each, looping forever.
    DecodedGif decoded;
    // The GIF is decoded and compared pixel by pixel with the PNG frames of the same run, which
    // ties the two writers together. Its frame count is checked first because the loop indexes
    // both lists.
    ASSERT_TRUE(DecodeGif(gif, decoded));
    EXPECT_EQ(decoded.width, 64);
    EXPECT_EQ(decoded.height, 48);
    ASSERT_EQ(decoded.frames.size(), frames.size());
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_TRUE(decoded.frames[k].rgb == frames[k].rgb) << "frame " << k;
    EXPECT_TRUE(
        std::all_of(decoded.delays.begin(), decoded.delays.end(), [](int d) { return d == 2; }));
    EXPECT_TRUE(decoded.loopsForever);
}

// Follows the square over a blue page. Red that stays behind after a step, or a hole where the
// background was not restored, changes one of the two colour counts.
TEST(KlavoxRender, AMovingObjectLeavesNoTrail) {
    const TempFile file("trail.nmz", MovingSquare());
    const TempFolder out("trail-out");
    // The default length: two ticks of waiting, the record's 20 steps and its end, and the empty
    // record after the last, which the player plays before it wraps.
    const Outcome r = Klavox({"render", file.path, "--out", out.path, "--page-color", "#0000FF"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::vector<Frame> frames = ReadFrames(out.path);
    // Two ticks of waiting, 21 for the record and 1 for the empty one make 24 frames, numbered 0
    // to 23.
    ASSERT_EQ(frames.size(), 2u + 21u + 1u);
    // The first frame that shows the square sets the area the later ones must keep. The lower
    // bound stops the comparison from passing on a few stray pixels.
    const size_t area = CountColour(frames[3], kRed);
    ASSERT_GT(area, 100u);
    int32_t previousLeft = -1;
    for (size_t k = 3; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        // Only the square and the page: the page colour is the player's background.
        EXPECT_EQ(CountColour(frames[k], kRed), area);
        // Red and blue together must make up the whole frame, so a pixel in a third colour, such
        // as a blend at the square's edge, fails.
        EXPECT_EQ(CountColour(frames[k], kRed) + CountColour(frames[k], kBlue),
                  frames[k].rgb.size());
        const int32_t left = LeftmostColumn(frames[k], kRed);
        // Equal positions are allowed, because two neighbouring frames may show the square in the
        // same column. Starting from -1 lets the first frame through.
        EXPECT_GE(left, previousLeft);
        previousLeft = left;
    }
    // The loop above would also accept a square that never moves, so the whole way is checked as
    // well: at least 30 columns from first sight to the end.
    EXPECT_GE(LeftmostColumn(frames.back(), kRed), LeftmostColumn(frames[3], kRed) + 30);
}

// The frames hold the screen's colours at its depth: as they are at 24 bits, in 5-6-5 at 16, and
// at 8 bits the colour the page got from the system palette: its cube colour #336699 mapped to
// the nearest colour the player's default palette (entry 187) left. The file's own colours are
// all static ones, so realizing them changed nothing and nobody remapped again.
TEST(KlavoxRender, TheFramesShowTheScreensColoursAtItsDepth) {
    const TempFile file("depth.nmz", MovingSquare());
    // At 16 bits a channel loses its low bits and is widened again by repeating its high ones. Red
    // 0x3A keeps 5 bits, 7, and returns as 0x39; green 0x6A keeps 6 bits, 26, and returns as 0x69;
    // blue 0x9A keeps 19 and returns as 0x9C. At 8 bits the page is first taken to the nearest
    // steps of 0x33, which gives #336699.
    const struct Case {
        const char* depth;
        uint32_t page;
    } cases[] = {{"24", 0x3A6A9A}, {"16", 0x39699C}, {"8", 0x4271BB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        // The same name serves each depth, and render refuses a folder that is not empty, so the
        // folder has to be set up anew inside the loop.
        const TempFolder out("depth-out");
        const Outcome r = Klavox({"render", file.path, "--out", out.path, "--frames", "5",
                                  "--page-color", "#3A6A9A", "--depth", c.depth});
        ASSERT_EQ(r.status, kExitOk) << r.err;
        const std::vector<Frame> frames = ReadFrames(out.path);
        ASSERT_EQ(frames.size(), 5u);
        const Frame& last = frames.back();
        EXPECT_GT(CountColour(last, kRed), 100u);
        // Red plus the expected page colour must fill the frame. This also holds that pure red
        // comes through unchanged at the three depths.
        EXPECT_EQ(CountColour(last, kRed) + CountColour(last, c.page), last.rgb.size());
    }
}

TEST(KlavoxRender, TheDefaultLengthIsOnePassOfTheRecordsThePlayerHolds) {
    // Two waiting ticks, then n + 1 ticks for each record of n steps and one for the record after
    // the last; records the file's block does not reach have no steps.
    nmzwriter::File two = MovingSquare(20);
    // The second record is a copy of the first with fewer steps, so it adds 5 + 1 = 6 ticks and
    // can be told apart from the first one's 21.
    nmzwriter::Record five = two.records[0];
    five.steps = 5;
    two.records.push_back(five);
    // Size of the undamaged file, taken before any case adds damage. The cut below is counted back
    // from it, so it stays near the end if the format's other parts grow.
    const size_t end = nmzwriter::Build(two).size();
    struct Case {
        const char* name;
        nmzwriter::Damage damage;
        int32_t frames;
    };
    // The sums keep one term per part. The whole file gives 2 + 21 + 6 + 1 = 30. With the second
    // record cut short its 6 ticks shrink to 1, which gives 25. A count of 1000 adds 998 records
    // without steps at one tick each, 1028 in total: the count in the file sets the length even
    // where no data stands behind it.
    const Case cases[] = {
        {"whole", {}, 2 + 21 + 6 + 1},
        {"count beyond the block", {.recordBytes = 44, .recordCount = 4}, 2 + 21 + 1 + 1 + 1 + 1},
        {"file ends before the second record's steps", {.cutAt = end - 10}, 2 + 21 + 1 + 1},
        {"count beyond the buffer", {.recordCount = 1000}, 2 + 21 + 6 + 998 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that one case's damage does not carry over into the next.
        nmzwriter::File f = two;
        f.damage = c.damage;
        const TempFile file("one-pass.nmz", f);
        const TempFolder out("one-pass-out");
        const Outcome r = Klavox({"render", file.path, "--out", out.path});
        ASSERT_EQ(r.status, kExitOk) << r.err;
        // The leading ": " pins the start of the number. Without it an expected 28 would also be
        // found in "1028 frames".
        EXPECT_NE(r.out.find(": " + std::to_string(c.frames) + " frames of 64 x 48"),
                  std::string::npos)
            << r.out;
    }
}

// Two runs with equal arguments must agree to the byte and not just in their pixels, so nothing
// that changes between runs, such as a time or a folder name, may get into the files.
TEST(KlavoxRender, TheSameArgumentsWriteTheSameBytes) {
    const TempFile file("same.nmz", MovingSquare());
    const TempFolder a("same-a");
    const TempFolder b("same-b");
    for (const TempFolder* folder : {&a, &b}) {
        // The size differs from the design's 64 x 48, so the comparison also covers drawing into a
        // window of another shape.
        const Outcome r = Klavox({"render", file.path, "--size", "80x50", "--seconds", "0.3",
                                  "--out", folder->path, "--gif", folder->path + ".gif"});
        ASSERT_EQ(r.status, kExitOk) << r.err;
    }
    // Two missing files would compare equal, since `Bytes` returns nothing for both. This check
    // makes the next one mean something.
    EXPECT_FALSE(Bytes(a.path + ".gif").empty());
    EXPECT_EQ(Bytes(a.path + ".gif"), Bytes(b.path + ".gif"));
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(Bytes(FramePath(a.path, k)), Bytes(FramePath(b.path, k))) << k;
    // 0.3 seconds at 50 ticks a second make 15 frames, numbered 0 to 14, so number 15 must not
    // exist.
    EXPECT_FALSE(std::filesystem::exists(FramePath(a.path, 15)));
    // The GIFs lie beside the temporary folders and not in them, so they are removed by hand.
    std::filesystem::remove(a.path + ".gif");
    std::filesystem::remove(b.path + ".gif");
}

TEST(KlavoxRender, APageFileThePlayerCannotPlayIsRenderedAndFailsWithItsMessage) {
    // The frames show what the player did, and the command says what failed.
    const TempFolder site("refused-site");
    std::filesystem::create_directories(site.path);
    nmzwriter::File damaged = MovingSquare();
    // The damage makes the file state zero records, which the player refuses with the error text
    // expected below.
    damaged.damage.recordCount = 0;
    std::string error;
    const std::string bad = site.path + "/bad.nmz";
    ASSERT_TRUE(nmzwriter::WriteFile(bad, nmzwriter::Build(damaged), &error)) << error;
    const std::string renamed = site.path + "/square.mid";  // an animation under a music name
    ASSERT_TRUE(nmzwriter::WriteFile(renamed, nmzwriter::Build(MovingSquare()), &error)) << error;
    std::ofstream(site.path + "/embeds-bad.html")
        << "<body><embed src=bad.nmz width=64 height=49></body>";
    std::ofstream(site.path + "/embeds-missing.html")
        << "<body><embed src=missing.nmz width=64 height=49></body>";
    // The expected text is fetched from the same call that supplies MCI's messages, so the test
    // follows its wording instead of repeating it.
    char invalidFile[128] = {};
    mciGetErrorString(MCIERR_INVALID_FILE, invalidFile, sizeof invalidFile);
    const std::string recordCount = "File Error #11: the record count is below 1";
    struct Case {
        const char* name;
        std::string target;
        std::string message;  // after "klavox render: "
    };
    // For the two pages the message names the embedded file, not the page it was found in. The
    // missing embed is checked by its path alone, which leaves the reason after the colon open.
    const Case cases[] = {
        {"a damaged animation file", bad, bad + ": " + recordCount},
        {"an animation named as music", renamed, renamed + ": " + invalidFile},
        {"a page's damaged embed", site.path + "/embeds-bad.html", bad + ": " + recordCount},
        {"a page's missing embed", site.path + "/embeds-missing.html",
         site.path + "/missing.nmz: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder out("refused-out");
        const Outcome r = Klavox({"render", c.target, "--out", out.path, "--frames", "10"});
        EXPECT_EQ(r.status, kExitFailure);
        EXPECT_TRUE(r.err.starts_with("klavox render: " + c.message)) << r.err;
        // Exactly one line break means one message: a failure that the player meets again while
        // the frames run on is still reported once.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.out.find("10 frames of"), std::string::npos) << r.out;
        const std::vector<Frame> frames = ReadFrames(out.path);
        // All ten frames are there although the status is a failure. This sets a player's error
        // apart from input that cannot be opened, which leaves no output.
        ASSERT_EQ(frames.size(), 10u);
    }
}

// Covers input that gives the player nothing to start with. The whole of stderr is compared, so a
// second message about the same cause fails the test.
TEST(KlavoxRender, WhatCannotBeShownLeavesNoOutputAndIsNamedOnce) {
    const TempFolder out("unshown-out");
    const std::string missing = out.path + "-missing.nmz";
    struct Case {
        std::string target;
        std::string message;
    };
    // /dev/zero can be opened but never ends, so it has to be turned down for not being a regular
    // file before anything tries to read it whole.
    const Case cases[] = {
        {missing, "klavox render: cannot open " + missing + ": No such file or directory\n"},
        {"/dev/zero", "klavox render: /dev/zero: not a file\n"},
    };
    for (const Case& c : cases) {
        // Without --size the window's size comes from the file's design, and with it the file is
        // not needed for that. Both ways must end in the same message.
        for (const bool sized : {false, true}) {
            std::vector<std::string> args = {"render", c.target, "--out", out.path};
            if (sized)
                args.insert(args.end(), {"--size", "32x32"});
            const Outcome r = Klavox(args);
            EXPECT_EQ(r.status, kExitFailure);
            EXPECT_EQ(r.err, c.message);
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(std::filesystem::exists(out.path));
        }
    }
}

TEST(KlavoxRender, OutputsThatExistAreReplacedOnlyWhenAskedTo) {
    const TempFile file("exists.nmz", MovingSquare());
    const TempFolder place("exists");
    std::filesystem::create_directories(place.path + "/frames");
    const std::string gif = place.path + "/old.gif";
    const std::string frames = place.path + "/frames";
    // The text is no valid GIF or PNG, so `DecodeGif` and `ReadFrames` can tell the old files from
    // new ones.
    std::ofstream(gif) << "old";
    // An earlier, longer run left ten frames beside a file of the user's.
    for (int k = 0; k < 10; ++k)
        std::ofstream(FramePath(frames, k)) << "old";
    std::ofstream(frames + "/notes.txt") << "mine";
    // Runs the same render each time, with `more` put at the end. The runs share their folder and
    // depend on order: the first two must leave the old files alone for the third to replace.
    const auto render = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {"render", file.path, "--frames", "5",
                                         "--gif",  gif,       "--out",    frames};
        args.insert(args.end(), more.begin(), more.end());
        return Klavox(args);
    };
    // Both outputs stand in the way, and one run reports both, so the user does not meet the
    // second refusal after clearing the first.
    Outcome r = render({});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, "klavox render: " + frames + " is not empty; give -y to overwrite it\n" +
                         "klavox render: " + gif + " exists; give -y to overwrite it\n");
    // With -n the refusal is silent, yet the status still tells a script that nothing was written.
    r = render({"-n"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Bytes(gif), std::vector<uint8_t>({'o', 'l', 'd'}));
    // Zero is the proof that the files were left alone: had the run written its frames, five PNGs
    // would load here.
    EXPECT_EQ(ReadFrames(frames).size(), 0u) << "the old frames are not PNG files";

    r = render({"-y"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    DecodedGif decoded;
    EXPECT_TRUE(DecodeGif(gif, decoded));
    EXPECT_EQ(ReadFrames(frames).size(), 5u);
    // Five new frames replace numbers 0 to 4 of the old ten. If 5 to 9 stayed, the folder would
    // read as one longer render made of two. The notes do not carry a frame's name and must
    // survive.
    EXPECT_FALSE(std::filesystem::exists(FramePath(frames, 5))) << "the old frames are gone";
    EXPECT_TRUE(std::filesystem::exists(frames + "/notes.txt"));

    // Missing folders are made, and go again when the render fails.
    const std::string nested = place.path + "/a/b/c";
    r = Klavox({"render", file.path, "--frames", "3", "--out", nested});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(ReadFrames(nested).size(), 3u);
    const std::string other = place.path + "/x/y";
    // The GIF's folder does not exist, so the render fails. Both levels made for --out have to go,
    // which is why the check looks at the upper one, "x".
    r = Klavox({"render", file.path, "--frames", "3", "--out", other, "--gif",
                place.path + "/none/x.gif"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_FALSE(std::filesystem::exists(place.path + "/x"));
}

TEST(KlavoxRender, TheScaleEnlargesTheFramesAndTheGif) {
    const TempFile file("scaled.nmz", MovingSquare());
    const TempFolder one("scaled-1");
    const TempFolder two("scaled-2");
    ASSERT_EQ(Klavox({"render", file.path, "--frames", "8", "--out", one.path}).status, kExitOk);
    // The GIF goes into the frames' own folder, so the two kinds of output have to get along
    // there.
    const Outcome r = Klavox({"render", file.path, "--frames", "8", "--out", two.path, "--gif",
                              two.path + "/s.gif", "--scale", "2"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_NE(r.out.find("8 frames of 128 x 96"), std::string::npos) << r.out;
    const std::vector<Frame> small = ReadFrames(one.path);
    const std::vector<Frame> large = ReadFrames(two.path);
    DecodedGif gif;
    ASSERT_TRUE(DecodeGif(two.path + "/s.gif", gif));
    ASSERT_EQ(small.size(), 8u);
    ASSERT_EQ(large.size(), 8u);
    ASSERT_EQ(gif.frames.size(), 8u);
    for (size_t k = 0; k < small.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(large[k].width, 128);
        ASSERT_EQ(large[k].height, 96);
        // Mismatches are counted and reported once per frame; a check on each pixel could print up
        // to 128 x 96 = 12288 failures.
        size_t off = 0;
        // Halving both coordinates finds the source pixel. Column 5, row 3 is index 389 in the
        // large frame and must equal column 2, row 1, index 66, in the small one. An exact match
        // rules out smoothing.
        for (int32_t y = 0; y < 96; ++y) {
            for (int32_t x = 0; x < 128; ++x)
                off +=
                    large[k].rgb[size_t(y) * 128 + x] != small[k].rgb[size_t(y / 2) * 64 + x / 2];
        }
        EXPECT_EQ(off, 0u) << "pixels that are not their 2 x 2 block";
        EXPECT_TRUE(gif.frames[k].rgb == large[k].rgb);
    }
}

TEST(KlavoxRender, QuietSaysNothingAndVerboseShowsTheEventLog) {
    const TempFile file("talk.nmz", MovingSquare());
    const TempFolder out("talk-out");
    Outcome r = Klavox({"render", file.path, "--frames", "3", "--out", out.path, "--quiet"});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFrames(out.path).size(), 3u);
    // The first run left three frames in the folder, so this one needs -y to be let in.
    r = Klavox({"render", file.path, "--frames", "3", "--out", out.path, "-y", "--verbose"});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_NE(r.out.find("3 frames of 64 x 48"), std::string::npos);
    // The event log goes to stderr while the summary stays on stdout, so a caller can still read
    // the result when the log is on.
    EXPECT_TRUE(r.err.starts_with("0 navigate file://")) << r.err;
    EXPECT_NE(r.err.find(" stream file://"), std::string::npos) << r.err;
}

TEST(KlavoxRender, ADesignSizeNoWindowCanTakeNeedsASize) {
    // A design 4,096 rows high would need a window of 4,097 rows to be drawn at its own size.
    struct Size {
        int16_t width, height;
    };
    // Zero and negative widths give no window at all, and 4097 is past the limit of 4096. The last
    // case has a height within that limit but fails through the extra row.
    for (const Size size : {Size{0, 48}, Size{-5, 48}, Size{4097, 48}, Size{64, 4096}}) {
        nmzwriter::File f = MovingSquare();
        f.designWidth = size.width;
        f.designHeight = size.height;
        const TempFile file("design.nmz", f);
        const TempFolder out("design-out");
        const Outcome refused = Klavox({"render", file.path, "--out", out.path});
        EXPECT_EQ(refused.status, kExitFailure);
        EXPECT_EQ(refused.err, "klavox render: " + file.path + ": the design size is " +
                                   std::to_string(size.width) + " x " +
                                   std::to_string(size.height) +
                                   "; give the window's size with --size WxH\n");
        EXPECT_FALSE(std::filesystem::exists(out.path));
        // The same file renders once a size is given, so a bad design size is an obstacle to
        // choosing the window and not to playing the file.
        const Outcome sized =
            Klavox({"render", file.path, "--out", out.path, "--size", "40x30", "--frames", "8"});
        EXPECT_EQ(sized.status, kExitOk) << sized.err;
        EXPECT_EQ(ReadFrames(out.path).size(), 8u);
    }
}

TEST(KlavoxRender, WithoutASizeTheDesignIsDrawnAtItsOwnSize) {
    // A red band over the design's last 8 rows, 40 to 47, standing still.
    nmzwriter::File f = MovingSquare(10);
    f.records[0].moveXTo = 0;
    // The polygon's lower edge lies at 48 and is not drawn itself: a shape from 40 to 48 fills
    // rows 40 to 47, the last of the frame.
    f.objects[0].drawFunctions[0].points = {{0, 40}, {64, 40}, {64, 48}, {0, 48}};
    const TempFile file("own-size.nmz", f);
    const TempFolder out("own-size-out");
    const Outcome r = Klavox({"render", file.path, "--frames", "6", "--out", out.path});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_NE(r.out.find("6 frames of 64 x 48"), std::string::npos) << r.out;
    const std::vector<Frame> frames = ReadFrames(out.path);
    ASSERT_EQ(frames.size(), 6u);
    const Frame& shown = frames[5];
    ASSERT_EQ(shown.width, 64);
    ASSERT_EQ(shown.height, 48);
    // Row k of the frame is row k of the design: the band begins at row 40 and fills the last.
    EXPECT_EQ(shown.rgb[39 * 64 + 32], kPageGrey);
    EXPECT_EQ(shown.rgb[40 * 64 + 32], kRed);
    EXPECT_EQ(shown.rgb[47 * 64 + 32], kRed);
}

TEST(KlavoxRender, AnOutputThatCannotBeWrittenLeavesNothingBehind) {
    const TempFile file("unwritable.nmz", MovingSquare());
    const TempFolder out("unwritable-out");
    // A folder made for the frames goes again when the GIF cannot be made.
    Outcome r =
        Klavox({"render", file.path, "--out", out.path, "--gif", out.path + "-missing/x.gif"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, "klavox render: cannot create " + out.path +
                         "-missing/x.gif: No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(out.path));
    // Frames cannot go into a file.
    r = Klavox({"render", file.path, "--out", file.path});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err,
              "klavox render: cannot write frames to " + file.path + ": it is not a directory\n");
}

TEST(KlavoxRender, TwoClicksToggleTheZoom) {
    // A square that stands still in the middle for the whole render, embedded in a page a little
    // larger than the embed: the zoom takes the browser's whole window, about the embed's middle.
    nmzwriter::File still = MovingSquare(1000);
    still.records[0].moveXFrom = 24;
    still.records[0].moveXTo = 24;
    const TempFolder site("zoom-site");
    std::filesystem::create_directories(site.path);
    std::string error;
    ASSERT_TRUE(nmzwriter::WriteFile(site.path + "/zoom.nmz", nmzwriter::Build(still), &error));
    // The embed is 49 rows high for a design of 48, matching the extra row a window needs to draw
    // the design at its own size.
    std::ofstream(site.path + "/zoom.html")
        << "<body bgcolor=#C0C0C0><embed src=zoom.nmz width=64 height=49></body>";
    const TempFolder out("zoom-out");
    // The first pair of clicks comes in second 0: the zoom follows at the first tick of second 1
    // (tick 50, frame 49) and shows three ticks later. The second pair, in second 2, zooms out
    // at tick 150.
    const Outcome r = Klavox({"render", site.path + "/zoom.html", "--size", "80x65", "--frames",
                              "200", "--out", out.path, "--click-at", "0.2", "--click-at", "0.3",
                              "--click-at", "2.2", "--click-at", "2.3"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::vector<Frame> frames = ReadFrames(out.path);
    ASSERT_EQ(frames.size(), 200u);
    // Frame 48 is the last before the zoom. Frame 20 comes after both clicks, at ticks 10 and 15,
    // and must look the same: the clicks by themselves change nothing until the second turns over.
    const Frame& before = frames[48];
    EXPECT_EQ(frames[20], before);
    // Zooming, the window hides: the page shows where it stood.
    EXPECT_EQ(CountColour(frames[49], kPageGrey), 64u * 49u);
    // Zoomed, the window covers the page and the frames show its middle, larger.
    const Frame& zoomed = frames[60];
    // Asks for more than a quarter more red, so 256 pixels would have to become over 320. A
    // picture that was moved but not enlarged fails.
    EXPECT_GT(CountColour(zoomed, kRed), CountColour(before, kRed) * 5 / 4);
    // The second pair of clicks falls at ticks 110 and 115, so frame 140 also shows that the zoom
    // holds until the next second begins.
    EXPECT_EQ(frames[140], zoomed);
    // Zoomed out again, the window is back where it was, and so is the picture.
    EXPECT_EQ(CountColour(frames[149], kPageGrey), 64u * 49u);
    EXPECT_EQ(frames[160], before);
    EXPECT_EQ(frames[199], before);
}

}  // namespace
