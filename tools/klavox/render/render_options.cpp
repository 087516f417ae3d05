/*
 * Turns the arguments of `klavox render` into a RenderOptions and builds the help text that goes
 * with them. ParseRenderArguments splits the command line into names and values, takes them one at
 * a time into the options, and leaves to the end the checks that depend on several options
 * together. The outputs on offer come from the table of sink kinds, which feeds the help, the
 * messages and the parsing alike. No page has been shown at this stage, so limits that depend on
 * one, such as a click outside the frames, are left to PlanFrames.
 */
#include "tools/klavox/render/render_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "browser/archive/web_archive.h"
#include "browser/url.h"
#include "tools/klavox/outputs/video_options.h"
#include "tools/klavox/shared/command_line.h"

namespace {

// Every output, as the usage and the messages offer them: "--out DIR, --gif FILE.gif, ... or
// --audio FILE.wav".
std::string OutputChoices() {
    std::string choices;
    const auto kinds = RenderSinkKinds();
    for (size_t i = 0; i < kinds.size(); ++i) {
        // The first entry is tested before the last, so a table of one kind gives no stray " or ".
        // Three kinds come out as "A, B or C".
        choices += i == 0 ? "" : i + 1 == kinds.size() ? " or " : ", ";
        choices += std::string(kinds[i]->option) + " " + std::string(kinds[i]->value);
    }
    return choices;
}

// Takes an output, in the table's order; a second one of the same kind replaces the first.
void AddOutput(std::vector<RenderOutput>& outputs, const SinkKind* kind, const std::string& value) {
    const auto kinds = RenderSinkKinds();
    // A kind's rank is its position in the table, compared by address, so `kind` has to be a
    // pointer out of that same table.
    const auto rank = [&](const SinkKind* k) { return std::find(kinds.begin(), kinds.end(), k); };
    // Finds the first output that does not come before the new kind. The list is kept in table
    // order, so an output of the same kind can only be at this place. With ranks 0 and 2 held,
    // rank 1 goes in before the 2, a second 2 replaces the value of the first, and a rank above
    // both gives end(), where the insertion appends.
    const auto at = std::find_if(outputs.begin(), outputs.end(),
                                 [&](const RenderOutput& o) { return rank(o.kind) >= rank(kind); });
    if (at != outputs.end() && at->kind == kind)
        at->value = value;
    else
        outputs.insert(at, RenderOutput{kind, value});
}

// The value given for one kind of output, or an empty string when that output was not asked for.
// The callers below use the empty string as the sign that the output is absent.
std::string OutputValue(const RenderOptions& o, const SinkKind& kind) {
    for (const RenderOutput& output : o.outputs) {
        if (output.kind == &kind)
            return output.value;
    }
    return {};
}

// Takes exactly "#RRGGBB" in either case of hex digits. `colour` is written only on success, so a
// refused value leaves the default in place.
bool ParseColour(std::string_view text, COLORREF& colour) {
    if (text.size() != 7 || text[0] != '#' ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string_view::npos) {
        return false;
    }
    // The digits were checked above, so strtoul cannot fail here, and two of them give at most
    // 255, which fits a BYTE. "#102030" gives the channels 16, 32 and 48.
    const auto channel = [&](size_t at) {
        return static_cast<BYTE>(
            std::strtoul(std::string(text.substr(at, 2)).c_str(), nullptr, 16));
    };
    // A COLORREF holds red in its lowest byte, so "#102030" is stored as 0x302010. PlanFrames
    // turns the order round for the sinks, which get red in the highest of the three bytes.
    colour = RGB(channel(1), channel(3), channel(5));
    return true;
}

}  // namespace

