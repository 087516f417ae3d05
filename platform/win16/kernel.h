// KERNEL: global memory blocks, files by handle, the Windows directory, and libraries: loading a
// module by its file, finding its exports, and reading its version block from the file.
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

// True while a file handle is open on the file `path` (a DOS or host path) names.
bool FileIsOpen(const char* path);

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

// ---- Libraries ----------------------------------------------------------------------------------
//
// A module is a shared library of this machine (ELF, built with cmake/KlxModule.cmake from a module
// definition) that carries two sections of its own:
//   - its export table (".win16_exports", platform/win16/module_format.h): module name, heap size,
//     exit routine, and the exports by ordinal and name that its module definition lists; the
//     module's dynamic symbol table exports exactly those names;
//   - optionally its version block (".win16_version") in the platform's 16-bit layout.
// Its start-up routine is the library file's entry point. Paths here are paths of the host
// machine ("\" is taken as "/"), as the browser finds plug-ins in host folders.

// LoadLibrary results below this are error codes, not instance handles.
constexpr HINSTANCE HINSTANCE_ERROR = 32;
// Error codes LoadLibrary returns.
constexpr HINSTANCE LOADLIBRARY_NO_RESOURCES = 0;    // no handle left, or the start-up routine
                                                     // returned 0
constexpr HINSTANCE LOADLIBRARY_FILE_NOT_FOUND = 2;  // no such file
constexpr HINSTANCE LOADLIBRARY_PATH_NOT_FOUND = 3;  // a folder on the path does not exist
constexpr HINSTANCE LOADLIBRARY_ACCESS_DENIED = 5;   // the file cannot be read
constexpr HINSTANCE LOADLIBRARY_INVALID_FILE = 11;   // not a module of this machine, or damaged
constexpr HINSTANCE LOADLIBRARY_INVALID_DLL = 20;    // the system loader refused it (a library
                                                     // it needs is missing, say)

// The address of an export; cast it to the export's own function type before calling it (a
// function of no arguments returning nothing, so that the cast draws no warning).
using FARPROC = void (*)();

// The name argument of GetProcAddress for an export by ordinal: the ordinal in the low word of an
// otherwise zero pointer, as the platform passes it.
inline const char* MAKEINTRESOURCE(WORD ordinal) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(ordinal));
}

// Reasons the exit routine (WEP) is called with.
constexpr int16_t WEP_FREE_DLL = 0;     // FreeLibrary released the last use
constexpr int16_t WEP_SYSTEM_EXIT = 1;  // the system restarts with the module still loaded

// Loads the module in the library file `path` and returns its instance handle (32 or more), or
// an error code below HINSTANCE_ERROR (win16::LastLibraryError() says why). The file is checked
// with bounds-checked reads before the system loader sees it: a 64- or 32-bit little-endian
// shared library for this machine with an intact export table and an entry point in its code.
// The first load runs the start-up routine, LibMain(instance, 0, heap size, ""), and fails with
// LOADLIBRARY_NO_RESOURCES when it returns 0; loading a module already loaded (the same file,
// by any path) counts one more use and returns the same handle without running it again.
HINSTANCE LoadLibrary(const char* path);

// The address of an export of `module`: by ordinal when `name` is MAKEINTRESOURCE(ordinal) (any
// pointer value below 0x10000; its low word is the ordinal), else by name, compared with the
// names of the export table without regard to ASCII case. Null for an unknown module, ordinal or
// name, and for ordinal 0.
FARPROC GetProcAddress(HINSTANCE module, const char* name);

// Releases one use of `module`. The last one runs its exit routine, WEP(WEP_FREE_DLL), and
// unloads it; its handle names nothing afterwards. A handle that names no module is ignored.
// Modules still loaded when the system restarts get WEP(WEP_SYSTEM_EXIT) and are unloaded.
void FreeLibrary(HINSTANCE module);

