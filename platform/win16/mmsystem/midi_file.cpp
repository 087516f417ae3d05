/*
 * Parses a Standard MIDI File, bare or inside a RIFF RMID wrapper, into a MidiSong, and converts
 * between ticks and microseconds. ReadMidiFile finds the file's bytes, ReadSmf checks the header
 * and has ReadTrack collect the raw events of each track into one list. That list is sorted by
 * tick, then split into playable events and a tempo map. The map must be complete before event
 * times are filled in, since TimeOfTick reads it; TickAtTime is the way back.
 */
#include "platform/win16/mmsystem/midi_file.h"

#include <algorithm>
#include <cstring>

#include "platform/win16/little_endian.h"

namespace win16::mci {

namespace {

// Wide enough for ticks times tempo: a span of up to 2^40 ticks times a 24-bit tempo can pass what
// a signed 64-bit integer holds.
__extension__ using Int128 = __int128;

// Microseconds per quarter note, 120 beats per minute, in force from tick 0 until the song sets a
// tempo.
constexpr uint32_t kDefaultTempo = 500000;
// Absolute ticks beyond this are refused: no song of an MCI length needs them.
constexpr uint64_t kMaxTick = uint64_t{1} << 40;
// 4,194,304 events over all tracks together, as they are collected into one vector.
constexpr size_t kMaxEvents = 4u << 20;

uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// `why` points at a string literal, so a Failure can be copied and kept freely.
struct Failure {
    MidiReadResult result;
    const char* why;
};

// A bounded cursor over one track's bytes.
struct Reader {
    const uint8_t* p;
    size_t size;
    size_t pos = 0;

    bool AtEnd() const { return pos >= size; }
    bool Byte(uint8_t* out) {
        if (pos >= size)
            return false;
        *out = p[pos++];
        return true;
    }
    // A variable-length quantity of at most four bytes.
    bool VarLen(uint32_t* out) {
        // Each byte adds seven bits, high ones first, and a set top bit says that more follow:
        // 0x81 0x48 gives (1 << 7) | 0x48 = 200.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!Byte(&b))
                return false;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) {
                *out = v;
                return true;
            }
        }
        // The fourth byte still asked for another one.
        return false;
    }
    bool Skip(uint32_t n) {
        if (n > size - pos)
            return false;
        pos += n;
        return true;
    }
};

// One event of a track before the tracks are merged.
struct RawEvent {
    uint64_t tick;
    uint8_t status;  // channel status, 0xF0 for system exclusive, 0x51 tempo
    uint8_t data1;
    uint8_t data2;
    // Offset and length within the song's shared sysexBytes; an offset stays valid when that
    // vector grows and moves, where a pointer would not.
    uint32_t sysexOffset;
    uint32_t sysexLength;
    uint32_t tempo;
};

// Cannot be mistaken for a message, as channel statuses start at 0x80 and system exclusive is
// 0xF0.
constexpr uint8_t kTempoMark = 0x51;  // in RawEvent::status: a tempo event

// Program change and channel pressure carry one data byte, the other channel messages two.
// ReadTrack passes only statuses from 0x80 to 0xEF.
int DataBytesOf(uint8_t status) {
    switch (status & 0xF0) {
        case 0xC0:
        case 0xD0:
            return 1;
        default:
            return 2;
    }
}

