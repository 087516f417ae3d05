// A zip package read through libzip: the member names (every one checked: a path that is
// absolute, climbs with "..", uses "\" or a drive letter, or holds control characters refuses
// the package), small members read whole within a limit, and large ones read at an offset as a
// byte source: a stored member in place, a compressed one by decoding up to the offset.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/archive/byte_source.h"

struct zip;

namespace browser::archive {

class ZipPackage {
public:
    // Null with `error` when the file is not a zip that libzip reads, or holds a hostile path.
    static std::unique_ptr<ZipPackage> Open(const std::string& path, std::string* error);
    ~ZipPackage();
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    const std::vector<std::string>& Names() const { return names_; }
    std::optional<uint64_t> Find(const std::string& name) const;
    // The whole member; false with `error` when it is larger than `maxBytes` or cannot be read.
    bool ReadWhole(uint64_t index, uint64_t maxBytes, std::string* bytes, std::string* error);
    // The member as a byte source; it must not outlive the package.
    std::unique_ptr<ByteSource> OpenMember(uint64_t index, std::string* error);

private:
    ZipPackage() = default;
    std::string path_;
    zip* zip_ = nullptr;
    std::vector<std::string> names_;
};

// Whether a name in a package is a plain relative path: no absolute path, no "..", no "\", no
// drive letter, no control character, not empty.
bool IsSafeMemberName(const std::string& name);

}  // namespace browser::archive
