// The decoding of a wave file's sound, behind one seam: libsndfile in the native build, the
// host's own decoder where there is no libsndfile (the WebAssembly build).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/win16/mmsystem/wave_file.h"

namespace win16::mci {

// Decodes the RIFF WAVE file of `size` bytes at `data` (its header already checked): fills the
// sound's encoding, channels, rate, bits and samples (interleaved; the caller clamps them). A
// compressed wave ends where its "fact" chunk says. Otherwise `why` says what is wrong.
WaveReadResult DecodeWaveData(const uint8_t* data, size_t size, WaveSound* sound, std::string* why);

// The chunk `id` (four characters) of the RIFF file of `size` bytes at `data`, found by walking
// the chunks from the file's header on: its body and length (cut where the file ends). False when
// the walk ends without it, or at a chunk whose stated length runs past the end of the file.
bool FindWaveChunk(const uint8_t* data, size_t size, const char* id, const uint8_t** body,
                   size_t* length);

// The frame count of the "fact" chunk, which compressed waves carry: their last block is
// filled up, and only the fact chunk tells how much of it is sound.
std::optional<uint32_t> FactFrames(const uint8_t* data, size_t size);

}  // namespace win16::mci