// Joins the fixed text with the help of each output kind, in table order. The kinds' texts are
// added with nothing between them, so each has to end its own line. The ranges are spelled out
// here and again in the messages of ParseRenderArguments, while the tests there use constants such
// as kMaxFrames: a changed constant needs both texts changed too.
std::string RenderUsage() {
    std::string outputs;
    for (const SinkKind* kind : RenderSinkKinds())
        outputs += kind->help;
    return "Usage: klavox render PAGE|URL|FILE|ARCHIVE OUTPUT... [--url URL] [--size WxH]\n"
           "                     [--embed N | --window]\n"
           "                     [--frames N | --seconds S] [--page-color #RRGGBB]\n"
           "                     [--depth 8|16|24] [--events FILE]\n"
           "                     [--click-at S[@X,Y]]... [--right-click-at S[@X,Y]]...\n"
           "                     [--back-at S]...\n"
           "                     [--fps 50|25] [--scale N] [--quality low|medium|high | --crf N]\n"
           "                     [-y | -n] [--quiet | --verbose]\n"
           "\n"
           "Shows a page in the browser without a screen, under virtual time, and writes what the\n"
           "screen shows at the page's plug-in after every 20 ms tick of the player's timer. The\n"
           "page is a path or a file:, http: or https: URL; a bare animation, MIDI or wave file\n"
           "is shown as a whole page by the plug-in. The browser fetches every file the plug-in\n"
           "asks for, follows its links and keeps the plug-in's saved data in its history.\n"
           "\n"
           "A web archive (.warc, .warc.gz or .wacz) is replayed: its page --url URL as captured\n"
           "(without --url, the first page a .wacz lists, else the first captured page holding\n"
           "a player), and every file the page and the player ask for comes from the archive\n"
           "alone, the capture nearest in time to the page's own; a file it does not hold is\n"
           "missing, as a server's 404. The event log names every capture used.\n"
           "\n"
           "Outputs, at least one (" +
           OutputChoices() + "):\n" + outputs +
           "\n"
           "Options:\n"
           "  --url URL           the archive's page to replay, as it was captured\n"
           "  --size WxH          for a page: the browser's view (default 640x480; the status\n"
           "                      line is below it). For an animation file: its window, 1 to\n"
           "                      4096 pixels each way; every frame is this size. As in a "
           "browser,\n"
           "                      the player keeps the window one row shorter than the page\n"
           "                      gives it, so the frames' bottom row shows the page. Default: a\n"
           "                      window one row taller than the file's design size, so that the\n"
           "                      design is drawn at its own size; the frames are then the design\n"
           "                      size.\n"
           "  --embed N           the frames show the Nth embed of the page (default the first)\n"
           "  --window            the frames show the whole browser window, status line included\n"
           "  --events FILE       write the browser's event log: one line per event with its\n"
           "                      virtual time in milliseconds (navigations, pages loaded, "
           "streams\n"
           "                      delivered with their URL and local file, the plug-in's requests\n"
           "                      with their target, status texts, clicks, MCI commands with "
           "their\n"
           "                      results, the player's error banners); the same command line\n"
           "                      writes the same log\n"
           "  --frames N          write N frames (1 to 90000)\n"
           "  --seconds S         write S seconds of frames, 50 a second (up to 1800)\n"
           "                      Default for an animation file: the whole animation once, from\n"
           "                      the first tick until its last record has ended (at most 3000\n"
           "                      frames); for a page: 10 seconds.\n"
           "  --fps 50|25         frames a second of the video (default 50, one a tick; 25 keeps\n"
           "                      every second frame, and the run then lasts a whole number of\n"
           "                      video frames); a picture that stays the same is stored once and\n"
           "                      shown for as long as it lasts\n"
           "  --scale N           enlarge every output N times, 1 to 16, each pixel an N x N\n"
           "                      block: the PNG frames, the GIF and the video\n"
           "  --quality low|medium|high  how much detail .mp4 and .webm keep (default high)\n"
           "  --crf N             the encoder's constant rate factor instead: 0 (best) to 51 for\n"
           "                      .mp4, 0 to 63 for .webm\n"
           "  --page-color #RRGGBB  the colour of a page that names none and of the page under\n"
           "                      a bare file (default #C0C0C0, the classic page grey)\n" +
           std::string(kScreenDepthHelp) +
           "                      The frames show the screen's real colours at that depth.\n"
           "  -y, --overwrite     replace outputs that exist already; the frames an earlier run\n"
           "                      left in the --out folder go (other files there stay)\n"
           "  -n                  leave outputs that exist alone: refuse them without a word\n"
           "                      (without -y or -n they are refused with a message)\n"
           "  --quiet             write no progress bar and no summary\n"
           "  --verbose           write the browser's event log on standard error as it\n"
           "                      happens\n"
           "  --click-at S[@X,Y]  press and release the left button at S seconds of virtual time\n"
           "                      (after the tick due at the same moment), at X,Y of the frames\n"
           "                      (default: the middle of the shown embed, or of the first one\n"
           "                      with --window). A single click asks for the playlist's next\n"
           "                      animation one to two seconds later; a second click before that\n"
           "                      toggles the zoom to the browser's whole window.\n"
           "  --right-click-at S[@X,Y]  the same with the right button: it pauses or resumes the\n"
           "                      music, or asks for the music of the playlist's entry, after\n"
           "                      which the player asks for its sound\n"
           "  --back-at S         go back in the browser's history at S seconds, as Alt+Left\n"
           "                      does in klavox play: the page before comes back with the\n"
           "                      saved data its player left. After a link or a step back the\n"
           "                      frames show the same embed of the page shown then.\n"
           "\n"
           "The same command line writes the same bytes (for .mp4 and .webm, with the same\n"
           "versions of the encoder libraries). Nothing is left behind when the render fails:\n"
           "every output is written under a temporary name and put in place at the end. On a\n"
           "terminal a progress bar shows the frames done, the speed and the time left.\n"
           "\n"
           "When the page's own file (a bare file, or the SRC of an embed) cannot be loaded or\n"
           "played, the outputs are written all the same, showing what the player did, and the\n"
           "loader's or the MCI device's message goes to standard error.\n"
           "\n"
           "Exit status: 0 when the frames were written, 1 when the page or file cannot be\n"
           "fetched or shown, the page's own file cannot be loaded or played (after writing),\n"
           "the page has no such embed, or an output exists already (without -y) or cannot be\n"
           "written, 2 for a wrong command line. Stopped by Ctrl+C or SIGTERM, it removes what\n"
           "it wrote and ends by that signal (a shell reports 130 or 143).\n";
}