// Appends to `out` and `sysex`, which already hold the earlier tracks, and does not clear them.
// `lastTick` receives the track's length, counting events that are not kept, such as an unused
// meta event. On false, `fail` says why and the vectors hold a partial track.
bool ReadTrack(const uint8_t* data, size_t size, std::vector<RawEvent>* out,
               std::vector<uint8_t>* sysex, uint64_t* lastTick, Failure* fail) {
    Reader r{data, size};
    uint64_t tick = 0;
    uint8_t running = 0;
    auto damaged = [fail](const char* why) {
        *fail = Failure{MidiReadResult::Damaged, why};
        return false;
    };
    while (!r.AtEnd()) {
        uint32_t delta;
        if (!r.VarLen(&delta))
            return damaged("a delta time runs past its track or past four bytes");
        // Delta times add up from the track's start. One is below 2^28 and the sum is checked at
        // each event, so it cannot overflow.
        tick += delta;
        if (tick > kMaxTick)
            return damaged("an event lies too far from the start");
        uint8_t b;
        if (!r.Byte(&b))
            return damaged("a track ends after a delta time");
        if (out->size() >= kMaxEvents)
            return damaged("too many events");
        if (b == 0xFF) {
            // Meta and system-exclusive events cancel running status: a data byte straight after
            // one is refused.
            running = 0;
            uint8_t type;
            uint32_t length;
            // The cursor never passes `size`, so the subtraction cannot wrap.
            if (!r.Byte(&type) || !r.VarLen(&length) || length > size - r.pos)
                return damaged("a meta event runs past its track");
            const uint8_t* body = data + r.pos;
            r.pos += length;
            if (type == 0x51) {
                if (length != 3)
                    return damaged("a tempo event is not three bytes long");
                // Three bytes, high one first: 07 A1 20 gives 500000.
                const uint32_t tempo =
                    (uint32_t{body[0]} << 16) | (uint32_t{body[1]} << 8) | body[2];
                // TickAtTime divides by the tempo, so a zero must not reach the map.
                if (tempo == 0)
                    return damaged("a tempo of zero microseconds per quarter note");
                out->push_back(RawEvent{tick, kTempoMark, 0, 0, 0, 0, tempo});
            } else if (type == 0x2F) {
                *lastTick = tick;
                return true;  // bytes after the end of the track are ignored
            }
            *lastTick = tick;
            continue;
        }
        if (b == 0xF0 || b == 0xF7) {
            running = 0;
            uint32_t length;
            if (!r.VarLen(&length) || length > size - r.pos)
                return damaged("a system-exclusive event runs past its track");
            // A complete message (F0 ... F7) goes to the synthesizer; escaped and continued
            // packets (F7) are not played.
            if (b == 0xF0 && length > 0 && data[r.pos + length - 1] == 0xF7) {
                if (sysex->size() + length > kMaxMidiFileBytes)
                    return damaged("too much system-exclusive data");
                const uint32_t offset = static_cast<uint32_t>(sysex->size());
                // The stored bytes begin after the F0 and the length, and end with the F7.
                sysex->insert(sysex->end(), data + r.pos, data + r.pos + length);
                out->push_back(RawEvent{tick, 0xF0, 0, 0, offset, length, 0});
            }
            r.pos += length;
            *lastTick = tick;
            continue;
        }
        uint8_t status;
        uint8_t first;
        // A set top bit marks a new status; otherwise the byte is already the first data byte of a
        // message that repeats the last status. After 90 3C 40, the bytes 3E 40 behind the next
        // delta time are another note-on, for key 0x3E.
        if (b & 0x80) {
            if (b >= 0xF0)
                return damaged("a system message that a MIDI file cannot hold");
            status = b;
            running = b;
            if (!r.Byte(&first))
                return damaged("a channel message runs past its track");
        } else {
            if (!running)
                return damaged("running status without an earlier channel message");
            status = running;
            first = b;
        }
        uint8_t second = 0;
        if (DataBytesOf(status) == 2 && !r.Byte(&second))
            return damaged("a channel message runs past its track");
        if ((first | second) & 0x80)
            return damaged("a channel message with a status byte among its data");
        out->push_back(RawEvent{tick, status, first, second, 0, 0, 0});
        *lastTick = tick;
    }
    // A track without its end-of-track event ends with its last event.
    return true;
}

