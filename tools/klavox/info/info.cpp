// `klavox info FILE.nmz`: describes an animation file.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "browser/archive/web_archive.h"
#include "player/core/nmz_format.h"
#include "tools/klavox/info/animation_load.h"
#include "tools/klavox/info/archive_info.h"
#include "tools/klavox/info/media_info.h"
#include "tools/klavox/info/nmz_summary.h"
#include "tools/klavox/klavox_cli.h"
#include "tools/klavox/shared/command_line.h"

namespace {

// RunInfo prints this on standard output for --help and returns kExitOk; a wrong command line gets
// only a pointer to it. The forms 'A', 'A-B' and 'A>B' are built by Objects() and the flag names
// by Flags(), so a change there needs one here.
constexpr std::string_view kInfoUsage =
    "Usage: klavox info FILE.nmz|FILE.mid|FILE.rmi|FILE.wav\n"
    "       klavox info ARCHIVE [--json]\n"
    "\n"
    "Loads a KLAVOX animation file with the player's own loader and describes what the player\n"
    "holds: its design size, the number of colours, objects, draw-function elements and\n"
    "animation records, and for every record the objects it shows, its number of steps\n"
    "(frames, 50 per second) and its flags:\n"
    "  morph        the record morphs its first object into its second\n"
    "  background   the record draws into the background, where its drawing stays\n"
    "Objects are shown as 'A' (one object), 'A-B' (objects A to B in turn) or\n"
    "'A>B' (a morph of A into B).\n"
    "\n"
    "What the player tolerates (blocks longer or shorter than their counts, limits passed)\n"
    "is described all the same, with a warning on standard error. A file the loader refuses\n"
    "gets the messages the player shows for it (\"File Error #N\") on standard error.\n"
    "\n"
    "A music file (.mid, .rmi) or sound file (.wav) is read by the MCI sequencer's or\n"
    "wave-audio device's own reader and described as the device sees it: for MIDI its\n"
    "format, tracks, division, events, length in milliseconds and every tempo change; for\n"
    "wave audio its encoding, channels, rate, bits a sample, frames and length in\n"
    "milliseconds. A file the device refuses gets the device's MCI error text.\n"
    "\n"
    "A web archive (.warc, .warc.gz or .wacz) is listed by the captured pages that hold\n"
    "players: each page's URL, capture date and title, and for each player its width and\n"
    "height and the playlist its attributes make (entry 0 is the player's own file, then\n"
    "one entry per \"anim\" with its \"midi\" and \"wave\"), and its \"link\". --json writes\n"
    "the same as one JSON object, with the archive's warnings, for scripts.\n"
    "\n"
    "Exit status: 0 when the file was described, 1 when it cannot be opened or the loader\n"
    "or device refuses it, 2 for a wrong command line.\n";

// The morph flag is tested before the two numbers are compared, so a morph of object 3 into itself
// shows as "3>3". Without the flag, 3 and 3 give "3", and 3 and 7 give "3-7". The numbers are
// printed as stored, even when no such object exists; the summary's warnings tell of that.
std::string Objects(const RecordSummary& r) {
    if (r.recordFlags & kRecordFlagMorph) {
        return std::to_string(r.objectFrom) + ">" + std::to_string(r.objectTo);
    }
    if (r.objectFrom == r.objectTo)
        return std::to_string(r.objectFrom);
    return std::to_string(r.objectFrom) + "-" + std::to_string(r.objectTo);
}

// Joins the names of the set flags with single spaces. A record without flags gives "-", so that
// its column is not left blank.
std::string Flags(uint16_t flags) {
    std::string s;
    if (flags & kRecordFlagMorph)
        s += "morph";
    if (flags & kRecordFlagIntoBackground)
        s += s.empty() ? "background" : " background";
    // Bits without a name are shown together as one hexadecimal number instead of being dropped: a
    // remainder of 0x0040 after the morph flag gives "morph reserved 0x0040".
    const uint16_t reserved = flags & ~(kRecordFlagMorph | kRecordFlagIntoBackground);
    if (reserved) {
        // The longest text, " reserved 0xFFFF", takes 16 characters and the terminating null.
        char hex[24];
        std::snprintf(hex, sizeof hex, "%sreserved 0x%04X", s.empty() ? "" : " ", reserved);
        s += hex;
    }
    return s.empty() ? "-" : s;
}

void Describe(const std::string& path, const NmzSummary& s, std::ostream& out) {
    // Large enough for the longest row: with a 20-digit index, two negative five-digit objects and
    // all flag texts it takes 80 characters.
    char line[160];
    out << path << ": KLAVOX animation, " << s.fileSize << " bytes\n";
    std::snprintf(line, sizeof line, "  design size  %d x %d\n", s.designWidth, s.designHeight);
    out << line;
    out << "  colours      " << s.colourCount << "\n";
    out << "  objects      " << s.objectCount << "\n";
    out << "  elements     " << s.elementCount << "\n";
    out << "  records      " << s.recordCount << "\n";
    if (s.ignoredBytes > 0) {
        out << "  " << s.ignoredBytes << " bytes after the last record, ignored\n";
    }
    out << "\n";
    // The widths 6, 11 and 5 are those of the rows below and must change together with them.
    std::snprintf(line, sizeof line, "  %6s  %-11s  %5s  %s\n", "record", "objects", "steps",
                  "flags");
    out << line;
    // Rows count from 0, the numbering the warnings use too. There can be fewer rows than the
    // record count printed above, because the summary lists at most the 800 records the buffer
    // holds.
    for (size_t i = 0; i < s.records.size(); ++i) {
        const RecordSummary& r = s.records[i];
        std::snprintf(line, sizeof line, "  %6zu  %-11s  %5d  %s\n", i, Objects(r).c_str(), r.steps,
                      Flags(r.recordFlags).c_str());
        out << line;
    }
}

}  // namespace

