// The Windows directory: a setting of the system, by default C:\WINDOWS on the machine's drive C:.

#include <cstring>
#include <string>

#include "platform/win16/internal.h"
#include "platform/win16/kernel.h"

namespace win16 {

namespace {

std::string& WindowsDirectory() {
    static std::string dir;
    return dir;
}

void ResetWindowsDirectory(const SystemConfig& config) {
    std::string dir =
        config.windowsDirectory.empty() ? std::string("C:\\WINDOWS") : config.windowsDirectory;
    // The platform reports the directory without a trailing separator ("C:\WINDOWS"), and
    // callers append "\NAME"; only a root keeps its separator.
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
        dir.pop_back();
    WindowsDirectory() = dir;
}

internal::ResetRegistration reg{20, &ResetWindowsDirectory};

}  // namespace

}  // namespace win16

UINT GetWindowsDirectory(char* buffer, UINT size) {
    WIN16_TRACE("GetWindowsDirectory", "%u", static_cast<unsigned>(size));
    const std::string& dir = win16::WindowsDirectory();
    // A directory too long for a 16-bit length cannot be reported at all.
    if (dir.size() >= 0xFFFF) {
        if (buffer && size > 0)
            buffer[0] = '\0';
        return 0;
    }
    const UINT length = static_cast<UINT>(dir.size());
    if (!buffer || size <= length) {
        if (buffer && size > 0)
            buffer[0] = '\0';
        return static_cast<UINT>(length + 1);
    }
    std::memcpy(buffer, dir.data(), length);
    buffer[length] = '\0';
    return length;
}
