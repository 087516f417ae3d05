// A 16-bit stereo PCM WAV file at 44,100 Hz, written block by block with libsndfile.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct sf_private_tag;

class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    // Creates (or replaces) `path`; on failure `error` says why.
    bool Open(const std::string& path, std::string& error);
    // Appends left and right samples in turn.
    bool Add(std::span<const int16_t> stereo, std::string& error);
    // Completes the header with the length and closes the file.
    bool Close(std::string& error);

private:
    sf_private_tag* file_ = nullptr;
};
