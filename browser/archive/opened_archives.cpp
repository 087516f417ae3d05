/*
 * Keeps a short, process-wide list of opened archives, so that a second request for an unchanged
 * file gets the same object. OpenArchiveShared compares the file's present stat data with what was
 * stored; on a mismatch it drops the entry and opens the file anew. One mutex guards the list.
 */
#include "browser/archive/opened_archives.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace browser::archive {

namespace {

// What tells a file apart from the one that was at its path before.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    // The change time also moves when a tool sets the modification time back after writing.
    int64_t changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

bool IdentityOf(const std::string& path, FileIdentity* id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    *id = {st.st_dev, st.st_ino, st.st_size,
           int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
           int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
    return true;
}

struct Kept {
    std::string path;
    FileIdentity identity;
    std::shared_ptr<WebArchive> archive;
};

constexpr size_t kKept = 4;

std::mutex& KeptLock() {
    static std::mutex lock;
    return lock;
}

// The latest last.
std::vector<Kept>& KeptArchives() {
    static std::vector<Kept> kept;
    return kept;
}

}  // namespace

std::shared_ptr<WebArchive> OpenArchiveShared(const std::string& path, std::string* error) {
    FileIdentity identity;
    // A failed stat rules out both reuse and keeping, but the open below still runs and reports
    // its own error.
    const bool known = IdentityOf(path, &identity);
    {
        const std::lock_guard<std::mutex> hold(KeptLock());
        std::vector<Kept>& kept = KeptArchives();
        const auto it =
            std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.path == path; });
        if (it != kept.end()) {
            if (known && it->identity == identity) {
                // Copied before the rotation, after which `it` refers to another entry. A hit on b
                // turns a, b, c, d into a, c, d, b.
                std::shared_ptr<WebArchive> archive = it->archive;
                std::rotate(it, it + 1, kept.end());
                return archive;
            }
            kept.erase(it);
        }
    }
    // The lock is not held here, so a slow open does not block requests for other paths.
    std::shared_ptr<WebArchive> archive = WebArchive::Open(path, error);
    // The file is looked at again after reading: one that changed meanwhile is not kept.
    FileIdentity after;
    if (!archive || !known || !archive->ReadsWithoutFilePosition() || !IdentityOf(path, &after) ||
        !(after == identity)) {
        return archive;
    }
    const std::lock_guard<std::mutex> hold(KeptLock());
    std::vector<Kept>& kept = KeptArchives();
    // The front is the entry unused for longest; callers still holding that archive keep it alive.
    if (kept.size() == kKept)
        kept.erase(kept.begin());
    kept.push_back({path, identity, archive});
    return archive;
}

}  // namespace browser::archive
