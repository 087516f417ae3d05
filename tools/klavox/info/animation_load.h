// Reading a file for a `klavox` command: the player's own loader, run in-process in a freshly
// started system, with what went wrong told in the command's words. What it loaded (the design
// size, the records) stays in the player's state for the command to read; playing goes through
// the browser and its plug-in (tools/klavox/browser_session.h).
#pragma once

#include <ostream>
#include <string>

// Loads `path` with the player's loader. When the loader refuses the file, writes each message
// the error banner showed ("klavox COMMAND: PATH: File Error #N: what it means"), or why the file
// cannot be opened, to `err` and returns false.
bool LoadAnimation(const std::string& command, const std::string& path, std::ostream& err);
