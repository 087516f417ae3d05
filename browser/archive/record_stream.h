// The bytes of a WARC file as its records read them: the file as it is, or the concatenation of
// its gzip members decoded (one member per record as crawlers write them, one member for the
// whole file, or anything between). Reading starts at a file offset, at a gzip member's start or
// at an access point, so that one record can be read without decoding what comes before it.
//
// While reading, access points can be recorded: a point inside a long gzip member every so many
// decoded bytes (the deflate state there: the file offset, the bits still to read of the byte
// before it and the 32 KiB decoded before it, taken at a deflate block boundary), with the
// member's own start before them.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "browser/archive/byte_source.h"

namespace browser::archive {

struct AccessPoint {
    uint64_t decoded = 0;         // the position in the decoded stream reading resumes at
    uint64_t in = 0;              // the file offset of the first compressed byte to read
    uint8_t bits = 0;             // bits of the byte before `in` still to be read
    bool memberStart = false;     // a gzip member starts at `in`: no window is needed
    std::vector<uint8_t> window;  // what was decoded just before `decoded`
};

// True when the bytes start as a gzip member does.
bool LooksLikeGzip(std::span<const uint8_t> firstBytes);

class RecordStream {
public:
    RecordStream(ByteSource& source, bool gzip);
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    // Starts reading at `offset` of the file: there a gzip member must start (for a plain file,
    // any record). The decoded position is then `offset` for a plain file and 0 for gzip.
    void StartAt(uint64_t offset);
    void StartAt(const AccessPoint& point);
    // From here on, adds access points to `points`: inside gzip members every `spacing` decoded
    // bytes, each member's start before its first point, and the current member's start when
    // KeepMemberStart() asks for it. Points are added in decoded order.
    void RecordAccessPoints(std::vector<AccessPoint>* points, uint64_t spacing);
    // Adds the start of the member holding the next byte as an access point (once per member).
    void KeepMemberStart();

    bool IsGzip() const { return gzip_; }
    // The decoded position of the next byte.
    uint64_t Position() const { return outBase_ + outAt_; }
    // True when the next byte is the first of a gzip member (or the stream has ended just after
    // one), with the member's file offset.
    bool AtMemberStart(uint64_t* fileOffset);
    // The file offset where the member holding the next byte starts (the file offset itself for
    // a plain file): what messages name.
    uint64_t PlaceForMessages() const;

    // Up to `buffer.size()` bytes; fewer only at the end or on an error.
    size_t Read(std::span<uint8_t> buffer);
    // Reads up to and with the next "\n": 1 for a line, 0 at the end of the stream before any
    // byte, -1 for a line longer than `maxBytes`, cut by the end, or an error.
    int ReadLine(std::string* line, size_t maxBytes);
    // Passes over `count` bytes; false when the stream ends (or fails) first.
    bool Skip(uint64_t count);
    // Passes over the rest of the gzip member being read, to the next member's start; false when
    // the stream fails first (or is not gzip).
    bool SkipRestOfMember();
    // The next byte without taking it, -1 at the end.
    int Peek();

    // Why reading stopped early; empty at a clean end.
    const std::string& Error() const { return error_; }

private:
    bool Fill();
    bool Step();
    bool StepPlain();
    bool StepGzip();
    bool StartMember();
    bool ReadInput();
    bool SkipTrailer();
    void PushMemberStart();
    void MaybeAddPoint(uint64_t decoded);
    uint64_t Consumed() const { return inNext_ - zs_.avail_in; }
    bool Fail(std::string error);

    ByteSource& source_;
    bool gzip_;
    std::vector<uint8_t> in_;
    std::vector<uint8_t> out_;
    size_t outAt_ = 0, outEnd_ = 0;
    uint64_t outBase_ = 0;  // the decoded position of out_[0]
    uint64_t inNext_ = 0;   // the file offset of the next byte to read into in_
    z_stream zs_{};
    bool zReady_ = false;
    bool inMember_ = false;
    bool raw_ = false;  // resumed inside a member: raw deflate, trailer skipped by hand
    bool ended_ = false;
    std::string error_;
    uint64_t memberIn_ = 0, memberDecoded_ = 0;
    bool memberKept_ = false;
    std::vector<AccessPoint>* points_ = nullptr;
    uint64_t spacing_ = 0;
    uint64_t lastPoint_ = 0;
};

}  // namespace browser::archive
