// The version block by which the browser registers the plug-in: the MIME type it plays, the
// file extensions it takes and the description of its file-open dialog, read from the library
// file without loading it.

#include "platform/win16/module_format.h"
#include "platform/win16/version_resource.h"

namespace {

using win16::version_resource::StringEntry;
using win16::version_resource::VersionInfo;

constexpr VersionInfo<12> kVersionInfo{
    {
        .dwFileVersionMS = 0x00010000,  // 1.0.0.1
        .dwFileVersionLS = 0x00000001,
        .dwProductVersionMS = 0x00010001,  // 1.1.0.1
        .dwProductVersionLS = 0x00000001,
        .dwFileFlagsMask = VS_FFI_FILEFLAGSMASK,
        .dwFileFlags = VS_FF_DEBUG | VS_FF_PRERELEASE,
        .dwFileOS = VOS_DOS_WINDOWS16,
        .dwFileType = VFT_DLL,
        .dwFileSubtype = VFT2_UNKNOWN,
    },
    "040904E4",
    {{
        {"CompanyName", "KLAVOX Player Team"},
        {"FileDescription", "Netscape Navigator KLAVOX Player Plugin file"},
        {"FileVersion", "0.0.1.0"},
        {"InternalName", "NPKlx16"},
        {"LegalCopyright", "Copyright (C) 2026 KLAVOX Player Team"},
        {"LegalTrademarks", "KLAVOX is a trademark of the KLAVOX Player Team"},
        {"OriginalFilename", "NPKlx16.dll"},
        {"ProductName", "KLAVOX Player Plugin"},
        {"ProductVersion", "0.0.0.8"},
        {"MIMEType", "application/x-KLAVOX"},
        {"FileExtents", "NMZ|MID|WAV"},
        {"FileOpenName", "KLAVOX (*.nmz)"},
    }},
    0x0409,  // US English
    0x04E4,  // code page 1252
};

[[gnu::used, gnu::section(".win16_version")]] constexpr auto kVersionBlock =
    win16::version_resource::BuildVersionBlock<kVersionInfo>();

}  // namespace
