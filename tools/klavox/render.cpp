// `klavox render FILE.nmz ...`: plays an animation file headless, under virtual time, and writes
// what the screen shows at the plug-in window after every tick of the playback timer.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/browser.h"
#include "browser/url.h"
#include "platform/win16/audio.h"
#include "platform/win16/gdi.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "player/core/nmz_format.h"
#include "player/core/player_state.h"
#include "player/render/drawing_resources.h"
#include "tools/klavox/animation_load.h"
#include "tools/klavox/browser_session.h"
#include "tools/klavox/command_line.h"
#include "tools/klavox/gif_writer.h"
#include "tools/klavox/interruption.h"
#include "tools/klavox/klavox_cli.h"
#include "tools/klavox/progress_bar.h"
#include "tools/klavox/sound_capture.h"
#include "tools/klavox/video_options.h"
#include "tools/klavox/video_writer.h"
#include "tools/klavox/wav_writer.h"

namespace {

// The limits in this text are written out by hand: 4096, 90000, 3000 and the 10 seconds for a page
// repeat kMaxPluginSide, kMaxFrames, kMaxOnePassFrames and kDefaultPageFrames, and 1800 seconds is
// 90000 frames at 50 a second. A change to one of those constants must be repeated here and in the
// messages of ParseArguments.
constexpr std::string_view kRenderUsage =
    "Usage: klavox render PAGE|URL|FILE [--size WxH] [--embed N | --window]\n"
    "                     [--frames N | --seconds S] [--out DIR] [--gif FILE.gif]\n"
    "                     [--video FILE] [--audio FILE.wav] [--page-color #RRGGBB]\n"
    "                     [--events FILE]\n"
    "                     [--click-at S[@X,Y]]... [--right-click-at S[@X,Y]]...\n"
    "                     [--fps 50|25] [--scale N] [--quality low|medium|high | --crf N]\n"
    "\n"
    "Shows a page in the browser without a screen, under virtual time, and writes what the\n"
    "screen shows at the page's plug-in after every 20 ms tick of the player's timer. The\n"
    "page is a path or a file:, http: or https: URL; a bare animation, MIDI or wave file\n"
    "is shown as a whole page by the plug-in. The browser fetches every file the plug-in\n"
    "asks for, follows its links and keeps the plug-in's saved data in its history.\n"
    "\n"
    "Options:\n"
    "  --size WxH          for a page: the browser's view (default 640x480; the status\n"
    "                      line is below it). For an animation file: its window, 1 to\n"
    "                      4096 pixels each way; every frame is this size. As in a browser,\n"
    "                      the player keeps the window one row shorter than the page\n"
    "                      gives it, so the frames' bottom row shows the page. Default: a\n"
    "                      window one row taller than the file's design size, so that the\n"
    "                      design is drawn at its own size; the frames are then the design\n"
    "                      size.\n"
    "  --embed N           the frames show the Nth embed of the page (default the first)\n"
    "  --window            the frames show the whole browser window, status line included\n"
    "  --events FILE       write the browser's event log: one line per event with its\n"
    "                      virtual time in milliseconds (navigations, pages loaded, streams\n"
    "                      delivered with their URL and local file, the plug-in's requests\n"
    "                      with their target, status texts, clicks, MCI commands with their\n"
    "                      results, the player's error banners); the same command line\n"
    "                      writes the same log\n"
    "  --frames N          write N frames (1 to 90000)\n"
    "  --seconds S         write S seconds of frames, 50 a second (up to 1800)\n"
    "                      Default for an animation file: the whole animation once, from\n"
    "                      the first tick until its last record has ended (at most 3000\n"
    "                      frames); for a page: 10 seconds.\n"
    "  --out DIR           write DIR/frame-0000.png, frame-0001.png, ... (frame k after\n"
    "                      tick k + 1); DIR is made when it does not exist\n"
    "  --gif FILE.gif      write an animated GIF that loops forever, 2/100 s a frame\n"
    "                      (the shortest delay web browsers honour: they show shorter\n"
    "                      ones at 1/10 s; some other viewers slow even 2/100 s down)\n"
    "  --video FILE        write a video with the run's sound; the extension chooses what\n"
    "                      kind:\n"
    "                        .mp4   H.264 (yuv420p) and AAC, plays almost everywhere\n"
    "                        .webm  VP9 (yuv420p) and Opus, for web pages\n"
    "                        .mkv   FFV1 and 16-bit PCM, lossless: the frames' exact\n"
    "                               pixels and the mixer's exact samples\n"
    "                      A page's music starts as in a browser, on a right click over\n"
    "                      the plug-in: add --right-click-at 0.5 to hear it.\n"
    "                      A width or height that H.264 or VP9 cannot take (odd) gets one\n"
    "                      more column or row of the page's colour.\n"
    "  --audio FILE.wav    write the run's sound alone: 16-bit stereo at 44,100 Hz\n"
    "                      The sound is what the system's mixer plays during the run, 882\n"
    "                      samples for each 20 ms tick, so it stays in step with the\n"
    "                      frames however long the run: each frame's sound is what plays\n"
    "                      while it is on screen, until the next tick.\n"
    "  --fps 50|25         frames a second of the video (default 50, one a tick; 25 keeps\n"
    "                      every second frame, and the run then lasts a whole number of\n"
    "                      video frames)\n"
    "  --scale N           enlarge the video N times, 1 to 16, each pixel an N x N block\n"
    "  --quality low|medium|high  how much detail .mp4 and .webm keep (default high)\n"
    "  --crf N             the encoder's constant rate factor instead: 0 (best) to 51 for\n"
    "                      .mp4, 0 to 63 for .webm\n"
    "  --page-color #RRGGBB  the colour of a page that names none and of the page under\n"
    "                      a bare file (default #C0C0C0, the classic page grey)\n"
    "  --click-at S[@X,Y]  press and release the left button at S seconds of virtual time\n"
    "                      (after the tick due at the same moment), at X,Y of the frames\n"
    "                      (default: the middle of the shown embed, or of the first one\n"
    "                      with --window). A single click asks for the playlist's next\n"
    "                      animation one to two seconds later; a second click before that\n"
    "                      toggles the zoom to the browser's whole window.\n"
    "  --right-click-at S[@X,Y]  the same with the right button: it pauses or resumes the\n"
    "                      music, or asks for the music of the playlist's entry, after\n"
    "                      which the player asks for its sound\n"
    "\n"
    "At least one of --out, --gif, --video and --audio is needed. The same command line\n"
    "writes the same bytes (for .mp4 and .webm, with the same versions of the encoder\n"
    "libraries). Nothing is left behind when the render fails: frames, the GIF, the video\n"
    "and the sound are written under temporary names and put in place at the end. On a\n"
    "terminal a progress bar shows the frames done, the speed and the time left.\n"
    "\n"
    "Exit status: 0 when the frames were written, 1 when the page or file cannot be\n"
    "fetched or shown, the loader refuses an animation file, the page has no such embed or\n"
    "an output cannot be written, 2 for a wrong command line. Stopped by Ctrl+C or SIGTERM, it "
    "removes what it\n"
    "wrote and ends by that signal (a shell reports 130 or 143).\n";

constexpr int32_t kTickMs = 20;
constexpr int32_t kTicksPerSecond = 1000 / kTickMs;
// A GIF counts its delays in whole hundredths of a second, so the tick has to stay a multiple of
// 10 ms: 20 ms gives 2.
constexpr int kGifDelay = kTickMs / 10;      // hundredths of a second
constexpr int32_t kMaxFrames = 90000;        // 30 minutes
constexpr int32_t kMaxOnePassFrames = 3000;  // a minute, when the file sets the length
constexpr COLORREF kClassicPageGrey = RGB(192, 192, 192);
constexpr int16_t kDefaultViewWidth = 640;  // the browser's view of a page
constexpr int16_t kDefaultViewHeight = 480;
constexpr int32_t kDefaultPageFrames = 10 * kTicksPerSecond;
constexpr int16_t kMaxPluginSide = 4096;

// A press and release of a button at a virtual time, at a point of the frames (or, without one,
// in the middle of the shown embed).
struct Click {
    int64_t ms = 0;
    bool right = false;
    // Set together or not at all: RunRender tests x alone before it reads both.
    std::optional<int16_t> x, y;
};

struct RenderOptions {
    std::string file;
    // Left empty unless given, so that an explicit --embed 1 can be told from the default and
    // refused beside --window.
    std::optional<int> embed;
    bool window = false;
    std::string eventsPath;
    // Set as a pair, so a test of width alone tells whether there is a size.
    std::optional<int16_t> width, height;
    // Also holds --seconds, turned into frames. When empty, RunRender picks the length: one pass
    // of a local animation file, else kDefaultPageFrames.
    std::optional<int32_t> frames;
    std::string outDir;
    std::string gifPath;
    COLORREF pageColour = kClassicPageGrey;
    std::vector<Click> clicks;  // virtual milliseconds from the start, ascending
    VideoOptions video;
};

// ---- Arguments ----------------------------------------------------------------------------------

// A plain decimal number of seconds (digits with an optional fraction), not negative.
bool ParseSeconds(std::string_view text, double highest, double& value) {
    // strtod would also take signs, exponents, hexadecimal and "inf"; letting through digits and
    // one point keeps those out. "5." and ".5" pass, "1.2.3" and a lone "." do not.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
        std::count(text.begin(), text.end(), '.') > 1 || text == ".") {
        return false;
    }
    value = std::strtod(std::string(text).c_str(), nullptr);
    // A string of digits too long for a double turns into infinity and is refused here.
    return std::isfinite(value) && value <= highest;
}

