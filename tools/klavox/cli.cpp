/*
 * Picks the command named by the first argument and hands the rest of the line to that command's
 * own function, whose return value becomes the result. Help and version are answered here on the
 * output stream; a missing or unknown command is told on the error stream with the usage status.
 * Nothing after the first argument is examined here, so each command reads and checks its own
 * options.
 */
#include <string_view>

#include "tools/klavox/klavox_cli.h"

namespace {

// Printed as it stands by --help. The commands listed here and the comparisons in RunKlavox are
// kept apart, so a new command has to be added in both places.
constexpr std::string_view kUsage =
    "Usage: klavox COMMAND [ARGUMENTS]\n"
    "       klavox --help | --version\n"
    "\n"
    "Plays and examines KLAVOX \".nmz\" vector animations.\n"
    "\n"
    "Commands:\n"
    "  info FILE.nmz   load an animation file with the player's loader and describe it:\n"
    "                  its design size, colours, objects, draw elements and every record\n"
    "  info FILE.mid|FILE.wav\n"
    "                  describe a music or sound file as the MCI devices read it:\n"
    "                  its format and length in milliseconds\n"
    "  info ARCHIVE [--json]\n"
    "                  list the pages of a web archive (.warc, .warc.gz, .wacz) that\n"
    "                  hold players, with their capture dates, sizes and playlists\n"
    "  render PAGE|URL|FILE --gif FILE.gif | --out DIR | --video FILE | --audio FILE.wav\n"
    "                  show a page (or a bare animation file) in the browser headless and\n"
    "                  write what its plug-in plays as an animated GIF, as PNG files, 50 a\n"
    "                  second, as a video (.mp4, .webm, .mkv) or its sound; an ARCHIVE\n"
    "                  [--url URL] is replayed from the archive alone. Existing outputs\n"
    "                  are replaced only with -y\n"
    "  play [PAGE|URL|FILE|ARCHIVE [--url URL]]\n"
    "                  open a window and play the page or file in real time, with its\n"
    "                  music and sounds (Space pauses, +/- set the volume, F11 full\n"
    "                  screen, Ctrl+Q quits); without one, a start page of recent files\n"
    "                  and the bundled examples\n"
    "  export SOURCE --to DIR\n"
    "                  render every page of a site (a folder, a list of URLs or a web\n"
    "                  archive) that holds players into a video and a poster each,\n"
    "                  pages in parallel, with an index.html and a manifest.json;\n"
    "                  resumable, and shared out over machines with --shard K/N\n"
    "  plugins         list the plug-ins the browser finds, with their MIME types and\n"
    "                  file extensions\n"
    "  serve DIR [--port N] [--open]\n"
    "                  serve a saved site folder on 127.0.0.1 for today's browsers, its\n"
    "                  pages given the web build's script so that their players play\n"
    "\n"
    "Options:\n"
    "  -h, --help      show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Run 'klavox COMMAND --help' for the details of a command.\n";

}  // namespace

int RunKlavox(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // Checked first because argv[1] is read below; with no command there is nothing to read.
    if (argc < 2) {
        err << "klavox: no command given\nTry 'klavox --help'.\n";
        return kExitUsage;
    }
    const std::string_view command = argv[1];
    // Counts only as the first argument: in "klavox info --help" the command is "info", and --help
    // goes on to RunInfo.
    if (command == "--help" || command == "-h" || command == "help") {
        out << kUsage;
        return kExitOk;
    }
    if (command == "--version") {
        // KLX_VERSION has to be a string literal, since it is joined to its neighbours when the
        // code is compiled.
        out << "klavox " KLX_VERSION "\n";
        return kExitOk;
    }
    // Shifting by one puts the command's name where a program's name would stand: "klavox info
    // a.nmz" with argc 3 reaches RunInfo as argc 2 with "info" and "a.nmz". A reader that starts
    // at index 1 then sees the command's arguments alone.
    if (command == "info")
        return RunInfo(argc - 1, argv + 1, out, err);
    if (command == "render")
        return RunRender(argc - 1, argv + 1, out, err);
    if (command == "play")
        return RunPlay(argc - 1, argv + 1, out, err);
    if (command == "export")
        return RunExport(argc - 1, argv + 1, out, err);
    if (command == "plugins")
        return RunPlugins(argc - 1, argv + 1, out, err);
    if (command == "serve")
        return RunServe(argc - 1, argv + 1, out, err);
    // The two messages differ only in what the word is called; an empty first argument does not
    // start with a dash and is told as an unknown command.
    if (command.starts_with("-")) {
        err << "klavox: unknown option '" << command << "'\nTry 'klavox --help'.\n";
    } else {
        err << "klavox: unknown command '" << command << "'\nTry 'klavox --help'.\n";
    }
    return kExitUsage;
}
