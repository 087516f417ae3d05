// Plug-ins: found in folders by reading each library's version block from its file (MIME types,
// extensions, description) without loading it; loaded on first use (LoadLibrary, the entry
// points by ordinal, NP_GETENTRYPOINTS and NP_INITIALIZE) and unloaded (NP_SHUTDOWN, FreeLibrary)
// when nothing uses them any more.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/npapi/npapi.h"
#include "platform/win16/types.h"

namespace browser {

struct PluginInfo {
    std::string path;         // the library file
    std::string name;         // ProductName
    std::string description;  // FileDescription
    std::string fileOpenName;
    std::vector<std::string> mimeTypes;   // as registered; compared without regard to case
    std::vector<std::string> extensions;  // lower case, without the dot
};

struct Plugin {
    PluginInfo info;
    HINSTANCE module = 0;  // 0 while not loaded
    NPPluginFuncs funcs{};
    NPError (*shutdown)() = nullptr;
    int users = 0;        // instances alive
    bool failed = false;  // a load failed: not tried again
};

// Reads the version blocks of the library files in `folders` whose names start with "NP" (after a
// "lib") and end in ".so" or ".dll" (any case), at most 256 a folder, in name order. Files without
// a MIMEType entry are skipped; of two plug-ins claiming a type, the first found keeps it.
std::vector<std::unique_ptr<Plugin>> DiscoverPlugins(const std::vector<std::string>& folders);

// Reads one library's registration; false when it has none.
bool ReadPluginInfo(const std::string& path, PluginInfo* info);

// The plug-in for a MIME type (when not empty) or else a file extension; null for none.
Plugin* FindPlugin(const std::vector<std::unique_ptr<Plugin>>& plugins, const std::string& mime,
                   const std::string& extension);

// The MIME type a plug-in registered for `extension`; empty for none.
std::string MimeTypeForExtension(const std::vector<std::unique_ptr<Plugin>>& plugins,
                                 const std::string& extension);

// Loads the library and exchanges the tables. False, with `error` set, when it cannot.
bool LoadPlugin(Plugin& plugin, NPNetscapeFuncs* browserFuncs, std::string* error);
// NP_SHUTDOWN and FreeLibrary.
void UnloadPlugin(Plugin& plugin);

}  // namespace browser