bool ParseSize(std::string_view text, int16_t& width, int16_t& height) {
    int64_t w = 0, h = 0;
    // The limits passed here are what lets the results fit in 16 bits below. On a mistake the
    // outputs keep their old values.
    if (!ParseWidthByHeight(text, 1, kMaxPluginSide, w, h))
        return false;
    width = static_cast<int16_t>(w);
    height = static_cast<int16_t>(h);
    return true;
}

bool ParseColour(std::string_view text, COLORREF& colour) {
    // Checking the length and the digits first means that the three substr calls below stay in
    // range and strtoul sees two hex digits each time.
    if (text.size() != 7 || text[0] != '#' ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string_view::npos) {
        return false;
    }
    const auto channel = [&](size_t at) {
        return static_cast<BYTE>(
            std::strtoul(std::string(text.substr(at, 2)).c_str(), nullptr, 16));
    };
    // The channels start after the '#': "#FF8000" gives red 255 at offset 1, green 128 at 3 and
    // blue 0 at 5.
    colour = RGB(channel(1), channel(3), channel(5));
    return true;
}

// Reads the command line into `o`; on a mistake returns false with the message in `error`.
bool ParseArguments(int argc, const char* const* argv, RenderOptions& o, bool& help,
                    std::string& error) {
    // The names SplitArguments is told about, next to the video options. A new name in kValued
    // needs its own branch in the loop below, because the last else there takes whatever is left
    // for a click.
    static constexpr std::string_view kFlags[] = {"--window"};
    static constexpr std::string_view kValued[] = {
        "--size",       "--frames",   "--seconds",        "--out",   "--gif",
        "--page-color", "--click-at", "--right-click-at", "--embed", "--events"};
    const auto valued = [](std::string_view name) {
        return std::find(std::begin(kValued), std::end(kValued), name) != std::end(kValued) ||
               IsVideoOption(name);
    };
    std::vector<CommandArgument> arguments;
    if (!SplitArguments(argc, argv, kFlags, valued, arguments, help, error))
        return false;
    // Help leaves before the checks at the end, so `--help` needs neither a file nor an output.
    if (help)
        return true;
    // Tells which of --frames and --seconds filled o.frames; it means nothing while o.frames is
    // empty.
    bool seconds = false;
    for (const CommandArgument& a : arguments) {
        const std::string_view name = a.name;
        const std::string& v = a.value;
        if (name.empty()) {
            if (!o.file.empty()) {
                error = "one file at a time, got '" + o.file + "' and '" + v + "'";
                return false;
            }
            o.file = v;
            continue;
        }
        if (name == "--window") {
            o.window = true;
            continue;
        }
        // Puts the option and its value in front of the hint and returns false, so a branch can
        // report and leave in one statement.
        const auto bad = [&](const char* wanted) {
            error = std::string(name) + " '" + v + "': " + wanted;
            return false;
        };
        if (IsVideoOption(name)) {
            if (!ParseVideoOption(name, v, o.video, error))
                return false;
        } else if (name == "--size") {
            int16_t w = 0, h = 0;
            if (!ParseSize(v, w, h))
                return bad("give the window's width and height, 1 to 4096 each, as WxH");
            o.width = w;
            o.height = h;
        } else if (name == "--frames" || name == "--seconds") {
            // Repeating the same option is allowed and the last one wins; `--frames 100 --seconds
            // 2` is refused, as the two share o.frames.
            if (o.frames && seconds != (name == "--seconds")) {
                error = "give --frames or --seconds, not both";
                return false;
            }
            seconds = name == "--seconds";
            if (seconds) {
                double s = 0;
                // The upper limit is 90000 / 50 = 1800 seconds. The second test refuses times that
                // round to no frame at all: 0.004 seconds is 0.2 of a tick.
                if (!ParseSeconds(v, kMaxFrames / double{kTicksPerSecond}, s) ||
                    std::llround(s * kTicksPerSecond) < 1) {
                    return bad("give a time from 0.02 to 1800 seconds");
                }
                // Rounds to the nearest tick, halves upward: 1.25 seconds is 62.5 ticks and
                // becomes 63 frames.
                o.frames = static_cast<int32_t>(std::llround(s * kTicksPerSecond));
            } else {
                int64_t n = 0;
                if (!ParseWholeNumber(v, 1, kMaxFrames, n))
                    return bad("give a number of frames from 1 to 90000");
                o.frames = static_cast<int32_t>(n);
            }
        } else if (name == "--out" || name == "--gif") {
            if (v.empty())
                return bad("give a path");
            (name == "--out" ? o.outDir : o.gifPath) = v;
        } else if (name == "--page-color") {
            if (!ParseColour(v, o.pageColour))
                return bad("give a colour as #RRGGBB, for instance #C0C0C0");
        } else if (name == "--embed") {
            int64_t n = 0;
            if (!ParseWholeNumber(v, 1, 256, n))
                return bad("give the number of an embed of the page, 1 for the first");
            o.embed = static_cast<int>(n);
        } else if (name == "--events") {
            if (v.empty())
                return bad("give a path");
            o.eventsPath = v;
        } else {
            // SECONDS or SECONDS@X,Y.
            Click click;
            click.right = name == "--right-click-at";
            const size_t at = v.find('@');
            double s = 0;
            // Without an '@', `at` is npos and substr takes the whole value as the time.
            if (!ParseSeconds(v.substr(0, at), kMaxFrames / double{kTicksPerSecond}, s))
                return bad("give a time in seconds from 0 to 1800, then @X,Y for a point");
            if (at != std::string::npos) {
                const std::string point = v.substr(at + 1);
                const size_t comma = point.find(',');
                int64_t x = 0, y = 0;
                // The limit of 8191 just keeps the numbers within 16 bits. Whether the point lies
                // inside the frames is checked in RunRender, once the session has told how large
                // they are.
                if (comma == std::string::npos ||
                    !ParseWholeNumber(point.substr(0, comma), 0, 8191, x) ||
                    !ParseWholeNumber(point.substr(comma + 1), 0, 8191, y))
                    return bad("give the point as @X,Y in the frames' pixels");
                click.x = static_cast<int16_t>(x);
                click.y = static_cast<int16_t>(y);
            }
            // Clicks keep millisecond precision and are not rounded to ticks: 0.53 seconds stays
            // 530 ms, between the ticks at 520 and 540.
            click.ms = std::llround(s * 1000);
            o.clicks.push_back(click);
        }
    }
    // These checks wait until the whole line is read, since the options may come in any order.
    if (o.file.empty()) {
        error = "no page, URL or file given";
        return false;
    }
    if (o.window && o.embed) {
        error = "give --embed N or --window, not both";
        return false;
    }
    // The event log does not count as an output here, so --events alone is refused.
    if (o.outDir.empty() && o.gifPath.empty() && o.video.videoPath.empty() &&
        o.video.audioPath.empty()) {
        error =
            "nothing to write: give --out DIR, --gif FILE.gif, --video FILE or --audio FILE.wav";
        return false;
    }
    if (!CheckVideoOptions(o.video, error))
        return false;
    // RunRender walks the clicks with one index and takes the last one as the latest, so they must
    // be in order of time. The stable sort keeps clicks at the same millisecond in the order of
    // the command line.
    std::stable_sort(o.clicks.begin(), o.clicks.end(),
                     [](const Click& a, const Click& b) { return a.ms < b.ms; });
    return true;
}

