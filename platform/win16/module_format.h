// What a module carries for KERNEL's loader, besides its code: the export table, and the names of
// the sections that hold it and the version block. cmake/KlxModule.cmake writes the table from a
// module definition; a module defines the start-up routine LibMain (linked as the library file's
// entry point) and the exit routine WEP, which the table names. Neither is an exported symbol.
#pragma once

#include <cstdint>

#include "platform/win16/kernel.h"
#include "platform/win16/types.h"

namespace win16 {

inline constexpr char kExportSectionName[] = ".win16_exports";
inline constexpr char kVersionSectionName[] = ".win16_version";

inline constexpr uint32_t kExportTableMagic = 0x4D363157;  // "W16M"
inline constexpr uint16_t kExportTableVersion = 1;

// An export without a name is found by its ordinal only.
inline constexpr uint16_t kExportNoName = 0x0001;

using ModuleStartup = BOOL (*)(HINSTANCE instance, WORD dataSegment, WORD heapSize,
                               const char* commandLine);
using ModuleExit = int16_t (*)(int16_t reason);

// The head of the table, at the start of its section; `count` entries follow it directly.
struct ModuleExportTable {
    uint32_t magic = kExportTableMagic;
    uint16_t version = kExportTableVersion;
    uint16_t count = 0;
    WORD heapSize = 0;            // HEAPSIZE of the module definition, handed to LibMain
    const char* moduleName = "";  // LIBRARY of the module definition
    ModuleExit exitRoutine = nullptr;
};

struct ModuleExport {
    const char* name = "";
    FARPROC address = nullptr;
    WORD ordinal = 0;
    WORD flags = 0;
};

}  // namespace win16

// Defined by each module (with C linkage, local to it).
extern "C" BOOL LibMain(HINSTANCE instance, WORD dataSegment, WORD heapSize,
                        const char* commandLine);
extern "C" int16_t WEP(int16_t reason);
