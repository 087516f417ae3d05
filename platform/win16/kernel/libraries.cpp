// Modules: loading a library file (checked first, then handed to the system loader), running its
// start-up and exit routines, and finding its exports through the table it carries.

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win16/internal.h"
#include "platform/win16/kernel.h"
#include "platform/win16/kernel/ascii_case.h"
#include "platform/win16/kernel/elf_file.h"
#include "platform/win16/kernel/library_file.h"
#include "platform/win16/module_format.h"

namespace win16 {

namespace {

constexpr HINSTANCE kFirstModuleHandle = 0x3000;
constexpr size_t kMaxExportNameLength = 255;

// The name is a copy, but the address points into the loaded library and is good only until
// dlclose.
struct Export {
    std::string name;  // empty for an export by ordinal only
    FARPROC address = nullptr;
    WORD ordinal = 0;
};

struct Module {
    HINSTANCE handle = 0;
    void* library = nullptr;  // dlopen's handle
    dev_t device = 0;
    ino_t inode = 0;
    // 1 after the first load; LoadLibrary adds one for the same file, FreeLibrary takes one off,
    // and the module is unloaded at 0.
    uint32_t uses = 0;
    std::string name;
    ModuleExit exitRoutine = nullptr;
    std::vector<Export> exports;
};

struct LibraryData {
    std::vector<std::unique_ptr<Module>> modules;  // in load order
    HINSTANCE next = kFirstModuleHandle;
};

LibraryData& Libraries() {
    static LibraryData data;
    return data;
}

// The modules are held by pointer, so the result survives growth of the list, but not the removal
// of that module.
Module* FindModule(HINSTANCE handle) {
    for (const std::unique_ptr<Module>& m : Libraries().modules) {
        if (m->handle == handle)
            return m.get();
    }
    return nullptr;
}

// A handle no module has, never below HINSTANCE_ERROR (those are error codes) and never 0xFFFF.
HINSTANCE FreshHandle() {
    LibraryData& data = Libraries();
    for (;;) {
        // The counter moves on even past handles in use, so a freed handle comes back only after a
        // full round: after 0xFFFE it goes on at HINSTANCE_ERROR, not at kFirstModuleHandle.
        HINSTANCE h = data.next;
        data.next = static_cast<HINSTANCE>(data.next + 1);
        if (data.next == 0xFFFF)
            data.next = HINSTANCE_ERROR;
        if (h >= HINSTANCE_ERROR && h != 0xFFFF && !FindModule(h))
            return h;
    }
}

// Everything the loaded module says of itself is checked against its file before it is used.
struct LoadedImage {
    const ElfImage& image;
    uintptr_t base;  // where the file's address 0 lies in memory

