/*
 * Writes go to temporary names carrying the process id, and are moved into place by rename.
 * Staging a frame or file records it before the caller writes it, so a half-written one can still
 * be found and deleted. The commit moves frames first, then single files, and marks success last;
 * until that mark is set, destruction deletes whatever still has its temporary name.
 * PrepareFrameFolder must succeed before frames are staged, while single files need no
 * preparation.
 */
#include "tools/klavox/outputs/output_staging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

namespace fs = std::filesystem;

std::string Reason() {
    return std::strerror(errno);
}

// The temporary name stays in the target's own folder, so the later rename need not cross file
// systems.
std::string Staged(const std::string& path) {
    return path + ".partial-" + std::to_string(::getpid());
}

}  // namespace

std::string FrameName(int32_t k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04d.png", static_cast<int>(k));
    return name;
}

OutputStaging::~OutputStaging() {
    if (!committed_)
        Discard();
}

bool OutputStaging::PrepareFrameFolder(const std::string& dir, bool replaceOldFrames,
                                       std::string& error) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            error = "cannot write frames to " + dir + ": it is not a directory";
            return false;
        }
    } else if (errno != ENOENT) {
        error = "cannot make " + dir + ": " + Reason();
        return false;
    } else {
        // The missing folders, from the outermost in.
        std::vector<std::string> missing;
        // With only a present, a/b/c gives a/b, then a/b/c: each parent goes in front of its
        // child, as mkdir makes one level at a time.
        for (fs::path p = fs::path(dir).lexically_normal(); !p.empty() && p != p.root_path();
             p = p.parent_path()) {
            if (::stat(p.c_str(), &st) == 0)
                break;
            missing.insert(missing.begin(), p.string());
            if (p == p.parent_path())
                break;
        }
        for (const std::string& d : missing) {
            // A path ending in a slash lists its last folder twice, so the second mkdir meets
            // EEXIST.
            if (::mkdir(d.c_str(), 0777) != 0 && errno != EEXIST) {
                error = "cannot make " + dir + ": " + Reason();
                Discard();
                return false;
            }
            madeDirs_.push_back(d);
        }
    }
    replaceOldFrames_ = replaceOldFrames;
    dir_ = dir;
    staging_ = dir + "/.klavox-render-" + std::to_string(::getpid());
    if (::mkdir(staging_.c_str(), 0777) != 0) {
        error = "cannot write to " + dir + ": " + Reason();
        // An empty staging_ keeps Discard away from a folder this object did not make.
        staging_.clear();
        return false;
    }
    return true;
}

std::string OutputStaging::StageFrame(int32_t k) {
    // Commit expects every number below frames_: staging 0 and 2 makes it 3, and the rename of
    // frame 1 fails.
    frames_ = std::max(frames_, k + 1);
    return staging_ + "/" + FrameName(k);
}

std::string OutputStaging::StageFile(const std::string& path) {
    files_.emplace_back(Staged(path), path);
    return files_.back().first;
}

bool OutputStaging::Commit(std::string& error) {
    // Old frames go first: six new frames over ten old would otherwise leave 0006 to 0009 behind.
    if (replaceOldFrames_ && !RemoveOldFrames(error))
        return false;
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

bool IsFrameName(const std::string& name) {
    constexpr std::string_view kStart = "frame-", kEnd = ".png";
    // The shortest match is 6 + 4 + 4 = 14 characters, which also keeps the digit count below from
    // wrapping under zero.
    if (name.size() < kStart.size() + 4 + kEnd.size() || !name.starts_with(kStart) ||
        !name.ends_with(kEnd)) {
        return false;
    }
    const std::string_view digits =
        std::string_view(name).substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
    return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

bool OutputStaging::RemoveOldFrames(std::string& error) {
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        if (IsFrameName(it->path().filename().string()) && it->is_regular_file(ec) &&
            !fs::remove(it->path(), ec)) {
            // Leaving here keeps ec from being overwritten by the loop's increment.
            break;
        }
    }
    if (ec) {
        error = "cannot remove the old frames of " + dir_ + ": " + ec.message();
        return false;
    }
    return true;
}

void OutputStaging::Discard() {
    if (!staging_.empty()) {
        for (int32_t k = 0; k < frames_; ++k)
            std::remove((staging_ + "/" + FrameName(k)).c_str());
        ::rmdir(staging_.c_str());
    }
    // Deepest first, since rmdir takes only empty folders; one holding anything else stays.
    for (auto d = madeDirs_.rbegin(); d != madeDirs_.rend(); ++d)
        ::rmdir(d->c_str());
    for (const auto& file : files_)
        std::remove(file.first.c_str());
}
