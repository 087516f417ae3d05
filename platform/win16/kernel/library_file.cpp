// Library files by host path, the checks of a module's file, and the version-information calls,
// which read a file's version block without loading it.

#include "platform/win16/kernel/library_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win16/kernel.h"
#include "platform/win16/kernel/version_block.h"
#include "platform/win16/little_endian.h"
#include "platform/win16/module_format.h"
#include "platform/win16/system.h"

namespace win16 {

namespace {

// Reads what a library file says about itself without loading it. The version calls share one
// path: the file is opened and sized, its ELF headers are parsed, then the version section is read
// by file offset and checked as a whole before a byte reaches the caller. CheckModuleFile works on
// an already parsed image and yields the addresses a loader needs. Failures to open a file or read
// its version block leave their reason in one process-wide string, which a later success empties.
// VerQueryValue touches neither file nor string; it searches a block the caller already holds.
constexpr size_t kMaxPathBytes = 4096;

std::string& LastError() {
    static std::string message;
    return message;
}

HINSTANCE FailOpen(HINSTANCE code, const std::string& path, const char* why) {
    SetLastLibraryError(path + ": " + why);
    return code;
}

// Reads the version block of the file `path`; false with the last library error set.
bool ReadFileVersionBlock(const char* path, std::vector<uint8_t>* block) {
    // Must outlive `source` and `image`: ReadVersionBlock still reads through the descriptor,
    // which the destructor closes on every return.
    OpenedLibraryFile file;
    if (OpenLibraryFile(path, &file) != 0)
        return false;
    FileSource source(file.fd, file.size);
    ElfImage image;
    std::string error;
    // The order matters: the version section can be looked up only in an image that parsed, and
    // `error` then holds the reason of whichever step failed.
    if (!ReadElfImage(source, &image, &error) || !ReadVersionBlock(image, block, &error)) {
        SetLastLibraryError(file.hostPath + ": " + error);
        return false;
    }
    // Without this, a failure from an earlier file would still be reported after a success.
    SetLastLibraryError("");
    return true;
}

}  // namespace

OpenedLibraryFile::~OpenedLibraryFile() {
    // 0 is a valid descriptor, so -1 marks the file that was never opened.
    if (fd >= 0)
        ::close(fd);
}

void SetLastLibraryError(std::string message) {
    LastError() = std::move(message);
}

const std::string& LastLibraryError() {
    return LastError();
}

HINSTANCE OpenLibraryFile(const char* path, OpenedLibraryFile* file) {
    if (!path || path[0] == '\0')
        return FailOpen(LOADLIBRARY_FILE_NOT_FOUND, "(no path)", "no file name given");
    // The scan stops at the limit, so an unterminated path is not followed further. 4095
    // characters pass, 4096 are refused.
    size_t length = strnlen(path, kMaxPathBytes);
    if (length >= kMaxPathBytes)
        return FailOpen(LOADLIBRARY_PATH_NOT_FOUND, "(path)", "the path is too long");
    file->hostPath.assign(path, length);
    // Only separators change: "LIB\FONT.DLL" becomes "LIB/FONT.DLL", while a drive letter stays
    // part of the host path.
    std::replace(file->hostPath.begin(), file->hostPath.end(), '\\', '/');
    const std::string& hostPath = file->hostPath;
    int fd;
    // A signal can interrupt open() before it finishes; that is no failure of the file, so the
    // call is repeated.
    do {
        fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Saved at once, because later library calls may change errno.
        int err = errno;
        const char* why = std::strerror(err);
        switch (err) {
            case ENOENT:
                return FailOpen(LOADLIBRARY_FILE_NOT_FOUND, hostPath, why);
            case ENOTDIR:
            case ENAMETOOLONG:
            case ELOOP:
                return FailOpen(LOADLIBRARY_PATH_NOT_FOUND, hostPath, why);
            default:
                return FailOpen(LOADLIBRARY_ACCESS_DENIED, hostPath, why);
        }
    }
    // Handed over before the remaining checks, so that a failure below still closes the descriptor
    // with `file`. The caller passes a fresh struct, since a descriptor already in it would be
    // overwritten.
    file->fd = fd;
    struct stat st;
    // Asks about the open descriptor, not the path, so the answer describes this very file even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0)
        return FailOpen(LOADLIBRARY_ACCESS_DENIED, hostPath, std::strerror(errno));
    // A directory can be opened read-only too, so it gets this far and is refused here.
    if (!S_ISREG(st.st_mode))
        return FailOpen(LOADLIBRARY_INVALID_FILE, hostPath, "not a regular file");
    file->size = static_cast<uint64_t>(st.st_size);
    file->device = st.st_dev;
    file->inode = st.st_ino;
    return 0;
}

bool CheckModuleFile(const ElfImage& image, ModuleFileInfo* info, std::string* error) {
    auto fail = [error](const char* what) {
        if (error)
            *error = what;
        return false;
    };
    if (image.type != kElfTypeShared)
        return fail("the file is not a shared library");
    if (image.machine != NativeElfMachine() || image.is64 != NativeElfIs64())
        return fail("the library is made for another processor");
    // An ELF entry of 0 means there is none, so it is refused even if a segment covers address 0.
    const ElfSegment* code = SegmentHolding(image, image.entry, 1);
    if (image.entry == 0 || !code || !(code->flags & kSegmentExecute))
        return fail("the library has no start-up routine in its code");
    const ElfSection* table = nullptr;
    // Two outcomes are kept apart: false means the search itself failed, true with a null `table`
    // means there is no such section.
    if (!FindElfSection(image, kExportSectionName, &table, error))
        return false;
    if (!table)
        return fail("the library carries no export table");
    if (table->type != kSectionProgbits || !(table->flags & kSectionAlloc) ||
        table->size < sizeof(ModuleExportTable) || table->address % alignof(ModuleExport) != 0 ||
        !SegmentHolding(image, table->address, table->size))
        return fail("the library's export table section is damaged");
    // Filled only after the last check, so a refused image leaves `info` untouched.
    info->entry = image.entry;
    info->exportTableAddress = table->address;
    info->exportTableSize = table->size;
    return true;
}

bool ReadVersionBlock(const ElfImage& image, std::vector<uint8_t>* block, std::string* error) {
    // Wider than CheckModuleFile: programs are accepted and the processor is not compared, since
    // the block is only read and nothing is run.
    if (image.type != kElfTypeShared && image.type != kElfTypeExecutable) {
        if (error)
            *error = "the file is neither a library nor a program";
        return false;
    }
    const ElfSection* section = nullptr;
    if (!FindElfSection(image, kVersionSectionName, &section, error))
        return false;
    if (!section || section->type != kSectionProgbits) {
        if (error)
            *error = "the file carries no version block";
        return false;
    }
    // A block counts its length in a WORD: at most 64 KiB are read, whatever the section says
    // (the compiler may pad the section after the block).
    size_t readable = static_cast<size_t>(std::min<uint64_t>(section->size, 0xFFFF));
    // Sized by the capped length: a section claiming 200000 bytes costs a buffer of 65535.
    std::vector<uint8_t> bytes(readable);
    if (!image.source->Read(section->offset, bytes.data(), bytes.size())) {
        if (error)
            *error = "the version block cannot be read";
        return false;
    }
    std::string why;
    size_t length = CheckVersionBlock(bytes.data(), bytes.size(), &why);
    if (length == 0) {
        if (error)
            *error = "the version block is damaged: " + why;
        return false;
    }
    // Drops the padding: a 512-byte section whose block gives its length as 460 yields 460 bytes,
    // the size both version calls work with.
    bytes.resize(length);
    *block = std::move(bytes);
    return true;
}

}  // namespace win16

