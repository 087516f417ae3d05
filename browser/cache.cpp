#include "browser/cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/win16/kernel.h"
#include "platform/win16/mmsystem.h"

namespace browser {

namespace {

// One URL's copy: its file and what it was delivered with. A URL keeps its name for the whole
// run: a copy removed (to keep the limit, or gone from the disk) comes back under it.
struct Entry {
    CachedCopy copy;
    std::string name;  // the file's name in the folder
    bool present = false;
    uint64_t bytes = 0;
    uint64_t lastUse = 0;  // when it was last stored or handed out, in uses of the cache
};

uint32_t nextSerial = 1;
uint64_t uses = 0;
uint64_t limit = kDefaultCacheBytes;
uint64_t total = 0;
std::map<std::string, Entry> entries;  // by URL
// The folder this browser holds, and the open lock file that holds it (-1: none yet).
std::string directoryInUse;
std::string hostFolderInUse;
int lockFd = -1;
constexpr int kAlternativeFolders = 9;

// Whether `name` is one the cache makes: "K", seven hexadecimal digits, and perhaps a dot and
// up to three upper-case letters or digits.
bool IsCacheFileName(const std::string& name) {
    if (name.size() < 8 || name[0] != 'K')
        return false;
    for (size_t i = 1; i < 8; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) ||
            std::islower(static_cast<unsigned char>(name[i])))
            return false;
    }
    if (name.size() == 8)
        return true;
    if (name[8] != '.' || name.size() > 12 || name.size() == 9)
        return false;
    for (size_t i = 9; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (!std::isdigit(c) && !std::isupper(c))
            return false;
    }
    return true;
}

// The copies an earlier browser left in the folder this one now holds: nobody uses them, and
// this browser numbers its own afresh.
void RemoveLeftCopies(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (IsCacheFileName(name))
            ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
}

// A copy that a program still has open: a file handle on it, or a sound device playing it.
bool InUse(const Entry& e) {
    return win16::FileIsOpen(e.copy.path.c_str()) || win16::MciDeviceHoldsFile(e.copy.path.c_str());
}

// The copy is no longer there; its URL keeps the name.
void Forget(Entry& e) {
    if (e.present)
        total -= e.bytes;
    e.present = false;
    e.bytes = 0;
}

// Removes the copies used longest ago, none in use and not `kept`, until the copies fit the
// limit or no more can go.
void KeepUnderLimit(const std::string& kept) {
    while (total > limit) {
        Entry* oldest = nullptr;
        for (auto& [url, e] : entries) {
            if (!e.present || url == kept || InUse(e))
                continue;
            if (oldest == nullptr || e.lastUse < oldest->lastUse)
                oldest = &e;
        }
        if (oldest == nullptr)
            return;
        ::unlink((hostFolderInUse + "/" + oldest->name).c_str());
        Forget(*oldest);
    }
}

// Writes `bytes` into the file `host`, made afresh for the owner alone.
bool WriteWhole(const std::string& host, std::span<const uint8_t> bytes, std::string* error) {
    const int fd =
        ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = "cannot write " + host + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = "cannot write " + host + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(host.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

// Makes every folder of `path` that is missing; the last, the cache folder itself, only its
// owner may enter (0700), even when an earlier run made it with a wider mode.
bool MakeFolders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            const std::string part = path.substr(0, at);
            if (::mkdir(part.c_str(), at == path.size() ? 0700 : 0777) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0 &&
        st.st_uid == ::geteuid())
        ::chmod(path.c_str(), 0700);
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes the first cache folder no other browser holds: made when missing, locked through its
// LOCK file (an exclusive lock that lasts while the file is open, and goes with the process).
bool HoldCacheFolder(std::string* error) {
    if (lockFd >= 0)
        return true;
    for (int k = 0; k <= kAlternativeFolders; ++k) {
        const std::string dos = k == 0 ? std::string(kCacheDirectory)
                                       : std::string(kCacheDirectory) + std::to_string(k);
        std::string folder;
        if (!win16::HostPathOf(dos.c_str(), &folder) || !MakeFolders(folder)) {
            *error = "cannot make the cache folder " + folder;
            return false;
        }
        const std::string lock = folder + "/LOCK";
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            *error = "cannot lock the cache folder " + folder + ": " + std::strerror(errno);
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lockFd = fd;
            directoryInUse = dos;
            hostFolderInUse = folder;
            RemoveLeftCopies(folder);
            return true;
        }
        ::close(fd);
    }
    *error = "every cache folder is in use by another browser";
    return false;
}

}  // namespace

std::string CacheFileName(uint32_t serial, const std::string& extension) {
    char base[16];
    std::snprintf(base, sizeof base, "K%07X", static_cast<unsigned>(serial & 0x0FFFFFFF));
    std::string ext;
    for (char c : extension) {
        if (ext.size() == 3)
            break;
        if (std::isalnum(static_cast<unsigned char>(c)))
            ext += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return ext.empty() ? std::string(base) : std::string(base) + "." + ext;
}

std::optional<CachedCopy> FindInCache(const std::string& url) {
    auto it = entries.find(url);
    if (it == entries.end() || !it->second.present)
        return std::nullopt;
    struct stat st {};
    const std::string host = hostFolderInUse + "/" + it->second.name;
    if (::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Forget(it->second);  // gone: fetched again into a file of the same name
        return std::nullopt;
    }
    it->second.lastUse = ++uses;
    return it->second.copy;
}

bool ReadCachedCopy(const std::string& url, const CachedCopy& copy, std::vector<uint8_t>* bytes,
                    std::string* error) {
    bytes->clear();
    std::string host;
    const int fd = win16::HostPathOf(copy.path.c_str(), &host)
                       ? ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)
                       : -1;
    struct stat st {};
    bool whole = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (whole) {
        bytes->resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (whole && done < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            whole = n > 0;
            done += whole ? static_cast<size_t>(n) : 0;
        }
    }
    if (fd >= 0)
        ::close(fd);
    if (!whole) {
        *error = "cannot read " + copy.path + " again";
        bytes->clear();
        if (auto it = entries.find(url); it != entries.end())
            Forget(it->second);
        return false;
    }
    return true;
}

std::string StoreInCache(const std::string& url, const CachedCopy& copy,
                         std::span<const uint8_t> bytes, const std::string& extension,
                         std::string* error) {
    if (!HoldCacheFolder(error))
        return {};
    Entry& e = entries[url];
    Forget(e);
    if (e.name.empty()) {
        // A name of its own: one another URL holds (after the serials went round) is passed over.
        std::string name;
        do {
            name = CacheFileName(nextSerial++, extension);
        } while (std::any_of(entries.begin(), entries.end(),
                             [&](const auto& other) { return other.second.name == name; }));
        e.name = name;
    }
    if (!WriteWhole(hostFolderInUse + "/" + e.name, bytes, error))
        return {};
    e.copy = copy;
    e.copy.path = directoryInUse + "\\" + e.name;
    e.present = true;
    e.bytes = bytes.size();
    e.lastUse = ++uses;
    total += e.bytes;
    KeepUnderLimit(url);
    return e.copy.path;
}

void ResetCache(uint64_t limitBytes) {
    nextSerial = 1;
    uses = 0;
    limit = limitBytes;
    total = 0;
    entries.clear();
    if (lockFd >= 0)
        ::close(lockFd);
    lockFd = -1;
    directoryInUse.clear();
    hostFolderInUse.clear();
}

std::string CacheDirectoryInUse() {
    return directoryInUse;
}

uint64_t CachedBytes() {
    return total;
}

}  // namespace browser
