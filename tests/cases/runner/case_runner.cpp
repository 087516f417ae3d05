// Plays one regression case of tests/cases and compares its run with what the case expects.
//
//   klx_case_runner --klavox PROGRAM --files DIR --work DIR [--update] CASE_FOLDER
//
// The case's folder (its page and files, case.txt, events.txt, frames.txt) is copied into a fresh
// work folder, with the built files case.txt names from the --files folder; when the case asks,
// the work folder is served over HTTP on 127.0.0.1. `klavox render` then runs in the work folder
// with the case's arguments, its drive C: in a folder of its own (data/, through XDG_DATA_HOME),
// writing its event log and frames under out/. The log and the frames' digests are compared with
// events.txt and frames.txt and the first differing line of each is reported. With --update, or
// KLX_UPDATE_CASES=1 in the environment, the case's events.txt and frames.txt are written from
// the run instead. The work folder is removed when the case passes and kept when it fails or
// was updated.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser/url.h"
#include "tests/cases/runner/case_definition.h"
#include "tests/cases/runner/case_expectations.h"
#include "tests/support/http_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using klxcases::CaseDefinition;

constexpr int kRunSeconds = 100;  // a run that takes longer is stuck
const char* const kExpectationFiles[] = {"case.txt", "events.txt", "frames.txt"};
// The run's own folders in the work folder: its outputs, its drive C: and the texts it got.
const char* const kRunFolders[] = {"out", "data", "got"};

struct RunnerOptions {
    std::string klavox, files, work, caseFolder;
    bool update = false;
};

std::optional<std::string> ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

bool ParseOptions(int argc, char** argv, RunnerOptions* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string* value = a == "--klavox"  ? &o->klavox
                             : a == "--files" ? &o->files
                             : a == "--work"  ? &o->work
                                              : nullptr;
        if (value) {
            if (i + 1 >= argc)
                return false;
            *value = argv[++i];
        } else if (a == "--update") {
            o->update = true;
        } else if (a.starts_with("--") || !o->caseFolder.empty()) {
            return false;
        } else {
            o->caseFolder = a;
        }
    }
    if (const char* update = std::getenv("KLX_UPDATE_CASES"); update && std::string(update) == "1")
        o->update = true;
    return !o->klavox.empty() && !o->files.empty() && !o->work.empty() && !o->caseFolder.empty();
}

// The case's own files (its page and what the page needs) and the built files it names, copied
// into the work folder.
bool FillWorkFolder(const RunnerOptions& o, const CaseDefinition& c, std::string* error) {
    const fs::path work = o.work;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(o.caseFolder, ec)) {
        const std::string name = entry.path().filename().string();
        if (std::find(std::begin(kExpectationFiles), std::end(kExpectationFiles), name) !=
            std::end(kExpectationFiles)) {
            continue;
        }
        fs::copy(entry.path(), work / name, fs::copy_options::recursive, ec);
        if (ec) {
            *error = "cannot copy " + entry.path().string() + ": " + ec.message();
            return false;
        }
    }
    for (const klxcases::CaseFile& f : c.files) {
        const fs::path from = fs::path(o.files) / f.name;
        if (!fs::exists(from)) {
            *error = "case.txt names the built file '" + f.name + "', which " + o.files +
                     " does not hold (see case_files.cpp)";
            return false;
        }
        const bool folder = fs::is_directory(from);
        const fs::path to =
            work / (f.destination.empty() ? (folder ? "." : f.name) : f.destination);
        fs::create_directories(folder ? to : to.parent_path(), ec);
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec) {
            *error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

// Serves every file of the work folder at its path inside it, but the run's own folders.
void ServeWorkFolder(const fs::path& work, klxtest::HttpServer* server) {
    for (auto it = fs::recursive_directory_iterator(work); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path relative = fs::relative(it->path(), work);
        if (it.depth() == 0 && std::find(std::begin(kRunFolders), std::end(kRunFolders),
                                         relative.string()) != std::end(kRunFolders)) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file())
            continue;
        server->Serve(
            "/" + relative.generic_string(),
            {200, klxtest::ContentTypeFor(relative.string()), *ReadText(it->path()), "", 0});
    }
}

