// Loading a file for a `klavox` command: the player's own loader, in a freshly started player
// host, with what went wrong told in the command's words.
#pragma once

#include <ostream>
#include <string>

#include "tools/klavox/player_host.h"

// Starts the host with `config` and delivers `path` to it. When the loader refuses the file,
// writes each message the error banner showed ("klavox COMMAND: PATH: File Error #N: what it
// means"), or why the file cannot be opened, to `err` and returns null; else returns the host.
const PlayerHost* LoadAnimation(const PlayerHostConfig& config, const std::string& command,
                                const std::string& path, std::ostream& err);
