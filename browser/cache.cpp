#include "browser/cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/win16/kernel.h"

namespace browser {

namespace {

uint32_t nextSerial = 1;
// The folder this browser holds, and the open lock file that holds it (-1: none yet).
std::string directoryInUse;
std::string hostFolderInUse;
int lockFd = -1;
constexpr int kAlternativeFolders = 9;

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

std::string StoreInCache(std::span<const uint8_t> bytes, const std::string& extension,
                         std::string* error) {
    if (!HoldCacheFolder(error))
        return {};
    const std::string name = CacheFileName(nextSerial++, extension);
    const std::string host = hostFolderInUse + "/" + name;
    // Only the user reads a cached copy (0600), whatever the file it came from allowed: a file
    // left by an earlier run keeps its mode through O_TRUNC, so the mode is set again.
    const int fd =
        ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        *error = "cannot write " + host + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return {};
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
            return {};
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return directoryInUse + "\\" + name;
}

void ResetCacheNames() {
    nextSerial = 1;
    if (lockFd >= 0)
        ::close(lockFd);
    lockFd = -1;
    directoryInUse.clear();
    hostFolderInUse.clear();
}

std::string CacheDirectoryInUse() {
    return directoryInUse;
}

}  // namespace browser