// ---- Outputs ------------------------------------------------------------------------------------

std::string FrameName(int32_t k) {
    char name[32];
    // Four digits are the least, not the most: frame 7 is frame-0007.png and frame 12345 is
    // frame-12345.png.
    std::snprintf(name, sizeof name, "frame-%04d.png", static_cast<int>(k));
    return name;
}

// Reads errno as it stands, so it belongs right after the call that failed, before another one can
// change it.
std::string Reason() {
    return std::strerror(errno);
}

// The frames and the GIF, written under temporary names and put in place only by Commit; what
// was written is removed again when the render fails (or Commit is never reached).
class PendingOutputs {
public:
    PendingOutputs() = default;
    // Not copyable: the destructor of a copy would remove files that the other object still has to
    // put in place.
    PendingOutputs(const PendingOutputs&) = delete;
    PendingOutputs& operator=(const PendingOutputs&) = delete;
    ~PendingOutputs() {
        if (!committed_)
            Discard();
    }

    // Frames go to a hidden folder inside `dir` (made when missing) until the end.
    bool PrepareDirectory(const std::string& dir, std::string& error) {
        struct stat st {};
        // An existing path must be a directory. When stat fails, just a missing path (ENOENT)
        // leads on to mkdir, which makes one level: the parent must exist already.
        if (::stat(dir.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                error = "cannot write frames to " + dir + ": it is not a directory";
                return false;
            }
        } else if (errno != ENOENT || ::mkdir(dir.c_str(), 0777) != 0) {
            error = "cannot make " + dir + ": " + Reason();
            return false;
        } else {
            // Remembered so that Discard removes a folder made by this run and leaves one that was
            // there before.
            madeDir_ = true;
        }
        dir_ = dir;
        // Lying inside `dir`, the staging folder is on the same file system, so Commit can move
        // the frames by renaming them. The process id keeps two runs into one folder apart.
        staging_ = dir + "/.klavox-render-" + std::to_string(::getpid());
        if (::mkdir(staging_.c_str(), 0777) != 0) {
            error = "cannot write to " + dir + ": " + Reason();
            // An empty staging_ tells Commit and Discard that there is no staging folder to deal
            // with.
            staging_.clear();
            return false;
        }
        return true;
    }

