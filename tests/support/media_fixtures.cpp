/*
 * Builds MIDI and wave files as byte vectors, writing each chunk as a tag, a size and its data.
 * MidiTrack's methods append encoded events to its bytes, which MidiFileBytes wraps in chunks and
 * RmidBytes can wrap again in RIFF. Sizes are big-endian in MIDI chunks and little-endian in RIFF
 * ones, hence the two sets of helpers. ADPCM data takes a detour through a file on disk, written
 * by libsndfile and read back. Paths from WriteMediaFile gather in one list for the process until
 * RemoveMediaFiles empties it.
 */
#include "tests/support/media_fixtures.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testing_support {

namespace {

void Be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}

void Le16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 0; s < 32; s += 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}

// Takes exactly four characters, so a shorter tag needs its spaces, as in "fmt ".
void Tag(std::vector<uint8_t>& out, const char* four) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(four[i]));
}

std::vector<std::string>& MadeFiles() {
    static std::vector<std::string> files;
    return files;
}

}  // namespace

// Writes a MIDI variable-length number: 7 bits a byte, highest group first, with the top bit set
// on all bytes but the last. The groups come out lowest first, so they are stored and then written
// backwards: 480 gives 0x60 and then 3, written as 83 60 in hex. Five groups hold any 32-bit
// value.
void AppendVarLen(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t groups[5];
    int n = 0;
    // Runs at least once, so that 0 still gives one byte.
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 0) {
        --n;
        out.push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
    }
}

// Writes the data unchecked and returns the track, so that calls can be chained in the order of
// the events.
MidiTrack& MidiTrack::Event(uint32_t delta, std::initializer_list<uint8_t> data) {
    AppendVarLen(bytes, delta);
    for (uint8_t b : data)
        bytes.push_back(b);
    return *this;
}

MidiTrack& MidiTrack::NoteOn(uint32_t delta, uint8_t channel, uint8_t key, uint8_t velocity) {
    // The channel goes in the low four bits of the status byte, so it must be 0 to 15; a larger
    // one would change the kind of event.
    return Event(delta, {static_cast<uint8_t>(0x90 | channel), key, velocity});
}

MidiTrack& MidiTrack::NoteOff(uint32_t delta, uint8_t channel, uint8_t key) {
    return Event(delta, {static_cast<uint8_t>(0x80 | channel), key, 64});
}

MidiTrack& MidiTrack::Program(uint32_t delta, uint8_t channel, uint8_t program) {
    return Event(delta, {static_cast<uint8_t>(0xC0 | channel), program});
}

MidiTrack& MidiTrack::Tempo(uint32_t delta, uint32_t us) {
    // The tempo is three bytes, highest first: 500000 (120 beats a minute) is 07 A1 20 in hex.
    // Bits above the 24th are lost.
    return Event(delta, {0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16),
                         static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)});
}

MidiTrack& MidiTrack::SysEx(uint32_t delta, std::initializer_list<uint8_t> body) {
    AppendVarLen(bytes, delta);
    bytes.push_back(0xF0);
    // The length counts what follows the F0 byte, including the closing F7 that the caller puts in
    // the body.
    AppendVarLen(bytes, static_cast<uint32_t>(body.size()));
    for (uint8_t b : body)
        bytes.push_back(b);
    return *this;
}

MidiTrack& MidiTrack::Meta(uint32_t delta, uint8_t type, const std::string& text) {
    AppendVarLen(bytes, delta);
    bytes.push_back(0xFF);
    bytes.push_back(type);
    AppendVarLen(bytes, static_cast<uint32_t>(text.size()));
    for (char c : text)
        bytes.push_back(static_cast<uint8_t>(c));
    return *this;
}

// The Standard MIDI File format wants this event at the end of each track. MidiFileBytes does not
// add it, so the caller must.
MidiTrack& MidiTrack::End(uint32_t delta) {
    return Event(delta, {0xFF, 0x2F, 0x00});
}

std::vector<uint8_t> MidiFileBytes(uint16_t format, uint16_t division,
                                   const std::vector<MidiTrack>& tracks) {
    std::vector<uint8_t> out;
    Tag(out, "MThd");
    // The header's data is always 6 bytes: format, track count and division, 16 bits each.
    Be32(out, 6);
    out.push_back(static_cast<uint8_t>(format >> 8));
    out.push_back(static_cast<uint8_t>(format));
    out.push_back(static_cast<uint8_t>(tracks.size() >> 8));
    out.push_back(static_cast<uint8_t>(tracks.size()));
    out.push_back(static_cast<uint8_t>(division >> 8));
    out.push_back(static_cast<uint8_t>(division));
    for (const MidiTrack& t : tracks) {
        Tag(out, "MTrk");
        Be32(out, static_cast<uint32_t>(t.bytes.size()));
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    }
    return out;
}