// Settles the command line first, then picks a describer by the path: archive, media file, and
// otherwise an animation. Nothing is opened here before the arguments are accepted.
int RunInfo(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    std::vector<CommandArgument> arguments;
    bool help = false;
    std::string error;
    // Returns the status as well as writing the message, so a caller can end with `return
    // usage(...)`.
    const auto usage = [&](const std::string& message) {
        err << "klavox info: " << message << "\nTry 'klavox info --help'.\n";
        return kExitUsage;
    };
    static constexpr std::string_view kFlags[] = {"--json"};
    if (!SplitArguments(
            argc, argv, kFlags, [](std::string_view) { return false; }, arguments, help, error)) {
        return usage(error);
    }
    // Help is answered before the files are counted, so --help beside two file names still
    // succeeds.
    if (help) {
        out << kInfoUsage;
        return kExitOk;
    }
    std::string path;
    bool json = false;
    for (const CommandArgument& a : arguments) {
        if (a.name == "--json") {
            json = true;
            continue;
        }
        // An empty argument leaves `path` empty and so ends in "no file given" when nothing else
        // is named.
        if (!path.empty())
            return usage("one file at a time, got '" + path + "' and '" + a.value + "'");
        path = a.value;
    }
    if (path.empty())
        return usage("no file given");

    // Archives come before the --json check because they alone accept it. Below this point --json
    // is an error for media files and animations alike.
    if (browser::archive::IsArchivePath(path))
        return DescribeArchive(path, json, out, err);
    if (json) {
        err << "klavox info: --json is for web archives (.warc, .warc.gz, .wacz)\n"
               "Try 'klavox info --help'.\n";
        return kExitUsage;
    }
    if (IsMediaFile(path))
        return DescribeMediaFile(path, out, err);
    // The load leaves its result in the player's global state, which DescribeLoadedAnimation reads
    // next; the two calls must stay in this order, with no other load between them.
    if (!LoadAnimation("info", path, err))
        return kExitFailure;
    NmzSummary summary;
    if (!DescribeLoadedAnimation(path, summary, error)) {
        err << "klavox info: " << error << "\n";
        return kExitFailure;
    }
    Describe(path, summary, out);
    // Warnings follow the whole description, on the error stream, and do not change the exit
    // status.
    for (const std::string& w : summary.warnings) {
        err << "klavox info: " << path << ": warning: " << w << "\n";
    }
    return kExitOk;
}