    std::string GifStagingPath(const std::string& gif) {
        gif_ = gif;
        // The partial file stands beside its final place, so that a rename can put it there: for
        // process 1234, out.gif is written as out.gif.partial-1234. It is noted before it exists,
        // so a GIF that fails halfway through opening is removed too.
        gifStaging_ = gif + ".partial-" + std::to_string(::getpid());
        return gifStaging_;
    }

    // Where a file is written until the end, when it is put in place as `path`.
    std::string StageFile(const std::string& path) {
        // The staged name ends in the suffix and not in the file's own extension, so a writer that
        // is given it cannot tell the format from the name.
        files_.emplace_back(path + ".partial-" + std::to_string(::getpid()), path);
        // Returned by value: a reference into files_ would dangle once a later call makes the
        // vector grow.
        return files_.back().first;
    }

    // Where frame k is written until the end; it counts as written from then on.
    std::string StageFrame(int32_t k) {
        // Holds the highest index plus one, so after frame 4 it is 5. Counting before the write
        // makes Discard remove a half-written frame as well.
        frames_ = std::max(frames_, k + 1);
        return staging_ + "/" + FrameName(k);
    }

    // To be called when all writers are closed. A rename replaces a file that already has the
    // final name, so a second run into the same place overwrites the first one's frames.
    bool Commit(std::string& error) {
        for (int32_t k = 0; k < frames_; ++k) {
            const std::string from = staging_ + "/" + FrameName(k);
            const std::string to = dir_ + "/" + FrameName(k);
            if (std::rename(from.c_str(), to.c_str()) != 0) {
                error = "cannot put " + to + " in place: " + Reason();
                return false;
            }
        }
        // rmdir takes empty folders only, so this has to follow the renames that move the frames
        // out.
        if (!staging_.empty())
            ::rmdir(staging_.c_str());
        if (!gifStaging_.empty() && std::rename(gifStaging_.c_str(), gif_.c_str()) != 0) {
            error = "cannot put " + gif_ + " in place: " + Reason();
            return false;
        }
        for (const auto& [staged, path] : files_) {
            if (std::rename(staged.c_str(), path.c_str()) != 0) {
                error = "cannot put " + path + " in place: " + Reason();
                return false;
            }
        }
        // Set after the last rename, so that a failure on the way still leaves the destructor to
        // clear what is staged.
        committed_ = true;
        return true;
    }

private:
    // Runs from the destructor and ignores errors, since some of the files may not exist yet. The
    // frames go before their folder, and the staging folder before `dir`, because rmdir refuses a
    // folder with something in it; for the same reason a new folder that has since received other
    // files stays.
    void Discard() {
        if (!staging_.empty()) {
            for (int32_t k = 0; k < frames_; ++k)
                std::remove((staging_ + "/" + FrameName(k)).c_str());
            ::rmdir(staging_.c_str());
            if (madeDir_)
                ::rmdir(dir_.c_str());
        }
        if (!gifStaging_.empty())
            std::remove(gifStaging_.c_str());
        for (const auto& file : files_)
            std::remove(file.first.c_str());
    }