// ---- Version information ------------------------------------------------------------------------
//
// A version block is a tree of blocks. Each block is: WORD total length (itself and its
// children), WORD length of its value, its key (NUL-terminated ASCII), padding to a multiple of 4
// bytes from the block's start, the value, padding to a multiple of 4, then its child blocks, each
// starting at a multiple of 4. The root has the key "VS_VERSION_INFO" and a VS_FIXEDFILEINFO
// value; its children are "StringFileInfo" (one child per language and code page, such as
// "040904E4", whose children are the string entries, each value a NUL-terminated string whose
// length counts its NUL) and "VarFileInfo" (child "Translation": pairs of WORD language, WORD
// code page).

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003F;
constexpr DWORD VS_FF_DEBUG = 0x01;
constexpr DWORD VS_FF_PRERELEASE = 0x02;
constexpr DWORD VS_FF_PATCHED = 0x04;
constexpr DWORD VS_FF_PRIVATEBUILD = 0x08;
constexpr DWORD VS_FF_INFOINFERRED = 0x10;
constexpr DWORD VS_FF_SPECIALBUILD = 0x20;
constexpr DWORD VOS_DOS_WINDOWS16 = 0x00010001;
constexpr DWORD VFT_APP = 1;
constexpr DWORD VFT_DLL = 2;
constexpr DWORD VFT2_UNKNOWN = 0;

// The fixed part of a version block, 52 bytes of DWORDs.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature = VS_FFI_SIGNATURE;
    DWORD dwStrucVersion = VS_FFI_STRUCVERSION;
    DWORD dwFileVersionMS = 0;  // major << 16 | minor
    DWORD dwFileVersionLS = 0;  // release << 16 | build
    DWORD dwProductVersionMS = 0;
    DWORD dwProductVersionLS = 0;
    DWORD dwFileFlagsMask = 0;
    DWORD dwFileFlags = 0;
    DWORD dwFileOS = 0;
    DWORD dwFileType = 0;
    DWORD dwFileSubtype = 0;
    DWORD dwFileDateMS = 0;
    DWORD dwFileDateLS = 0;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "VS_FIXEDFILEINFO keeps its original size");

// The size of the version block of the file `path` (a module or any ELF program or library of
// either word size), read from its ".win16_version" section without loading it; 0 when the file
// cannot be read, is not such a file, has no block, or its block is damaged (every length and
// key is checked; win16::LastLibraryError() says why). `handle`, when not null, receives 0.
DWORD GetFileVersionInfoSize(const char* path, DWORD* handle);

// Reads the file's version block into `data` (`length` bytes). FALSE, with `data` untouched,
// when the block cannot be read as for GetFileVersionInfoSize or `length` cannot hold all of it
// (a cut block would leave VerQueryValue reading past the buffer). `handle` is ignored.
BOOL GetFileVersionInfo(const char* path, DWORD handle, DWORD length, void* data);

// Finds a value in a version block read by GetFileVersionInfo. `subBlock` names it by its keys
// from the root, separated by "\", compared without regard to ASCII case: "\" gives the
// VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the translation pairs,
// "\StringFileInfo\040904E4\MIMEType" a NUL-terminated string. Sets `*value` to the value inside
// `block` and `*length` to its byte count (a string's counts its NUL) and returns TRUE; FALSE, with
// both untouched, when there is no such key, the block has no value, or the block is damaged.
// The block's own first WORD gives the bytes read, as on the platform.
BOOL VerQueryValue(const void* block, const char* subBlock, void** value, UINT* length);

// ---- For tests ----------------------------------------------------------------------------------

namespace win16 {

// Global blocks taken and not yet freed (for leak checks).
size_t LiveGlobalBlocks();
// Files opened and not yet closed.
size_t OpenFileCount();
// Why the last LoadLibrary, GetFileVersionInfoSize or GetFileVersionInfo failed, for
// messages to the user; empty after one that succeeded.
const std::string& LastLibraryError();
// Modules loaded and not yet freed.
size_t LoadedLibraryCount();

}  // namespace win16
