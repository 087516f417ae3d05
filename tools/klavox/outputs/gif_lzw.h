// The LZW compression of a GIF image's colour indexes, as the image's data sub-blocks.
//
// giflib compresses a pixel at a time, each looked up in a hash table, which costs more than
// everything else of an animation's GIF frame. This encoder makes the same codes (a clear code
// first, the table cleared with a clear code when it reaches 4,095 codes, codes widened after the
// code that fills their width, the end code, sub-blocks of 255 bytes), so the file holds exactly
// the bytes giflib's own EGifPutLine would write, but takes the long runs of one index that flat
// pictures are made of a string at a time: the strings of one index repeated (which LZW makes one
// longer each time a run outgrows them) are kept in a list of their own, so a run steps from one
// code to the next without a lookup per pixel. GifWriter hands the blocks to giflib
// (EGifPutCodeNext), which writes the rest of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class GifLzwEncoder {
public:
    GifLzwEncoder();

    // Starts an image whose indexes have `codeSize` bits (2 to 8: at least 2, as GIF wants).
    void Begin(int codeSize);
    // Compresses the next `n` indexes of the image, each below 1 << codeSize.
    void Add(const uint8_t* indexes, size_t n);
    // Compresses the next `count` pixels, all of `index`.
    void AddRun(uint8_t index, size_t count);
    // Ends the image: its sub-blocks, each a length byte (1 to 255) and its bytes, without the
    // empty block that ends them; valid until the next Begin.
    std::span<const uint8_t> Finish();

private:
    void Byte(uint8_t byte);
    void Put(uint32_t code);
    void ClearTable();
    // Takes one pixel of `index` after the string of `current_`, through the hash table.
    void Step(uint32_t index);
    // Gives the string `current_` followed by `index` the next code, or clears a full table.
    // Writes the code of `current_`, whose string followed by `index` is not in the table, and
    // gives that string the next code (`slot` of the hash table; a run string of `runLength`
    // when it is one index repeated, else 0), or clears the table when it is full; the string
    // read is then `index` alone.
    void NewString(size_t slot, uint32_t key, uint32_t index, uint32_t runLength);

    static constexpr uint32_t kMaxCode = 4095;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr size_t kSlots = 1 << 14;  // at most a quarter full
    static_assert(kSlots <= 65536, "slots are kept as 16-bit numbers");
    static constexpr size_t kRunCodes = 4096;

    int codeSize_ = 8;
    uint32_t clearCode_ = 0;
    uint32_t nextCode_ = 0;  // the code the next new string gets
    int bits_ = 0;           // of each code written now
    uint32_t widthLimit_ = 0;
    uint32_t current_ = kNone;  // the code of the string read so far
    uint64_t pending_ = 0;      // bits not yet written, from the lowest
    int pendingBits_ = 0;
    std::vector<uint32_t> slots_;   // (prefix << 8 | index) << 12 | code, or kNone
    std::vector<uint16_t> filled_;  // the slots taken since the table was last cleared
    // Of each code, (length << 8 | index) when its string is one index repeated, else 0.
    std::vector<uint32_t> runOf_;
    // Of each index, the longest run string in the table, and the codes of its runs of 2 and
    // more, kRunCodes apart.
    std::vector<uint16_t> longestRun_;
    // Not cleared: a run's code is read only up to the longest run of its index, which this
    // table has written (2 MB, of which an animation touches a few pages).
    std::unique_ptr<uint16_t[]> runCodes_;
    std::vector<uint8_t> blocks_;  // the image's blocks, in its first `used_` bytes
    size_t used_ = 0;
    size_t blockStart_ = 0;  // where the length byte of the block being filled is
};
