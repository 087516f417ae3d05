// Decoding of the two ADPCM encodings of wave files, IMA (DVI) and Microsoft ADPCM, to 16-bit
// samples, for a host whose own decoder reads neither (web browsers): the sound is handed over
// again as a plain 16-bit PCM wave file, which such a decoder does read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win16/mmsystem/wave_file.h"

namespace win16::mci {

struct PcmSound {
    int channels = 0;
    int sampleRate = 0;
    std::vector<int16_t> samples;  // frames x channels, interleaved
};

// Whether the RIFF WAVE file of `size` bytes at `data` holds IMA or Microsoft ADPCM.
bool IsAdpcmWave(const uint8_t* data, size_t size);

// Decodes the ADPCM wave file of `size` bytes at `data`, block by block, as far as its data
// chunk reaches; the sound ends where the "fact" chunk says, when it says so. Otherwise `why`
// says what is wrong.
WaveReadResult DecodeAdpcmWave(const uint8_t* data, size_t size, PcmSound* sound, std::string* why);

// The sound as a RIFF WAVE file of 16-bit PCM.
std::vector<uint8_t> PcmWaveFile(const PcmSound& sound);

}  // namespace win16::mci