DWORD GetFileVersionInfoSize(const char* path, DWORD* handle) {
    WIN16_TRACE("GetFileVersionInfoSize", "\"%s\"", path ? path : "(null)");
    // Cleared before the file is read, so it is 0 after a failure as well.
    if (handle)
        *handle = 0;
    std::vector<uint8_t> block;
    if (!win16::ReadFileVersionBlock(path, &block))
        return 0;
    return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfo(const char* path, DWORD /*handle*/, DWORD length, void* data) {
    WIN16_TRACE("GetFileVersionInfo", "\"%s\", %u", path ? path : "(null)",
                static_cast<unsigned>(length));
    std::vector<uint8_t> block;
    if (!win16::ReadFileVersionBlock(path, &block))
        return FALSE;
    // A short buffer gets nothing, not a cut block. `path` cannot be null here, because
    // OpenLibraryFile has already refused that.
    if (!data || length < block.size()) {
        win16::SetLastLibraryError(std::string(path) + ": the buffer cannot hold the " +
                                   std::to_string(block.size()) + "-byte version block");
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

BOOL VerQueryValue(const void* block, const char* subBlock, void** value, UINT* length) {
    if (!block)
        return FALSE;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    // The call has no size parameter, so the block's own first WORD is the bound. The caller's
    // buffer must really hold that many bytes, as one filled by GetFileVersionInfo does.
    size_t size = win16::ReadLe16(bytes);
    const uint8_t* found = nullptr;
    size_t foundLength = 0;
    if (!win16::FindVersionValue(bytes, size, subBlock, &found, &foundLength))
        return FALSE;
    // Points into the caller's block, so it lasts only as long as that buffer.
    if (value)
        *value = const_cast<uint8_t*>(found);
    if (length)
        *length = static_cast<UINT>(foundLength);
    return TRUE;
}
