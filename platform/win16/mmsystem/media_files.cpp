/*
 * Loads a whole media file into memory and hands its bytes to the MIDI or wave reader, translating
 * each reader's result into an MCI error. Both entry points share ReadWholeFile, which maps the
 * name to a host path, checks the file's type and size and reads it; the parser runs only if that
 * succeeds.
 */
#include "platform/win16/mmsystem/media_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/win16/kernel.h"

namespace win16::mci {

namespace {

void Say(std::string* why, const char* text) {
    if (why)
        *why = text;
}

MCIERROR ReadWholeFile(const std::string& element, size_t limit, std::vector<uint8_t>* out,
                       std::string* why) {
    std::string path;
    if (!HostPathOf(element.c_str(), &path)) {
        Say(why, "no such drive");
        return MCIERR_FILE_NOT_FOUND;
    }
    // Only regular files: a FIFO or a device would make the open or the reads wait for ever.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        Say(why, "no such file");
        return errno == ENOENT || errno == ENOTDIR ? MCIERR_FILE_NOT_FOUND : MCIERR_FILE_READ;
    }
    if (!S_ISREG(st.st_mode)) {
        Say(why, "not a file");
        return MCIERR_FILE_NOT_FOUND;
    }
    int fd;
    do {
        // O_NONBLOCK keeps the open from hanging should a FIFO have taken the file's place since
        // the stat above.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        Say(why, "the file cannot be opened");
        return MCIERR_FILE_READ;
    }
    // Closes the descriptor on every return below, the error paths included.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    // Asks the open descriptor, not the path, so type and size belong to the very file that is
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Say(why, "not a file");
        return MCIERR_FILE_NOT_FOUND;
    }
    // Checked before the resize, so an oversized file costs no memory.
    if (static_cast<uint64_t>(st.st_size) > limit) {
        Say(why, "larger than the device reads");
        return MCIERR_OUT_OF_MEMORY;
    }
    out->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out->size()) {
        // A read may return fewer bytes than asked for, so the loop goes on from `got`.
        const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Say(why, "the file cannot be read");
            return MCIERR_FILE_READ;
        }
        if (n == 0)
            break;  // the file shrank meanwhile
        got += static_cast<size_t>(n);
    }
    // Drops the zero-filled tail if the file turned out shorter than its size said.
    out->resize(got);
    return 0;
}

}  // namespace

MCIERROR ReadSequencerFile(const std::string& element, MidiSong* song, std::string* why) {
    std::vector<uint8_t> bytes;
    if (MCIERROR e = ReadWholeFile(element, kMaxMidiFileBytes, &bytes, why))
        return e;
    if (ReadMidiFile(bytes.data(), bytes.size(), song, why) != MidiReadResult::Ok)
        return MCIERR_INVALID_FILE;
    return 0;
}

MCIERROR ReadWaveAudioFile(const std::string& element, WaveSound* sound, std::string* why) {
    std::vector<uint8_t> bytes;
    if (MCIERROR e = ReadWholeFile(element, kMaxWaveFileBytes, &bytes, why))
        return e;
    switch (ReadWaveFile(bytes.data(), bytes.size(), sound, why)) {
        case WaveReadResult::Ok:
            return 0;
        case WaveReadResult::Unsupported:
            return MCIERR_WAVE_OUTPUTSUNSUITABLE;
        default:
            return MCIERR_INVALID_FILE;
    }
}

}  // namespace win16::mci
