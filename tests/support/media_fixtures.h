// Small MIDI and wave files made in code, for tests of the MCI devices and of what plays them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support {

// One MTrk chunk's events, each written with its delta time.
struct MidiTrack {
    std::vector<uint8_t> bytes;

    // An event: the delta time, then `data` as it stands (a status byte may be left out for
    // running status).
    MidiTrack& Event(uint32_t delta, std::initializer_list<uint8_t> data);
    MidiTrack& NoteOn(uint32_t delta, uint8_t channel, uint8_t key, uint8_t velocity = 100);
    MidiTrack& NoteOff(uint32_t delta, uint8_t channel, uint8_t key);
    MidiTrack& Program(uint32_t delta, uint8_t channel, uint8_t program);
    // A set-tempo meta event: microseconds per quarter note.
    MidiTrack& Tempo(uint32_t delta, uint32_t microsecondsPerQuarter);
    MidiTrack& SysEx(uint32_t delta, std::initializer_list<uint8_t> bodyWithF7);
    MidiTrack& Meta(uint32_t delta, uint8_t type, const std::string& text);
    MidiTrack& End(uint32_t delta = 0);
};

void AppendVarLen(std::vector<uint8_t>& out, uint32_t value);

// A Standard MIDI File: MThd with `format`, the track count and `division`, then the tracks.
std::vector<uint8_t> MidiFileBytes(uint16_t format, uint16_t division,
                                   const std::vector<MidiTrack>& tracks);
// The same file inside a RIFF "RMID" wrapper (with an INFO list before the data chunk).
std::vector<uint8_t> RmidBytes(const std::vector<uint8_t>& midiFile);

// A RIFF WAVE file with a 16-byte fmt chunk (18 with cbSize for non-PCM tags, plus a fact chunk
// with the frame count) and `data` as its data chunk.
std::vector<uint8_t> WaveFileBytes(uint16_t formatTag, uint16_t channels, uint32_t rate,
                                   uint16_t bitsPerSample, const std::vector<uint8_t>& data);
constexpr uint16_t kWavePcm = 1;
constexpr uint16_t kWaveALaw = 6;
constexpr uint16_t kWaveMuLaw = 7;

// A wave of `frames` frames of a 300 Hz sine written by libsndfile's ADPCM encoders. They fill
// up the last block; for IMA ADPCM the fact chunk counts the whole blocks. A `harsh` wave is
// instead loud noise over the sine, clipped at full scale, different in each channel, so that
// the encoder takes its largest steps and every predictor.
enum AdpcmKind { kImaAdpcm, kMsAdpcm };
std::vector<uint8_t> AdpcmWaveBytes(AdpcmKind kind, int channels, int rate, uint32_t frames,
                                    bool harsh = false);

// `frames` frames of a sine of `hertz` at `rate`, as 16-bit or 8-bit PCM data.
std::vector<uint8_t> SinePcm16(uint32_t frames, uint32_t rate, double hertz, uint16_t channels = 1,
                               double amplitude = 0.5);
std::vector<uint8_t> SinePcm8(uint32_t frames, uint32_t rate, double hertz, double amplitude = 0.5);

// Writes bytes to a file of this process's own in the test's temporary folder and returns its
// path; the file is removed by RemoveMediaFiles (or when the folder is cleaned).
std::string WriteMediaFile(const std::string& name, const std::vector<uint8_t>& bytes);
void RemoveMediaFiles();

}  // namespace testing_support
