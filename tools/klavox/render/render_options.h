// The command line of `klavox render`: what to show, for how long, with which input, and the
// outputs to write (each an option of a sink's kind, tools/klavox/render_sink.h).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/win16/types.h"
#include "tools/klavox/outputs/render_sink.h"

constexpr COLORREF kClassicPageGrey = RGB(192, 192, 192);
constexpr int32_t kMaxFrames = 90000;  // 30 minutes
constexpr int16_t kMaxPluginSide = 4096;
// Largest side of an enlarged frame (--scale).
constexpr int32_t kMaxEnlargedSide = 8192;

// A press and release of a button at a virtual time, at a point of the frames (or, without one,
// in the middle of the shown embed); or, with `back`, a step back in the browser's history.
struct Click {
    int64_t ms = 0;
    bool right = false;
    bool back = false;
    std::optional<int16_t> x, y;
};

// An output asked for: its kind and the option's value.
struct RenderOutput {
    const SinkKind* kind = nullptr;
    std::string value;
};

struct RenderOptions {
    std::string file;
    std::optional<int> embed;
    bool window = false;
    std::string eventsPath;
    std::string archiveUrl;  // the page of a web archive to replay
    std::optional<int16_t> width, height;
    std::optional<int32_t> frames;
    COLORREF pageColour = kClassicPageGrey;
    int32_t depth = 24;                 // the screen's bits per pixel: 8, 16 or 24
    std::vector<Click> clicks;          // virtual milliseconds from the start, ascending
    std::vector<RenderOutput> outputs;  // one of each kind at most, in the table's order
    SinkOptions sinkOptions;
    // Outputs that exist already: overwritten (-y), left alone without a word (-n), or refused
    // with a message (neither).
    std::optional<bool> overwrite;
    bool quiet = false;    // no progress bar, no summary
    bool verbose = false;  // the event log on standard error as it happens
};

// The usage text of `klavox render --help`.
std::string RenderUsage();

// Reads the command line (argv[0] is the command's name) into `options`; on a mistake returns
// false with the message in `error`. "--help" sets `help` and ends the reading.
bool ParseRenderArguments(int argc, const char* const* argv, RenderOptions& options, bool& help,
                          std::string& error);

// Renders as the options say, writing the outputs' summaries to `out` and messages (and the
// progress bar, on a terminal) to `err`; returns the exit status.
int Render(const RenderOptions& options, std::ostream& out, std::ostream& err);
