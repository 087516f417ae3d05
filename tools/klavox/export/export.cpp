// `klavox export SOURCE --to DIR`: every page of a site that holds players, each rendered in a
// process of its own into a video (or GIF, or PNG frames) and a poster, with an index.html of
// the posters and a manifest.json of every page; resumable, and shared out over machines by
// --shard K/N.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "browser/archive/web_archive.h"
#include "tools/klavox/export/export_page_job.h"
#include "tools/klavox/export/export_pages.h"
#include "tools/klavox/export/export_records.h"
#include "tools/klavox/export/process_jobs.h"
#include "tools/klavox/klavox_cli.h"
#include "tools/klavox/outputs/video_options.h"
#include "tools/klavox/render/render_options.h"
#include "tools/klavox/shared/command_line.h"
#include "tools/klavox/shared/interruption.h"
#include "tools/klavox/shared/progress_bar.h"

namespace {

// The browsers of one user share drive C:, whose cache takes ten of them at once.
constexpr int64_t kMaxJobs = 10;
// Upper limit for both numbers of --shard; K is also held to N.
constexpr int64_t kMaxShards = 1000000;
// The video names double as file extensions when the render's command line is made up; gif and png
// get an output option of their own there.
constexpr std::string_view kFormats[] = {"mp4", "webm", "mkv", "gif", "png"};
// The options of `klavox render` that every page's render takes as they are given.
constexpr std::string_view kRenderOptions[] = {"--size", "--page-color", "--scale"};

// The defaults and limits told here are set elsewhere in the code, such as kMaxJobs and the "20"
// of --seconds, and have to be changed together with them.
constexpr std::string_view kExportUsage =
    "Usage: klavox export SOURCE --to DIR [--format mp4|webm|mkv|gif|png] [--seconds S]\n"
    "                     [--jobs N] [--shard K/N] [--no-walk] [--mute]\n"
    "                     [--quiet | --verbose] [-y]\n"
    "                     [--size WxH] [--page-color #RRGGBB]\n"
    "                     [--fps 50|25] [--scale N] [--quality low|medium|high | --crf N]\n"
    "\n"
    "Renders every page of a site that holds players, each as one output with a poster, into\n"
    "the folder DIR (made when missing), with an index.html of the posters linking the\n"
    "outputs and a manifest.json of every page: its URL, title, capture date where known,\n"
    "outputs, length, status, exit status and errors.\n"
    "\n"
    "SOURCE is\n"
    "  a folder      every HTML page in it (and in the folders below, hidden ones left out)\n"
    "                with an embed of type application/x-KLAVOX or naming an .nmz file, and\n"
    "                every .nmz file, shown as a whole page at its design size\n"
    "  a list        a text file of URLs (http:, https: or file:), one a line; blank lines\n"
    "                and lines starting with # are passed over. Each page is fetched by its\n"
    "                job: one without a player is recorded as such\n"
    "  an archive    a web archive (.warc, .warc.gz, .wacz): every captured page holding a\n"
    "                player, each URL once, as its replay shows it (the capture the package\n"
    "                lists, else the latest), replayed from the archive alone\n"
    "\n"
    "Each page is rendered as `klavox render PAGE --window` renders it, under virtual time, in\n"
    "a process of its own, the whole browser window for S seconds with the music on: a right\n"
    "click on the page's first player 0.5 s into the run asks for its music. The playlist of\n"
    "that player is walked by clicks: the run is shared evenly among its first entries, at\n"
    "least 5 seconds each, as many as fit; a left click at the start of each share asks for\n"
    "the next entry (never past the last, which would follow the player's link), and a right\n"
    "click 2.5 s later for that entry's music. An entry that names no music gets no right\n"
    "click. The poster is the frame in the middle of the run.\n"
    "\n"
    "DIR/NAME.mp4 (.webm, .mkv, .gif, or the folder DIR/NAME of PNG frames) and\n"
    "DIR/NAME.poster.png are a page's outputs; NAME comes from the page's path or URL, of\n"
    "letters, digits, - and _ alone, so no page's output lands outside DIR.\n"
    "\n"
    "Options:\n"
    "  --to DIR            the output folder (required)\n"
    "  --format F          mp4 (H.264 and AAC, the default), webm (VP9 and Opus), mkv\n"
    "                      (lossless FFV1 and PCM), gif, or png (a folder of frames)\n"
    "  --seconds S         each page's length, 0.04 to 1800 seconds (default 20), made a\n"
    "                      whole number of 0.04 s\n"
    "  --jobs N            pages rendered at once, each by a process of its own, 1 to 10\n"
    "                      (default: one a processor of this machine, at most 10: the\n"
    "                      browsers of one user share drive C:, whose cache takes ten)\n"
    "  --shard K/N         take only every N-th page from the K-th (1 <= K <= N), so that N\n"
    "                      machines, or N jobs of a job runner, share a large source: every\n"
    "                      one lists the same pages and names them alike, and they may\n"
    "                      write to one shared DIR\n"
    "  --no-walk           stay with each page's first animation: no left clicks\n"
    "  --mute              no right clicks, so no music or sound starts\n"
    "  --quiet             no progress bar and no summary: only the pages that fail are\n"
    "                      named\n"
    "  --verbose           name every page as its job ends\n"
    "  -y, --overwrite     render every page again, those done too, replacing their\n"
    "                      outputs\n"
    "  --size, --page-color, --fps, --scale, --quality, --crf\n"
    "                      handed on to each page's render (see klavox render --help)\n"
    "\n"
    "A rerun with the same SOURCE, DIR and settings goes on where the last one stopped: a\n"
    "page counts as done when its record in DIR/.klavox-export says it was made with the same\n"
    "settings and every output it names is there with the size it gives. Outputs are written\n"
    "under temporary names and put in place at the end of their render, and a page's record\n"
    "only after that, so a run that was stopped or failed leaves nothing that passes for\n"
    "done. A failed page is recorded and tried again by the next run; the other pages go on.\n"
    "A page not done is rendered over what an earlier run left of it; -y renders the pages\n"
    "done again as well.\n"
    "The index and the manifest are made again at the end of every run, from the records of\n"
    "all the source's pages found in DIR. The same command writes the same bytes.\n"
    "\n"
    "On a terminal a progress bar shows the pages done, and a page that fails is named as it\n"
    "fails. Ctrl+C or SIGTERM stops the running renders, which remove what they wrote; the\n"
    "index and the manifest are still made for the pages done.\n"
    "\n"
    "Files of a folder, or records of an archive, that cannot be read are named as warnings\n"
    "and passed over.\n"
    "\n"
    "Exit status: 0 when every page of the run is done (or holds no player), 1 when a page\n"
    "failed or the source cannot be read or holds no page with a player, 2 for a wrong\n"
    "command line; stopped by a signal, it ends by that signal (a shell reports 130 or 143).\n";

// What the command line asks for. Only settings goes into the text that a page's record is
// compared with, so another number of jobs or another share does not make finished pages count as
// undone.
struct ExportOptions {
    std::string source;
    std::string dir;
    ExportSettings settings;
    int64_t jobs = 0;  // 0: one a processor
    // 1 of 1 is the whole source, so a run without --shard needs no case of its own.
    int64_t shard = 1, shards = 1;
    bool again = false;  // every page rendered again, those done too
    bool quiet = false;
    bool verbose = false;
};

// For a wrong command line: points to the help and gives the usage status, unlike Fail, which is
// for a run that could not do its work.
int Usage(const std::string& message, std::ostream& err) {
    err << "klavox export: " << message << "\nTry 'klavox export --help'.\n";
    return kExitUsage;
}

int Fail(const std::string& message, std::ostream& err) {
    err << "klavox export: " << message << "\n";
    return kExitFailure;
}

// Joins the names listed above with those the video options know, so a new video option is
// accepted here without a change to the list.
bool IsRenderOption(std::string_view name) {
    return std::find(std::begin(kRenderOptions), std::end(kRenderOptions), name) !=
               std::end(kRenderOptions) ||
           IsVideoOption(name);
}

// The options handed on, read by render's own reader as they will be for every page: a mistake
// is told now, in render's words, and --seconds becomes ticks the same way.
bool CheckRenderOptions(const std::string& seconds, ExportSettings& s, std::string& error) {
    // Makes up the command line of one render. With the format webm and 5 seconds it reads: render
    // page.html --video page.webm --seconds 5, followed by the options handed on.
    const std::string format = s.format;
    std::vector<std::string> words = {"render", "page.html"};
    if (format == "png")
        words.insert(words.end(), {"--out", "page"});
    else if (format == "gif")
        words.insert(words.end(), {"--gif", "page.gif"});
    else
        words.insert(words.end(), {"--video", "page." + format});
    words.insert(words.end(), {"--seconds", seconds});
    words.insert(words.end(), s.renderOptions.begin(), s.renderOptions.end());
    // These pointers lead into the strings of words, which must not be changed or grow until the
    // parsing is over.
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    // The frames read here are rounded up to an even number of at least 2: 51 becomes (51 + 1) / 2
    // * 2 = 52, while 50 stays 50.
    RenderOptions o;
    bool help = false;
    if (!ParseRenderArguments(static_cast<int>(argv.size()), argv.data(), o, help, error))
        return false;
    // A whole number of 0.04 s, so that a video of 25 frames a second is as long as asked.
    s.frames = std::max<int32_t>(2, (o.frames.value_or(2) + 1) / 2 * 2);
    return true;
}

// Reads the line in two passes: SplitArguments sorts words into names and values, then the loop
// fills in the options. Checks that need the whole line, such as a missing source, come after the
// loop, so the order of the options does not matter.
bool ParseExportArguments(int argc, const char* const* argv, ExportOptions& o, bool& help,
                          std::string& error) {
    static constexpr std::string_view kFlags[] = {"--no-walk", "--mute", "--quiet",
                                                  "--verbose", "-y",     "--overwrite"};
    static constexpr std::string_view kValued[] = {"--to", "--format", "--seconds", "--jobs",
                                                   "--shard"};
    // Names known only to render count as taking a value too; they pass the splitting here and
    // have their values judged by render's reader at the end.
    const auto valued = [](std::string_view name) {
        return std::find(std::begin(kValued), std::end(kValued), name) != std::end(kValued) ||
               IsRenderOption(name);
    };
    std::vector<CommandArgument> arguments;
    if (!SplitArguments(argc, argv, kFlags, valued, arguments, help, error))
        return false;
    // Returned before the checks for a source and a folder, so that --help works alone.
    if (help)
        return true;
    // Kept as text, because render's own reader turns it into frames.
    std::string seconds = "20";
    for (const CommandArgument& a : arguments) {
        const std::string_view name = a.name;
        const std::string& v = a.value;
        // Writes the message and returns false, so a branch can report and leave in one statement.
        // It captures by reference and is used only within the same turn of the loop.
        const auto bad = [&](const std::string& wanted) {
            error = std::string(name) + " '" + v + "': " + wanted;
            return false;
        };
        // An empty name marks a plain argument. A second one is refused, and the message gives
        // both.
        if (name.empty()) {
            if (!o.source.empty()) {
                error = "one source at a time, got '" + o.source + "' and '" + v + "'";
                return false;
            }
            o.source = v;
        } else if (name == "-y" || name == "--overwrite") {
            o.again = true;
        } else if (name == "--no-walk") {
            o.settings.walk = false;
        } else if (name == "--mute") {
            o.settings.music = false;
        } else if (name == "--quiet" || name == "--verbose") {
            (name == "--quiet" ? o.quiet : o.verbose) = true;
        } else if (name == "--to") {
            // "--to=" does give a value, but an empty one, which would otherwise be told later as
            // a missing option.
            if (v.empty())
                return bad("give a folder");
            o.dir = v;
        } else if (name == "--format") {
            if (std::find(std::begin(kFormats), std::end(kFormats), v) == std::end(kFormats))
                return bad("give mp4, webm, mkv, gif or png");
            o.settings.format = v;
        } else if (name == "--seconds") {
            seconds = v;
        } else if (name == "--jobs") {
            // The lowest number accepted is 1, which leaves 0 free to mean that no number was
            // given.
            if (!ParseWholeNumber(v, 1, kMaxJobs, o.jobs))
                return bad("give a number of jobs from 1 to " + std::to_string(kMaxJobs));
        } else if (name == "--shard") {
            // "1/4" is split at the first slash into 1 and 4. "5/4" fails because K is larger than
            // N, and "1/4/2" because "4/2" is not a whole number.
            const size_t slash = v.find('/');
            if (slash == std::string::npos ||
                !ParseWholeNumber(std::string_view(v).substr(0, slash), 1, kMaxShards, o.shard) ||
                !ParseWholeNumber(std::string_view(v).substr(slash + 1), 1, kMaxShards, o.shards) ||
                o.shard > o.shards) {
                return bad("give K/N, the K-th of N shares, 1 <= K <= N, such as 1/4");
            }
        } else {
            // Stored as two words however it was written: "--scale=2" becomes "--scale" and "2".
            // The order given is kept for render.
            o.settings.renderOptions.push_back(std::string(name));
            o.settings.renderOptions.push_back(v);
        }
    }
    if (o.source.empty()) {
        error = "no source given: a folder, a list of URLs or a web archive";
        return false;
    }
    if (o.dir.empty()) {
        error = "no output folder given: add --to DIR";
        return false;
    }
    if (o.quiet && o.verbose) {
        error = "give --quiet or --verbose, not both";
        return false;
    }
    // Comes last because it needs the final format and seconds, wherever on the line they stood.
    return CheckRenderOptions(seconds, o.settings, error);
}

// The pages of the source, named; false with the message written.
bool ListPages(const ExportOptions& o, std::vector<ExportPage>& pages, std::ostream& err) {
    // The source has to exist on this machine, even when it is a list of URLs. A folder is
    // recognised first, whatever its name, then an archive by its path; any other file is read as
    // a list.
    struct stat st {};
    if (::stat(o.source.c_str(), &st) != 0) {
        err << "klavox export: cannot read " << o.source << ": " << std::strerror(errno) << "\n";
        return false;
    }
    std::string error;
    // Gathers what could not be read without failing the run. The list of URLs has no such
    // entries, so its reader is not given this vector.
    std::vector<std::string> unread;
    if (S_ISDIR(st.st_mode)) {
        if (!ListFolderPages(o.source, o.dir, pages, unread, error)) {
            err << "klavox export: " << error << "\n";
            return false;
        }
        if (pages.empty()) {
            err << "klavox export: " << o.source << ": no page in it holds a player\n";
            return false;
        }
    } else if (browser::archive::IsArchivePath(o.source)) {
        if (!ListArchivePages(o.source, pages, unread, error)) {
            err << "klavox export: " << error << "\n";
            return false;
        }
        if (pages.empty()) {
            err << "klavox export: " << o.source << ": no captured page holds a player\n";
            return false;
        }
    } else {
        if (!ListUrlPages(o.source, pages, error)) {
            err << "klavox export: " << error << "\n";
            return false;
        }
        if (pages.empty()) {
            err << "klavox export: " << o.source << ": the list names no URL\n";
            return false;
        }
    }
    // Reached only when at least one page was found, so these stay warnings and the run goes on.
    for (const std::string& u : unread)
        err << "klavox export: warning: " << u << "\n";
    // Names are given to the full list before a share is taken from it, so that the machines of a
    // sharded run agree on them.
    NamePages(pages);
    return true;
}

// A run over the pages of one share.
class ExportRun {
public:
    // Options and pages are held by reference and must outlive the run. The share is set before
    // the progress bar, which takes its size as the total; both follow the order of the members
    // below. The bar is shown only when the messages go to the real standard error and that is a
    // terminal.
    ExportRun(const ExportOptions& o, const std::vector<ExportPage>& pages, std::ostream& err)
        : o_(o),
          pages_(pages),
          settings_(SettingsJson(o.settings)),
          share_(ShardPages(pages.size(), o.shard, o.shards)),
          progress_(err, static_cast<int64_t>(share_.size()),
                    !o.quiet && &err == &std::cerr && ::isatty(STDERR_FILENO), kPageProgress) {}

