#include "browser/cache.h"

#include <fcntl.h>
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

// Makes every folder of `path` that is missing.
bool MakeFolders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            const std::string part = path.substr(0, at);
            if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
    std::string folder;
    if (!win16::HostPathOf(kCacheDirectory, &folder) || !MakeFolders(folder)) {
        *error = "cannot make the cache folder " + folder;
        return {};
    }
    const std::string name = CacheFileName(nextSerial++, extension);
    const std::string host = folder + "/" + name;
    const int fd =
        ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        *error = "cannot write " + host + ": " + std::strerror(errno);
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
    return std::string(kCacheDirectory) + "\\" + name;
}

void ResetCacheNames() {
    nextSerial = 1;
}

}  // namespace browser
