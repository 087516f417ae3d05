// `klavox play` as people meet it: a process of its own with a window on an X display (Xvfb,
// started here on a free display number) and SDL's dummy audio driver. Input comes through the
// X server (xdotool), pictures are taken from it (xwd).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win16/gdi.h"
#include "tests/support/archive_writer.h"
#include "tests/tools/child_process.h"
#include "tests/tools/klavox_test_support.h"
#include "tools/klavox/play/play_support.h"
#include "tools/nmzwriter/nmz_writer.h"

namespace {

namespace fs = std::filesystem;
using klavox_test::Frame;
using klavox_test::Klavox;
using klavox_test::Outcome;
using klavox_test::Spawn;
using klavox_test::TempFile;
using klavox_test::TempFolder;
using klavox_test::TempPath;
using Clock = std::chrono::steady_clock;

// Size of the page view in unscaled pixels; the window is taller by its status line. The scaling
// test relies on the width: 4 x 320 = 1280 is too wide for the 1024-pixel display set up below,
// while 3 x 320 = 960 fits.
constexpr int kViewWidth = 320;
constexpr int kViewHeight = 200;

// ---- Processes ----------------------------------------------------------------------------------

struct Process {
    // Set from Spawn before Wait is called, as waitpid takes -1 to mean any child. Pass a Process
    // by reference: a copy's destructor would kill and collect the same child.
    pid_t pid = -1;
    std::optional<int> status;  // the exit status once it has ended (128 + signal when killed)

