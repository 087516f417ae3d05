/*
 * Implements byte sources over an open file and over memory, and a read that accepts nothing short
 * of the full count. Callers go through ReadAt, which clips a request to the source's size before
 * it calls ReadWithin, so the overrides here do no bounds checks. Neither source changes anything
 * of its own while reading, which is why both allow parallel reads.
 */
#include "browser/archive/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace browser::archive {

namespace {

// Owns the descriptor and closes it when destroyed. The size is the one found at opening, so bytes
// appended later are not read.
class FileSource final : public ByteSource {
public:
    FileSource(int fd, uint64_t size, std::string name)
        : ByteSource(size, std::move(name)), fd_(fd) {}
    ~FileSource() override { ::close(fd_); }
    bool ReadsInParallel() const override { return true; }  // pread keeps no place

protected:
    int64_t ReadWithin(uint64_t offset, std::span<uint8_t> buffer, std::string* error) override {
        const size_t want = buffer.size();
        size_t got = 0;
        while (got < want) {
            // pread may return fewer bytes than asked, so the loop goes on from `got` until the
            // buffer is full or the file ends.
            const ssize_t n =
                ::pread(fd_, buffer.data() + got, want - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                *error = Name() + ": " + std::strerror(errno);
                return -1;
            }
            if (n == 0)
                break;  // the file shrank under us: what is there is what we have
            got += static_cast<size_t>(n);
        }
        return static_cast<int64_t>(got);
    }

private:
    int fd_;
};

class BytesSource final : public ByteSource {
public:
    // The base class is initialised before bytes_, so the size is taken before the vector is moved
    // from.
    BytesSource(std::vector<uint8_t> bytes, std::string name)
        : ByteSource(bytes.size(), std::move(name)), bytes_(std::move(bytes)) {}
    bool ReadsInParallel() const override { return true; }

protected:
    int64_t ReadWithin(uint64_t offset, std::span<uint8_t> buffer, std::string*) override {
        std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
        return static_cast<int64_t>(buffer.size());
    }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace

bool ReadExactly(ByteSource& source, uint64_t offset, std::span<uint8_t> buffer,
                 std::string* error) {
    size_t got = 0;
    // An empty buffer succeeds without a read, whatever the offset.
    while (got < buffer.size()) {
        const int64_t n = source.ReadAt(offset + got, buffer.subspan(got), error);
        if (n < 0)
            return false;
        // Without this test a source that ends early would keep the loop running for ever.
        if (n == 0) {
            *error = source.Name() + " ends at byte " + std::to_string(offset + got) +
                     ", before the " + std::to_string(buffer.size()) + " bytes read at " +
                     std::to_string(offset);
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path, std::string* error) {
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, so the check below
        // gets to refuse it.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    // Checks the open descriptor and not the path, so the file examined is the one that will be
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = path + ": not a regular file";
        return nullptr;
    }
    return std::make_unique<FileSource>(fd, static_cast<uint64_t>(st.st_size), path);
}

std::unique_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes, std::string name) {
    return std::make_unique<BytesSource>(std::move(bytes), std::move(name));
}

}  // namespace browser::archive
