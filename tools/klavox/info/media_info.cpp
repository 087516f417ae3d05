/*
 * Recognises music and sound files by their extension and describes what the win16::mci readers
 * make of them. DescribeMediaFile sends "wav" to the wave-audio reader and any other extension to
 * the sequencer's, so callers ask IsMediaFile first, as RunInfo does. An accepted file fills a
 * local structure, which DescribeSong or DescribeWave prints. A nonzero MCIERROR goes to Refused
 * instead, and nothing is then written to the output stream.
 */
#include "tools/klavox/info/media_info.h"

#include <cstdio>

#include "platform/win16/mmsystem.h"
#include "platform/win16/mmsystem/media_files.h"
#include "tools/klavox/klavox_cli.h"

namespace {

// Gives the text after the last dot in lower case, without the dot: "SONG.MID" gives "mid". A dot
// before the last slash or backslash belongs to a folder, so "a.b/song" gives an empty string.
std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    // Only A to Z are changed, so the result does not depend on the locale.
    for (char& c : ext)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return ext;
}

// Adds the reader's own detail in parentheses when there is one, and returns the exit status so
// that the caller can pass it on.
int Refused(const std::string& path, MCIERROR error, const std::string& why, std::ostream& err) {
    char text[256];
    mciGetErrorString(error, text, sizeof text);
    err << "klavox info: " << path << ": " << text;
    if (!why.empty())
        err << " (" << why << ")";
    err << "\n";
    return kExitFailure;
}

void DescribeSong(const std::string& path, const win16::mci::MidiSong& s, std::ostream& out) {
    char line[160];
    out << path << ": " << (s.riffWrapped ? "RMID file with a " : "")
        << "Standard MIDI File, format " << s.format << ", " << s.trackCount
        << (s.trackCount == 1 ? " track\n" : " tracks\n");
    if (s.smpte) {
        // A stored rate of 29 stands for 30 drop-frame. The string made for other rates is a
        // temporary that lives until snprintf returns, so its pointer must not be kept beyond this
        // statement.
        std::snprintf(line, sizeof line,
                      "  division     SMPTE %s frames a second, %d ticks a frame\n",
                      s.framesPerSecond == 29 ? "30 drop-frame (29.97)"
                                              : std::to_string(s.framesPerSecond).c_str(),
                      s.ticksPerFrame);
    } else {
        std::snprintf(line, sizeof line, "  division     %u ticks a quarter note\n",
                      static_cast<unsigned>(s.ticksPerQuarter));
    }
    out << line;
    out << "  events       " << s.events.size() << "\n";
    // Whole milliseconds, rounded down: 1,999 microseconds show as 1 ms.
    std::snprintf(line, sizeof line, "  length       %lld ms (%llu ticks)\n",
                  static_cast<long long>(s.lengthUs / 1000),
                  static_cast<unsigned long long>(s.lengthTicks));
    out << line;
    out << "  tempo changes " << s.tempoChanges.size();
    // SMPTE ticks are fixed parts of a second: 25 frames of 40 ticks make 1,000 ticks a second at
    // whatever tempo.
    if (s.smpte && !s.tempoChanges.empty())
        out << " (an SMPTE division keeps its own time: they do not change it)";
    out << "\n";
    if (s.tempoChanges.empty())
        return;
    std::snprintf(line, sizeof line, "  %10s  %10s  %14s  %8s\n", "tick", "time ms", "us a quarter",
                  "bpm");
    out << line;
    for (const win16::mci::TempoChange& t : s.tempoChanges) {
        // Beats a minute are the 60,000,000 microseconds of a minute over those of a quarter note:
        // 500,000 gives 120.00.
        std::snprintf(
            line, sizeof line, "  %10llu  %10lld  %14u  %8.2f\n",
            static_cast<unsigned long long>(t.tick), static_cast<long long>(t.timeUs / 1000),
            static_cast<unsigned>(t.microsecondsPerQuarter), 60000000.0 / t.microsecondsPerQuarter);
        out << line;
    }
}

void DescribeWave(const std::string& path, const win16::mci::WaveSound& w, std::ostream& out) {
    out << path << ": RIFF WAVE, " << win16::mci::WaveEncodingName(w.encoding) << "\n";
    out << "  channels     " << w.channels << (w.channels == 1 ? " (mono)\n" : " (stereo)\n");
    out << "  rate         " << w.sampleRate << " Hz\n";
    out << "  bits         " << w.bitsPerSample << " a sample\n";
    out << "  frames       " << w.frames << "\n";
    out << "  length       " << w.LengthUs() / 1000 << " ms\n";
}

}  // namespace

bool IsMediaFile(const std::string& path) {
    const std::string ext = Extension(path);
    return ext == "mid" || ext == "rmi" || ext == "wav";
}

int DescribeMediaFile(const std::string& path, std::ostream& out, std::ostream& err) {
    std::string why;
    if (Extension(path) == "wav") {
        win16::mci::WaveSound wave;
        if (MCIERROR e = win16::mci::ReadWaveAudioFile(path, &wave, &why))
            return Refused(path, e, why, err);
        DescribeWave(path, wave, out);
        return kExitOk;
    }
    win16::mci::MidiSong song;
    if (MCIERROR e = win16::mci::ReadSequencerFile(path, &song, &why))
        return Refused(path, e, why, err);
    DescribeSong(path, song, out);
    return kExitOk;
}
