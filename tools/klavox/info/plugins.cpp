// `klavox plugins`: the registered plug-ins, as a browser's page of plug-ins shows them.

#include <iomanip>
#include <string>
#include <string_view>
#include <vector>

#include "browser/browser.h"
#include "browser/plugin_registry.h"
#include "platform/win16/system.h"
#include "tools/klavox/klavox_cli.h"
#include "tools/klavox/shared/browser_session.h"
#include "tools/klavox/shared/command_line.h"

namespace {

constexpr std::string_view kPluginsUsage =
    "Usage: klavox plugins\n"
    "\n"
    "Lists the plug-ins the browser finds, with the MIME types, file extensions and\n"
    "description each registers in its library's version block. The browser looks in the\n"
    "folders of the KLAVOX_PLUGIN_PATH setting (separated by \":\"), then in the folder of\n"
    "the plug-in built with klavox.\n"
    "\n"
    "Exit status: 0 when at least one plug-in was found, 1 when none was, 2 for a wrong\n"
    "command line.\n";

}  // namespace

// Takes no arguments besides --help. Both help and errors are settled before the system is started
// and the folders are searched.
int RunPlugins(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    std::vector<CommandArgument> arguments;
    bool help = false;
    std::string error;
    // When the split fails, its message stays in `error` and is reported further down, even if
    // help was asked for.
    if (SplitArguments(
            argc, argv, {}, [](std::string_view) { return false; }, arguments, help, error) &&
        help) {
        out << kPluginsUsage;
        return kExitOk;
    }
    // Only the first surplus argument is named, and an error from the split takes precedence over
    // it.
    if (error.empty() && !arguments.empty())
        error = "unexpected argument '" + arguments.front().value + "'";
    if (!error.empty()) {
        err << "klavox plugins: " << error << "\nTry 'klavox plugins --help'.\n";
        return kExitUsage;
    }
    win16::SystemStart();
    // Kept in a variable because the message for an empty result names each folder searched.
    const std::vector<std::string> folders = browser::PluginFolders({BuiltPluginFolder()});
    const auto plugins = browser::DiscoverPlugins(folders);
    if (plugins.empty()) {
        err << "klavox plugins: no plug-in found in";
        for (const std::string& f : folders)
            err << " " << f;
        err << "\n";
        return kExitFailure;
    }
    for (const auto& p : plugins) {
        const browser::PluginInfo& info = p->info;
        // A plug-in without a name is headed by its path.
        out << (info.name.empty() ? info.path : info.name) << "\n";
        out << "  File name:   " << info.path << "\n";
        if (!info.description.empty())
            out << "  Description: " << info.description << "\n";
        // The padding matches the rows below: 2 + 9 + 16 and 2 + 24 + 1 both put the second column
        // at 27, and 11 + 10 equals 20 + 1 for the third. Longer values push the later columns
        // right and are not cut.
        out << "  MIME type" << std::string(16, ' ') << "Description" << std::string(10, ' ')
            << "Suffixes\n";
        // Each type's row repeats the same description and the full list of extensions.
        for (const std::string& mime : info.mimeTypes) {
            std::string suffixes;
            for (const std::string& e : info.extensions)
                suffixes += (suffixes.empty() ? "" : ", ") + e;
            out << "  " << std::left << std::setw(24) << mime << " " << std::setw(20)
                << info.fileOpenName << " " << suffixes << "\n";
        }
    }
    return kExitOk;
}
