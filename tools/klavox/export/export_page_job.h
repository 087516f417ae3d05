// One page of `klavox export`: the settings every page is rendered with, the clicks of its
// schedule, the names of its outputs, and the job that renders it, run in a process of its own
// (the player holds its state for the whole process: one page, one player, one process).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/klavox/export/export_pages.h"

// What the job returns when the page holds no player (the render's own statuses are 0, 1, 2 and
// those of a signal).
constexpr int kExitNoPlayer = 3;

// The longest an entry of a walked playlist is shown: shorter runs walk fewer entries.
constexpr int64_t kShortestShowMs = 5000;
// When the first right click asks for the music, and how long after a left click the next one
// does: the next animation is asked for one to two seconds after the click, and a right click
// while that request is outstanding is not taken.
constexpr int64_t kFirstMusicMs = 500;
constexpr int64_t kMusicAfterClickMs = 2500;

struct ExportSettings {
    std::string format = "mp4";  // mp4, webm, mkv, gif or png
    int32_t frames = 20 * 50;    // ticks of 20 ms
    bool walk = true;            // the playlist walked by clicks
    bool music = true;           // the music asked for by right clicks
    // Options handed on to `klavox render` as they were given (--size, --fps, --crf, ...).
    std::vector<std::string> renderOptions;
};

// A click of the schedule: the button and its virtual time from the start of the run.
struct ScheduledClick {
    int64_t ms = 0;
    bool right = false;
    bool operator==(const ScheduledClick&) const = default;
};

// The schedule of clicks for a page whose first player plays `playlist`, over a run of `frames`
// ticks. With `walk`, the run is shared evenly among the first entries of the playlist, at least
// kShortestShowMs each and as many as fit: a left click at the start of every share but the
// first asks for the next entry (never past the last, whose end would follow the player's
// link). With `music`, a right click asks for an entry's music, when it names one:
// kFirstMusicMs into the run for the first, kMusicAfterClickMs after the left click for each
// later one. Every click lies inside the run; all go to the middle of the first player.
std::vector<ScheduledClick> ClickSchedule(const PlayerPlaylist& playlist, int32_t frames, bool walk,
                                          bool music);

// The outputs of a page in the output folder, as the names inside it: the video, GIF or folder
// of frames, and the poster.
struct PageOutputs {
    std::string main;    // NAME.mp4, NAME.gif, ... or NAME (a folder of PNG frames)
    std::string poster;  // NAME.poster.png
    bool folder = false;
};
PageOutputs OutputsOf(const std::string& name, const std::string& format);

// The words of the `klavox render` command line for the page (after "render"), its outputs in
// the folder `dir`.
std::vector<std::string> RenderArguments(const ExportPage& page, const PlayerPlaylist& playlist,
                                         const ExportSettings& settings, const std::string& dir);

// The job, in its own process: finds out whether a page not yet known to hold a player holds
// one (fetching it), writes its title to `title`, then renders it. Returns the render's exit
// status, kExitNoPlayer when the page holds none.
int RunPageJob(const ExportPage& page, const ExportSettings& settings, const std::string& dir,
               std::string& title, std::ostream& out, std::ostream& err);
