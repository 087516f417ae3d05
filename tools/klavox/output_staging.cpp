/*
 * Writes results under temporary names and moves them to their final names only once the whole run
 * has succeeded. StageFrame and StageFile hand out the temporary paths and remember them, Commit
 * renames them, and the destructor discards what is still staged unless Commit reached its end.
 * PrepareFrameFolder has to come before StageFrame, whose paths lie in the staging folder it
 * makes.
 */
#include "tools/klavox/output_staging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string Reason() {
    return std::strerror(errno);
}

std::string Staged(const std::string& path) {
    return path + ".partial-" + std::to_string(::getpid());
}

}  // namespace

std::string FrameName(int32_t k) {
    char name[32];
    // At least four digits: 7 gives frame-0007.png, and 12345 gives frame-12345.png.
    std::snprintf(name, sizeof name, "frame-%04d.png", static_cast<int>(k));
    return name;
}

OutputStaging::~OutputStaging() {
    if (!committed_)
        Discard();
}

bool OutputStaging::PrepareFrameFolder(const std::string& dir, std::string& error) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            error = "cannot write frames to " + dir + ": it is not a directory";
            return false;
        }
    } else if (errno != ENOENT || ::mkdir(dir.c_str(), 0777) != 0) {
        error = "cannot make " + dir + ": " + Reason();
        return false;
    } else {
        madeDir_ = true;
    }
    dir_ = dir;
    // Inside the target folder, so that Commit's renames stay on one file system.
    staging_ = dir + "/.klavox-render-" + std::to_string(::getpid());
    if (::mkdir(staging_.c_str(), 0777) != 0) {
        error = "cannot write to " + dir + ": " + Reason();
        staging_.clear();
        return false;
    }
    return true;
}

std::string OutputStaging::StageFrame(int32_t k) {
    // One more than the highest number staged; Commit renames every number below it, so a number
    // left out makes Commit fail.
    frames_ = std::max(frames_, k + 1);
    return staging_ + "/" + FrameName(k);
}

std::string OutputStaging::StageFile(const std::string& path) {
    files_.emplace_back(Staged(path), path);
    return files_.back().first;
}

bool OutputStaging::Commit(std::string& error) {
    for (int32_t k = 0; k < frames_; ++k) {
        const std::string from = staging_ + "/" + FrameName(k);
        const std::string to = dir_ + "/" + FrameName(k);
        if (std::rename(from.c_str(), to.c_str()) != 0) {
            error = "cannot put " + to + " in place: " + Reason();
            return false;
        }
    }
    if (!staging_.empty())
        ::rmdir(staging_.c_str());
    for (const auto& [staged, path] : files_) {
        if (std::rename(staged.c_str(), path.c_str()) != 0) {
            error = "cannot put " + path + " in place: " + Reason();
            return false;
        }
    }
    committed_ = true;
    return true;
}

void OutputStaging::Discard() {
    if (!staging_.empty()) {
        for (int32_t k = 0; k < frames_; ++k)
            std::remove((staging_ + "/" + FrameName(k)).c_str());
        ::rmdir(staging_.c_str());
        // Only a folder this run made is removed, and rmdir leaves it when anything is in it.
        if (madeDir_)
            ::rmdir(dir_.c_str());
    }
    for (const auto& file : files_)
        std::remove(file.first.c_str());
}