    // Runs the jobs; returns the signal that stopped them, or 0.
    int Run() {
        std::vector<size_t> todo;
        for (const size_t i : share_) {
            const ExportPage& page = pages_[i];
            // Such a page gets its failed record without a process being started for it.
            if (!page.problem.empty()) {
                Record(FailedRecord(page, o_.settings, page.problem), page.target);
                continue;
            }
            // A page is skipped only when it has a record that IsDone accepts for the present
            // settings and output folder. With -y the record is overruled, also for pages found
            // earlier to hold no player.
            const std::optional<PageRecord> r = ReadRecord(o_.dir, page);
            if (o_.again || !r || !IsDone(*r, settings_, o_.dir))
                todo.push_back(i);
            else if (r->status == PageStatus::NoPlayer)
                ++withoutPlayer_;
            else
                ++before_;
        }
        // Shows the pages settled by their records before the first job has ended.
        Progress();
        ProcessJobs jobs;
        jobs.count = todo.size();
        // RunExport has already replaced 0 by a number from 1 to kMaxJobs.
        jobs.parallel = static_cast<int>(o_.jobs);
        jobs.logPath = [&](size_t j) { return JobLogPath(o_.dir, pages_[todo[j]].name); };
        jobs.run = [&](size_t j, std::string& report) {
            // Takes the render's summary, which is not used further; the job's messages go to
            // std::cerr.
            std::ostringstream summaries;
            return RunPageJob(pages_[todo[j]], o_.settings, o_.dir, report, summaries, std::cerr);
        };
        // The counters and records are changed from here, with what the finished job left: its
        // end, its report and its log.
        jobs.ended = [&](size_t j, const JobEnd& end) { Ended(pages_[todo[j]], end); };
        jobs.waiting = [&] { Progress(); };
        const int signal = RunProcessJobs(jobs);
        // The bar is closed before the caller writes its closing lines.
        progress_.Finish();
        return signal;
    }

