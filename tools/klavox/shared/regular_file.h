// Opening a file that the command line names, without ever waiting on it: a FIFO or a device
// named by mistake would make a plain open or read wait for ever.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` for reading when it is a regular file. Otherwise returns null and sets `why`:
// the system's reason ("No such file or directory", "Is a directory", ...) or "not a regular
// file".
FilePtr OpenRegularFile(const std::string& path, std::string& why);