// The environment of the run: this one's, with drive C: in the work folder and the plug-in found
// only where klavox was built.
std::vector<std::string> RunEnvironment(const fs::path& work) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("KLAVOX_PLUGIN_PATH="))
            env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + (work / "data").string());
    return env;
}

// Runs `argv` in `folder` with `env`, its output and errors in files; the exit status, or a
// message in `error` when it cannot start, ends by a signal or takes too long.
std::optional<int> Run(std::vector<std::string> argv, std::vector<std::string> env,
                       const fs::path& folder, const fs::path& out, const fs::path& err,
                       std::string* error) {
    std::vector<char*> args, envp;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addchdir_np(&files, folder.c_str());
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &files, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        *error = "cannot start " + argv[0] + ": " + std::strerror(spawned);
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunSeconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            *error = "the run did not end within " + std::to_string(kRunSeconds) + " seconds";
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status)) {
        *error = "the run ended by signal " + std::to_string(WTERMSIG(status));
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

std::string Joined(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words)
        s += (s.empty() ? "" : " ") + w;
    return s;
}

// Writes `text` to the case's `name` when it differs; says what it did.
bool Update(const fs::path& file, const std::string& text) {
    const std::optional<std::string> old = ReadText(file);
    if (old == text) {
        std::cout << file.string() << ": unchanged\n";
        return true;
    }
    if (!WriteText(file, text)) {
        std::cerr << "cannot write " << file.string() << "\n";
        return false;
    }
    const auto difference = klxcases::FirstDifference(old.value_or(""), text);
    std::cout << file.string() << ": "
              << (old ? "rewritten, first change at line " + std::to_string(difference->line)
                      : std::string("written"))
              << "\n";
    return true;
}

// Compares the run's text, written to `gotFile`, with the case's `file`; reports the first
// difference.
bool Matches(const fs::path& file, const fs::path& gotFile, const std::string& got,
             const std::string& what, const std::string& hint) {
    WriteText(gotFile, got);
    const std::optional<std::string> expected = ReadText(file);
    if (!expected) {
        std::cerr << what << ": " << file.string()
                  << " is missing: run the case with KLX_UPDATE_CASES=1, look at what it wrote and "
                     "commit it\n";
        return false;
    }
    const auto difference = klxcases::FirstDifference(*expected, got);
    if (!difference)
        return true;
    std::cerr << what << " differ from " << file.string() << " at line " << difference->line
              << ":\n  expected: " << difference->expected << "\n  got:      " << difference->got
              << "\n"
              << hint << "All the differences: diff -u " << file.string() << " " << gotFile.string()
              << "\n";
    return false;
}

