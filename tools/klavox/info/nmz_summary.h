// What `klavox info` says about an animation file the player's loader has just accepted.
//
// The counts and the records are the ones the player holds after the load: the design size, the
// object and element counts and the record count as the loader kept them, and the records as they
// lie in the animation buffer. Only what the loader does not keep comes from the file itself: its
// size and the byte counts of the object table and the record block, read from the two headers
// the loader has already checked, which tell what the player passed over or did not find.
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
    int32_t designWidth = 0;
    int32_t designHeight = 0;
    uint16_t colourCount = 0;
    uint16_t objectTableBytes = 0;
    uint32_t elementCount = 0;
    int16_t objectCount = 0;
    uint16_t recordBytes = 0;
    int16_t recordCount = 0;
    // The records the player holds: recordCount of them, at most the buffer's 800.
    std::vector<RecordSummary> records;
    // Bytes after the last block the player reads; it never reads them.
    uint64_t ignoredBytes = 0;
    // Things the player tolerates or that lie outside its limits, one sentence each.
    std::vector<std::string> warnings;
};

// Describes the animation just loaded from `path` (LoadNmzFile returned 0 for it). Returns false,
// with the reason in `error`, when the file can no longer be read as it was loaded.
bool DescribeLoadedAnimation(const std::string& path, NmzSummary& summary, std::string& error);

// What a numbered message of the loader ("File Error #N") means, for people; empty for any other
// message.
std::string ExplainLoaderMessage(const std::string& message);
