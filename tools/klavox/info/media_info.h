// `klavox info FILE.mid|FILE.rmi|FILE.wav`: music and sound files described through the MCI
// devices' own readers.
#pragma once

#include <ostream>
#include <string>

// True when `path` names a music or sound file by its extension (.mid, .rmi, .wav, in any case).
bool IsMediaFile(const std::string& path);

// Describes the file on `out` and returns kExitOk, or writes the MCI error text of the device
// that refuses it on `err` and returns kExitFailure.
int DescribeMediaFile(const std::string& path, std::ostream& out, std::ostream& err);
