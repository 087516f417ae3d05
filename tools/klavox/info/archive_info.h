// `klavox info ARCHIVE`: the captured pages of a web archive that hold players.
#pragma once

#include <ostream>
#include <string>

// Lists the pages of the archive at `path` that hold players, with their capture dates and each
// player's size and playlist, as text or (with `json`) as one JSON object. Returns the exit
// status.
int DescribeArchive(const std::string& path, bool json, std::ostream& out, std::ostream& err);