    // Subtracting `base` turns a memory address into the file's own: with base 0x7000, 0x7120
    // becomes 0x120. The segment must have all the bits of `flags`.
    bool InSegment(uintptr_t address, uint64_t size, uint32_t flags) const {
        const ElfSegment* s = SegmentHolding(image, address - base, size);
        return s && (s->flags & flags) == flags;
    }
    // A NUL-terminated string of at most kMaxExportNameLength characters in a readable segment.
    bool ReadString(const char* p, std::string* out) const {
        uintptr_t address = reinterpret_cast<uintptr_t>(p);
        const ElfSegment* s = SegmentHolding(image, address - base, 1);
        if (!p || !s || !(s->flags & kSegmentRead))
            return false;
        // The bytes from `p` to the end of its segment, so that memchr cannot run past it: for a
        // segment at 0x1000 of size 0x200 and a string at 0x11F0, 16 bytes. The extra 1 in the
        // limit below is for the NUL.
        uint64_t room = s->address + s->memorySize - (address - base);
        size_t limit = static_cast<size_t>(std::min<uint64_t>(room, kMaxExportNameLength + 1));
        const void* nul = std::memchr(p, 0, limit);
        if (!nul)
            return false;
        out->assign(p, static_cast<const char*>(nul) - p);
        return true;
    }
    bool IsCode(const void* p) const {
        return InSegment(reinterpret_cast<uintptr_t>(p), 1, kSegmentExecute);
    }
};

// Reads and checks the export table of a loaded module into `module`.
bool ReadExportTable(const LoadedImage& loaded, const ModuleFileInfo& info,
                     const std::vector<ElfSymbol>& symbols, Module* module, WORD* heapSize,
                     std::string* error) {
    auto fail = [error](const char* what) {
        *error = what;
        return false;
    };
    // The table is read from memory rather than from the file because the system loader has by now
    // relocated the pointers in it. memcpy makes no demand on its alignment.
    const uint8_t* table = reinterpret_cast<const uint8_t*>(loaded.base + info.exportTableAddress);
    ModuleExportTable header;
    std::memcpy(&header, table, sizeof header);
    if (header.magic != kExportTableMagic || header.version != kExportTableVersion)
        return fail("the library's export table has an unknown form");
    // Dividing the room avoids a product that could overflow, and rounds down: space for three and
    // a half entries admits 3. It relies on exportTableSize being at least the size of the header.
    if (header.count > (info.exportTableSize - sizeof header) / sizeof(ModuleExport))
        return fail("the library's export table is longer than its section");
    if (!loaded.ReadString(header.moduleName, &module->name) || module->name.empty())
        return fail("the library's export table has no module name");
    // An exit routine is optional, so null passes; Unload then skips the call.
    if (header.exitRoutine && !loaded.IsCode(reinterpret_cast<const void*>(header.exitRoutine)))
        return fail("the library's exit routine lies outside its code");
    module->exitRoutine = header.exitRoutine;
    *heapSize = header.heapSize;

    for (size_t i = 0; i < header.count; ++i) {
        ModuleExport entry;
        std::memcpy(&entry, table + sizeof header + i * sizeof entry, sizeof entry);
        Export e;
        e.ordinal = entry.ordinal;
        e.address = entry.address;
        // Ordinal 0 could never be asked for, since GetProcAddress sees it as a null name.
        if (entry.ordinal == 0)
            return fail("an export of the library has ordinal 0");
        if (!loaded.IsCode(reinterpret_cast<const void*>(entry.address)))
            return fail("an export of the library lies outside its code");
        if (!(entry.flags & kExportNoName)) {
            if (!loaded.ReadString(entry.name, &e.name) || e.name.empty())
                return fail("an export name of the library is damaged");
            // The table and the dynamic symbols must tell the same story.
            bool agrees = false;
            // A symbol's value is relative to the load base: with base 0x7000 and value 0x120, the
            // table's entry must hold 0x7120. A name that is not among the symbols leaves `agrees`
            // false.
            for (const ElfSymbol& s : symbols) {
                if (s.name == e.name)
                    agrees = loaded.base + s.value == reinterpret_cast<uintptr_t>(entry.address);
            }
            if (!agrees)
                return fail("an export of the library's table is not the symbol it names");
        }
        // Case is ignored here because GetProcAddress ignores it too: with both "Draw" and "DRAW"
        // in the table, the second could never be found by name. Exports without a name are
        // compared by ordinal only.
        for (const Export& other : module->exports) {
            if (other.ordinal == e.ordinal)
                return fail("two exports of the library share an ordinal");
            if (!e.name.empty() && SameIgnoringAsciiCase(other.name, e.name))
                return fail("two exports of the library share a name");
        }
        module->exports.push_back(std::move(e));
    }
    return true;
}

HINSTANCE Refuse(HINSTANCE code, const std::string& path, const std::string& why) {
    SetLastLibraryError(path + ": " + why);
    return code;
}

// The exit routine is part of the library's code, so it has to run before dlclose. Callers take
// the module off the list first, so a call the routine makes with its own handle finds nothing.
void Unload(std::unique_ptr<Module> module, int16_t reason) {
    if (module->exitRoutine)
        module->exitRoutine(reason);
    ::dlclose(module->library);
}

void ResetLibraries(const SystemConfig&) {
    LibraryData& data = Libraries();
    // Last loaded goes first. The list is looked at afresh on each turn because an exit routine
    // may itself load or free libraries.
    while (!data.modules.empty()) {
        std::unique_ptr<Module> last = std::move(data.modules.back());
        data.modules.pop_back();
        Unload(std::move(last), WEP_SYSTEM_EXIT);
    }
    data.next = kFirstModuleHandle;
}

internal::ResetRegistration reg{20, &ResetLibraries};

}  // namespace

size_t LoadedLibraryCount() {
    return Libraries().modules.size();
}

}  // namespace win16

