// KERNEL: global memory blocks, files by handle and the Windows directory.
//
// The platform's calls are declared at global scope under their own names, as the player and the
// browser call them; what this system adds for tests and front ends lives in namespace win16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win16/types.h"

// ---- Global memory ------------------------------------------------------------------------------

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;

// Takes a block of `bytes` bytes (1 to 16 MiB); 0 when it cannot. Without GMEM_ZEROINIT the block
// holds leftover bytes from earlier use, never all zeros.
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
// Locks the block and returns its address; null for a handle that names no block. Blocks never
// move, so every lock of a block returns the same address.
void* GlobalLock(HGLOBAL mem);
// Returns TRUE while the block stays locked, FALSE once its lock count has reached 0 (or for a
// handle that names no block).
BOOL GlobalUnlock(HGLOBAL mem);
// Frees an unlocked block and returns 0; returns the handle itself when it names no block or the
// block is still locked.
HGLOBAL GlobalFree(HGLOBAL mem);
// The size the block was taken with; 0 for a handle that names no block.
DWORD GlobalSize(HGLOBAL mem);

// ---- Files --------------------------------------------------------------------------------------

constexpr HFILE HFILE_ERROR = -1;
constexpr UINT OF_READ = 0x0000;
// Sharing modes are accepted with OF_READ and have no effect: nothing else opens files here.
constexpr UINT OF_SHARE_COMPAT = 0x0000;
constexpr UINT OF_SHARE_EXCLUSIVE = 0x0010;
constexpr UINT OF_SHARE_DENY_WRITE = 0x0020;
constexpr UINT OF_SHARE_DENY_READ = 0x0030;
constexpr UINT OF_SHARE_DENY_NONE = 0x0040;
constexpr size_t OFS_MAXPATHNAME = 128;

struct OFSTRUCT {
    BYTE cBytes = 0;      // size of this record
    BYTE fFixedDisk = 0;  // 1: the file is on a fixed disk
    WORD nErrCode =
        0;  // DOS error code of a failed open (2 not found, 3 path, 4 handles, 5 access)
    BYTE reserved[4] = {};
    char szPathName[OFS_MAXPATHNAME] = {};  // the path opened, cut to 127 characters
};
static_assert(sizeof(OFSTRUCT) == 136, "OFSTRUCT keeps its original size");

// Opens a file for reading: a DOS path (C:\DIR\FILE.EXT) on a drive of the machine, or a host
// path, in which "\" separates directories like "/". Any style other than OF_READ with a sharing
// mode is refused (nErrCode 1): the system's files are read-only. A drive the machine does not
// have gives nErrCode 3. Anything but a regular file (a directory, a FIFO, a device) is refused
// at once, without waiting and without being opened (nErrCode 5).
// Returns the file handle, or HFILE_ERROR.
HFILE OpenFile(const char* path, OFSTRUCT* info, UINT style);
// Reads up to `count` bytes; returns how many arrived (fewer at the end of the file, 0 there), or
// HFILE_ERROR as a UINT (0xFFFF) for a bad handle, a null buffer or a read error.
UINT _lread(HFILE file, void* buffer, UINT count);
// Closes the file: 0, or HFILE_ERROR for a handle that names no open file.
HFILE _lclose(HFILE file);

// ---- DOS drives -------------------------------------------------------------------------------

namespace win16 {

// True when `path` begins with a drive letter and ":".
bool IsDosPath(const char* path);
// The host folder of drive `letter` (either case); empty when the machine has no such drive.
std::string DriveFolder(char letter);
// The host path of `path`: a DOS path maps into its drive's folder, each name found without
// regard to letter case and ".." stopping at the drive's root; a host path keeps its names, with
// "\" turned into "/". False for a drive the machine does not have.
bool HostPathOf(const char* path, std::string* host);

}  // namespace win16

// ---- The Windows directory ----------------------------------------------------------------------

// Copies the Windows directory ("C:\WINDOWS" by default), without a trailing separator, into
// `buffer` and returns its length. The result says whether it was copied:
// - below `size`: the directory's length; `buffer` holds it with its terminating NUL;
// - `size` or more: `size` cannot hold it with its NUL; the result is the size needed, NUL
//   included, and `buffer` (when `size` is not 0) receives an empty string;
// - 0: the directory is too long to be reported at all; `buffer` receives an empty string.
// An empty `buffer` is therefore not a directory: a caller that appends "\NAME" must check the
// result first, or it names a file at the root of the current drive.
UINT GetWindowsDirectory(char* buffer, UINT size);

// ---- For tests ----------------------------------------------------------------------------------

namespace win16 {

// Global blocks taken and not yet freed (for leak checks).
size_t LiveGlobalBlocks();
// Files opened and not yet closed.
size_t OpenFileCount();

}  // namespace win16