// Fills `o` in place and returns false with `error` set at the first argument it cannot take,
// leaving `o` partly filled. True with `help` set means that nothing else was looked at, so the
// caller has to test `help` before it uses the options.
bool ParseRenderArguments(int argc, const char* const* argv, RenderOptions& o, bool& help,
                          std::string& error) {
    static constexpr std::string_view kFlags[] = {"--window", "-y",      "--overwrite",
                                                  "-n",       "--quiet", "--verbose"};
    // A name added here also needs a branch of its own in the loop below, because the last branch
    // takes whatever is left over as a click.
    static constexpr std::string_view kValued[] = {
        "--size",     "--frames",         "--seconds",        "--page-color", "--scale",
        "--click-at", "--right-click-at", "--embed",          "--events",     "--url",
        "--depth",    "--back-at",        "--png-compression"};
    // Names that take a value come from three places: the list above, the video options and the
    // table of outputs. A new kind of output is therefore recognised without a change here.
    const auto valued = [](std::string_view name) {
        return std::find(std::begin(kValued), std::end(kValued), name) != std::end(kValued) ||
               IsVideoOption(name) || FindSinkKind(name) != nullptr;
    };
    std::vector<CommandArgument> arguments;
    if (!SplitArguments(argc, argv, kFlags, valued, arguments, help, error))
        return false;
    // Leaves before the checks for a missing file or output, so that --help works by itself.
    if (help)
        return true;
    // Tells which of --frames and --seconds last set o.frames. It means something only once
    // o.frames has a value.
    bool seconds = false;
    for (const CommandArgument& a : arguments) {
        const std::string_view name = a.name;
        const std::string& v = a.value;
        // An argument without a name is the page, URL or file to show.
        if (name.empty()) {
            if (!o.file.empty()) {
                error = "one file at a time, got '" + o.file + "' and '" + v + "'";
                return false;
            }
            o.file = v;
            continue;
        }
        if (name == "--window" || name == "--quiet" || name == "--verbose") {
            (name == "--window" ? o.window : name == "--quiet" ? o.quiet : o.verbose) = true;
            continue;
        }
        if (name == "-y" || name == "--overwrite" || name == "-n") {
            // The option has three states: unset, true for -y and false for -n. Giving the same
            // one twice is harmless; only the opposite one is refused. MayWrite needs the unset
            // state, in which it refuses existing outputs with a message, where -n refuses them
            // silently.
            if (o.overwrite && *o.overwrite != (name != "-n")) {
                error = "give -y or -n, not both";
                return false;
            }
            o.overwrite = name != "-n";
            continue;
        }
        // Returns false so that a branch can set the message and leave in one statement. A depth
        // of 12 reads: --depth '12': give the screen's bits per pixel: 8, 16 or 24.
        const auto bad = [&](const char* wanted) {
            error = std::string(name) + " '" + v + "': " + wanted;
            return false;
        };
        if (const SinkKind* kind = FindSinkKind(name)) {
            std::string wanted;
            if (!kind->accepts(v, wanted))
                return bad(wanted.c_str());
            AddOutput(o.outputs, kind, v);
        } else if (IsVideoOption(name)) {
            // This parser, like those for the size and the scale, writes the whole message itself,
            // so `bad` is not used.
            if (!ParseVideoOption(name, v, o.sinkOptions.video, error))
                return false;
        } else if (name == "--size") {
            int32_t w = 0, h = 0;
            if (!ParseSizeOption(v, w, h, error))
                return false;
            // Width and height are set together. ShowTarget relies on this: it tests only the
            // width before it reads both.
            o.width = static_cast<int16_t>(w);
            o.height = static_cast<int16_t>(h);
        } else if (name == "--scale") {
            if (!ParseScaleOption(v, o.sinkOptions.scale, error))
                return false;
        } else if (name == "--frames" || name == "--seconds") {
            // Repeating the same option is allowed and the last value counts; changing from one to
            // the other is refused.
            if (o.frames && seconds != (name == "--seconds")) {
                error = "give --frames or --seconds, not both";
                return false;
            }
            seconds = name == "--seconds";
            if (seconds) {
                double s = 0;
                // The length is rounded to whole ticks, 50 a second: 1.25 seconds is 62.5 ticks
                // and becomes 63 frames. The second test refuses a time that rounds to no frame at
                // all, such as 0.005. The division is done in double so that the upper limit keeps
                // any fraction of a second.
                if (!ParseSeconds(v, kMaxFrames / double{kTicksPerSecond}, s) ||
                    std::llround(s * kTicksPerSecond) < 1) {
                    return bad("give a time from 0.02 to 1800 seconds");
                }
                o.frames = static_cast<int32_t>(std::llround(s * kTicksPerSecond));
            } else {
                int64_t n = 0;
                if (!ParseWholeNumber(v, 1, kMaxFrames, n))
                    return bad("give a number of frames from 1 to 90000");
                o.frames = static_cast<int32_t>(n);
            }
        } else if (name == "--page-color") {
            if (!ParseColour(v, o.pageColour))
                return bad("give a colour as #RRGGBB, for instance #C0C0C0");
        } else if (name == "--depth") {
            if (!ParseScreenDepth(v, o.depth))
                return bad("give the screen's bits per pixel: 8, 16 or 24");
        } else if (name == "--embed") {
            int64_t n = 0;
            if (!ParseWholeNumber(v, 1, 256, n))
                return bad("give the number of an embed of the page, 1 for the first");
            // Stays unset when not given, although the first embed is the default, so that the
            // check below can tell an explicit --embed 1 from none when --window is there.
            o.embed = static_cast<int>(n);
        } else if (name == "--events") {
            // An empty path is how WriteOutputs knows that no event log was asked for, so it
            // cannot be accepted as a value.
            if (v.empty())
                return bad("give a path");
            o.eventsPath = v;
        } else if (name == "--png-compression") {
            int64_t n = 0;
            if (!ParseWholeNumber(v, win16::kMinPngCompression, win16::kMaxPngCompression, n))
                return bad("give zlib's level, a whole number from 0 (fastest) to 9 (smallest)");
            o.sinkOptions.pngCompression = static_cast<int>(n);
        } else if (name == "--url") {
            // Refused because an empty archiveUrl stands for "not given" in the check after the
            // loop.
            if (v.empty())
                return bad("give the URL of a page of the archive");
            o.archiveUrl = v;
        } else if (name == "--back-at") {
            // A step back is kept in the same list as the clicks, so that sorting puts them all in
            // one order of time. It carries no point, and ClickUntil handles it before it works
            // out one.
            Click back;
            back.back = true;
            double s = 0;
            // Zero is a valid moment here, whereas --seconds needs at least one frame.
            if (!ParseSeconds(v, kMaxFrames / double{kTicksPerSecond}, s))
                return bad("give a time in seconds from 0 to 1800");
            back.ms = std::llround(s * 1000);
            o.clicks.push_back(back);
        } else {
            // SECONDS or SECONDS@X,Y.
            Click click;
            // Only --click-at and --right-click-at get this far; the other names have been taken
            // by the branches above.
            click.right = name == "--right-click-at";
            const size_t at = v.find('@');
            double s = 0;
            // Without an '@', `at` is npos and substr gives the whole value.
            if (!ParseSeconds(v.substr(0, at), kMaxFrames / double{kTicksPerSecond}, s))
                return bad("give a time in seconds from 0 to 1800, then @X,Y for a point");
            if (at != std::string::npos) {
                const std::string point = v.substr(at + 1);
                const size_t comma = point.find(',');
                int64_t x = 0, y = 0;
                // The comma is tested first, since npos + 1 wraps to 0 and the second substr would
                // read the whole text as Y. The bound of 8191 keeps both numbers within int16_t;
                // whether the point lies inside the frames is tested by PlanFrames, once their
                // size is known.
                if (comma == std::string::npos ||
                    !ParseWholeNumber(point.substr(0, comma), 0, 8191, x) ||
                    !ParseWholeNumber(point.substr(comma + 1), 0, 8191, y))
                    return bad("give the point as @X,Y in the frames' pixels");
                // X and Y are set both or neither, and PlanFrames reads Y after testing only X.
                // With neither, ClickUntil uses the session's own point.
                click.x = static_cast<int16_t>(x);
                click.y = static_cast<int16_t>(y);
            }
            // Rounding keeps a decimal that binary holds slightly too low from losing a
            // millisecond. 2.51 seconds becomes 2510 ms, which ClickUntil reaches on the way to
            // the tick at 2520 ms.
            click.ms = std::llround(s * 1000);
            o.clicks.push_back(click);
        }
    }
    // The checks from here on wait for the end of the loop because options may come in any order:
    // --png-compression may stand before the --out it needs.
    if (o.file.empty()) {
        error = "no page, URL or file given";
        return false;
    }
    // Both tests are needed: a URL is refused even when its path ends like an archive's.
    if (!o.archiveUrl.empty() &&
        (browser::LooksLikeUrl(o.file) || !browser::archive::IsArchivePath(o.file))) {
        error = "--url names a page of a web archive (.warc, .warc.gz, .wacz), not of " + o.file;
        return false;
    }
    if (o.quiet && o.verbose) {
        error = "give --quiet or --verbose, not both";
        return false;
    }
    if (o.window && o.embed) {
        error = "give --embed N or --window, not both";
        return false;
    }
    if (o.outputs.empty()) {
        error = "nothing to write: give " + OutputChoices();
        return false;
    }
    if (!CheckVideoOptions(o.sinkOptions.video, OutputValue(o, kVideoSink), error))
        return false;
    if (o.sinkOptions.pngCompression && OutputValue(o, kFramesSink).empty()) {
        error = "--png-compression sets how the PNG frames are written: give --out DIR too";
        return false;
    }
    // ClickUntil walks the list with a single index and stops at the first click still to come,
    // and PlanFrames compares only the last one with the end of the run, so both need the order of
    // time. The stable sort keeps equal times in command-line order: --click-at 2 --back-at 2
    // clicks first and then goes back.
    std::stable_sort(o.clicks.begin(), o.clicks.end(),
                     [](const Click& a, const Click& b) { return a.ms < b.ms; });
    return true;
}
