// Reads an ".nmz" file the way the player reads it, block by block and front to back, and keeps
// what `klavox info` describes. Every field is read through the record views with explicit length
// checks, so a damaged or hostile file gives an error message, never a read outside the data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RecordSummary {
    int16_t objectFrom = 0;
    int16_t objectTo = 0;
    int16_t steps = 0;
    uint16_t recordFlags = 0;
};

struct NmzSummary {
    uint64_t fileSize = 0;
    int16_t designWidth = 0;
    int16_t designHeight = 0;
    uint16_t colourCount = 0;
    uint16_t objectTableBytes = 0;
    uint32_t elementCount = 0;
    int16_t objectCount = 0;
    uint16_t recordBytes = 0;
    int16_t recordCount = 0;
    // The records present in the file, at most recordCount of them.
    std::vector<RecordSummary> records;
    // Bytes after the last block the player reads; it never reads them.
    uint64_t ignoredBytes = 0;
    // Things the player tolerates or that lie outside its limits, one sentence each.
    std::vector<std::string> warnings;
};

// Reads the file at `path`. On success fills `summary` and returns true. When the file cannot be
// opened or read, or fails one of the checks the player makes on loading, returns false and puts
// a one-line explanation in `error`.
bool ReadNmzSummary(const std::string& path, NmzSummary& summary, std::string& error);
