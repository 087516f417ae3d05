/*
 * Opens a zip archive through libzip, vets its member names once, and then serves members by
 * index. A member's index is its place in the name list, which matches libzip's own numbering, so
 * a name is looked up first and the result passed to either reading method. One method copies a
 * member into a string under a size limit; the other returns a source that keeps its own open
 * member handle and position between reads. Both work through the one archive handle that the
 * package owns and its destructor releases.
 */
#include "browser/archive/zip_package.h"

#include <zip.h>

#include <algorithm>
#include <cctype>

namespace browser::archive {

namespace {

constexpr size_t kSkipBytes = 64 << 10;

class MemberSource final : public ByteSource {
public:
    MemberSource(zip_t* z, uint64_t index, uint64_t size, bool stored, std::string name)
        : ByteSource(size, std::move(name)), zip_(z), index_(index), stored_(stored) {}
    ~MemberSource() override { Close(); }

protected:
    int64_t ReadWithin(uint64_t offset, std::span<uint8_t> buffer, std::string* error) override {
        const size_t want = buffer.size();
        // A compressed member can't be read backwards, so an earlier offset means opening it
        // again. With position 100000 and offset 5000, the handle is reopened at 0 and 5000 bytes
        // are skipped.
        if (!file_ || (!stored_ && offset < position_)) {
            Close();
            file_ = zip_fopen_index(zip_, index_, 0);
            position_ = 0;
            if (!file_)
                return Failed(error, zip_strerror(zip_));
        }
        if (stored_) {
            if (position_ != offset) {
                if (zip_fseek(file_, static_cast<zip_int64_t>(offset), SEEK_SET) != 0)
                    return Failed(error, zip_file_strerror(file_));
                position_ = offset;
            }
        } else {
            // A compressed member is decoded from its start up to the offset.
            std::vector<uint8_t> skip(kSkipBytes);
            // From position 0 to offset 150000 this reads at most 65536, 65536 and then 18928
            // bytes; the cap keeps the last read from passing the offset.
            while (position_ < offset) {
                const auto n = zip_fread(file_, skip.data(),
                                         std::min<uint64_t>(skip.size(), offset - position_));
                // Data ending before the offset is reported as zero bytes read, not as an error.
                if (n <= 0)
                    return n < 0 ? Failed(error, zip_file_strerror(file_)) : 0;
                position_ += static_cast<uint64_t>(n);
            }
        }
        size_t got = 0;
        // zip_fread may return less than was asked, so it is repeated until the buffer is full or
        // the member ends.
        while (got < want) {
            const auto n = zip_fread(file_, buffer.data() + got, want - got);
            if (n < 0)
                return Failed(error, zip_file_strerror(file_));
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
            position_ += static_cast<uint64_t>(n);
        }
        return static_cast<int64_t>(got);
    }

private:
    int64_t Failed(std::string* error, const char* why) {
        *error = Name() + ": " + (why ? why : "cannot be read");
        // Closing comes after the message is built, since the text of `why` may belong to the
        // handle. The next read then opens the member afresh.
        Close();
        return -1;
    }
    void Close() {
        if (file_)
            zip_fclose(file_);
        file_ = nullptr;
    }

    zip_t* zip_;
    uint64_t index_;
    bool stored_;
    zip_file_t* file_ = nullptr;
    // Decoded offset at which `file_` stands; it means something only while `file_` is open.
    uint64_t position_ = 0;
};

}  // namespace

bool IsSafeMemberName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos)
        return false;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return false;
    // Without the cast, bytes of UTF-8 names could be negative as char and be taken for control
    // characters.
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        return false;
    }
    // Compares whole components: "a/../b" is refused at its second one, while "a..b" passes.
    size_t at = 0;
    while (at <= name.size()) {
        size_t slash = name.find('/', at);
        if (slash == std::string::npos)
            slash = name.size();
        if (name.compare(at, slash - at, "..") == 0)
            return false;
        at = slash + 1;
    }
    return true;
}

std::unique_ptr<ZipPackage> ZipPackage::Open(const std::string& path, std::string* error) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        *error = path + ": not a zip package that can be read (" + zip_error_strerror(&e) + ")";
        zip_error_fini(&e);
        return nullptr;
    }
    // From here the package owns the handle, so the early return below releases it too.
    std::unique_ptr<ZipPackage> package(new ZipPackage());
    package->path_ = path;
    package->zip_ = z;
    const zip_int64_t count = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        // A name libzip can't give becomes empty, which the check refuses.
        const std::string n = name ? name : "";
        if (!IsSafeMemberName(n)) {
            *error = path + ": refused: the package holds a member with an unsafe path \"" +
                     n.substr(0, 80) + "\"";
            return nullptr;
        }
        package->names_.push_back(n);
    }
    return package;
}

ZipPackage::~ZipPackage() {
    if (zip_)
        zip_discard(zip_);
}

std::optional<uint64_t> ZipPackage::Find(const std::string& name) const {
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end())
        return std::nullopt;
    return static_cast<uint64_t>(it - names_.begin());
}

bool ZipPackage::ReadWhole(uint64_t index, uint64_t maxBytes, std::string* bytes,
                           std::string* error) {
    bytes->clear();
    const std::string& name = index < names_.size() ? names_[index] : path_;
    zip_file_t* f = zip_fopen_index(zip_, index, 0);
    if (!f) {
        *error = path_ + ": " + name + ": " + zip_strerror(zip_);
        return false;
    }
    char buffer[64 << 10];
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
        if (n < 0) {
            *error = path_ + ": " + name + ": " + zip_file_strerror(f);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // The limit counts bytes actually decoded, not the size the zip declares. With a limit of
        // 100000, a full second buffer would make 131072 and fails before being appended.
        if (bytes->size() + static_cast<uint64_t>(n) > maxBytes) {
            *error = path_ + ": " + name + " is larger than " + std::to_string(maxBytes) + " bytes";
            ok = false;
            break;
        }
        bytes->append(buffer, static_cast<size_t>(n));
    }
    zip_fclose(f);
    return ok;
}

std::unique_ptr<ByteSource> ZipPackage::OpenMember(uint64_t index, std::string* error) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (index >= names_.size() || zip_stat_index(zip_, index, 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE)) {
        *error = path_ + ": a member cannot be read";
        return nullptr;
    }
    // Seeking needs plain stored data. An unknown compression method counts as compressed, which
    // is slower but needs no seek.
    const bool stored =
        (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE &&
        (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method == ZIP_EM_NONE);
    return std::make_unique<MemberSource>(zip_, index, st.size, stored,
                                          path_ + ":" + names_[index]);
}

}  // namespace browser::archive
