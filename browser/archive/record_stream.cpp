/*
 * Serves a file's bytes, plain or gunzipped, through one output buffer. The reading methods take
 * bytes between `outAt_` and `outEnd_`; when these meet, Fill moves `outBase_` forward and calls
 * Step, which reads the file directly or inflates more of the current gzip member. StartAt resets
 * the position and any error but leaves the recording of access points on. The first error ends
 * the stream until the next StartAt.
 */
#include "browser/archive/record_stream.h"

#include <algorithm>
#include <cstring>

namespace browser::archive {

namespace {

constexpr size_t kInputBytes = 64 << 10;
constexpr size_t kOutputBytes = 256 << 10;
constexpr size_t kWindowBytes = 32 << 10;
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kRawWindowBits = -15;
constexpr uint64_t kTrailerBytes = 8;  // CRC-32 and length after a member's deflate data

}  // namespace

bool LooksLikeGzip(std::span<const uint8_t> b) {
    return b.size() >= 3 && b[0] == 0x1f && b[1] == 0x8b && b[2] == 8;
}

RecordStream::RecordStream(ByteSource& source, bool gzip)
    : source_(source), gzip_(gzip), out_(kOutputBytes) {
    if (gzip_) {
        in_.resize(kInputBytes);
        // A failure here is not reported at once: `zReady_` stays false and the first attempt to
        // decode fails instead.
        zReady_ = inflateInit2(&zs_, kGzipWindowBits) == Z_OK;
    }
}

RecordStream::~RecordStream() {
    if (zReady_)
        inflateEnd(&zs_);
}

bool RecordStream::Fail(std::string error) {
    // The first error is kept, so a read error is not replaced by the "cut short" message a caller
    // then tries to set.
    if (error_.empty())
        error_ = std::move(error);
    ended_ = true;
    return false;
}

void RecordStream::StartAt(uint64_t offset) {
    outAt_ = outEnd_ = 0;
    outBase_ = gzip_ ? 0 : offset;
    inNext_ = offset;
    // Drops compressed bytes buffered from the old position; otherwise they would be decoded as if
    // they came from `offset`.
    zs_.avail_in = 0;
    inMember_ = false;
    raw_ = false;
    ended_ = false;
    error_.clear();
    memberIn_ = offset;
    memberDecoded_ = outBase_;
    memberKept_ = false;
    lastPoint_ = outBase_;
}

void RecordStream::StartAt(const AccessPoint& point) {
    StartAt(point.in);
    outBase_ = point.decoded;
    memberDecoded_ = point.decoded;
    lastPoint_ = point.decoded;
    if (!gzip_ || point.memberStart)
        return;
    // The reset must come before the bits and the window are supplied, since it discards both. Raw
    // mode is needed because no gzip header stands at this place.
    if (!zReady_ || inflateReset2(&zs_, kRawWindowBits) != Z_OK) {
        Fail(source_.Name() + ": the decoder cannot start");
        return;
    }
    if (point.bits > 0) {
        uint8_t byte = 0;
        std::string error;
        if (point.in == 0 || !ReadExactly(source_, point.in - 1, {&byte, 1}, &error)) {
            Fail(error.empty() ? source_.Name() + ": bad access point" : error);
            return;
        }
        // Deflate uses a byte's low bits first, so the unread ones are the highest. With bits = 3
        // and the byte 0xB6 (10110110), the shift by 5 gives 101, which inflate consumes before
        // the byte at `in`.
        inflatePrime(&zs_, point.bits, byte >> (8 - point.bits));
    }
    // Later data may refer back to up to 32 KiB of earlier output, which has not been decoded in
    // this run.
    inflateSetDictionary(&zs_, point.window.data(), static_cast<uInt>(point.window.size()));
    inMember_ = true;
    raw_ = true;
    memberKept_ = true;  // the member's start is before this point and already known
}

void RecordStream::RecordAccessPoints(std::vector<AccessPoint>* points, uint64_t spacing) {
    points_ = points;
    // Each point can carry a 32 KiB window, so closer spacing would store more than the data it
    // spans.
    spacing_ = std::max<uint64_t>(spacing, kWindowBytes);
    lastPoint_ = Position();
}

void RecordStream::PushMemberStart() {
    if (!points_ || memberKept_)
        return;
    AccessPoint p;
    p.decoded = memberDecoded_;
    p.in = memberIn_;
    p.memberStart = true;
    points_->push_back(std::move(p));
    memberKept_ = true;
}

void RecordStream::KeepMemberStart() {
    if (gzip_)
        PushMemberStart();
}

void RecordStream::MaybeAddPoint(uint64_t decoded) {
    // Spacing is a minimum, as points fall only on block ends. With 1024 KiB and the last point at
    // 0, block ends at 900 and 1200 KiB give one point, at 1200; the next comes at 2224 KiB or
    // later.
    if (!points_ || decoded - lastPoint_ < spacing_)
        return;
    PushMemberStart();
    AccessPoint p;
    p.decoded = decoded;
    // The byte holding the unread bits counts as consumed, so `in` is the byte after it, and
    // StartAt fetches the one before.
    p.in = Consumed();
    p.bits = static_cast<uint8_t>(zs_.data_type & 7);
    p.window.resize(kWindowBytes);
    uInt length = kWindowBytes;
    // On failure `lastPoint_` stays unchanged, so the next block end tries again. Early in a
    // member the window is shorter than 32 KiB.
    if (inflateGetDictionary(&zs_, p.window.data(), &length) != Z_OK)
        return;
    p.window.resize(length);
    p.window.shrink_to_fit();
    points_->push_back(std::move(p));
    lastPoint_ = decoded;
}

bool RecordStream::AtMemberStart(uint64_t* fileOffset) {
    if (!gzip_)
        return false;
    // Output still to come from this member (or only its trailer left) settles the question.
    while (outAt_ == outEnd_ && inMember_ && !ended_) {
        // The used-up buffer is added to the base before it is dropped, so Position() does not
        // change.
        outBase_ += outEnd_;
        outAt_ = outEnd_ = 0;
        if (!Step())
            break;
    }
    if (outAt_ != outEnd_ || inMember_ || !error_.empty())
        return false;
    *fileOffset = Consumed();
    return true;
}

uint64_t RecordStream::PlaceForMessages() const {
    return gzip_ ? memberIn_ : Position();
}

bool RecordStream::ReadInput() {
    std::string error;
    const int64_t n = source_.ReadAt(inNext_, in_, &error);
    if (n < 0)
        return Fail(error);
    // The end of the file sets no error here: it is a clean end between members but a cut inside
    // one, and only the caller knows which.
    if (n == 0)
        return false;
    zs_.next_in = in_.data();
    zs_.avail_in = static_cast<uInt>(n);
    inNext_ += static_cast<uint64_t>(n);
    return true;
}

bool RecordStream::StartMember() {
    const uint64_t at = Consumed();
    if (zs_.avail_in < 3 && zs_.avail_in > 0) {
        // Too few bytes left in the buffer to judge: read again from here.
        inNext_ = at;
        zs_.avail_in = 0;
    }
    if (zs_.avail_in == 0 && !ReadInput()) {
        ended_ = true;  // a clean end between members (or a read error, already set)
        return false;
    }
    if (!LooksLikeGzip({zs_.next_in, zs_.avail_in})) {
        // Zero bytes after the last member are padding; anything else is not ours to guess.
        for (;;) {
            for (uInt i = 0; i < zs_.avail_in; ++i) {
                if (zs_.next_in[i] != 0) {
                    return Fail(source_.Name() + ": the bytes at offset " + std::to_string(at) +
                                " are not a gzip member");
                }
            }
            zs_.avail_in = 0;
            if (!ReadInput()) {
                ended_ = true;
                return false;
            }
        }
    }
    if (!zReady_ || inflateReset2(&zs_, kGzipWindowBits) != Z_OK)
        return Fail(source_.Name() + ": the decoder cannot start");
    inMember_ = true;
    raw_ = false;
    memberIn_ = at;
    // Output has been emptied by now, so this is the decoded position of the member's first byte.
    memberDecoded_ = Position();
    memberKept_ = false;
    lastPoint_ = memberDecoded_;
    return true;
}

bool RecordStream::SkipTrailer() {
    // In raw mode inflate stops at the end of the deflate data and leaves the trailer in the
    // input, where it would be mistaken for the next member.
    if (zs_.avail_in >= kTrailerBytes) {
        zs_.next_in += kTrailerBytes;
        zs_.avail_in -= static_cast<uInt>(kTrailerBytes);
        return true;
    }
    // The part of the trailer not yet buffered is jumped over: with 3 bytes left, the file
    // position moves on by 5.
    inNext_ += kTrailerBytes - zs_.avail_in;
    zs_.avail_in = 0;
    if (inNext_ > source_.Size()) {
        return Fail(source_.Name() + ": the gzip member at offset " + std::to_string(memberIn_) +
                    " is cut short");
    }
    return true;
}

bool RecordStream::StepGzip() {
    if (!inMember_ && !StartMember())
        return false;
    if (zs_.avail_in == 0 && !ReadInput()) {
        return Fail(source_.Name() + ": the gzip member at offset " + std::to_string(memberIn_) +
                    " is cut short");
    }
    zs_.next_out = out_.data();
    zs_.avail_out = static_cast<uInt>(out_.size());
    // Z_BLOCK makes inflate return at block ends, the places where an access point can be taken. A
    // step may therefore succeed without any output.
    const int ret = inflate(&zs_, Z_BLOCK);
    outEnd_ = out_.size() - zs_.avail_out;
    if (ret == Z_STREAM_END) {
        inMember_ = false;
        return raw_ ? SkipTrailer() : true;
    }
    if (ret == Z_OK) {
        // Bit 128 marks a block end and bit 64 the last block, after which no point is worth
        // keeping. The stop after a gzip header also sets 128, but nothing has been decoded since
        // `lastPoint_` then.
        if ((zs_.data_type & 128) && !(zs_.data_type & 64))
            MaybeAddPoint(outBase_ + outEnd_);
        return true;
    }
    if (ret == Z_BUF_ERROR && zs_.avail_in == 0)
        return true;  // wants more input: the next step reads it
    return Fail(source_.Name() + ": the gzip member at offset " + std::to_string(memberIn_) +
                " is damaged" + (zs_.msg ? std::string(" (") + zs_.msg + ")" : std::string()));
}

bool RecordStream::StepPlain() {
    std::string error;
    outBase_ = inNext_;
    const int64_t n = source_.ReadAt(inNext_, out_, &error);
    if (n < 0)
        return Fail(error);
    if (n == 0) {
        ended_ = true;
        return false;
    }
    outEnd_ = static_cast<size_t>(n);
    inNext_ += static_cast<uint64_t>(n);
    return true;
}

bool RecordStream::Step() {
    return gzip_ ? StepGzip() : StepPlain();
}

bool RecordStream::Fill() {
    // A loop, because a step can succeed with an empty buffer. Bytes already decoded are still
    // served after `ended_` is set.
    while (outAt_ == outEnd_) {
        if (ended_)
            return false;
        outBase_ += outEnd_;
        outAt_ = outEnd_ = 0;
        if (!Step())
            return false;
    }
    return true;
}

size_t RecordStream::Read(std::span<uint8_t> buffer) {
    size_t done = 0;
    while (done < buffer.size() && Fill()) {
        const size_t n = std::min(buffer.size() - done, outEnd_ - outAt_);
        std::memcpy(buffer.data() + done, out_.data() + outAt_, n);
        outAt_ += n;
        done += n;
    }
    return done;
}

int RecordStream::ReadLine(std::string* line, size_t maxBytes) {
    line->clear();
    while (Fill()) {
        const uint8_t* start = out_.data() + outAt_;
        const size_t available = outEnd_ - outAt_;
        const auto* newline = static_cast<const uint8_t*>(std::memchr(start, '\n', available));
        const size_t n = newline ? static_cast<size_t>(newline - start) + 1 : available;
        // The limit includes the newline and is tested before appending, so `line` never outgrows
        // it.
        if (line->size() + n > maxBytes)
            return -1;
        line->append(reinterpret_cast<const char*>(start), n);
        outAt_ += n;
        if (newline)
            return 1;
    }
    // A last line without a newline gives -1 while Error() stays empty, which tells it apart from
    // a read failure.
    return line->empty() && error_.empty() ? 0 : -1;
}

bool RecordStream::Skip(uint64_t count) {
    // Gzip data has no such shortcut: its bytes must be decoded to be counted.
    if (!gzip_ && count > outEnd_ - outAt_) {
        // A plain file is passed over without reading it.
        const uint64_t target = Position() + count;
        if (target > source_.Size()) {
            ended_ = true;  // the end comes first: the caller says what was cut
            outAt_ = outEnd_ = 0;
            return false;
        }
        outBase_ = target;
        outAt_ = outEnd_ = 0;
        inNext_ = target;
        return true;
    }
    while (count > 0) {
        if (!Fill())
            return false;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, outEnd_ - outAt_));
        outAt_ += n;
        count -= n;
    }
    return true;
}

bool RecordStream::SkipRestOfMember() {
    if (!gzip_)
        return false;
    // Drops decoded bytes not yet read. If their member is already finished, this alone reaches
    // the next one; the loop stops before another member is opened.
    outAt_ = outEnd_;
    while (inMember_ && !ended_) {
        outBase_ += outEnd_;
        outAt_ = outEnd_ = 0;
        if (!Step())
            break;
        // Marks the new output as read, so that Position() includes it.
        outAt_ = outEnd_;
    }
    return error_.empty();
}

int RecordStream::Peek() {
    return Fill() ? out_[outAt_] : -1;
}

}  // namespace browser::archive
