// The sequencer's reader of Standard MIDI Files (format 0 and 1, bare or inside a RIFF "RMID"
// file), and the song it makes of one: every channel and system-exclusive event of all tracks in
// playing order, each with its exact time, and the tempo map.
//
// Times are whole microseconds from the start, rounded down from the exact value; a time in
// milliseconds is that divided by 1000, rounded down, which is the exact value rounded down too.
// With a PPQN division a tick lasts tempo / PPQN microseconds, the tempo (microseconds per
// quarter note, 500,000 until the first tempo event) changing at its events in any track. With an
// SMPTE division a tick lasts 1 / (frames per second x ticks per frame) seconds, whatever the
// tempo events say; 29 frames per second stands for 30 drop-frame, 29.97 frames a second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace win16::mci {

struct MidiEvent {
    int64_t timeUs = 0;
    uint64_t tick = 0;
    uint8_t status = 0;  // 0x80 to 0xEF: a channel message; 0xF0: a system-exclusive message
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    // System exclusive: the bytes after F0 up to and including the closing F7, in sysexBytes.
    uint32_t sysexOffset = 0;
    uint32_t sysexLength = 0;
};

struct TempoChange {
    uint64_t tick = 0;
    int64_t timeUs = 0;
    uint32_t microsecondsPerQuarter = 0;
};

struct MidiSong {
    bool riffWrapped = false;
    uint16_t format = 0;
    uint16_t trackCount = 0;   // tracks read (the header's count)
    uint16_t rawDivision = 0;  // the header's division word
    bool smpte = false;
    uint16_t ticksPerQuarter = 0;  // PPQN division
    int framesPerSecond = 0;       // SMPTE division: 24, 25, 29 (30 drop-frame) or 30
    int ticksPerFrame = 0;
    std::vector<MidiEvent> events;    // playing order
    std::vector<uint8_t> sysexBytes;  // the data of the system-exclusive events
    // The tempo events of the file, in playing order (the one in force from tick 0 is 500,000
    // unless the first change is at tick 0).
    std::vector<TempoChange> tempoChanges;
    // The tempo in force from each tick on, the first entry at tick 0; `remainder` keeps the
    // exact time: timeUs + remainder / ticksPerQuarter microseconds.
    struct TempoSegment {
        uint64_t tick = 0;
        int64_t timeUs = 0;
        uint32_t remainder = 0;
        uint32_t microsecondsPerQuarter = 0;
    };
    std::vector<TempoSegment> tempoMap;
    uint64_t lengthTicks = 0;  // the tick of the last event of any track, end of track included
    int64_t lengthUs = 0;      // its time

    // The exact time of a tick (rounded down to whole microseconds).
    int64_t TimeOfTick(uint64_t tick) const;
    // The last tick whose time is at most `us`.
    uint64_t TickAtTime(int64_t us) const;
};

// The largest MIDI file the sequencer reads.
constexpr size_t kMaxMidiFileBytes = 4u << 20;
// Songs must end within 2^31 - 1 milliseconds, the range of an MCI position.
constexpr int64_t kMaxSongUs = int64_t{2147483647} * 1000;

enum class MidiReadResult {
    Ok,
    NotMidi,  // neither a Standard MIDI File nor an RMID file
    Format2,  // format 2 (independent patterns): not played
    Damaged,  // truncated or malformed
};

// Reads `size` bytes at `data`. On Ok, `song` holds the song; otherwise `why` (when not null)
// says in a few words what is wrong.
MidiReadResult ReadMidiFile(const uint8_t* data, size_t size, MidiSong* song, std::string* why);

}  // namespace win16::mci