    // Meant to be read after Run. Pages that a stop kept from starting are in none of these
    // counts.
    size_t Exported() const { return exported_; }
    size_t Before() const { return before_; }
    size_t Failed() const { return failed_; }
    size_t WithoutPlayer() const { return withoutPlayer_; }
    size_t Interrupted() const { return interrupted_; }

private:
    // Interrupted pages are left out of the sum, as they are still to be done, so the bar does not
    // reach its total after a stop.
    void Progress() {
        progress_.Update(static_cast<int64_t>(exported_ + before_ + failed_ + withoutPlayer_),
                         failed_ == 0 ? std::string() : std::to_string(failed_) + " failed");
    }

    // Turns the end of one job into a record: the log gives the messages, the exit status and
    // signal give the outcome. The log is read whole before anything is decided, because it is
    // deleted on every path.
    void Ended(const ExportPage& page, const JobEnd& end) {
        const std::string log = JobLogPath(o_.dir, page.name);
        std::string messages;
        {
            // The inner block closes the log before it is removed.
            std::ifstream in(log, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            messages = text.str();
        }
        std::remove(log.c_str());
        // A job the stop ended has removed its outputs: no record, it runs again next time.
        const bool stopped =
            end.afterStop && (end.status == 128 + SIGINT || end.status == 128 + SIGTERM);
        // A shell's statuses for the two signals are 128 + 2 = 130 and 128 + 15 = 143. They count
        // as interrupted only after a stop of the run; otherwise the page goes on to get a record
        // like any other.
        if (stopped) {
            ++interrupted_;
            return;
        }
        // Added to the render's own messages, so that the record also tells of a job that could
        // not say itself why it ended.
        if (!end.failure.empty())
            messages += "klavox export: " + end.failure + "\n";
        if (end.signal != 0)
            messages += "klavox export: the render ended by signal " + std::to_string(end.signal) +
                        " (" + ::strsignal(end.signal) + ")\n";
        PageRecord r = RecordOfJob(page, o_.settings, o_.dir, end.status, messages);
        // The text the job reported serves as the title only when the record has none of its own.
        if (r.title.empty())
            r.title = end.report;
        Record(r, page.target);
    }

    // Writes the record first and counts afterwards, so a page is counted as exported only once
    // its record is on disk. The target is the page's name as render was given it.
    void Record(const PageRecord& r, const std::string& target) {
        std::string error;
        // Without a record the next run cannot know the page as done, so it counts as failed here
        // whatever its status was.
        if (!WriteRecord(o_.dir, r, error)) {
            progress_.Say("klavox export: " + error);
            ++failed_;
            return;
        }
        // One counter goes up for each page. Failures are named even with --quiet; the other two
        // outcomes only with --verbose.
        switch (r.status) {
            case PageStatus::Done:
                ++exported_;
                if (o_.verbose)
                    progress_.Say("klavox export: " + r.url + ": " + r.outputs.main);
                break;
            case PageStatus::NoPlayer:
                ++withoutPlayer_;
                if (o_.verbose)
                    progress_.Say("klavox export: " + r.url + ": holds no player");
                break;
            case PageStatus::Failed: {
                ++failed_;
                // The render's message names the page itself, by the path or URL it was given.
                const std::string why = r.errors.empty() ? "failed" : r.errors.front();
                // The URL is put in front only when the message does not hold the target already:
                // "cannot open a.html" stays as it is for the target a.html, while "disk full"
                // gets the URL before it.
                progress_.Say("klavox export: " +
                              (why.find(target) != std::string::npos ? why : r.url + ": " + why));
                break;
            }
        }
        Progress();
    }

    const ExportOptions& o_;
    const std::vector<ExportPage>& pages_;
    // Made once from the options and compared with every record read.
    Json settings_;
    // Indices into pages_, not copies of the pages.
    std::vector<size_t> share_;
    ProgressBar progress_;
    size_t exported_ = 0, before_ = 0, failed_ = 0, withoutPlayer_ = 0, interrupted_ = 0;
};

// Gives "1 page" but "0 pages" and "3 pages".
std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Runs the steps in an order that matters: nothing is written before the command line has been
// checked and the pages listed, the folders are made before the first job needs them, and the
// index and manifest come after the last job, when the records are final.
int RunExport(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    ExportOptions o;
    bool help = false;
    std::string error;
    if (!ParseExportArguments(argc, argv, o, help, error))
        return Usage(error, err);
    // Tested only after the parsing succeeded, so a mistake before --help on the line is reported
    // instead of the help.
    if (help) {
        out << kExportUsage;
        return kExitOk;
    }
    // The clamp also covers an answer of -1, which sysconf gives when it does not know: that
    // becomes 1 job, while 64 processors become kMaxJobs.
    if (o.jobs == 0)
        o.jobs = std::clamp<int64_t>(::sysconf(_SC_NPROCESSORS_ONLN), 1, kMaxJobs);
    std::vector<ExportPage> pages;
    if (!ListPages(o, pages, err))
        return kExitFailure;
    std::error_code ec;
    // A folder that is there already is no error. This overload reports through ec instead of
    // throwing.
    std::filesystem::create_directories(o.dir, ec);
    if (ec)
        return Fail("cannot make " + o.dir + ": " + ec.message(), err);
    if (!MakeRecordFolder(o.dir, error))
        return Fail(error, err);

    ExportRun run(o, pages, err);
    const int signal = run.Run();
    // Done before the signal is looked at, so a stopped run still gets its index and manifest.
    // They are given the whole list of pages, not just this share.
    if (!WriteManifestAndIndex(o.dir, pages, error))
        return Fail(error, err);
    // A stop outranks failed pages: the status then comes from the signal, and the summary below
    // is not written.
    if (signal != 0) {
        err << "klavox export: stopped by a signal; " << Count(run.Interrupted(), "page", "pages")
            << " to do again\n";
        return ExitStatusForSignal(signal);
    }
    // Pages without a player do not make the run fail.
    const int status = run.Failed() > 0 ? kExitFailure : kExitOk;
    // Only the summary is left out; the status is the same as without --quiet.
    if (o.quiet)
        return status;
    // Counts that are 0 are left out, except the first: "site: 3 pages exported, 2 done before, 1
    // failed (share 1 of 4)", followed by where the lists are.
    out << o.dir << ": " << Count(run.Exported(), "page", "pages") << " exported";
    if (run.Before() > 0)
        out << ", " << run.Before() << " done before";
    if (run.WithoutPlayer() > 0)
        out << ", " << run.WithoutPlayer() << " without a player";
    if (run.Failed() > 0)
        out << ", " << run.Failed() << " failed";
    if (o.shards > 1)
        out << " (share " << o.shard << " of " << o.shards << ")";
    out << "; " << o.dir << "/index.html and " << o.dir << "/manifest.json list them\n";
    return status;
}