    std::string dir_, staging_, gif_, gifStaging_;
    std::vector<std::pair<std::string, std::string>> files_;  // staged, final
    bool madeDir_ = false;
    // One more than the highest frame index staged; Commit and Discard both count up to it.
    int32_t frames_ = 0;
    bool committed_ = false;
};

// ---- Playing ------------------------------------------------------------------------------------

// Ticks from the start until the last record has ended once: two ticks of waiting for the
// re-layout, then n + 1 ticks for each record of n steps, up to and including the record index
// the player plays last before it wraps.
int32_t TicksForOnePass() {
    // Reads the shared drawing and player state, so LoadAnimation must have succeeded before.
    const std::span<const uint8_t> records = BlockBytes(drawing.animationBuffer);
    int64_t ticks = 2;
    // The sum stops growing at the cap, so a file with many records does not have to be walked to
    // its end.
    for (int32_t i = 0; i <= player.lastRecordIndex && ticks < kMaxOnePassFrames; ++i) {
        // A record that cannot be found, or one with a negative step count, counts as 0 steps and
        // takes one tick. Two records of 4 and 0 steps give 2 + 5 + 1 = 8 ticks.
        const auto record = AnimationRecordAt(records, i);
        ticks += std::max<int16_t>(record ? GetSteps(*record) : 0, 0) + 1;
    }
    // The last record added can overshoot the cap: 2990 ticks and a record of 40 steps make 3031,
    // cut to 3000.
    return static_cast<int32_t>(std::min<int64_t>(ticks, kMaxOnePassFrames));
}

// Returns the exit status for a wrong command line, so that a caller can report and leave in one
// statement. It does not stop the session; that is left to the caller.
int Usage(const std::string& message, std::ostream& err) {
    err << "klavox render: " << message << "\nTry 'klavox render --help'.\n";
    return kExitUsage;
}

}  // namespace

