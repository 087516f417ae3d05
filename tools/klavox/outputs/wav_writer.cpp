/*
 * Writes interleaved 16-bit stereo through one libsndfile handle, which is null whenever no file
 * is open. Add and Close fail with a message in that state, and the destructor closes a handle
 * that is still held.
 */
#include "tools/klavox/outputs/wav_writer.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

WavWriter::~WavWriter() {
    if (file_ != nullptr)
        sf_close(file_);
}

bool WavWriter::Open(const std::string& path, std::string& error) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // Cleared first, so that an error left by some earlier call is not reported as the reason
    // here.
    errno = 0;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
        // The system's reason, when the file could not be made, says more than libsndfile's.
        error = errno != 0 ? std::strerror(errno) : sf_strerror(nullptr);
        return false;
    }
    return true;
}

bool WavWriter::Add(std::span<const int16_t> stereo, std::string& error) {
    if (file_ == nullptr) {
        error = "the WAV file is not open";
        return false;
    }
    // Rounded down to whole left and right pairs: 5 values write 4.
    const auto count = static_cast<sf_count_t>(stereo.size() / 2 * 2);
    if (sf_write_short(file_, stereo.data(), count) != count) {
        error = std::string("cannot write: ") + sf_strerror(file_);
        return false;
    }
    return true;
}

bool WavWriter::Close(std::string& error) {
    if (file_ == nullptr) {
        error = "the WAV file is not open";
        return false;
    }
    const int result = sf_close(file_);
    // Forgotten even when closing failed, so the destructor cannot close it twice; the message
    // therefore comes from the result code.
    file_ = nullptr;
    if (result != 0) {
        error = std::string("cannot write: ") + sf_error_number(result);
        return false;
    }
    return true;
}
