/*
 * Turns one page of an export into the words of a `klavox render` command line and runs them
 * through RunRender. RunPageJob first settles the playlist: the one the page already carries, the
 * fixed one of a bare animation file, or the one found by fetching the target. RenderArguments
 * then joins the output names from OutputsOf, the clicks from ClickSchedule and the settings into
 * one list of words. A failed fetch or a page without a player ends the job before the title is
 * written.
 */
#include "tools/klavox/export/export_page_job.h"

#include <algorithm>
#include <cstdio>

#include "browser/fetch.h"
#include "browser/url.h"
#include "tools/klavox/klavox_cli.h"
#include "tools/klavox/outputs/render_sink.h"
#include "tools/klavox/shared/browser_session.h"

namespace {

// Milliseconds as render takes seconds: "6.660".
std::string Seconds(int64_t ms) {
    char text[32];
    // The remainder is padded to three digits, so 13020 gives "13.020" and not "13.20".
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

bool IsAnimationFile(const std::string& target) {
    // A path is made a file URL first, so one extension rule serves both kinds of target.
    const std::string url =
        browser::LooksLikeUrl(target) ? target : browser::FileUrlFromPath(target);
    return browser::UrlExtension(url) == "nmz";
}

}  // namespace

// Clicks come out in rising time. For 1000 frames of 20 ms and three entries with music, the run
// is 20000 ms, room for four shows but clamped to three, each of 6660 ms: right at 500, left at
// 6660, right at 9160, left at 13320, right at 15820.
std::vector<ScheduledClick> ClickSchedule(const PlayerPlaylist& playlist, int32_t frames, bool walk,
                                          bool music) {
    const int64_t runMs = int64_t{frames} * kTickMs;
    // An empty playlist counts as one entry, which keeps the clamp's upper bound from falling
    // below its lower one.
    const auto entries = static_cast<int64_t>(std::max<size_t>(playlist.music.size(), 1));
    const int64_t shown = walk ? std::clamp<int64_t>(runMs / kShortestShowMs, 1, entries) : 1;
    // Rounded down to a whole tick, so every left click falls on a tick; the few milliseconds lost
    // go to the last entry.
    const int64_t share = runMs / shown / kTickMs * kTickMs;
    std::vector<ScheduledClick> clicks;
    for (int64_t j = 0; j < shown; ++j) {
        const int64_t start = j * share;
        if (j > 0)
            clicks.push_back({start, false});
        const bool named = static_cast<size_t>(j) < playlist.music.size() &&
                           playlist.music[static_cast<size_t>(j)];
        const int64_t musicMs = j == 0 ? kFirstMusicMs : start + kMusicAfterClickMs;
        // A run too short to reach the music's time gets no right click: at 400 ms, the first one
        // at 500 is dropped.
        if (music && named && musicMs < runMs)
            clicks.push_back({musicMs, true});
    }
    return clicks;
}

PageOutputs OutputsOf(const std::string& name, const std::string& format) {
    PageOutputs o;
    o.folder = format == "png";
    o.main = o.folder ? name : name + "." + format;
    o.poster = name + ".poster.png";
    return o;
}

std::vector<std::string> RenderArguments(const ExportPage& page, const PlayerPlaylist& playlist,
                                         const ExportSettings& settings, const std::string& dir) {
    const PageOutputs outputs = OutputsOf(page.name, settings.format);
    const std::string option = outputs.folder             ? "--out"
                               : settings.format == "gif" ? "--gif"
                                                          : "--video";
    // The export keeps its own records of what is done: a page it renders again replaces what an
    // earlier, failed or stopped run left.
    std::vector<std::string> words = {"render", page.target, "-y"};
    // For an archive page the target is the archive itself, so the page inside it has to be named
    // separately.
    if (!page.archiveUrl.empty())
        words.insert(words.end(), {"--url", page.archiveUrl});
    words.insert(words.end(),
                 {option, dir + "/" + outputs.main, "--poster", dir + "/" + outputs.poster,
                  "--frames", std::to_string(settings.frames)});
    // A page is shown whole, status line and all; a bare animation file at its design size.
    if (!IsAnimationFile(page.target))
        words.push_back("--window");
    for (const ScheduledClick& c :
         ClickSchedule(playlist, settings.frames, settings.walk, settings.music)) {
        words.push_back(c.right ? "--right-click-at" : "--click-at");
        words.push_back(Seconds(c.ms));
    }
    words.insert(words.end(), settings.renderOptions.begin(), settings.renderOptions.end());
    return words;
}

int RunPageJob(const ExportPage& page, const ExportSettings& settings, const std::string& dir,
               std::string& title, std::ostream& out, std::ostream& err) {
    PlayerPlaylist playlist;
    // A playlist found while the pages were listed spares the fetch here.
    if (page.playlist) {
        playlist = *page.playlist;
    } else if (IsAnimationFile(page.target)) {
        playlist = BareFilePlaylist();
    } else {
        const browser::FetchResult r = browser::FetchUrl(page.target);
        if (!r.ok) {
            err << "klavox export: " << r.error << "\n";
            return kExitFailure;
        }
        // The server's type catches an animation whose URL does not end in ".nmz".
        if (r.mimeType == "application/x-klavox") {  // lower case, as fetched
            playlist = BareFilePlaylist();
        } else {
            // A view into r.body, not a copy: r has to stay alive and unchanged until
            // PlayersOfPage returns.
            const std::string_view body(reinterpret_cast<const char*>(r.body.data()),
                                        r.body.size());
            std::optional<PlayerPlaylist> found = PlayersOfPage(body, r.charset);
            if (!found)
                return kExitNoPlayer;
            playlist = std::move(*found);
        }
    }
    title = playlist.title;
    const std::vector<std::string> words = RenderArguments(page, playlist, settings, dir);
    // The pointers borrow from `words`, which must not change or go away before RunRender returns.
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    return RunRender(static_cast<int>(argv.size()), argv.data(), out, err);
}
