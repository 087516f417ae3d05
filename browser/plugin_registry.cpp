/*
 * Finds plug-in libraries, matches them to MIME types or extensions, and starts and stops them.
 * DiscoverPlugins fills a list through ReadPluginInfo; FindPlugin searches it in order, so an
 * earlier plug-in wins over a later one with the same type. LoadPlugin sets module, funcs and
 * shutdown together once the start has fully succeeded, and UnloadPlugin clears them, so a nonzero
 * module means that the function table is filled in. Neither of the two touches the users count,
 * which is left to the caller.
 */
#include "browser/plugin_registry.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "browser/text_encoding.h"
#include "platform/npapi/plugin_start.h"
#include "platform/win16/kernel.h"

namespace browser {

namespace {

constexpr size_t kMaxFilesPerFolder = 256;
constexpr DWORD kMaxVersionBlock = 65535;

// Splits a registration string at its bars, trims spaces, drops one leading dot and leaves out
// empty parts: ".MID| rmi||" with lower set gives "mid" and "rmi".
std::vector<std::string> SplitBars(const std::string& s, bool lower) {
    std::vector<std::string> out;
    size_t at = 0;
    // The last part has no bar after it; bar is then the string's size, and at moves one past it,
    // which ends the loop.
    while (at <= s.size()) {
        size_t bar = s.find('|', at);
        if (bar == std::string::npos)
            bar = s.size();
        std::string part = s.substr(at, bar - at);
        while (!part.empty() && part.front() == ' ')
            part.erase(part.begin());
        while (!part.empty() && part.back() == ' ')
            part.pop_back();
        if (!part.empty() && part.front() == '.')
            part.erase(part.begin());
        if (!part.empty())
            out.push_back(lower ? AsciiLower(part) : part);
        at = bar + 1;
    }
    return out;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && ::strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// A string entry of the block's first translation; empty when there is none.
std::string StringEntry(const std::vector<uint8_t>& block, const char* table, const char* key) {
    char query[96];
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%s\\%s", table, key);
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValue(block.data(), query, &value, &length) || !value || length == 0)
        return {};
    const char* text = static_cast<const char*>(value);
    // The length may count the terminating zero, so the text is cut at the first zero within it.
    // The result is a copy and outlives the block.
    return std::string(text, ::strnlen(text, length));
}

}  // namespace

bool ReadPluginInfo(const std::string& path, PluginInfo* info) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSize(path.c_str(), &handle);
    if (size == 0 || size > kMaxVersionBlock)
        return false;
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfo(path.c_str(), handle, size, block.data()))
        return false;
    // The string table of the first translation, else US English in the Windows code page.
    char table[16] = "040904E4";
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length) && value &&
        length >= 4) {
        // Two little-endian words: the bytes 09 04 E4 04 give language 0409 and code page 04E4,
        // and so the table "040904E4".
        const auto* words = static_cast<const uint8_t*>(value);
        const unsigned language = words[0] | (words[1] << 8);
        const unsigned codePage = words[2] | (words[3] << 8);
        std::snprintf(table, sizeof table, "%04X%04X", language, codePage);
    }
    PluginInfo result;
    result.path = path;
    result.mimeTypes = SplitBars(StringEntry(block, table, "MIMEType"), false);
    // A library without MIME types is not taken as a plug-in, and info is left untouched.
    // MimeTypeForExtension relies on this when it takes the first element of the list.
    if (result.mimeTypes.empty())
        return false;
    result.extensions = SplitBars(StringEntry(block, table, "FileExtents"), true);
    result.fileOpenName = StringEntry(block, table, "FileOpenName");
    result.description = StringEntry(block, table, "FileDescription");
    result.name = StringEntry(block, table, "ProductName");
    *info = std::move(result);
    return true;
}

std::vector<std::unique_ptr<Plugin>> DiscoverPlugins(const std::vector<std::string>& folders) {
    // The plug-ins are held by pointer so that their addresses stay the same while the list grows;
    // FindPlugin hands those addresses out.
    std::vector<std::unique_ptr<Plugin>> plugins;
    for (const std::string& folder : folders) {
        if (folder.empty())
            continue;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // NPNAME.DLL on the platform; libNPNAME.so as this machine names its libraries.
            const size_t stem = ::strncasecmp(name.c_str(), "lib", 3) == 0 ? 3 : 0;
            // Something must follow the "np": "libnpmidi.so" has stem 3 and is tested from there,
            // "npmidi.dll" has stem 0.
            if (name.size() > stem + 2 && ::strncasecmp(name.c_str() + stem, "np", 2) == 0 &&
                (EndsWithNoCase(name, ".so") || EndsWithNoCase(name, ".dll"))) {
                names.push_back(name);
            }
        }
        ::closedir(dir);
        // readdir gives the names in no set order. Sorting before the cut makes the choice of 256
        // files, and which plug-in comes first, repeatable.
        std::sort(names.begin(), names.end());
        if (names.size() > kMaxFilesPerFolder)
            names.resize(kMaxFilesPerFolder);
        for (const std::string& name : names) {
            PluginInfo info;
            if (!ReadPluginInfo(folder + "/" + name, &info))
                continue;
            // The same library found twice (one folder named twice) counts once.
            const bool known = std::any_of(plugins.begin(), plugins.end(), [&](const auto& p) {
                return p->info.mimeTypes == info.mimeTypes && p->info.name == info.name;
            });
            if (known)
                continue;
            auto plugin = std::make_unique<Plugin>();
            plugin->info = std::move(info);
            plugins.push_back(std::move(plugin));
        }
    }
    return plugins;
}

