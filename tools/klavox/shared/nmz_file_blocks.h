// The blocks of an ".nmz" file found in its own bytes, through the format's record views: what a
// command knows of a file without loading it into a player (the player that plays it is the one
// the browser loads).
//
// The blocks are laid end to end as the player's loader reads them: the file header, the
// palette, the object header, the object table (as long as the object header says), the
// draw-function array (the low 16 bits of the element count times 4, in 16-bit arithmetic), the
// animation header and the records (as long as the animation header says). Nothing after the
// records is read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "player/core/nmz_format.h"

enum class NmzBlock {
    FileHeader,
    Palette,
    ObjectHeader,
    ObjectTable,
    DrawFunctions,
    AnimationHeader,
    Records,
};
constexpr size_t kNmzBlockCount = 7;

class NmzFileBlocks {
public:
    // Reads `path`, a regular file, up to the end of its record block. False, with the system's
    // reason in `why`, when it cannot be read.
    bool Read(const std::string& path, std::string& why);

    uint64_t FileSize() const { return fileSize_; }
    // The bytes of a block that the file holds: fewer than its length when the file ends inside
    // it, none when it ends before it or the headers before it are not whole.
    std::span<const uint8_t> Bytes(NmzBlock block) const;
    // Its length as the headers before it give it (0 when they are not whole).
    uint64_t Length(NmzBlock block) const;
    // Where the block starts in the file.
    uint64_t Offset(NmzBlock block) const;

    // The three headers, when the file holds them whole.
    std::optional<FileHeader> GetFileHeader() const;
    std::optional<ObjectHeader> GetObjectHeader() const;
    std::optional<AnimationHeader> GetAnimationHeader() const;

private:
    struct Place {
        uint64_t offset = 0;
        uint64_t length = 0;
    };
    uint64_t fileSize_ = 0;
    std::vector<uint8_t> bytes_;  // from the start of the file
    std::array<Place, kNmzBlockCount> places_{};
};

// The design size the file header gives, when it is whole.
struct DesignSize {
    int16_t width = 0;
    int16_t height = 0;
};
std::optional<DesignSize> DesignSizeOf(const NmzFileBlocks& file);

// Ticks of the player's timer from the start until the last record has ended once, at most
// `cap`: two ticks of waiting for the re-layout, then n + 1 ticks for each record of n steps,
// up to and including the one after the last, which is played before playback wraps. The
// records are those a freshly taken record buffer holds after the file's record block (at most
// its capacity) has been read into it; records the block does not reach have no steps.
int32_t TicksForOnePass(const NmzFileBlocks& file, int32_t cap);