bool ReadSmf(const uint8_t* data, size_t size, MidiSong* song, Failure* fail) {
    // 14 bytes are the 8 of the chunk's name and length and the 6 of format, track count and
    // division; the fixed offsets below rely on them.
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0) {
        *fail = Failure{MidiReadResult::NotMidi, "no MThd header"};
        return false;
    }
    const uint32_t headerLength = Be32(data + 4);
    // A header longer than 6 bytes is accepted, and its extra bytes are skipped when `pos` is set.
    if (headerLength < 6 || headerLength > size - 8) {
        *fail = Failure{MidiReadResult::Damaged, "the header chunk is cut short"};
        return false;
    }
    song->format = Be16(data + 8);
    const uint16_t tracks = Be16(data + 10);
    song->rawDivision = Be16(data + 12);
    if (song->format == 2) {
        *fail = Failure{MidiReadResult::Format2, "format 2 (independent patterns)"};
        return false;
    }
    if (song->format > 2 || tracks == 0 || (song->format == 0 && tracks != 1)) {
        *fail =
            Failure{MidiReadResult::Damaged, "a format and track count that do not go together"};
        return false;
    }
    if (song->rawDivision & 0x8000) {
        // The high byte is the negative frame rate, the low byte the ticks per frame: 0xE728 gives
        // -(-25) = 25 frames of 40 ticks, 1000 ticks per second.
        const int fps = -static_cast<int8_t>(song->rawDivision >> 8);
        const int tpf = song->rawDivision & 0xFF;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || tpf == 0) {
            *fail = Failure{MidiReadResult::Damaged, "an SMPTE division that does not exist"};
            return false;
        }
        song->smpte = true;
        song->framesPerSecond = fps;
        song->ticksPerFrame = tpf;
    } else {
        if (song->rawDivision == 0) {
            *fail = Failure{MidiReadResult::Damaged, "a division of zero ticks per quarter note"};
            return false;
        }
        song->ticksPerQuarter = song->rawDivision;
    }

    std::vector<RawEvent> events;
    size_t pos = 8 + headerLength;
    uint16_t found = 0;
    // Only MTrk chunks count towards the total; others are stepped over, and whatever follows the
    // last counted track is not looked at.
    while (found < tracks) {
        if (size - pos < 8) {
            *fail = Failure{MidiReadResult::Damaged, "fewer tracks than the header counts"};
            return false;
        }
        const uint32_t length = Be32(data + pos + 4);
        // Keeps `pos` from passing `size`, which the subtraction at the top of the loop depends
        // on.
        if (length > size - pos - 8) {
            *fail = Failure{MidiReadResult::Damaged, "a chunk runs past the end of the file"};
            return false;
        }
        if (std::memcmp(data + pos, "MTrk", 4) == 0) {
            uint64_t lastTick = 0;
            if (!ReadTrack(data + pos + 8, length, &events, &song->sysexBytes, &lastTick, fail))
                return false;
            // The song lasts as long as its longest track, up to that track's end event, which may
            // come after the last note.
            song->lengthTicks = std::max(song->lengthTicks, lastTick);
            ++found;
        }
        pos += 8 + size_t{length};
    }
    song->trackCount = found;

    // Playing order: by tick; events at the same tick keep their track's order and the order of
    // the tracks.
    std::stable_sort(events.begin(), events.end(),
                     [](const RawEvent& a, const RawEvent& b) { return a.tick < b.tick; });

    song->tempoMap.clear();
    // The map always starts with a segment at tick 0, so a search for the segment in force finds
    // one for any tick.
    song->tempoMap.push_back(MidiSong::TempoSegment{0, 0, 0, kDefaultTempo});
    song->events.clear();
    song->events.reserve(events.size());
    for (const RawEvent& e : events) {
        if (e.status == kTempoMark) {
            // The events are in tick order, so the segments entered so far already settle the time
            // of this tick.
            const int64_t at = song->TimeOfTick(e.tick);
            if (at > kMaxSongUs) {
                *fail = Failure{MidiReadResult::Damaged, "longer than an MCI position can reach"};
                return false;
            }
            song->tempoChanges.push_back(TempoChange{e.tick, at, e.tempo});
            // Under an SMPTE division ticks have a fixed length, so tempo changes are listed but
            // do not enter the map.
            if (song->smpte)
                continue;
            // The exact time of the tick, as the segment in force reaches it.
            const MidiSong::TempoSegment& s = song->tempoMap.back();
            // The time is kept as whole microseconds plus a remainder in units of
            // 1/ticksPerQuarter, so rounding does not pile up over many changes. At 96 ticks per
            // quarter and tempo 500000, tick 1 lies at 500000 / 96 = 5208, remainder 32.
            const Int128 num = Int128{s.timeUs} * song->ticksPerQuarter + s.remainder +
                               Int128(e.tick - s.tick) * s.microsecondsPerQuarter;
            MidiSong::TempoSegment next{e.tick, static_cast<int64_t>(num / song->ticksPerQuarter),
                                        static_cast<uint32_t>(num % song->ticksPerQuarter),
                                        e.tempo};
            // Of several tempos at one tick the last wins, and one at tick 0 replaces the default.
            // Segment ticks thus strictly increase.
            if (song->tempoMap.back().tick == e.tick)
                song->tempoMap.back() = next;
            else
                song->tempoMap.push_back(next);
            continue;
        }
        MidiEvent m;
        m.tick = e.tick;
        m.status = e.status;
        m.data1 = e.data1;
        m.data2 = e.data2;
        m.sysexOffset = e.sysexOffset;
        m.sysexLength = e.sysexLength;
        song->events.push_back(m);
    }
    // Bounding the length bounds the events too, as none lies after the song's last tick.
    song->lengthUs = song->TimeOfTick(song->lengthTicks);
    if (song->lengthUs > kMaxSongUs) {
        *fail = Failure{MidiReadResult::Damaged, "longer than an MCI position can reach"};
        return false;
    }
    for (MidiEvent& m : song->events)
        m.timeUs = song->TimeOfTick(m.tick);
    return true;
}

}  // namespace

