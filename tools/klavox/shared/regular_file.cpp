/*
 * Checks a path's type before opening it and the opened descriptor's type again, then hands the
 * descriptor to a FILE that the returned pointer closes.
 */
#include "tools/klavox/shared/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FilePtr OpenRegularFile(const std::string& path, std::string& why) {
    const auto refuse = [&](int error) {
        why = std::strerror(error);
        return FilePtr{};
    };
    struct stat st {};
    // Looked at before it is opened, and opened without waiting in case it changed since.
    if (::stat(path.c_str(), &st) != 0)
        return refuse(errno);
    if (S_ISDIR(st.st_mode))
        return refuse(EISDIR);
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return FilePtr{};
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(errno);
    // Non-blocking mode was wanted only for the open and is cleared before any read. fstat looks
    // at the descriptor itself, so a path replaced after the first check is noticed.
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        why = "not a regular file";
        return FilePtr{};
    }
    FilePtr file(::fdopen(fd, "rb"));
    if (!file) {
        // Saved first, because close may change errno; fdopen failed, so the descriptor is still
        // ours to close.
        const int error = errno;
        ::close(fd);
        return refuse(error);
    }
    return file;
}