    // Waits up to `seconds` for the end; true when it ended.
    bool Wait(double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        // Once the status is known the loop is skipped, so Wait can be called again on an ended
        // process and returns true at once, without asking the system about a pid it has already
        // given up.
        while (!status) {
            int raw = 0;
            // WNOHANG makes waitpid return 0 while the child still runs, which leaves the time
            // limit to this loop.
            const pid_t r = waitpid(pid, &raw, WNOHANG);
            if (r == pid) {
                // A normal exit keeps its code; a child ended by a signal gets 128 plus the
                // signal's number, so SIGKILL, 9, becomes 137.
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                break;
            }
            // Tested after waitpid, so a child that has already ended is noticed even when the
            // time allowed is very short.
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    ~Process() {
        // Ends a program that a failed ASSERT left running. The test for a missing status matters:
        // a collected pid may already belong to another process. Waiting after the kill collects
        // the child, so no zombie remains.
        if (pid > 0 && !status) {
            kill(pid, SIGKILL);
            Wait(5);
        }
    }
};

// A file that does not exist yet reads as empty, which lets the tests poll a log before the player
// has written to it.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- The X display ------------------------------------------------------------------------------

class KlavoxPlay : public ::testing::Test {
protected:
    // Runs once before the first test of the suite; the tests share this one display and each
    // starts its own player on it.
    static void SetUpTestSuite() {
        // Xvfb picks a free display number itself and writes it to the pipe.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string fd = std::to_string(fds[1]);
        xvfb_ = new Process;
        // The number of the pipe's write end goes to the server as an argument, so that descriptor
        // has to stay open in the child. The option -noreset keeps the server from resetting
        // itself when its last client leaves, which happens constantly here, as xdotool and xwd
        // connect and go.
        xvfb_->pid =
            Spawn("Xvfb",
                  {"-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
                  {}, TempPath("xvfb.log"));
        // The parent gives up its copy of the write end. Otherwise a server that died without
        // writing would leave the read below waiting forever, because the pipe would never report
        // its end.
        close(fds[1]);
        ASSERT_GT(xvfb_->pid, 0) << "Xvfb cannot be started (scripts/deps.sh installs xvfb)";
        std::string number;
        char c = 0;
        // Stops at the line end and does not wait for the pipe to close, as the server may keep it
        // open for as long as it runs.
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        // An empty number means the server ended or closed the pipe before it had a display; its
        // log then says why.
        ASSERT_FALSE(number.empty()) << ReadAll(TempPath("xvfb.log"));
        display_ = ":" + number;
    }
    static void TearDownTestSuite() {
        if (xvfb_) {
            // Asks the server to end and gives it 5 seconds; should it still run, the destructor
            // behind the delete kills it.
            kill(xvfb_->pid, SIGTERM);
            xvfb_->Wait(5);
            delete xvfb_;
            xvfb_ = nullptr;
        }
    }

    void SetUp() override {
        // With no display the test stops here, before any player is started.
        ASSERT_FALSE(display_.empty());
        // The counter gives every test a folder of its own. As the player's data goes there too,
        // the recent files of one test do not turn up in the start page of another.
        data_ = std::make_unique<TempFolder>("play-data-" + std::to_string(++runs_));
        fs::create_directories(data_->path);
    }

    std::vector<std::string> Environment() const {
        // In the sanitizer build: the X client libraries that SDL loads and unloads again at its
        // end keep a few allocations that the leak checker can neither attribute nor suppress;
        // memory errors still end the player at once.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // XDG_DATA_HOME sends the player's own files, such as the start page, into the test's
        // folder. WAYLAND_DISPLAY is emptied so that a test run from a Wayland desktop still opens
        // its window on the Xvfb display.
        return {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + data_->path,
                "WAYLAND_DISPLAY=",
                "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0"};
    }

    // Starts `klavox play args`.
    void Start(Process& p, const std::vector<std::string>& args,
               std::vector<std::string> env = {}) {
        std::vector<std::string> all = {"play"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<std::string> e = Environment();
        // A test's own settings come after the defaults, so that it can name a variable a second
        // time with another value, as the tests without a display do with DISPLAY.
        e.insert(e.end(), env.begin(), env.end());
        // The path is the same for each start within a test, so log_ belongs to the player started
        // last. Tests with several players read the log before they start the next one.
        log_ = data_->path + "/play.log";
        p.pid = Spawn(KLAVOX_PROGRAM, all, e, log_);
        // A failed ASSERT here leaves only Start, not the test that called it; the test then stops
        // at its own check for the window.
        ASSERT_GT(p.pid, 0);
    }

    // Runs a helper program on the display; its standard output.
    std::string X(const std::vector<std::string>& args) const {
        const std::string out = data_->path + "/x.out";
        Process p;
        p.pid = Spawn(args.front(), {args.begin() + 1, args.end()}, {"DISPLAY=" + display_}, out);
        // The helper has ended when X returns, so simulated input has been handed to the server
        // and the output file is complete.
        EXPECT_TRUE(p.Wait(10)) << args.front();
        return ReadAll(out);
    }

    // The id of the window with `title` in its name, waiting up to `seconds`; 0 for none.
    std::string WaitForWindow(const std::string& title, double seconds = 15) const {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            // The title is a pattern that may match part of a name, so KLAVOX Player also finds a
            // window whose title begins with the page's name. If several windows match, the first
            // id printed is used.
            std::istringstream ids(X({"xdotool", "search", "--name", title}));
            std::string id;
            if (ids >> id)
                return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Running out of time gives an empty string and no failure; callers have to test it before
        // they use the id.
        return std::string();
    }

    // Ctrl+Q in the window (the keyboard follows the pointer: no window manager runs), pressed
    // again should a window that has only just appeared miss it; true when the player ended.
    bool Quit(Process& p, const std::string& id, double seconds = 10) const {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            // Position 2, 2 is inside the window's corner and the move comes before the key,
            // because the key goes to whatever window is under the pointer.
            X({"xdotool", "mousemove", "--window", id, "2", "2", "key", "ctrl+q"});
            // Two seconds for each press, so the default of 10 seconds allows about five attempts.
            // A player that has ended leaves its exit status in p, which the tests then compare.
            if (p.Wait(2))
                return true;
        }
        return false;
    }

    // The window's picture, from the X server.
    Frame Screenshot(const std::string& id) const {
        const std::string shot = data_->path + "/shot.xwd";
        Process p;
        // The picture goes through a file, while messages from xwd go to a separate log and cannot
        // mix with the image data.
        p.pid = Spawn("xwd", {"-silent", "-id", id, "-out", shot}, {"DISPLAY=" + display_},
                      data_->path + "/xwd.log");
        EXPECT_TRUE(p.Wait(10));
        return DecodeXwd(ReadAll(shot));
    }

    // Reads an xwd dump of a TrueColor window (24 or 32 bits a pixel).
    static Frame DecodeXwd(const std::string& d) {
        Frame f;
        // The fixed part of an xwd header is 25 words of 4 bytes. A shorter or unsuitable dump
        // gives a Frame without pixels, which the polling loops treat as a picture that does not
        // match yet.
        if (d.size() < 100)
            return f;
        // Header words are stored with the most significant byte first whatever the machine. The
        // bytes are widened to uint32_t before the shift, as moving a byte of 128 or more up by 24
        // would overflow an int.
        const auto word = [&](size_t i) {
            const auto* b = reinterpret_cast<const unsigned char*>(d.data()) + 4 * i;
            return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
        };
        const uint32_t headerSize = word(0), width = word(4), height = word(5);
        const uint32_t byteOrder = word(7), bitsPerPixel = word(11), bytesPerLine = word(12);
        const uint32_t colours = word(19);
        // The pixels follow the header and a colour table of 12 bytes an entry. The header's
        // length is read from the file because the window's name is part of it and makes it vary.
        const size_t start = size_t{headerSize} + size_t{colours} * 12;
        const uint32_t bytes = bitsPerPixel / 8;
        // Accepts 3 or 4 bytes a pixel with the least significant byte first. The size check
        // covers all rows, so the loops below stay inside the data.
        if ((bytes != 3 && bytes != 4) || byteOrder != 0 ||
            d.size() < start + size_t{bytesPerLine} * height) {
            return f;
        }
        f.width = static_cast<int32_t>(width);
        f.height = static_cast<int32_t>(height);
        for (uint32_t y = 0; y < height; ++y) {
            // Steps by the stored line length and not by width x bytes, since rows may be padded
            // at the end.
            const auto* row =
                reinterpret_cast<const unsigned char*>(d.data()) + start + size_t{y} * bytesPerLine;
            for (uint32_t x = 0; x < width; ++x) {
                const unsigned char* px = row + x * bytes;
                // With the low byte first a pixel is stored blue, green, red, and a fourth byte is
                // skipped. Packed again as red, green, blue it can be compared with the pixels of
                // a rendered PNG: 250, 40, 40 becomes 0xFA2828.
                f.rgb.push_back(uint32_t{px[2]} << 16 | uint32_t{px[1]} << 8 | px[0]);
            }
        }
        return f;
    }

    // Writes a page with one embedded animation of a red triangle that, once shown, stands
    // still (one record whose start and end values are the same) or, with `move`, moves that
    // many units to the right over 2000 steps.
    std::string AnimationPage(const std::string& name, const std::string& title,
                              int16_t move = 0) const {
        nmzwriter::File file = nmzwriter::SmallestFile();
        file.designWidth = 96;
        file.designHeight = 64;
        // This red, 0xFA2828 in a Frame, is how the tests find the animation in a picture. If it
        // changes here, the searches for that value have to change as well.
        file.palette[7] = nmzwriter::Colour{250, 40, 40, 0};
        file.objects[0].drawFunctions[0].fillColour = 7;
        file.objects[0].drawFunctions[0].lineColour = 7;
        file.objects[0].drawFunctions[0].points = {{10, 10}, {80, 20}, {40, 55}};
        if (move != 0) {
            // The start value stays as it was, so the triangle travels the given distance. 80
            // units over 2000 steps are one unit every 25 steps: slow enough to be still moving
            // when a test pauses it.
            file.records[0].moveXTo = move;
            file.records[0].steps = 2000;
        }
        std::string error;
        EXPECT_TRUE(
            nmzwriter::WriteFile(data_->path + "/" + name + ".nmz", nmzwriter::Build(file), &error))
            << error;
        // The page is written beside the animation because its embed names the file without a
        // folder. The background colour 336699 is also the one the full screen test looks for.
        const std::string page = data_->path + "/" + name + ".html";
        std::ofstream(page) << "<html><head><title>" << title
                            << "</title></head>"
                               "<body bgcolor=\"#336699\" text=\"#FFFFFF\"><p>A picture:</p>"
                               "<embed src=\""
                            << name << ".nmz\" width=\"97\" height=\"65\"></body></html>";
        return page;
    }
    std::string StillPage() const { return AnimationPage("still", "Still page"); }

    // Static because the server and its number outlive the single test object, which GoogleTest
    // makes anew for each test.
    static Process* xvfb_;
    static std::string display_;
    static int runs_;
    std::unique_ptr<TempFolder> data_;
    std::string log_;
};

Process* KlavoxPlay::xvfb_ = nullptr;
std::string KlavoxPlay::display_;
int KlavoxPlay::runs_ = 0;

std::string Size() {
    return std::to_string(kViewWidth) + "x" + std::to_string(kViewHeight);
}

// A picture of the player's window, taken when called.
using KlavoxPlayShot = std::function<Frame()>;

// What `klavox render --window` draws of `page` after `frames` ticks.
Frame Rendered(const std::string& page, int frames, const std::string& folder) {
    const Outcome r = Klavox({"render", page, "--window", "--size", Size(), "--frames",
                              std::to_string(frames), "--out", folder});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    Frame f;
    char name[32];
    // Frames are numbered from 0, so after 100 ticks the last picture is frame-0099.png.
    std::snprintf(name, sizeof name, "/frame-%04d.png", frames - 1);
    EXPECT_TRUE(win16::LoadPngRgb((folder + name).c_str(), &f.width, &f.height, &f.rgb));
    return f;
}

// Counts differing pixels. Pictures of different size give SIZE_MAX, which no loop can take for a
// match and which keeps the indexing inside both pictures.
size_t Differences(const Frame& a, const Frame& b) {
    if (a.width != b.width || a.height != b.height)
        return SIZE_MAX;
    size_t n = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        n += a.rgb[i] != b.rgb[i];
    return n;
}

TEST_F(KlavoxPlay, TheWindowHasItsSizeAndShowsWhatRenderDraws) {
    const std::string page = StillPage();
    const TempFolder frames("play-render");
    // 100 ticks are well past the animation's few steps, so this is its resting picture and the
    // window can be compared with it at any later moment.
    const Frame expected = Rendered(page, 100, frames.path);
    ASSERT_EQ(expected.width, kViewWidth);
    ASSERT_GT(expected.height, kViewHeight) << "the status line is below the view";

    Process play;
    Start(play, {page, "--size", Size(), "--scale", "1"});
    const std::string id = WaitForWindow("Still page - KLAVOX Player");
    ASSERT_FALSE(id.empty()) << ReadAll(log_);
    // The animation stands still from its first frames on: the window shows it once it is up.
    Frame shot;
    size_t diff = SIZE_MAX;
    // Polls because loading and painting take an unknown time. One exact match ends the loop;
    // after 60 seconds the last picture is kept for the checks below.
    for (const auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) {
        shot = Screenshot(id);
        diff = Differences(shot, expected);
        if (diff == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(shot.width, expected.width);
    EXPECT_EQ(shot.height, expected.height);
    EXPECT_EQ(diff, 0u) << "pixels that differ from klavox render --window";

    EXPECT_TRUE(Quit(play, id));
    // Compared as an optional, so a player whose end was never seen fails as well, not just one
    // with another exit code.
    EXPECT_EQ(play.status, std::optional<int>(0)) << ReadAll(log_);

    // Twice the scale: every pixel a 2 x 2 block.
    Process big;
    Start(big, {page, "--size", Size(), "--scale", "2", "--mute"});
    const std::string bigId = WaitForWindow("Still page - KLAVOX Player");
    ASSERT_FALSE(bigId.empty());
    Frame enlarged;
    for (const auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) {
        enlarged = Screenshot(bigId);
        // Size first, because the pixel lookups depend on it, then a single sample: pixel 10, 10
        // of the rendering must appear at 20, 20. The full comparison runs only once these agree.
        if (enlarged.width == 2 * expected.width && enlarged.height == 2 * expected.height &&
            enlarged.rgb[size_t{2} * 10 * enlarged.width + 2 * 10] ==
                expected.rgb[10 * expected.width + 10]) {
            bool same = true;
            // Halving the coordinates leads each enlarged pixel back to its source: 20 and 21 both
            // give 10.
            for (int32_t y = 0; same && y < enlarged.height; ++y) {
                for (int32_t x = 0; same && x < enlarged.width; ++x)
                    same = enlarged.rgb[size_t(y) * enlarged.width + x] ==
                           expected.rgb[size_t(y / 2) * expected.width + x / 2];
            }
            if (same)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // These must hold before the count below, which indexes the rendering by the enlarged
    // picture's coordinates.
    ASSERT_EQ(enlarged.width, 2 * expected.width);
    ASSERT_EQ(enlarged.height, 2 * expected.height);
    size_t off = 0;
    for (int32_t y = 0; y < enlarged.height; ++y) {
        for (int32_t x = 0; x < enlarged.width; ++x)
            off += enlarged.rgb[size_t(y) * enlarged.width + x] !=
                   expected.rgb[size_t(y / 2) * expected.width + x / 2];
    }
    EXPECT_EQ(off, 0u) << "pixels that are not their 2 x 2 block";
    kill(big.pid, SIGTERM);  // as a desktop's log-out closes it
    EXPECT_TRUE(big.Wait(10));
    // A process killed by the signal itself would be recorded as 128 + 15 = 143; 0 means the
    // player caught the signal and closed in its normal way.
    EXPECT_EQ(big.status, std::optional<int>(0));
}

TEST_F(KlavoxPlay, AClickOnThePluginWindowReachesThePlayer) {
    const std::string page = StillPage();
    const std::string events = data_->path + "/events.txt";
    Process play;
    Start(play, {page, "--size", Size(), "--scale", "1", "--events", events});
    const std::string id = WaitForWindow("Still page - KLAVOX Player");
    ASSERT_FALSE(id.empty()) << ReadAll(log_);
    // A loaded machine maps and paints the window late: wait until a dump shows the animation.
    for (const auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) {
        const Frame up = Screenshot(id);
        // Both parts are needed: a picture taller than the view shows that the status line is
        // there, the red that the animation has been painted.
        if (up.height > kViewHeight &&
            std::find(up.rgb.begin(), up.rgb.end(), 0xFA2828u) != up.rgb.end())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // The picture taken next is the yardstick for the status line. A line still changing from the
    // loading would later be mistaken for the answer to the click.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const Frame before = Screenshot(id);
    ASSERT_GT(before.height, kViewHeight);

    // The embed stands below the first line of text; its middle is well inside it.
    const RECT embed = [&] {
        // Found in the picture: the animation's red.
        RECT r{INT16_MAX, INT16_MAX, -1, -1};
        // Searches the view alone, without the status line below it.
        for (int32_t y = 0; y < kViewHeight; ++y) {
            for (int32_t x = 0; x < before.width; ++x) {
                if (before.rgb[size_t(y) * before.width + x] == 0xFA2828) {
                    // The template argument is spelled out because the rectangle's fields are 16
                    // bits wide and x is 32, and std::min needs one type.
                    r.left = std::min<int16_t>(r.left, x);
                    r.top = std::min<int16_t>(r.top, y);
                    r.right = std::max<int16_t>(r.right, x);
                    r.bottom = std::max<int16_t>(r.bottom, y);
                }
            }
        }
        return r;
    }();
    ASSERT_GE(embed.right, embed.left) << "the animation is on the screen";
    const int cx = (embed.left + embed.right) / 2, cy = (embed.top + embed.bottom) / 2;
    X({"xdotool", "mousemove", "--window", id, std::to_string(cx), std::to_string(cy), "click",
       "1"});

    // A single click becomes a request one to two seconds later, and the status line says so.
    Frame after;
    bool changed = false;
    for (const auto end = Clock::now() + std::chrono::seconds(30);
         !changed && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        after = Screenshot(id);
        // A window that changed its size cannot be compared pixel by pixel, so the loop gives up
        // and the check below fails.
        if (after.height != before.height || after.width != before.width)
            break;
        // Begins at the first row under the view, so a change in the page or the animation does
        // not count as an answer.
        for (int32_t y = kViewHeight; !changed && y < before.height; ++y) {
            for (int32_t x = 0; !changed && x < before.width; ++x)
                changed = after.rgb[size_t(y) * after.width + x] !=
                          before.rgb[size_t(y) * before.width + x];
        }
    }
    EXPECT_TRUE(changed) << "the status line did not change";

    ASSERT_TRUE(Quit(play, id)) << "Ctrl+Q did not end the player";
    EXPECT_EQ(play.status, std::optional<int>(0)) << ReadAll(log_);
    // Signal 0 delivers nothing and merely tests whether the process exists. Quit has already
    // collected the exit status, so the pid has to be gone.
    EXPECT_NE(kill(play.pid, 0), 0) << "no process is left behind";
    const std::string log = ReadAll(events);
    EXPECT_NE(log.find("status No new animations available."), std::string::npos) << log;
}

// Waits until the window shows `expected`; the pixels that differ at the end.
size_t WaitToShow(const KlavoxPlayShot& shoot, const Frame& expected, int seconds) {
    // A result of 0 is an exact match. SIZE_MAX at the end means that the last picture did not
    // even have the expected size.
    size_t diff = SIZE_MAX;
    for (const auto end = Clock::now() + std::chrono::seconds(seconds);
         diff != 0 && Clock::now() < end;) {
        diff = Differences(shoot(), expected);
        if (diff != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return diff;
}

// Two pages, each with a still animation of its own size at its own place: a click on the first
// follows its link, and the second page's player shows what rendering that page alone shows;
// Alt+Left brings the first page back, its player drawing as before.
TEST_F(KlavoxPlay, BothPagesOfATwoPageSiteShowAsEachRendersAlone) {
    // Writes a triangle animation whose design size and colour set it apart from the other one, so
    // a page showing the wrong player cannot match.
    const auto still = [&](const std::string& name, int16_t width, int16_t height, uint8_t red,
                           uint8_t green) {
        nmzwriter::File file = nmzwriter::SmallestFile();
        file.designWidth = width;
        file.designHeight = height;
        file.palette[7] = nmzwriter::Colour{red, green, 40, 0};
        file.objects[0].drawFunctions[0].fillColour = 7;
        file.objects[0].drawFunctions[0].lineColour = 7;
        file.objects[0].drawFunctions[0].points = {{5, 5}, {50, 12}, {20, 40}};
        std::string error;
        EXPECT_TRUE(nmzwriter::WriteFile(data_->path + "/" + name, nmzwriter::Build(file), &error))
            << error;
    };
    still("one.nmz", 96, 64, 250, 40);
    still("two.nmz", 64, 48, 40, 250);
    const std::string first = data_->path + "/first.html";
    const std::string second = data_->path + "/two.html";
    std::ofstream(first) << "<html><head><title>First page</title></head><body bgcolor=#336699>"
                            "<p>First:</p><embed src=one.nmz width=97 height=65 link=two.html>"
                            "</body></html>";
    std::ofstream(second) << "<html><head><title>Second page</title></head><body bgcolor=#663399>"
                             "<p>The second page, with its own:<br>"
                             "<embed src=two.nmz width=65 height=49></body></html>";
    const TempFolder renders("play-two-pages");
    fs::create_directories(renders.path);
    // Each page is rendered by itself first; these two pictures are what the window has to show
    // before the click, after it and after going back.
    const Frame firstAlone = Rendered(first, 100, renders.path + "/first");
    const Frame secondAlone = Rendered(second, 100, renders.path + "/second");

    Process play;
    Start(play, {first, "--size", Size(), "--scale", "1", "--mute"});
    const std::string id = WaitForWindow("First page - KLAVOX Player");
    ASSERT_FALSE(id.empty()) << ReadAll(log_);
    const KlavoxPlayShot shoot = [&] { return Screenshot(id); };
    // An ASSERT, since the click below goes to a place worked out from this picture and would miss
    // on a page that is not up yet.
    ASSERT_EQ(WaitToShow(shoot, firstAlone, 60), 0u) << "the first page as rendered alone";
    // The embed's middle: found in the picture, by the animation's red.
    int64_t sx = 0, sy = 0, n = 0;
    // Averages the positions of the red pixels. The triangle is convex, so its centre lies inside
    // it and the click lands on the embed.
    for (int32_t y = 0; y < firstAlone.height; ++y) {
        for (int32_t x = 0; x < firstAlone.width; ++x) {
            if (firstAlone.rgb[size_t(y) * firstAlone.width + x] == 0xFA2828u) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    }
    // Also guards the two divisions by n that follow.
    ASSERT_GT(n, 0);
    X({"xdotool", "mousemove", "--window", id, std::to_string(sx / n), std::to_string(sy / n),
       "click", "1"});
    EXPECT_EQ(WaitToShow(shoot, secondAlone, 60), 0u)
        << "after the link, the second page's player draws as when its page is shown alone";
    // The pointer returns to the window's corner before the key, as in Quit, so that the key
    // reaches the window.
    X({"xdotool", "mousemove", "--window", id, "2", "2", "key", "alt+Left"});
    EXPECT_EQ(WaitToShow(shoot, firstAlone, 60), 0u) << "back, the first page as before";
    ASSERT_TRUE(Quit(play, id));
    EXPECT_EQ(play.status, std::optional<int>(0)) << ReadAll(log_);
}

TEST_F(KlavoxPlay, AnArchivedPageShowsAsTheLivePageRenders) {
    // The still page and its animation, captured from a web server into a .warc.gz.
    const std::string page = StillPage();
    const std::string site = "http://still.example/";
    klxtest::WarcWriter w(klxtest::WarcGzip::PerRecord);
    // The page and the animation it embeds both need a record, because the player has to find the
    // second by the address the first one leads to.
    for (const char* name : {"still.html", "still.nmz"}) {
        const std::string body = ReadAll(data_->path + "/" + name);
        w.Response(site + name, klxtest::kSiteDate,
                   klxtest::HttpHead(200, {{"Content-Type", std::string(name).ends_with(".html")
                                                                ? "text/html"
                                                                : "application/octet-stream"}}),
                   body, body);
    }
    // Finishes the archive before its bytes are taken.
    w.Finish();
    const std::string archive = data_->path + "/still.warc.gz";
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(w.Bytes().data()),
               static_cast<std::streamsize>(w.Bytes().size()));
    const TempFolder frames("play-archive");
    const Frame expected = Rendered(page, 100, frames.path);

    const std::string events = data_->path + "/events.txt";
    Process play;
    // An archive can hold many pages, so --url says which one to open. The domain .example is
    // reserved and has no server, so the content can come from the archive alone.
    Start(play, {archive, "--url", site + "still.html", "--size", Size(), "--scale", "1",
                 "--events", events});
    const std::string id = WaitForWindow("Still page - KLAVOX Player");
    ASSERT_FALSE(id.empty()) << ReadAll(log_);
    size_t diff = SIZE_MAX;
    for (const auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) {
        // The title and the expected picture are those of the page on disk: being read from an
        // archive must leave no trace in the drawing.
        diff = Differences(Screenshot(id), expected);
        if (diff == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(diff, 0u) << "pixels that differ from klavox render of the live page";
    ASSERT_TRUE(Quit(play, id));
    EXPECT_EQ(play.status, std::optional<int>(0)) << ReadAll(log_);
    const std::string log = ReadAll(events);
    // The page's animation was looked up in the archive with its capture time and status 200, and
    // the stream line below shows that it was handed on to the player.
    EXPECT_NE(log.find("capture " + site + "still.nmz 2024-05-01T10:00:00Z 200\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("stream " + site + "still.nmz -> "), std::string::npos) << log;
}

TEST_F(KlavoxPlay, WithoutAPageTheStartPageListsTheExamplesAndTheRecentFiles) {
    const std::string page = StillPage();
    {
        // The inner block ends the first player before the second starts. Both use this test's
        // data folder, which is how the page played here reaches the list of recent files.
        Process first;
        Start(first, {page, "--mute"});
        const std::string id = WaitForWindow("Still page");
        ASSERT_FALSE(id.empty()) << ReadAll(log_);
        ASSERT_TRUE(Quit(first, id));
    }
    Process play;
    Start(play, {"--mute"});
    const std::string id = WaitForWindow("KLAVOX Player");
    ASSERT_FALSE(id.empty()) << ReadAll(log_);
    const std::string start = ReadAll(data_->path + "/klavox/start.html");
    // The path is normalised because the recent list keeps it that way: a doubled slash from
    // joining folder names would otherwise make the search fail.
    EXPECT_NE(start.find(fs::path(page).lexically_normal().string()), std::string::npos) << start;
    EXPECT_NE(start.find("pages/index.html"), std::string::npos) << start;
    ASSERT_TRUE(Quit(play, id));
    EXPECT_EQ(play.status, std::optional<int>(0)) << ReadAll(log_);
}

TEST_F(KlavoxPlay, MissingDisplayOrAudioDeviceAndQuittingAreSaidOnceAndHonestly) {
    const std::string page = StillPage();
    // SDL_VIDEODRIVER is emptied too, or a driver chosen in the caller's environment could open a
    // window without any display. The second case names a display number where no server is
    // expected.
    const struct {
        std::vector<std::string> env;
        std::string message;
    } displays[] = {
        {{"DISPLAY=", "SDL_VIDEODRIVER="},
         "klavox play: cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not "
         "set)\n"},
        {{"DISPLAY=:7999", "SDL_VIDEODRIVER="},
         "klavox play: cannot open a window: the X display ':7999' (DISPLAY) does not answer"},
    };
    for (const auto& d : displays) {
        Process headless;
        Start(headless, {page}, d.env);
        ASSERT_TRUE(headless.Wait(10));
        EXPECT_EQ(headless.status, std::optional<int>(kExitFailure));
        const std::string log = ReadAll(log_);
        // Compares the beginning only, as the second message goes on after the part given here;
        // the count below holds the whole log to one line.
        EXPECT_TRUE(log.starts_with(d.message)) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "one line, ours: " << log;
    }

    // Without an audio device the player plays on silently and says so in one line; the sound
    // library's own complaints (here, of a configuration it cannot find) are not shown.
    const std::string events = data_->path + "/events.txt";
    Process silent;
    // Picks the real ALSA driver in place of the dummy one and points it at a configuration that
    // does not exist, so opening the device fails on any machine.
    Start(silent, {page, "--events", events},
          {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=/nonexistent/alsa.conf"});
    const std::string id = WaitForWindow("Still page");
    ASSERT_FALSE(id.empty()) << ReadAll(log_);
    ASSERT_TRUE(Quit(silent, id));
    EXPECT_EQ(silent.status, std::optional<int>(0)) << ReadAll(log_);
    const std::string said = ReadAll(log_);
    EXPECT_EQ(said.find("ALSA lib"), std::string::npos) << said;
    EXPECT_TRUE(said.starts_with("klavox play: sound is off: ")) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // The failure is noted in the event log too, as a status line in the window, where someone who
    // started the player from a desktop can see it.
    EXPECT_NE(ReadAll(events).find("status No sound: "), std::string::npos) << ReadAll(events);

    // Ctrl+Q sent to the window itself (as xdotool's --window does, press and release): the
    // window is still there for the release, and nothing is said.
    Process play;
    Start(play, {page, "--mute"});
    const std::string window = WaitForWindow("Still page");
    ASSERT_FALSE(window.empty()) << ReadAll(log_);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // With --window, xdotool sends the key straight to that window, so the pointer need not be
    // over it. Quit is not used because it might press again after the window has gone.
    const std::string sender = X({"xdotool", "key", "--window", window, "ctrl+q"});
    ASSERT_TRUE(play.Wait(10));
    EXPECT_EQ(play.status, std::optional<int>(0));
    EXPECT_EQ(sender.find("BadWindow"), std::string::npos) << sender;
    EXPECT_EQ(ReadAll(log_), "");
}

// A damaged file opened from the command line: the window is there at once and shows the
// player's banners, the command line says what failed and the status line keeps it.
TEST_F(KlavoxPlay, ADamagedFileShowsItsBannersAndSaysWhatFailed) {
    nmzwriter::File file = nmzwriter::SmallestFile();
    // 22 header bytes and 500 of the palette's 1024: the palette read fails with error 4, loading
    // goes on, and the object header then fails with error 5.
    file.damage.cutAt = 22 + 500;  // it ends inside the palette: two banners, 4 s each
    const std::string nmz = data_->path + "/cut.nmz";
    std::string error;
    ASSERT_TRUE(nmzwriter::WriteFile(nmz, nmzwriter::Build(file), &error)) << error;
    const std::string events = data_->path + "/events.txt";
    Process play;
    Start(play, {nmz, "--size", Size(), "--scale", "1", "--mute", "--events", events});
    const std::string id = WaitForWindow("KLAVOX Player");
    ASSERT_FALSE(id.empty()) << ReadAll(log_);
    // The banner: black text on the white the player clears for it.
    bool banner = false;
    // Two banners of 4 seconds are up for 8 in all, so 7 seconds of looking fall within them. No
    // pause is needed between pictures, as taking one takes time itself.
    for (const auto end = Clock::now() + std::chrono::seconds(7); !banner && Clock::now() < end;) {
        const Frame shot = Screenshot(id);
        // Asks for a large white area and some black in it, so a few white or black pixels from
        // other drawing are not enough.
        banner = std::count(shot.rgb.begin(), shot.rgb.end(), 0xFFFFFFu) > 1000 &&
                 std::count(shot.rgb.begin(), shot.rgb.end(), 0x000000u) > 50;
    }
    EXPECT_TRUE(banner) << "no banner in the window while the file was read";
    const std::string fifth = "File Error #5: the file ends inside the object header";
    // Waits for the second message before quitting; a player ended during the first banner would
    // not have written it.
    for (const auto end = Clock::now() + std::chrono::seconds(30);
         ReadAll(log_).find(fifth) == std::string::npos && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(Quit(play, id));
    EXPECT_EQ(play.status, std::optional<int>(0));
    EXPECT_EQ(ReadAll(log_), "klavox play: " + nmz +
                                 ": File Error #4: the file ends inside the palette\n"
                                 "klavox play: " +
                                 nmz + ": " + fifth + "\n");
    const std::string log = ReadAll(events);
    // The status line names the file without its folder, while the lines on the command line carry
    // the full path.
    EXPECT_NE(log.find("status cut.nmz: " + fifth), std::string::npos) << log;
}

// Full screen without a window manager, and a scale too large for the display.
TEST_F(KlavoxPlay, TheWindowStaysOnTheDisplayAndIsRepaintedWhenItChanges) {
    const std::string page = StillPage();
    Process play;
    Start(play, {page, "--size", Size(), "--scale", "4", "--mute"});
    const std::string id = WaitForWindow("Still page");
    ASSERT_FALSE(id.empty()) << ReadAll(log_);
    // 320 pixels at 4 would be wider than the display's 1024: the largest scale that fits is 3.
    Frame shot;
    // The window may first be seen before it has its final size, so this polls for 3 x 320 = 960.
    for (const auto end = Clock::now() + std::chrono::seconds(30);
         shot.width != 3 * kViewWidth && Clock::now() < end;) {
        shot = Screenshot(id);
    }
    EXPECT_EQ(shot.width, 3 * kViewWidth);
    const std::string said = ReadAll(log_);
    // Leaves out the height, which depends on that of the status line: 4 x 200 = 800 is only the
    // view's share.
    EXPECT_NE(said.find("klavox play: --scale 4 makes a window of 1280 x "), std::string::npos)
        << said;
    EXPECT_NE(said.find(", larger than the display's 1024 x 768; showing it at --scale 3\n"),
              std::string::npos)
        << said;

    // F11: the window takes the whole display, and the page is drawn over all of it at once.
    X({"xdotool", "mousemove", "--window", id, "2", "2", "key", "F11"});
    bool repainted = false;
    for (const auto end = Clock::now() + std::chrono::seconds(30);
         !repainted && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        shot = Screenshot(id);
        // The size is tested first because the lookup needs it. Column 1000 lies to the right of
        // the old 960-pixel window, so the page's background there proves that the newly gained
        // area was painted.
        repainted = shot.width == 1024 && shot.height == 768 &&
                    shot.rgb[size_t{300} * 1024 + 1000] == 0x336699;
    }
    EXPECT_TRUE(repainted) << shot.width << " x " << shot.height;
    ASSERT_TRUE(Quit(play, id));
}

// Space pauses (the picture and the clock stand still), - lowers the volume, and --quit-after
// ends the player by itself.
TEST_F(KlavoxPlay, SpacePausesTheKeysSetTheVolumeAndQuitAfterEndsIt) {
    // A moving animation is needed here: with a still one the picture would stand still with or
    // without the pause.
    const std::string page = AnimationPage("moving", "Moving page", 80);
    const std::string events = data_->path + "/events.txt";
    Process play;
    Start(play, {page, "--size", Size(), "--scale", "1", "--events", events});
    const std::string id = WaitForWindow("Moving page");
    ASSERT_FALSE(id.empty()) << ReadAll(log_);
    // Waits for the triangle to appear, otherwise the pause could come before there is any motion
    // to stop.
    for (const auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
        const Frame up = Screenshot(id);
        if (std::find(up.rgb.begin(), up.rgb.end(), 0xFA2828u) != up.rgb.end())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Both keys go in one call, the volume first, and the paused picture is taken only after both
    // have been handled, so a message from either cannot count as movement.
    X({"xdotool", "mousemove", "--window", id, "2", "2", "key", "minus", "key", "space"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Frame paused = Screenshot(id);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // The whole window is compared, status line included, so a running clock would be noticed as
    // well as a moving triangle.
    EXPECT_EQ(Differences(Screenshot(id), paused), 0u) << "the picture moved while paused";
    X({"xdotool", "key", "space"});
    bool moves = false;
    for (const auto end = Clock::now() + std::chrono::seconds(10); !moves && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Compared with the paused picture and not with the previous one, so slow movement adds up
        // until it shows.
        moves = Differences(Screenshot(id), paused) > 0;
    }
    EXPECT_TRUE(moves) << "the picture did not go on after the pause";
    ASSERT_TRUE(Quit(play, id));
    const std::string log = ReadAll(events);
    EXPECT_NE(log.find("status Volume 90 %"), std::string::npos) << log;
    EXPECT_NE(log.find("status Paused"), std::string::npos) << log;

    Process timed;
    Start(timed, {page, "--mute", "--quit-after", "0.5"});
    ASSERT_TRUE(timed.Wait(30)) << "--quit-after did not end the player";
    EXPECT_EQ(timed.status, std::optional<int>(0)) << ReadAll(log_);
}

// A frame that takes seconds (a pen wider than the view on every one of many segments) does not
// freeze the window: quitting is taken while the frame runs.
TEST_F(KlavoxPlay, QuittingIsTakenDuringAFrameThatTakesLong) {
    nmzwriter::File file = nmzwriter::SmallestFile();
    file.designWidth = 320;
    file.designHeight = 200;
    nmzwriter::DrawFunction wide;
    wide.lineColour = 5;
    wide.lineWidth = 2000;
    // The points jump between x 10 and 300, so nearly every segment crosses the design's width,
    // and y stays between 0 and 189, inside its height of 200. It is the pen and the number of
    // segments that make a frame slow.
    for (int i = 0; i < 16000; ++i)
        wide.points.push_back(
            {static_cast<int16_t>(i % 2 ? 300 : 10), static_cast<int16_t>(i % 190)});
    file.objects[0].drawFunctions = {wide};
    file.records[0].steps = 100;
    const std::string nmz = data_->path + "/wide.nmz";
    std::string error;
    ASSERT_TRUE(nmzwriter::WriteFile(nmz, nmzwriter::Build(file), &error)) << error;

    // A view this large makes each frame take seconds.
    Process play;
    Start(play, {nmz, "--mute", "--size", "960x600", "--scale", "1"});
    // An animation opened directly has no page title, so the window is looked for by its file
    // name.
    const std::string id = WaitForWindow("wide.nmz");
    ASSERT_FALSE(id.empty()) << ReadAll(log_);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // well into the frames
    const auto asked = Clock::now();
    ASSERT_TRUE(Quit(play, id)) << "the window froze";
    // Stricter than Quit, which would accept up to 10 seconds. At 2 seconds a press this leaves
    // room for at most three, so an event loop blocked until a frame is finished would be likely
    // to fail.
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5));
    EXPECT_EQ(play.status, std::optional<int>(0)) << ReadAll(log_);
}

// ---- The command line and what needs no window --------------------------------------------------

TEST(KlavoxPlayCommandLine, MistakesAreUsageErrors) {
    // Each message is a fragment looked for in the error output. Mistakes in the arguments have to
    // be found before a window is opened, which is why these cases run without a display.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"play", "a.html", "b.html"}, "one page at a time"},
        {{"play", "--size", "0x100"},
         "--size '0x100': give the width and height as WxH, 1 to 4096"},
        {{"play", "--size", "800"}, "--size '800'"},
        {{"play", "--volume", "101"}, "--volume '101': give a whole number from 0"},
        {{"play", "--mute", "--volume", "50"}, "give --mute or --volume, not both"},
        {{"play", "--quit-after", "-1"}, "--quit-after '-1'"},
        {{"play", "--fullscreen=yes"}, "--fullscreen takes no value"},
        {{"play", "--scale", "0"}, "--scale '0'"},
        {{"play", "--scale", "17"}, "--scale '17'"},
        {{"play", "--scale"}, "--scale needs a value"},
        {{"play", "--mute=yes"}, "--mute takes no value"},
        {{"play", "--loud"}, "unknown option '--loud'"},
        {{"play", "a.html", "--url", "http://h.example/"}, "--url names a page of a web archive"},
    };
    for (const auto& c : cases) {
        const Outcome r = Klavox(c.args);
        EXPECT_EQ(r.status, kExitUsage) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'klavox play --help'."), std::string::npos) << r.err;
    }
    // The arguments are well formed here and the file is what is missing, so the status is that of
    // a failure and not of a usage error.
    const Outcome missing = Klavox({"play", "--soundfont", "/nonexistent/x.sf2"});
    EXPECT_EQ(missing.status, kExitFailure);
    EXPECT_NE(missing.err.find("cannot read the soundfont /nonexistent/x.sf2"), std::string::npos)
        << missing.err;
    const Outcome help = Klavox({"play", "--help"});
    EXPECT_EQ(help.status, kExitOk);
    EXPECT_TRUE(help.out.starts_with("Usage: klavox play [PAGE|URL|FILE|ARCHIVE] [--url URL]"))
        << help.out;
    EXPECT_NE(Klavox({"--help"}).out.find("play [PAGE|URL|FILE|ARCHIVE [--url URL]]"),
              std::string::npos);
}

TEST(KlavoxPlayKeys, EachShortcutDoesItsJobAndNothingElse) {
    // The cases without an action matter as much as the others: the bare letter Q, Ctrl+Alt+Q and
    // a plain Left must do nothing. Left and right modifier keys are mixed, Num Lock must not
    // disturb Down, and Shift is accepted with the equals key because many keyboards need it to
    // type a plus.
    const struct {
        const char* name;
        SDL_Keycode key;
        uint16_t mod;
        KeyAction action;
    } cases[] = {
        {"Ctrl+Q", SDLK_q, KMOD_LCTRL, KeyAction::Quit},
        {"Q", SDLK_q, KMOD_NONE, KeyAction::None},
        {"Ctrl+Alt+Q", SDLK_q, KMOD_LCTRL | KMOD_LALT, KeyAction::None},
        {"Alt+Left", SDLK_LEFT, KMOD_LALT, KeyAction::Back},
        {"Alt+Right", SDLK_RIGHT, KMOD_RALT, KeyAction::Forward},
        {"Left", SDLK_LEFT, KMOD_NONE, KeyAction::None},
        {"F5", SDLK_F5, KMOD_NONE, KeyAction::Reload},
        {"Ctrl+O", SDLK_o, KMOD_RCTRL, KeyAction::OpenFile},
        {"Ctrl+L", SDLK_l, KMOD_LCTRL, KeyAction::OpenUrl},
        {"F11", SDLK_F11, KMOD_NONE, KeyAction::FullScreen},
        {"Up", SDLK_UP, KMOD_NONE, KeyAction::LineUp},
        {"Down with Num Lock", SDLK_DOWN, KMOD_NUM, KeyAction::LineDown},
        {"Page Up", SDLK_PAGEUP, KMOD_NONE, KeyAction::PageUp},
        {"Page Down", SDLK_PAGEDOWN, KMOD_NONE, KeyAction::PageDown},
        {"Space", SDLK_SPACE, KMOD_NONE, KeyAction::Pause},
        {"Ctrl+Space", SDLK_SPACE, KMOD_LCTRL, KeyAction::None},
        {"+ (Shift and =)", SDLK_EQUALS, KMOD_LSHIFT, KeyAction::VolumeUp},
        {"keypad +", SDLK_KP_PLUS, KMOD_NONE, KeyAction::VolumeUp},
        {"-", SDLK_MINUS, KMOD_NONE, KeyAction::VolumeDown},
        {"Home", SDLK_HOME, KMOD_NONE, KeyAction::Top},
        {"End", SDLK_END, KMOD_NONE, KeyAction::Bottom},
        {"Ctrl+End", SDLK_END, KMOD_LCTRL, KeyAction::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionForKey(c.key, c.mod), c.action) << c.name;
}

TEST(KlavoxPlayRecent, TheLatestComesFirstOnceAndTheListStaysShort) {
    const TempFolder folder("recent");
    const std::string list = folder.path + "/klavox/recent";
    // Reading a list that was never written gives no entries. The test does not create the klavox
    // folder either, so RememberRecent has to make it.
    EXPECT_TRUE(ReadRecent(list).empty()) << "no list yet";
    // Twelve addresses, more than the list keeps once the later ones are added, so the oldest have
    // to drop out.
    for (int i = 0; i < 12; ++i)
        RememberRecent(list, "http://example.test/" + std::to_string(i) + ".html");
    // Number 5 is already in the list and has to move to the front, not appear twice; the count
    // near the end checks that.
    RememberRecent(list, "http://example.test/5.html");
    // Stored as an absolute path, because a relative one would lose its meaning when the player is
    // next started from another folder.
    RememberRecent(list, "relative/page.html");
    // The same page by its file: URL is the same entry.
    RememberRecent(list, "file://" + (fs::current_path() / "relative/page.html").string());
    RememberRecent(list, "two\nlines");  // cannot be one entry: ignored
    const std::vector<std::string> recent = ReadRecent(list);
    // Stops the test if the list is shorter, as the next lines read its first three entries: the
    // file, then number 5, then 11, the last one added by the loop.
    ASSERT_EQ(recent.size(), kMaxRecent);
    EXPECT_EQ(recent[0], (fs::current_path() / "relative/page.html").string());
    EXPECT_EQ(recent[1], "http://example.test/5.html");
    EXPECT_EQ(recent[2], "http://example.test/11.html");
    EXPECT_EQ(std::count(recent.begin(), recent.end(), "http://example.test/5.html"), 1);
    // No temporary file of that name may be left beside the list after it has been saved.
    EXPECT_FALSE(fs::exists(list + ".new"));
}

TEST(KlavoxPlayStartPage, NamesAreEscapedAndEveryEntryIsALink) {
    const TempFolder examples("examples");
    fs::create_directories(examples.path + "/pages");
    std::ofstream(examples.path + "/pages/index.html") << "<html></html>";
    std::ofstream(examples.path + "/demo.nmz") << "x";
    // Neither a page nor an animation: it is there to be left out.
    std::ofstream(examples.path + "/notes.txt") << "x";
    const std::string html =
        StartPageHtml({"/tmp/a<b>&\"c\".html", "http://example.test/x.nmz"}, examples.path);
    EXPECT_NE(html.find("/tmp/a&lt;b&gt;&amp;&quot;c&quot;.html</a>"), std::string::npos) << html;
    // Searches the complete page, so the start page's own markup cannot use a bold tag either
    // without breaking this check.
    EXPECT_EQ(html.find("<b>"), std::string::npos) << "a name cannot make markup";
    EXPECT_NE(html.find("href=\"http://example.test/x.nmz\""), std::string::npos);
    // A page in a subfolder is listed by its path below the examples folder, and demo.nmz at the
    // top by its name alone.
    EXPECT_NE(html.find(">pages/index.html</a>"), std::string::npos) << html;
    EXPECT_NE(html.find(">demo.nmz</a>"), std::string::npos) << html;
    EXPECT_EQ(html.find("notes.txt"), std::string::npos) << "only pages and animations";
    // Having no recent files and no examples folder is a normal state, for instance on a first
    // start: both parts then carry a sentence in place of a list.
    const std::string none = StartPageHtml({}, examples.path + "/missing");
    EXPECT_NE(none.find("Nothing played yet."), std::string::npos);
    EXPECT_NE(none.find("No examples found"), std::string::npos);
}

}  // namespace
