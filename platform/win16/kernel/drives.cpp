// DOS drives mapped to host folders: "C:\WINDOWS\DOWNLOAD.NMZ" names a file under drive C:'s
// folder. Names are found without regard to letter case, as DOS finds them, and a path never
// leaves its drive's folder: ".." at the root of a drive stays at the root.

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win16/internal.h"
#include "platform/win16/kernel.h"
#include "platform/win16/kernel/ascii_case.h"

namespace win16 {

namespace {

std::string& Drive(char letter) {
    static std::string folders[26];
    return folders[letter - 'A'];
}

std::string DefaultDriveC() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return std::string(data) + "/klavox/c";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/share/klavox/c";
    return "/tmp/klavox/c";
}

std::string WithoutTrailingSeparators(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

void ResetDrives(const SystemConfig& config) {
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        Drive(letter).clear();
    Drive('C') = DefaultDriveC();
    for (const auto& [letter, folder] : config.drives) {
        const char upper = AsciiUpper(letter);
        if (upper >= 'A' && upper <= 'Z')
            Drive(upper) = WithoutTrailingSeparators(folder);
    }
}

internal::ResetRegistration reg{20, &ResetDrives};

// The entry of `folder` named `name` in any letter case: the exact name when it exists, else the
// first entry that differs only in case, else `name` itself (a file about to be made).
std::string FindEntry(const std::string& folder, const std::string& name) {
    struct stat st {};
    const std::string exact = folder + "/" + name;
    if (::lstat(exact.c_str(), &st) == 0)
        return name;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return name;
    std::string found = name;
    while (const dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

bool IsDosPath(const char* path) {
    return path && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::string DriveFolder(char letter) {
    const char upper = AsciiUpper(letter);
    if (upper < 'A' || upper > 'Z')
        return {};
    return Drive(upper);
}

bool HostPathOf(const char* path, std::string* host) {
    if (!path || !host)
        return false;
    if (!IsDosPath(path)) {
        // A host path: "\" separates like "/".
        *host = path;
        for (char& c : *host) {
            if (c == '\\')
                c = '/';
        }
        return true;
    }
    const std::string root = DriveFolder(path[0]);
    if (root.empty())
        return false;
    std::vector<std::string> parts;
    std::string part;
    auto take = [&] {
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    };
    for (const char* p = path + 2; *p; ++p) {
        if (*p == '\\' || *p == '/') {
            take();
        } else {
            part += *p;
        }
    }
    take();
    std::string result = root;
    for (const std::string& name : parts) {
        result = result + "/" + FindEntry(result, name);
    }
    *host = result;
    return true;
}

}  // namespace win16
