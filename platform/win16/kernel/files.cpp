// Files by handle: host files opened for reading, with DOS-style handles and error codes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win16/internal.h"
#include "platform/win16/kernel.h"

namespace win16 {

namespace {

// DOS gives handles 0 to 4 to its standard devices; files get the lowest free handle above.
constexpr int kFirstFileHandle = 5;
// Handles 5 to 254 leave room for 250 files open at once; StoreFile refuses the next one.
constexpr int kLastFileHandle = 254;
// The limit counts the closing NUL: a path of 4095 characters passes and one of 4096 is refused.
constexpr size_t kMaxPathBytes = 4096;
// OpenFile masks these bits out before it looks at the style, so a sharing mode is accepted and
// has no effect.
constexpr UINT kSharingModeBits = 0x0070;

constexpr WORD kErrInvalidFunction = 1;
constexpr WORD kErrFileNotFound = 2;
constexpr WORD kErrPathNotFound = 3;
constexpr WORD kErrTooManyOpenFiles = 4;
constexpr WORD kErrAccessDenied = 5;

struct FileData {
    // Host descriptor by handle - kFirstFileHandle; -1 when the handle is free.
    std::vector<int> fds;
};

// Built on first use, so it does not depend on the order in which static objects of different
// source files are constructed.
FileData& Files() {
    static FileData data;
    return data;
}

// Handle 7 is slot 2, and handle 3 gives -2 and is refused. The result points into the vector so
// that _lclose can mark the slot free; it must not be kept across StoreFile, which may move the
// slots, or across a reset.
int* FindFile(HFILE file) {
    int index = file - kFirstFileHandle;
    std::vector<int>& fds = Files().fds;
    if (index < 0 || static_cast<size_t>(index) >= fds.size() || fds[index] < 0)
        return nullptr;
    return &fds[index];
}

// Takes over `fd` only on success; on HFILE_ERROR the caller still has to close it. With 5 closed
// and 6 open, the next file gets 5 again.
HFILE StoreFile(int fd) {
    std::vector<int>& fds = Files().fds;
    for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] < 0) {
            fds[i] = fd;
            return static_cast<HFILE>(kFirstFileHandle + static_cast<int>(i));
        }
    }
    // The next new handle is 5 plus the number of slots: 249 slots still give 254, while 250 would
    // give 255 and are refused.
    if (kFirstFileHandle + static_cast<int>(fds.size()) > kLastFileHandle)
        return HFILE_ERROR;
    fds.push_back(fd);
    return static_cast<HFILE>(kFirstFileHandle + static_cast<int>(fds.size()) - 1);
}

WORD DosError(int err) {
    switch (err) {
        case ENOENT:
            return kErrFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kErrPathNotFound;
        case EMFILE:
        case ENFILE:
            return kErrTooManyOpenFiles;
        default:
            return kErrAccessDenied;
    }
}

void ResetFiles(const SystemConfig&) {
    for (int fd : Files().fds) {
        if (fd >= 0)
            ::close(fd);
    }
    Files().fds.clear();
}

internal::ResetRegistration reg{20, &ResetFiles};

}  // namespace

// Closed files leave their slot behind as -1, so the length of the vector is not the answer.
size_t OpenFileCount() {
    size_t n = 0;
    for (int fd : Files().fds)
        n += fd >= 0 ? 1 : 0;
    return n;
}

}  // namespace win16

HFILE OpenFile(const char* path, OFSTRUCT* info, UINT style) {
    WIN16_TRACE("OpenFile", "\"%s\", 0x%04X", path ? path : "(null)", static_cast<unsigned>(style));
    auto fail = [info](WORD code) {
        if (info)
            info->nErrCode = code;
        return HFILE_ERROR;
    };
    // Done before the first check, so a refused call also leaves a cleared structure holding
    // nothing but what `fail` and the steps before it wrote.
    if (info) {
        *info = OFSTRUCT{};
        info->cBytes = static_cast<BYTE>(sizeof(OFSTRUCT));
        info->fFixedDisk = 1;
    }
    // Style 0x0040 masks to 0 and passes as a plain read; 0x0041 leaves 1, a write mode, and is
    // refused.
    if ((style & ~win16::kSharingModeBits) != OF_READ)
        return fail(win16::kErrInvalidFunction);
    if (!path || path[0] == '\0')
        return fail(win16::kErrFileNotFound);
    size_t length = std::strlen(path);
    if (length >= win16::kMaxPathBytes)
        return fail(win16::kErrPathNotFound);
    std::string hostPath;
    if (!win16::HostPathOf(path, &hostPath))
        return fail(win16::kErrPathNotFound);
    if (info) {
        // A DOS path is reported as the caller wrote it, a host path as the host names it.
        const std::string& shown = win16::IsDosPath(path) ? std::string(path, length) : hostPath;
        // A long path is cut only in the report, with one byte kept for the NUL; the file is still
        // opened by the whole of `hostPath`.
        size_t n = std::min(shown.size(), OFS_MAXPATHNAME - 1);
        std::memcpy(info->szPathName, shown.data(), n);
        info->szPathName[n] = '\0';
    }
    // Only regular files are opened: a FIFO or a device would make the open or the reads wait
    // for ever. The path is looked at first, and opened without waiting in case it changed since.
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0)
        return fail(win16::DosError(errno));
    if (!S_ISREG(st.st_mode))
        return fail(win16::kErrAccessDenied);
    int fd;
    do {
        fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(win16::DosError(errno));
    // fstat asks about the descriptor itself, so a file swapped in after the stat above is caught
    // here. O_NONBLOCK served only the open and is taken off again before the handle is given out.
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return fail(win16::kErrAccessDenied);
    }
    HFILE file = win16::StoreFile(fd);
    if (file == HFILE_ERROR) {
        ::close(fd);
        return fail(win16::kErrTooManyOpenFiles);
    }
    return file;
}

UINT _lread(HFILE file, void* buffer, UINT count) {
    WIN16_TRACE("_lread", "%d, %u", static_cast<int>(file), static_cast<unsigned>(count));
    constexpr UINT kError = static_cast<UINT>(HFILE_ERROR);
    int* fd = win16::FindFile(file);
    if (!fd)
        return kError;
    // Tested after the handle but before the buffer: a null buffer is fine for zero bytes, a
    // closed handle is not.
    if (count == 0)
        return 0;
    if (!buffer)
        return kError;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    // One read may bring less than was asked for, so only the end of the file yields a short
    // count: with 60 bytes left and a count of 100, the reads give 60, then 0, and the result is
    // 60.
    while (got < count) {
        ssize_t n = ::read(*fd, p + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return kError;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<UINT>(got);
}

HFILE _lclose(HFILE file) {
    WIN16_TRACE("_lclose", "%d", static_cast<int>(file));
    int* fd = win16::FindFile(file);
    if (!fd)
        return HFILE_ERROR;
    ::close(*fd);
    *fd = -1;
    return 0;
}

bool win16::FileIsOpen(const char* path) {
    std::string host;
    struct stat wanted;
    if (!path || !HostPathOf(path, &host) || ::stat(host.c_str(), &wanted) != 0)
        return false;
    // Files are compared by device and inode, not by name, so another spelling of the path or a
    // hard link to the same file also counts as open.
    for (const int fd : Files().fds) {
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == wanted.st_dev &&
            st.st_ino == wanted.st_ino)
            return true;
    }
    return false;
}
