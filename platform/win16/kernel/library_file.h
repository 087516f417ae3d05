// Library files: opening one by its host path, checking that it is a module this machine can
// load, and reading its version block; the reason of the last failure.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win16/kernel/elf_file.h"
#include "platform/win16/types.h"

namespace win16 {

// A host file open for reading, closed when this goes.
struct OpenedLibraryFile {
    int fd = -1;
    uint64_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::string hostPath;  // the path with "\" taken as "/"

    OpenedLibraryFile() = default;
    OpenedLibraryFile(const OpenedLibraryFile&) = delete;
    OpenedLibraryFile& operator=(const OpenedLibraryFile&) = delete;
    ~OpenedLibraryFile();
};

// Opens the regular file `path`. Returns 0, or the LoadLibrary error code (2, 3, 5 or 11 for
// something that is not a regular file) with the last library error set.
HINSTANCE OpenLibraryFile(const char* path, OpenedLibraryFile* file);

// What the loader needs from a module's file.
struct ModuleFileInfo {
    uint64_t entry = 0;               // the start-up routine, as an address in the module
    uint64_t exportTableAddress = 0;  // where the export table lies in the module
    uint64_t exportTableSize = 0;
};

// Checks that `image` is a module this process can load: a shared library of this machine's
// processor and word size, with its entry point in a loadable executable segment and an export
// table section that is allocated, aligned for the table and inside a loadable segment.
bool CheckModuleFile(const ElfImage& image, ModuleFileInfo* info, std::string* error);

// The checked version block of the ELF file in `image` (a shared library or a program).
bool ReadVersionBlock(const ElfImage& image, std::vector<uint8_t>* block, std::string* error);

// Sets what LastLibraryError() reports.
void SetLastLibraryError(std::string message);

}  // namespace win16
