// The decoder of wave data through libsndfile, reading the file from memory.
#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "platform/win16/mmsystem/wave_decoder.h"

namespace win16::mci {

namespace {

// libsndfile reads the file from memory through these.
struct MemoryFile {
    // Borrowed, not copied: the caller's bytes must stay in place while libsndfile has the file
    // open.
    const uint8_t* data;
    sf_count_t size;
    // Kept within 0 to size by MemSeek and MemRead, so the bytes left are not negative.
    sf_count_t pos;
};

sf_count_t MemLength(void* user) {
    return static_cast<MemoryFile*>(user)->size;
}

// A target outside the file is moved to the nearest end instead of failing: in a 100-byte file,
// seeking 20 past the end gives 100.
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
    MemoryFile* f = static_cast<MemoryFile*>(user);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->size;
    sf_count_t to = base + offset;
    if (to < 0)
        to = 0;
    if (to > f->size)
        to = f->size;
    f->pos = to;
    return f->pos;
}

sf_count_t MemRead(void* out, sf_count_t count, void* user) {
    MemoryFile* f = static_cast<MemoryFile*>(user);
    // Keeps a negative count from becoming a huge size in the memcpy.
    if (count <= 0)
        return 0;
    // Near the end the read comes back short, and at the end it gives 0.
    const sf_count_t n = std::min(count, f->size - f->pos);
    std::memcpy(out, f->data + f->pos, static_cast<size_t>(n));
    f->pos += n;
    return n;
}

// Fills the write slot of the callback table; the file is opened for reading only.
sf_count_t MemWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t MemTell(void* user) {
    return static_cast<MemoryFile*>(user)->pos;
}

}  // namespace

// Appends to the samples already in `sound`, so they must be empty on entry, as ReadWaveFile sees
// to. The frame count is left for ReadWaveFile to set.
WaveReadResult DecodeWaveData(const uint8_t* data, size_t size, WaveSound* sound,
                              std::string* why) {
    MemoryFile file{data, static_cast<sf_count_t>(size), 0};
    SF_VIRTUAL_IO io{&MemLength, &MemSeek, &MemRead, &MemWrite, &MemTell};
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sf)
        return WaveFail(WaveReadResult::Damaged, "the wave data cannot be decoded", why);
    // Closes the handle on each return below. Declared after `file` and `io`, it is destroyed
    // before them, while the callbacks can still use them.
    struct Closer {
        SNDFILE* sf;
        ~Closer() { sf_close(sf); }
    } closer{sf};

    // libsndfile opens many kinds of file; only plain and extensible WAVE headers pass.
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX)
        return WaveFail(WaveReadResult::NotWave, "not a RIFF WAVE file", why);
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
            sound->encoding = WaveEncoding::Pcm8;
            sound->bitsPerSample = 8;
            break;
        case SF_FORMAT_PCM_16:
            sound->encoding = WaveEncoding::Pcm16;
            sound->bitsPerSample = 16;
            break;
        case SF_FORMAT_IMA_ADPCM:
            sound->encoding = WaveEncoding::ImaAdpcm;
            // Four bits a sample, which BytesPerFrame turns into half a byte for each channel.
            sound->bitsPerSample = 4;
            break;
        case SF_FORMAT_MS_ADPCM:
            sound->encoding = WaveEncoding::MsAdpcm;
            sound->bitsPerSample = 4;
            break;
        case SF_FORMAT_ULAW:
            sound->encoding = WaveEncoding::MuLaw;
            sound->bitsPerSample = 8;
            break;
        case SF_FORMAT_ALAW:
            sound->encoding = WaveEncoding::ALaw;
            sound->bitsPerSample = 8;
            break;
        default:
            return WaveFail(WaveReadResult::Unsupported,
                            "a sound encoding the device does not play", why);
    }
    if (info.channels != 1 && info.channels != 2)
        return WaveFail(WaveReadResult::Unsupported, "neither mono nor stereo", why);
    if (info.samplerate < kMinWaveRate || info.samplerate > kMaxWaveRate)
        return WaveFail(WaveReadResult::Unsupported, "a sample rate the device does not play", why);
    sound->channels = info.channels;
    sound->sampleRate = info.samplerate;

    // Decode in pieces until the data ends; the header's frame count is not trusted.
    constexpr sf_count_t kPiece = 4096;
    std::vector<float>& s = sound->samples;
    for (;;) {
        const size_t at = s.size();
        // Tested before growing, so memory stays bounded whatever the data claims. There must be
        // room for a whole piece: 8192 samples in stereo, under a limit of 83,886,080.
        if (static_cast<int64_t>(at) + kPiece * info.channels > kMaxWaveSamples)
            return WaveFail(WaveReadResult::Unsupported, "longer than the device plays", why);
        s.resize(at + static_cast<size_t>(kPiece * info.channels));
        // Counts in frames, not samples, and gives floats scaled to the range -1 to 1, whatever
        // the encoding.
        const sf_count_t got = sf_readf_float(sf, s.data() + at, kPiece);
        // Cuts the unused tail of the piece. If 100 stereo frames arrive, 200 of the 8192 new
        // samples stay; an error counts as none.
        s.resize(at + static_cast<size_t>(std::max<sf_count_t>(got, 0) * info.channels));
        if (got <= 0)
            break;
    }
    // The loop ends the same way for the end of the data and for an error; only this tells them
    // apart.
    if (sf_error(sf) != SF_ERR_NO_ERROR)
        return WaveFail(WaveReadResult::Damaged, "the wave data cannot be decoded", why);
    const bool compressed =
        sound->encoding == WaveEncoding::ImaAdpcm || sound->encoding == WaveEncoding::MsAdpcm;
    const int64_t frames = static_cast<int64_t>(s.size()) / info.channels;
    // The fact count can shorten the sound but not lengthen it: with 1010 frames decoded, a fact
    // of 1000 drops the last 10, while one of 2000 changes nothing.
    if (compressed) {
        std::optional<uint32_t> fact = FactFrames(data, size);
        if (fact && *fact < frames)
            s.resize(static_cast<size_t>(*fact) * info.channels);
    }
    return WaveReadResult::Ok;
}

}  // namespace win16::mci