std::vector<uint8_t> RmidBytes(const std::vector<uint8_t>& midi) {
    std::vector<uint8_t> body;
    Tag(body, "RMID");
    // An INFO list first, as files of the time often carry: the reader must step over it.
    Tag(body, "LIST");
    // 4 bytes for "INFO", 8 for the INAM tag and size and 5 for the text with its null; the pad
    // byte written after them is not counted.
    Le32(body, 4 + 8 + 5);
    Tag(body, "INFO");
    Tag(body, "INAM");
    Le32(body, 5);
    for (char c : {'S', 'o', 'n', 'g', '\0'})
        body.push_back(static_cast<uint8_t>(c));
    body.push_back(0);  // pad to an even size
    Tag(body, "data");
    Le32(body, static_cast<uint32_t>(midi.size()));
    body.insert(body.end(), midi.begin(), midi.end());
    // RIFF chunks start at even offsets. The pad byte is left out of the chunk's own size but
    // counted in the RIFF size below.
    if (midi.size() & 1)
        body.push_back(0);
    std::vector<uint8_t> out;
    Tag(out, "RIFF");
    Le32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> WaveFileBytes(uint16_t formatTag, uint16_t channels, uint32_t rate,
                                   uint16_t bits, const std::vector<uint8_t>& data) {
    const bool pcm = formatTag == kWavePcm;
    // Bytes in one frame: 2 channels of 16 bits make 4, and at 22050 frames a second that gives a
    // byte rate of 88200. For a non-PCM tag it must not be 0, as the fact chunk's frame count
    // divides by it.
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    std::vector<uint8_t> body;
    Tag(body, "WAVE");
    Tag(body, "fmt ");
    Le32(body, pcm ? 16 : 18);
    Le16(body, formatTag);
    Le16(body, channels);
    Le32(body, rate);
    Le32(body, rate * align);
    Le16(body, align);
    Le16(body, bits);
    if (!pcm) {
        Le16(body, 0);
        Tag(body, "fact");
        Le32(body, 4);
        Le32(body, static_cast<uint32_t>(data.size() / align));
    }
    Tag(body, "data");
    Le32(body, static_cast<uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    if (data.size() & 1)
        body.push_back(0);
    std::vector<uint8_t> out;
    Tag(out, "RIFF");
    Le32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> SinePcm16(uint32_t frames, uint32_t rate, double hertz, uint16_t channels,
                               double amplitude) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < frames; ++i) {
        // The phase is worked out from the frame number rather than added up, so rounding errors
        // don't build up over a long wave.
        const double v = amplitude * std::sin(2 * M_PI * hertz * i / rate);
        const auto s = static_cast<int16_t>(std::lrint(v * 32767));
        // Each channel gets the same sample.
        for (uint16_t c = 0; c < channels; ++c)
            Le16(out, static_cast<uint16_t>(s));
    }
    return out;
}

std::vector<uint8_t> SinePcm8(uint32_t frames, uint32_t rate, double hertz, double amplitude) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * M_PI * hertz * i / rate);
        // 8-bit wave data is unsigned with silence at 128, so an amplitude of 1 spans 1 to 255.
        out.push_back(static_cast<uint8_t>(128 + std::lrint(v * 127)));
    }
    return out;
}

std::vector<uint8_t> AdpcmWaveBytes(AdpcmKind kind, int channels, int rate, uint32_t frames,
                                    bool harsh) {
    // Writing an empty file first makes the folder and puts the path on the list for
    // RemoveMediaFiles; libsndfile then overwrites it. Each call uses the same name, so the file
    // holds only the latest wave.
    const std::string path = WriteMediaFile("adpcm-fixture.wav", {});
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (kind == kImaAdpcm ? SF_FORMAT_IMA_ADPCM : SF_FORMAT_MS_ADPCM);
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // A format, rate or channel count that libsndfile refuses gives an empty vector, not an
    // exception.
    if (!f)
        return {};
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    uint32_t seed = 12345;
    for (size_t i = 0; i < samples.size(); ++i) {
        // Samples are interleaved, so i / channels is the frame number and the channels of a frame
        // share one phase.
        const double sine = std::sin(2 * M_PI * 300 * static_cast<double>(i / channels) / rate);
        if (!harsh) {
            samples[i] = 0.5f * static_cast<float>(sine);
            continue;
        }
        // A generator with a fixed seed, so each run encodes the same noise. The top 24 bits are
        // scaled to the range from -1 up to, but not including, 1.
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 8) / (1 << 24) * 2 - 1;
        // Channels after the first get the sine inverted. Noise is added only in every second run
        // of 512 samples: none for 0 to 511, then some for 512 to 1023. The sum can reach 1.6,
        // hence the clamp.
        const double v = (i % channels ? -0.9 : 0.9) * sine + 0.7 * noise * ((i / 512) % 2);
        samples[i] = static_cast<float>(std::clamp(v, -1.0, 1.0));
    }
    sf_writef_float(f, samples.data(), frames);
    // Closing completes the file, so it must come before the read.
    sf_close(f);
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string WriteMediaFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("klx_media_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    // A name written twice is listed twice; the second removal then finds nothing, and its result
    // is ignored.
    MadeFiles().push_back(path);
    return path;
}

void RemoveMediaFiles() {
    for (const std::string& p : MadeFiles())
        std::remove(p.c_str());
    MadeFiles().clear();
}

}  // namespace testing_support
