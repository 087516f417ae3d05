// Archives opened once for the whole process. Opening a large WARC without an index of its own
// reads every record's headers; a process that opens the same file again (klavox export lists
// an archive's pages, then renders each page in a child forked from it) finds the index already
// made, while the file is unchanged.
#pragma once

#include <memory>
#include <string>

#include "browser/archive/web_archive.h"

namespace browser::archive {

// The archive at `path`, opened now or earlier in this process; null with `error` when it cannot
// be read. An archive is kept for later only when its reads keep no file position (processes
// forked from this one may then read it side by side) and only while the file's identity, size
// and modification time stay the same. A few of the latest are kept.
std::shared_ptr<WebArchive> OpenArchiveShared(const std::string& path, std::string* error);

}  // namespace browser::archive