int PlayCase(const RunnerOptions& o) {
    const fs::path caseFolder = o.caseFolder;
    const std::string name = fs::absolute(caseFolder).lexically_normal().filename().string();
    const auto fail = [&](const std::string& why) {
        std::cerr << "case " << name << ": " << why << "\n";
        return 1;
    };
    std::string error;
    const std::optional<std::string> definitionText = ReadText(caseFolder / "case.txt");
    if (!definitionText)
        return fail("no case.txt in " + caseFolder.string());
    CaseDefinition definition;
    if (!klxcases::ParseCaseDefinition(*definitionText, &definition, &error))
        return fail(caseFolder.string() + "/" + error);

    const fs::path work = fs::absolute(o.work).lexically_normal();
    std::error_code ec;
    fs::remove_all(work, ec);
    for (const char* folder : kRunFolders) {
        if (fs::create_directories(work / folder, ec); ec)
            return fail("cannot make " + (work / folder).string() + ": " + ec.message());
    }
    if (!FillWorkFolder(o, definition, &error))
        return fail(error);

    std::unique_ptr<klxtest::HttpServer> server;
    std::vector<std::pair<std::string, std::string>> replacements;
    if (definition.serve) {
        server = std::make_unique<klxtest::HttpServer>();
        ServeWorkFolder(work, server.get());
        replacements.emplace_back(server->Url(""), "{server}");
    }
    // The work folder as a file: URL and as a path.
    const std::string folderUrl = browser::FileUrlFromPath(work.string());
    replacements.emplace_back(folderUrl, "file://{case}");
    replacements.emplace_back(work.string(), "{case}");

    std::vector<std::string> argv = {o.klavox, "render"};
    for (std::string a : definition.renderArguments) {
        if (a.find("{server}") != std::string::npos && !server)
            return fail("case.txt uses {server} but does not 'serve'");
        argv.push_back(klxcases::NormaliseEvents(a, {{"{server}", server ? server->Url("") : ""}}));
    }
    argv.insert(argv.end(), {"--events", "out/events.txt", "--out", "out/frames"});
    const std::string command = Joined(argv);
    const fs::path out = work / "out";
    const std::optional<int> status =
        Run(argv, RunEnvironment(work), work, out / "stdout.txt", out / "stderr.txt", &error);
    const std::string kept = "The run's files are kept in " + work.string() +
                             "; it ran there as\n  XDG_DATA_HOME=" + (work / "data").string() +
                             " " + command + "\n";
    if (!status)
        return fail(error + "\n" + kept);
    const std::string errors =
        klxcases::NormaliseEvents(ReadText(out / "stderr.txt").value_or(""), replacements);
    // A case's run ends with status 0 and says nothing on its error output, unless the case
    // says how it fails.
    std::string failure;
    for (const std::string& line : definition.failure)
        failure += line + "\n";
    const int expected = failure.empty() ? 0 : 1;
    if (*status != expected || errors != failure) {
        return fail(
            "klavox render ended with status " + std::to_string(*status) +
            (errors.empty() ? "" : ", saying on its error output:\n" + errors) +
            (failure.empty() ? "\n" : "\nwhere the case expects status 1, saying:\n" + failure) +
            kept);
    }

    const std::string events =
        klxcases::NormaliseEvents(ReadText(out / "events.txt").value_or(""), replacements);
    std::string frames;
    if (!klxcases::DescribeFrames((out / "frames").string(), definition.frames, &frames, &error))
        return fail(error + "\n" + kept);

    if (o.update) {
        // The run stays, so that the frames can be looked at before the change is committed.
        const bool written =
            Update(caseFolder / "events.txt", events) && Update(caseFolder / "frames.txt", frames);
        std::cout << "The frames are in " << (out / "frames").string() << "\n";
        return written ? 0 : 1;
    }
    // The run's texts beside its files, to compare with the case's.
    const fs::path got = work / "got";
    const bool sameEvents = Matches(caseFolder / "events.txt", got / "events.txt", events,
                                    "case " + name + ": the events", "");
    const bool sameFrames = Matches(
        caseFolder / "frames.txt", got / "frames.txt", frames, "case " + name + ": the frames",
        "The frames are in " + (out / "frames").string() +
            "; a line 'all' that differs alone means that a frame other than the chosen ones "
            "changed.\n");
    if (!sameEvents || !sameFrames) {
        std::cerr << kept
                  << "When the change is meant, KLX_UPDATE_CASES=1 rewrites the expectations; "
                     "look at the diff before committing it.\n";
        return 1;
    }
    fs::remove_all(work, ec);
    std::cout << "case " << name << ": the events and frames are as expected\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    RunnerOptions o;
    if (!ParseOptions(argc, argv, &o)) {
        std::cerr << "Usage: klx_case_runner --klavox PROGRAM --files DIR --work DIR [--update] "
                     "CASE_FOLDER\n";
        return 2;
    }
    return PlayCase(o);
}