// Rounds down to whole microseconds and caps the result at INT64_MAX. A song with no tempo map or
// no division gives 0.
int64_t MidiSong::TimeOfTick(uint64_t tick) const {
    if (smpte) {
        // The rate stored as 29 means 30000/1001 frames per second. For 25 frames of 40 ticks,
        // tick 1000 gives 1000 * 1000000 / (25 * 40) = 1000000, one second.
        const Int128 fpsNum = framesPerSecond == 29 ? 30000 : framesPerSecond;
        const Int128 fpsDen = framesPerSecond == 29 ? 1001 : 1;
        const Int128 us = Int128(tick) * 1000000 * fpsDen / (fpsNum * ticksPerFrame);
        return us > Int128{INT64_MAX} ? INT64_MAX : static_cast<int64_t>(us);
    }
    if (tempoMap.empty() || ticksPerQuarter == 0)
        return 0;
    // Finds the first segment that starts after the tick; the one before it is in force. A tick on
    // a boundary belongs to the new segment.
    auto it = std::upper_bound(tempoMap.begin(), tempoMap.end(), tick,
                               [](uint64_t t, const TempoSegment& s) { return t < s.tick; });
    const TempoSegment& s = *(it - 1);
    const Int128 num = Int128{s.timeUs} * ticksPerQuarter + s.remainder +
                       Int128(tick - s.tick) * s.microsecondsPerQuarter;
    const Int128 us = num / ticksPerQuarter;
    return us > Int128{INT64_MAX} ? INT64_MAX : static_cast<int64_t>(us);
}

// Gives the last tick whose TimeOfTick is not after `us`, so a tick's own time leads back to that
// tick unless later ticks share the same microsecond. Negative times count as the start.
uint64_t MidiSong::TickAtTime(int64_t us) const {
    if (us < 0)
        return 0;
    if (smpte) {
        const Int128 fpsNum = framesPerSecond == 29 ? 30000 : framesPerSecond;
        const Int128 fpsDen = framesPerSecond == 29 ? 1001 : 1;
        // The last tick t with t * 10^6 * fpsDen < (us + 1) * fpsNum * tpf.
        const Int128 limit = (Int128{us} + 1) * fpsNum * ticksPerFrame - 1;
        return static_cast<uint64_t>(limit / (Int128{1000000} * fpsDen));
    }
    if (tempoMap.empty() || ticksPerQuarter == 0)
        return 0;
    auto it = std::upper_bound(tempoMap.begin(), tempoMap.end(), us,
                               [](int64_t t, const TempoSegment& s) { return t < s.timeUs; });
    const TempoSegment& s = *(it - 1);
    const Int128 start = Int128{s.timeUs} * ticksPerQuarter + s.remainder;
    // TimeOfTick rounds down, so a tick belongs to `us` while its exact time is below us + 1. At
    // 96 ticks per quarter and tempo 500000, us = 5208 gives (5209 * 96 - 1) / 500000 = 1, while
    // 5207 gives 499967 / 500000 = 0.
    const Int128 limit = (Int128{us} + 1) * ticksPerQuarter - 1;
    return s.tick + static_cast<uint64_t>((limit - start) / s.microsecondsPerQuarter);
}

// Replaces whatever `song` held. After a failure the song is empty again except for riffWrapped,
// so a caller can still tell that the file was an RMID; `why` may be null.
MidiReadResult ReadMidiFile(const uint8_t* data, size_t size, MidiSong* song, std::string* why) {
    *song = MidiSong{};
    Failure fail{MidiReadResult::Ok, ""};
    bool ok;
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "RMID", 4) == 0) {
        // RIFF chunks of the RMID form: the "data" chunk holds the Standard MIDI File.
        size_t end = 8 + size_t{ReadLe32(data + 4)};
        if (end > size)
            end = size;  // a RIFF size past the end of the file: read what is there
        size_t pos = 12;
        ok = false;
        fail = Failure{MidiReadResult::Damaged, "an RMID file without a data chunk"};
        // Written as a sum because `end` may be smaller than `pos`, and the unsigned difference
        // would then wrap.
        while (end >= pos + 8) {  // a RIFF size may end the form before its first chunk
            const uint32_t length = ReadLe32(data + pos + 4);
            if (length > end - pos - 8) {
                fail =
                    Failure{MidiReadResult::Damaged, "an RMID chunk runs past the end of the file"};
                break;
            }
            if (std::memcmp(data + pos, "data", 4) == 0) {
                ok = ReadSmf(data + pos + 8, length, song, &fail);
                // The wrapper has already named the file as MIDI, so content without an MThd
                // header counts as damaged, not as some other kind of file.
                if (!ok && fail.result == MidiReadResult::NotMidi)
                    fail =
                        Failure{MidiReadResult::Damaged, "an RMID data chunk without a MIDI file"};
                break;
            }
            // RIFF pads chunks to an even length: one of 5 bytes takes 6 after its 8-byte header.
            // The minimum covers a last chunk whose pad byte is missing.
            pos = std::min(end, pos + 8 + size_t{length} + (length & 1));
        }
        song->riffWrapped = true;
    } else {
        ok = ReadSmf(data, size, song, &fail);
    }
    if (ok)
        return MidiReadResult::Ok;
    const bool wrapped = song->riffWrapped;
    *song = MidiSong{};
    song->riffWrapped = wrapped;
    if (why)
        *why = fail.why;
    return fail.result;
}

}  // namespace win16::mci