Plugin* FindPlugin(const std::vector<std::unique_ptr<Plugin>>& plugins, const std::string& mime,
                   const std::string& extension) {
    // SplitBars has already put the registered extensions in lower case, so lowering the one asked
    // for makes the exact comparison below enough.
    const std::string e = AsciiLower(extension);
    // The MIME types of the whole list are tried before the extension, so a later plug-in with the
    // type beats an earlier one that has just the extension.
    if (!mime.empty()) {
        // MIME types are compared without regard to letter case.
        for (const auto& p : plugins) {
            for (const std::string& m : p->info.mimeTypes) {
                if (::strcasecmp(m.c_str(), mime.c_str()) == 0)
                    return p.get();
            }
        }
    }
    if (!e.empty()) {
        for (const auto& p : plugins) {
            if (std::find(p->info.extensions.begin(), p->info.extensions.end(), e) !=
                p->info.extensions.end())
                return p.get();
        }
    }
    return nullptr;
}

std::string MimeTypeForExtension(const std::vector<std::unique_ptr<Plugin>>& plugins,
                                 const std::string& extension) {
    Plugin* p = FindPlugin(plugins, "", extension);
    return p ? p->info.mimeTypes.front() : std::string();
}

bool LoadPlugin(Plugin& plugin, NPNetscapeFuncs* browserFuncs, std::string* error) {
    if (plugin.module != 0)
        return true;
    if (plugin.failed) {
        *error = "the plug-in could not be loaded";
        return false;
    }
    const HINSTANCE module = LoadLibrary(plugin.info.path.c_str());
    if (module < HINSTANCE_ERROR) {
        plugin.failed = true;
        *error = "LoadLibrary failed with " + std::to_string(module);
        return false;
    }
    const auto getEntryPoints =
        reinterpret_cast<NP_GetEntryPointsProc>(GetProcAddress(module, MAKEINTRESOURCE(1)));
    const auto initialize =
        reinterpret_cast<NP_InitializeProc>(GetProcAddress(module, MAKEINTRESOURCE(2)));
    const auto shutdown =
        reinterpret_cast<NP_ShutdownProc>(GetProcAddress(module, MAKEINTRESOURCE(3)));
    if (!getEntryPoints || !initialize || !shutdown) {
        FreeLibrary(module);
        plugin.failed = true;
        *error = "the library lacks the plug-in entry points";
        return false;
    }
    NPPluginFuncs funcs;
    const NPError result = ExchangePluginTables(getEntryPoints, initialize, browserFuncs, &funcs);
    // These functions are required of a plug-in. When one is missing although the start succeeded,
    // the library has been initialized, so shutdown runs before the library is freed; after a
    // failed start it is not called.
    if (result != NPERR_NO_ERROR || !funcs.newp || !funcs.destroy || !funcs.setwindow ||
        !funcs.newstream || !funcs.destroystream || !funcs.asfile || !funcs.writeready ||
        !funcs.write) {
        if (result == NPERR_NO_ERROR)
            shutdown();
        FreeLibrary(module);
        plugin.failed = true;
        *error = "the plug-in refused to start (error " + std::to_string(result) + ")";
        return false;
    }
    plugin.module = module;
    plugin.funcs = funcs;
    plugin.shutdown = shutdown;
    return true;
}

// The shutdown function lies inside the library, so it runs before FreeLibrary, and the pointers
// into the library are cleared afterwards. The failed flag is not set, so the plug-in can be
// loaded again.
void UnloadPlugin(Plugin& plugin) {
    if (plugin.module == 0)
        return;
    if (plugin.shutdown)
        plugin.shutdown();
    FreeLibrary(plugin.module);
    plugin.module = 0;
    plugin.funcs = NPPluginFuncs{};
    plugin.shutdown = nullptr;
}

}  // namespace browser
