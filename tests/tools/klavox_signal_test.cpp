// `klavox render` stopped by a signal, as a process of its own: what it leaves and how it ends.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/child_process.h"
#include "tests/tools/klavox_test_support.h"
#include "tools/nmzwriter/nmz_writer.h"

namespace {

namespace fs = std::filesystem;
using klavox_test::TempFile;
using klavox_test::TempFolder;

// Whether any file under `dir` (its hidden staging folder included) exists yet.
bool HoldsAFile(const fs::path& dir) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error))
            return true;
    }
    return false;
}

std::vector<std::string> NamesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(KlavoxSignals, ARenderStoppedByASignalRemovesItsOutputsAndEndsByTheSignal) {
    nmzwriter::File f;
    f.designWidth = 64;
    f.designHeight = 48;
    nmzwriter::DrawFunction d;
    d.lineColour = 1;
    d.points = {{4, 4}, {40, 30}};
    f.objects.push_back(nmzwriter::Object{{d}});
    nmzwriter::Record r;
    r.moveXTo = 20;
    r.steps = 50;
    f.records.push_back(r);
    const TempFile file("signal.nmz", f);

    struct Case {
        const char* name;
        int signal;
        int times;  // `timeout` signals the command and then its whole process group
    };
    for (const Case c : {Case{"SIGINT", SIGINT, 1}, Case{"SIGTERM", SIGTERM, 1},
                         Case{"SIGTERM twice", SIGTERM, 2}}) {
        SCOPED_TRACE(c.name);
        const TempFolder place("signal-" + std::to_string(c.signal) + "-" +
                               std::to_string(c.times));
        fs::create_directory(place.path);
        const fs::path frames = fs::path(place.path) / "frames";
        const std::string log = place.path + "/log.txt";
        const pid_t pid =
            klavox_test::Spawn(KLAVOX_PROGRAM,
                               {"render", file.path, "--frames", "90000", "--out", frames.string(),
                                "--gif", place.path + "/out.gif", "--video",
                                place.path + "/out.mp4", "--audio", place.path + "/out.wav"},
                               {}, log);
        ASSERT_GT(pid, 0);
        // Once it has written a frame it is well into the render.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!HoldsAFile(frames) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(HoldsAFile(frames)) << "no frame was written";
        for (int i = 0; i < c.times; ++i)
            ::kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
        // Nothing but the log is left: no frames, no staging folder, no partial GIF, video or
        // sound.
        EXPECT_FALSE(fs::exists(frames));
        EXPECT_EQ(NamesIn(place.path), std::vector<std::string>{"log.txt"});
        std::ifstream in(log);
        const std::string said{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(said.find("stopped by a signal; nothing was written"), std::string::npos) << said;
    }
}

}  // namespace