// Works in stages: read the arguments, settle the window's size, start the session, check the
// clicks against the real frame size, open the outputs, play tick by tick, close the writers,
// commit, report. The order in which the locals are declared matters, since they are destroyed in
// reverse on each early return: first the writers, then the staged files, then the signal watch,
// and last the session.
int RunRender(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    RenderOptions o;
    bool help = false;
    std::string error;
    if (!ParseArguments(argc, argv, o, help, error))
        return Usage(error, err);
    if (help) {
        out << kRenderUsage;
        return kExitOk;
    }

    // A bare animation file is shown by the plug-in as a whole page. Without --size its window
    // takes the file's design size, which the player's loader tells, and one row more: the
    // player keeps it one row shorter, so the design is drawn at scale 1. The frames leave that
    // row out and are the design size.
    const bool pluginFile = IsPluginFile(o.file);
    // Just a local .nmz file is loaded ahead of the session to learn its size and length. An
    // animation given by URL is fetched by the browser later, so it gets the default view and the
    // default length of a page.
    const bool animationFile = pluginFile && !browser::LooksLikeUrl(o.file) &&
                               browser::UrlExtension(browser::FileUrlFromPath(o.file)) == "nmz";
    const bool designSized = !o.width && animationFile;
    std::optional<int32_t> onePass;
    if (animationFile) {
        if (!LoadAnimation("render", o.file, err))
            return kExitFailure;
        // The height must stay below kMaxPluginSide, not reach it, because the window gets one row
        // more: a design 4095 high makes a window of 4096.
        if (designSized && (drawing.designWidth < 1 || drawing.designWidth > kMaxPluginSide ||
                            drawing.designHeight < 1 || drawing.designHeight >= kMaxPluginSide)) {
            err << "klavox render: " << o.file << ": the design size is " << drawing.designWidth
                << " x " << drawing.designHeight << "; give the window's size with --size WxH\n";
            return kExitFailure;
        }
        // Worked out with --size as well, as the length depends on the records and not on the
        // window.
        onePass = TicksForOnePass();
        if (designSized) {
            o.width = static_cast<int16_t>(drawing.designWidth);
            o.height = static_cast<int16_t>(drawing.designHeight);
        }
    }
    // Reached without --size by pages, URLs and bare files other than a local animation.
    if (!o.width) {
        o.width = kDefaultViewWidth;
        o.height = kDefaultViewHeight;
    }
    SessionOptions sessionOptions;
    sessionOptions.target = o.file;
    sessionOptions.viewWidth = *o.width;
    // For a design of 320 x 200 the view is 320 x 201; the frames are cut back to 200 rows below.
    sessionOptions.viewHeight = static_cast<int16_t>(*o.height + (designSized ? 1 : 0));
    sessionOptions.pageColour = o.pageColour;
    sessionOptions.embed = o.embed.value_or(1);
    sessionOptions.window = o.window;
    Session session;
    if (!StartSession(sessionOptions, &session, &error)) {
        err << "klavox render: " << o.file << ": " << error << "\n";
        // The guard that ends the session is declared further down, so the returns before it have
        // to call StopSession themselves.
        StopSession();
        return kExitFailure;
    }
    // The frames of a whole-page plug-in leave out the row the player keeps for itself.
    win16::IRect area = session.area;
    // With --window the frames show the whole browser window, so nothing is cut. Otherwise min can
    // shorten the area but not stretch it past what the session reported.
    if (pluginFile && !o.window)
        area.bottom = std::min(area.bottom, area.top + *o.height);
    const auto frameWidth = static_cast<int16_t>(area.right - area.left);
    const auto frameHeight = static_cast<int16_t>(area.bottom - area.top);
    const int32_t ticksPerVideoFrame = o.video.TicksPerFrame();
    // An explicit length comes first, then one pass of a local animation, then the ten seconds for
    // a page.
    int32_t frames = o.frames.value_or(onePass.value_or(kDefaultPageFrames));
    // With 2 ticks to a video frame, 101 ticks become 102. The outer remainder keeps an even count
    // as it is: for 100 the bracket gives 2, which turns into 0.
    if (!o.video.videoPath.empty())  // the video ends with a whole frame
        frames += (ticksPerVideoFrame - frames % ticksPerVideoFrame) % ticksPerVideoFrame;
    const int64_t endMs = int64_t{frames} * kTickMs;
    // The clicks are sorted, so testing the last one covers them all. A click at exactly endMs is
    // allowed, because the loop's last tick falls there: 50 frames end at 1000 ms, so 1.0 seconds
    // passes and 1.001 does not.
    if (!o.clicks.empty() && o.clicks.back().ms > endMs) {
        char message[160];
        std::snprintf(
            message, sizeof message, "a click at %.3f comes after the last frame, at %.2f seconds",
            static_cast<double>(o.clicks.back().ms) / 1000.0, static_cast<double>(endMs) / 1000.0);
        StopSession();
        return Usage(message, err);
    }
    for (const Click& c : o.clicks) {
        // Coordinates count from 0, so in frames 320 wide the last valid x is 319. The parser has
        // already refused negative ones.
        if (c.x && (*c.x >= frameWidth || *c.y >= frameHeight)) {
            StopSession();
            return Usage("a click at @" + std::to_string(*c.x) + "," + std::to_string(*c.y) +
                             " lies outside the frames of " + std::to_string(frameWidth) + " x " +
                             std::to_string(frameHeight),
                         err);
        }
    }
    // From here on each return ends the session through this guard, after the objects declared
    // below it are gone.
    struct SessionEnd {
        ~SessionEnd() { StopSession(); }
    } sessionEnd;

    // Declared before the outputs, so that it watches until they have been removed.
    InterruptWatch interrupt;
    // Declared before the writers, so that on an early return they are destroyed first and their
    // staged files are removed afterwards.
    PendingOutputs outputs;
    GifWriter gif;
    if (!o.outDir.empty() && !outputs.PrepareDirectory(o.outDir, error)) {
        err << "klavox render: " << error << "\n";
        return kExitFailure;
    }
    if (!o.gifPath.empty() &&
        !gif.Open(outputs.GifStagingPath(o.gifPath), frameWidth, frameHeight, error)) {
        err << "klavox render: cannot create " << o.gifPath << ": " << error << "\n";
        return kExitFailure;
    }

    VideoWriter video;
    VideoSettings videoSettings;
    if (!o.video.videoPath.empty()) {
        // A COLORREF keeps red in its lowest byte, while this value has red on top: #FF8000 is the
        // COLORREF 0x0080FF and becomes 0xFF8000 here.
        const uint32_t page = (uint32_t{GetRValue(o.pageColour)} << 16) |
                              (uint32_t{GetGValue(o.pageColour)} << 8) | GetBValue(o.pageColour);
        // This check needs the size of the frames, so it could not be made while the arguments
        // were read; a refusal still counts as a wrong command line.
        if (!VideoSettingsFor(o.video, frameWidth, frameHeight, page, true, videoSettings, error))
            return Usage(error, err);
        if (!video.Open(outputs.StageFile(o.video.videoPath), videoSettings, error)) {
            err << "klavox render: cannot create " << o.video.videoPath << ": " << error << "\n";
            return kExitFailure;
        }
    }

    // The run's sound, from the mixer, for the video's track and the WAV file.
    const bool sound = !o.video.videoPath.empty() || !o.video.audioPath.empty();
    WavWriter wav;
    if (!o.video.audioPath.empty() && !wav.Open(outputs.StageFile(o.video.audioPath), error)) {
        err << "klavox render: cannot create " << o.video.audioPath << ": " << error << "\n";
        return kExitFailure;
    }
    SoundCapture capture;
    // The capture starts at the first tick, 20 ms in, because that is when frame 0 appears. Its
    // length is one tick of sound for each frame: at 882 samples a tick, 50 frames need 44,100.
    if (sound && !capture.Start(static_cast<DWORD>(session.start + kTickMs),
                                int64_t{frames} * win16::kAudioFramesPerTick, error)) {
        err << "klavox render: cannot play the sound: " << error << "\n";
        return kExitFailure;
    }
    // Gives the same samples to the video and the WAV file, whichever are wanted. It reports a
    // failure itself, so the callers just return.
    const auto passSound = [&](const std::vector<int16_t>& samples) {
        if (!o.video.videoPath.empty() && !video.AddSound(samples, error)) {
            err << "klavox render: " << o.video.videoPath << ": " << error << "\n";
            return false;
        }
        if (!o.video.audioPath.empty() && !wav.Add(samples, error)) {
            err << "klavox render: " << o.video.audioPath << ": " << error << "\n";
            return false;
        }
        return true;
    };

    // The bar redraws itself with control codes, so it is shown only when err is the real standard
    // error and that is a terminal. A pipe, a file or another stream passed in by the caller gets
    // none.
    ProgressBar progress(err, frames, &err == &std::cerr && ::isatty(STDERR_FILENO));
    size_t nextClick = 0;
    win16::FrameReader frameReader;  // the frame, updated where the screen changed
    for (int32_t k = 0; k < frames; ++k) {
        // Frame k shows the screen after tick k + 1, so frame 0 is taken at 20 ms.
        const int64_t tickMs = int64_t{k + 1} * kTickMs;
        bool ran = true;
        // Takes the clicks due up to and including this tick. For one at 30 ms, the messages run
        // to 30, the button is pressed and released, and the rest of the way to 40 follows below.
        for (; nextClick < o.clicks.size() && o.clicks[nextClick].ms <= tickMs; ++nextClick) {
            const Click& c = o.clicks[nextClick];
            // Running up to the click's own time first lets a timer due at that moment go before
            // the click. Once a run has failed, `ran` stays false and the later runs are skipped.
            ran = ran && win16::RunMessagesUntil(static_cast<DWORD>(session.start + c.ms)) ==
                             win16::LoopResult::Deadline;
            // Points on the command line count from the corner of the frames, so the area's corner
            // is added to get screen coordinates. The session's own point is on the screen
            // already.
            const auto x = static_cast<int16_t>(c.x ? area.left + *c.x : session.pointX);
            const auto y = static_cast<int16_t>(c.y ? area.top + *c.y : session.pointY);
            const auto button = c.right ? win16::MouseButton::Right : win16::MouseButton::Left;
            browser::LogBrowserEvent(std::string(c.right ? "right-click " : "click ") +
                                     std::to_string(x) + "," + std::to_string(y));
            win16::PressMouseButton(button, x, y);
            win16::ReleaseMouseButton(button, x, y);
        }
        ran = ran && win16::RunMessagesUntil(static_cast<DWORD>(session.start + tickMs)) ==
                         win16::LoopResult::Deadline;
        // A result other than Deadline means that the wanted time was not reached, so the screen
        // would not show the state at this tick; the render ends without outputs.
        if (!ran) {
            err << "klavox render: " << o.file << ": the player did not come to rest at " << tickMs
                << " ms\n";
            return kExitFailure;
        }
        if (!o.outDir.empty()) {
            const std::string path = outputs.StageFrame(k);
            if (!win16::SaveSurfacePng(win16::ScreenSurface(), &area, path.c_str())) {
                err << "klavox render: cannot write " << o.outDir << "/" << FrameName(k) << "\n";
                return kExitFailure;
            }
        }
        // At 25 frames a second this picks ticks k = 0, 2, 4 and so on. PNG files and the GIF
        // still get each tick.
        const bool videoFrame = !o.video.videoPath.empty() && k % ticksPerVideoFrame == 0;
        // The pixels are read once and shared by the GIF and the video; a run that writes just PNG
        // files or sound skips the read.
        if (!o.gifPath.empty() || videoFrame) {
            const std::vector<uint32_t>& picture = frameReader.Read(win16::ScreenSurface(), area);
            if (!o.gifPath.empty() && !gif.AddFrame(picture, kGifDelay, error)) {
                err << "klavox render: " << o.gifPath << ": " << error << "\n";
                return kExitFailure;
            }
            if (videoFrame && !video.AddFrame(picture, error)) {
                err << "klavox render: " << o.video.videoPath << ": " << error << "\n";
                return kExitFailure;
            }
        }
        if (sound && !passSound(capture.Take()))
            return kExitFailure;
        progress.Update(k + 1);
        // Looked at after a whole tick, so a signal does not cut a frame or its sound in two.
        if (interrupt.StopSignal() != 0)
            break;
    }
    progress.Finish();
    // The sound runs one tick behind the frames: with 50 frames the last picture appears at 1000
    // ms and its sound lasts until 1020. An interrupted run skips all this, as its outputs are
    // thrown away.
    if (sound && interrupt.StopSignal() == 0) {
        // The last frame is on screen until the next tick: its sound ends there.
        win16::RunMessagesUntil(static_cast<DWORD>(session.start + int64_t{frames + 1} * kTickMs));
        if (!passSound(capture.Take()))
            return kExitFailure;
        if (!capture.Stop(error)) {
            err << "klavox render: the sound: " << error << "\n";
            return kExitFailure;
        }
        // Collects what is left after Stop. It has to come before either writer is closed, because
        // passSound still feeds both.
        if (!passSound(capture.Take()))
            return kExitFailure;
        if (!o.video.audioPath.empty() && !wav.Close(error)) {
            err << "klavox render: " << o.video.audioPath << ": " << error << "\n";
            return kExitFailure;
        }
    }
    // The video is closed after the last sound has been added to its track.
    if (!o.video.videoPath.empty() && interrupt.StopSignal() == 0 && !video.Close(error)) {
        err << "klavox render: " << o.video.videoPath << ": " << error << "\n";
        return kExitFailure;
    }
    // Asked again after the writers have closed, so a signal that came while they were finishing
    // is honoured too. Nothing has been committed yet, so returning here discards the staged
    // files.
    if (const int signal = interrupt.StopSignal(); signal != 0) {
        err << "klavox render: stopped by a signal; nothing was written\n";
        return ExitStatusForSignal(signal);  // the outputs go as they are destroyed
    }
    // Written after the run, so that the log holds its events, and before Commit, which puts it in
    // place along with the other files.
    if (!o.eventsPath.empty() && !WriteSessionEvents(outputs.StageFile(o.eventsPath), &error)) {
        err << "klavox render: " << error << "\n";
        return kExitFailure;
    }
    // The GIF has to be complete before Commit renames it; the WAV file and the video were closed
    // above. If closing fails, Commit is not reached and the staged files are removed.
    if ((!o.gifPath.empty() && !gif.Close(error)) || !outputs.Commit(error)) {
        err << "klavox render: " << error << "\n";
        return kExitFailure;
    }

    // Shared by the frames and the GIF, then overwritten for the video and again for the sound, so
    // the lines below must keep their order.
    char summary[96];
    std::snprintf(summary, sizeof summary, "%d frames of %d x %d, %.2f seconds",
                  static_cast<int>(frames), static_cast<int>(frameWidth),
                  static_cast<int>(frameHeight), static_cast<double>(endMs) / 1000.0);
    if (!o.outDir.empty()) {
        out << o.outDir << "/" << FrameName(0) << " to " << FrameName(frames - 1) << ": " << summary
            << "\n";
    }
    if (!o.gifPath.empty())
        out << o.gifPath << ": " << summary << "\n";
    if (!o.video.videoPath.empty()) {
        // Gives the encoded size, which can differ from the frames through --scale or an added row
        // or column. The division leaves no remainder, as frames was rounded up to a multiple
        // above.
        std::snprintf(summary, sizeof summary, "%d frames of %d x %d at %d a second, %.2f seconds",
                      static_cast<int>(frames / ticksPerVideoFrame),
                      static_cast<int>(VideoEncodedSide(videoSettings.container, frameWidth,
                                                        videoSettings.scale)),
                      static_cast<int>(VideoEncodedSide(videoSettings.container, frameHeight,
                                                        videoSettings.scale)),
                      static_cast<int>(videoSettings.framesPerSecond),
                      static_cast<double>(endMs) / 1000.0);
        out << o.video.videoPath << ": " << summary << "\n";
    }
    if (!o.video.audioPath.empty()) {
        // A frame here is one pair of left and right samples, not a picture: 44,100 of them make
        // 1.00 seconds. The count is what the capture delivered, not what was asked for.
        std::snprintf(summary, sizeof summary, "%lld frames of 44,100 Hz stereo, %.2f seconds",
                      static_cast<long long>(capture.FramesTaken()),
                      static_cast<double>(capture.FramesTaken()) / win16::kAudioSampleRate);
        out << o.video.audioPath << ": " << summary << "\n";
    }
    return kExitOk;
}