HINSTANCE LoadLibrary(const char* path) {
    WIN16_TRACE("LoadLibrary", "\"%s\"", path ? path : "(null)");
    using namespace win16;
    OpenedLibraryFile file;
    if (HINSTANCE code = OpenLibraryFile(path, &file); code != 0)
        return code;
    // A file already loaded, under whatever path, gets its existing handle and one more use; its
    // start-up routine does not run again.
    for (const std::unique_ptr<Module>& m : Libraries().modules) {
        if (m->device == file.device && m->inode == file.inode) {
            ++m->uses;
            SetLastLibraryError("");
            return m->handle;
        }
    }

    FileSource source(file.fd, file.size);
    ElfImage image;
    ModuleFileInfo info;
    std::vector<ElfSymbol> symbols;
    std::string error;
    // All of this comes before dlopen, which would already run the library's own initializers. The
    // steps stop at the first failure, which leaves its reason in `error`.
    if (!ReadElfImage(source, &image, &error) || !CheckModuleFile(image, &info, &error) ||
        !ReadElfDynamicExports(image, &symbols, &error))
        return Refuse(LOADLIBRARY_INVALID_FILE, file.hostPath, error);

    // The system loader searches its own folders for a name without "/": name the file itself.
    std::string loadPath =
        file.hostPath.find('/') == std::string::npos ? "./" + file.hostPath : file.hostPath;
    // RTLD_NOW makes an unresolved symbol fail here instead of at some later call; RTLD_LOCAL
    // keeps the library's symbols from satisfying those of libraries loaded later.
    void* library = ::dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        return Refuse(LOADLIBRARY_INVALID_DLL, file.hostPath, why ? why : "cannot be loaded");
    }
    // The link map supplies l_addr, the distance between addresses in the file and in memory. From
    // here on, each failure has to dlclose the library.
    struct link_map* map = nullptr;
    if (::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map) {
        ::dlclose(library);
        return Refuse(LOADLIBRARY_INVALID_DLL, file.hostPath, "the loaded library has no map");
    }

    auto module = std::make_unique<Module>();
    module->library = library;
    module->device = file.device;
    module->inode = file.inode;
    module->uses = 1;
    LoadedImage loaded{image, static_cast<uintptr_t>(map->l_addr)};
    WORD heapSize = 0;
    if (!ReadExportTable(loaded, info, symbols, module.get(), &heapSize, &error)) {
        ::dlclose(library);
        return Refuse(LOADLIBRARY_INVALID_FILE, file.hostPath, error);
    }

    // Taken only once the table has passed, so a library refused before this point uses up no
    // handle.
    module->handle = FreshHandle();
    HINSTANCE handle = module->handle;
    // Listed before the start-up routine runs, so that the routine can already use its handle, for
    // instance with GetProcAddress.
    Libraries().modules.push_back(std::move(module));
    auto startup = reinterpret_cast<ModuleStartup>(loaded.base + info.entry);
    if (!startup(handle, 0, heapSize, "")) {
        // The start-up routine refused: the module goes without its exit routine running.
        std::vector<std::unique_ptr<Module>>& modules = Libraries().modules;
        // Looked up again by handle, since the start-up routine may have loaded or freed libraries
        // and so shifted the list.
        for (size_t i = 0; i < modules.size(); ++i) {
            if (modules[i]->handle == handle) {
                ::dlclose(modules[i]->library);
                modules.erase(modules.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        return Refuse(LOADLIBRARY_NO_RESOURCES, file.hostPath, "its start-up routine failed");
    }
    SetLastLibraryError("");
    return handle;
}

FARPROC GetProcAddress(HINSTANCE module, const char* name) {
    using namespace win16;
    Module* m = FindModule(module);
    if (!m || !name)
        return nullptr;
    uintptr_t value = reinterpret_cast<uintptr_t>(name);
    // A value up to 0xFFFF is an ordinal in the place of a pointer and must not be read as a
    // string: 12 cast to a pointer asks for ordinal 12. That is why each branch has its own trace
    // line.
    if (value <= 0xFFFF) {
        WORD ordinal = LOWORD(static_cast<DWORD>(value));
        WIN16_TRACE("GetProcAddress", "0x%04X, @%u", module, static_cast<unsigned>(ordinal));
        for (const Export& e : m->exports) {
            if (e.ordinal == ordinal)
                return e.address;
        }
        return nullptr;
    }
    WIN16_TRACE("GetProcAddress", "0x%04X, \"%s\"", module, name);
    std::string wanted(name);
    for (const Export& e : m->exports) {
        // Exports without a name are passed over, so an empty `name` does not match one of them.
        if (!e.name.empty() && SameIgnoringAsciiCase(e.name, wanted))
            return e.address;
    }
    return nullptr;
}

void FreeLibrary(HINSTANCE module) {
    WIN16_TRACE("FreeLibrary", "0x%04X", module);
    using namespace win16;
    std::vector<std::unique_ptr<Module>>& modules = Libraries().modules;
    for (size_t i = 0; i < modules.size(); ++i) {
        if (modules[i]->handle != module)
            continue;
        // Only the last use unloads; a handle that no module has falls through the loop without
        // effect.
        if (--modules[i]->uses > 0)
            return;
        // The exit routine may change the list, so the module leaves it beforehand and the loop is
        // not resumed afterwards.
        std::unique_ptr<Module> m = std::move(modules[i]);
        modules.erase(modules.begin() + static_cast<std::ptrdiff_t>(i));
        Unload(std::move(m), WEP_FREE_DLL);
        return;
    }
}
