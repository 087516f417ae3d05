// `klavox render` stopped by a signal, as a process of its own: what it leaves and how it ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

#include "tests/tools/klavox_test_support.h"
#include "tools/nmzwriter/nmz_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using klavox_test::TempFile;
using klavox_test::TempFolder;

// Starts klavox with `args`, its signals at their defaults and unblocked, its output in `log`.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    std::vector<std::string> all = {KLAVOX_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, watched;
    sigemptyset(&none);
    sigemptyset(&watched);
    sigaddset(&watched, SIGINT);
    sigaddset(&watched, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &watched);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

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
        const pid_t pid = Spawn({"render", file.path, "--frames", "90000", "--out", frames.string(),
                                 "--gif", place.path + "/out.gif", "--video",
                                 place.path + "/out.mp4", "--audio", place.path + "/out.wav"},
                                log);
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
