// `klavox render PAGE|URL|FILE OUTPUT...`: shows a page in the browser headless, under virtual
// time, and hands what the screen shows at its plug-in after every tick of the playback timer,
// with the sound of that tick, to the outputs asked for.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/url.h"
#include "platform/win16/audio.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "tools/klavox/klavox_cli.h"
#include "tools/klavox/outputs/render_sink.h"
#include "tools/klavox/render/render_options.h"
#include "tools/klavox/render/sound_capture.h"
#include "tools/klavox/shared/browser_session.h"
#include "tools/klavox/shared/interruption.h"
#include "tools/klavox/shared/nmz_file_blocks.h"
#include "tools/klavox/shared/progress_bar.h"

namespace {

constexpr int32_t kMaxOnePassFrames = 3000;  // a minute, when the file sets the length
constexpr int16_t kDefaultViewWidth = 640;   // the browser's view of a page
constexpr int16_t kDefaultViewHeight = 480;
constexpr int32_t kDefaultPageFrames = 10 * kTicksPerSecond;

using Sinks = std::vector<std::unique_ptr<RenderSink>>;

int Usage(const std::string& message, std::ostream& err) {
    err << "klavox render: " << message << "\nTry 'klavox render --help'.\n";
    return kExitUsage;
}

int Fail(const std::string& message, std::ostream& err) {
    err << "klavox render: " << message << "\n";
    return kExitFailure;
}

// What the run knows of a bare animation file before it is shown, from the file's own bytes:
// the design size, which its window takes unless told, and the length of one pass.
struct AnimationFile {
    std::optional<DesignSize> design;
    int32_t onePass = 0;

    bool DesignFits() const {
        return design && design->width >= 1 && design->width <= kMaxPluginSide &&
               design->height >= 1 && design->height < kMaxPluginSide;
    }
};

// Outputs that exist already are refused unless -y says to overwrite them; -n refuses them
// without a word.
bool MayWrite(const RenderOptions& o, const Sinks& sinks, std::ostream& err) {
    if (o.overwrite.value_or(false))
        return true;
    std::vector<std::string> existing;
    for (const auto& sink : sinks)
        existing.push_back(sink->Existing());
    if (!o.eventsPath.empty())
        existing.push_back(ExistingFile(o.eventsPath));
    bool may = true;
    for (const std::string& e : existing) {
        if (e.empty())
            continue;
        may = false;
        if (!o.overwrite)
            err << "klavox render: " << e << "; give -y to overwrite it\n";
    }
    return may;
}

// The event log as it grows, on standard error.
class EventEcho {
public:
    EventEcho(bool on, std::ostream& err) : on_(on), err_(err) {}
    void Show() {
        if (!on_)
            return;
        const std::vector<std::string>& events = browser::BrowserEvents();
        for (; shown_ < events.size(); ++shown_)
            err_ << events[shown_] << "\n";
    }

private:
    bool on_;
    std::ostream& err_;
    size_t shown_ = 0;
};

// The clicks (and steps back in the history) due up to `tickMs`, from `next` on.
bool ClickUntil(const RenderOptions& o, const Session& session, const win16::IRect& area,
                int64_t tickMs, size_t& next) {
    bool ran = true;
    for (; next < o.clicks.size() && o.clicks[next].ms <= tickMs; ++next) {
        const Click& c = o.clicks[next];
        ran = ran && win16::RunMessagesUntil(static_cast<DWORD>(session.start + c.ms)) ==
                         win16::LoopResult::Deadline;
        if (c.back) {
            browser::LogBrowserEvent("back");
            browser::GoBack();
            continue;
        }
        const auto x = static_cast<int16_t>(c.x ? area.left + *c.x : session.pointX);
        const auto y = static_cast<int16_t>(c.y ? area.top + *c.y : session.pointY);
        const auto button = c.right ? win16::MouseButton::Right : win16::MouseButton::Left;
        browser::LogBrowserEvent(std::string(c.right ? "right-click " : "click ") +
                                 std::to_string(x) + "," + std::to_string(y));
        win16::PressMouseButton(button, x, y);
        win16::ReleaseMouseButton(button, x, y);
    }
    return ran;
}

bool AddToAll(Sinks& sinks, SinkFrame& frame, std::ostream& err) {
    std::string error;
    for (const auto& sink : sinks) {
        if (!sink->Add(frame, error)) {
            err << "klavox render: " << error << "\n";
            return false;
        }
    }
    return true;
}

// Runs the frames into the sinks, until the end or a signal. False when the run failed (its
// message written).
bool PlayFrames(const RenderOptions& o, Session session, win16::IRect area, int32_t frames,
                Sinks& sinks, SoundCapture* capture, const InterruptWatch& interrupt,
                EventEcho& echo, std::ostream& err) {
    static const std::vector<int16_t> kSilence;
    ProgressBar progress(err, frames,
                         !o.quiet && !o.verbose && &err == &std::cerr && ::isatty(STDERR_FILENO));
    size_t nextClick = 0;
    win16::FrameReader reader;  // the frame, updated where the screen changed
    for (int32_t k = 0; k < frames && interrupt.StopSignal() == 0; ++k) {
        const int64_t tickMs = int64_t{k + 1} * kTickMs;
        const bool ran = ClickUntil(o, session, area, tickMs, nextClick) &&
                         win16::RunMessagesUntil(static_cast<DWORD>(session.start + tickMs)) ==
                             win16::LoopResult::Deadline;
        // The frames stay with the shown embed when a link or the history brings another page.
        if (!o.window)
            FollowShownEmbed(o.embed.value_or(1), &area, &session);
        if (!ran) {
            err << "klavox render: " << o.file << ": the player did not come to rest at " << tickMs
                << " ms\n";
            return false;
        }
        echo.Show();
        SinkFrame frame(reader, area, k, capture ? capture->Take() : kSilence);
        if (!AddToAll(sinks, frame, err))
            return false;
        progress.Update(k + 1);
    }
    progress.Finish();
    if (!capture || interrupt.StopSignal() != 0)
        return true;
    // The last frame is on screen until the next tick: its sound ends there.
    win16::RunMessagesUntil(static_cast<DWORD>(session.start + int64_t{frames + 1} * kTickMs));
    SinkFrame rest(reader, area, SinkFrame::kSoundOnly, capture->Take());
    if (!AddToAll(sinks, rest, err))
        return false;
    std::string error;
    if (!capture->Stop(error)) {
        err << "klavox render: the sound: " << error << "\n";
        return false;
    }
    SinkFrame last(reader, area, SinkFrame::kSoundOnly, capture->Take());
    return AddToAll(sinks, last, err);
}

// The run as it was set up: what the frames show and how long it lasts.
struct Run {
    Session session;
    win16::IRect area;  // the frames, on the screen
    std::optional<AnimationFile> animation;
    SinkSetup setup;
    PageFileWatch watch;
    std::vector<PageFileProblem> problems;  // with the page's own files
};

// Shows the page or file. A bare animation file is shown by the plug-in as a whole page.
// Without --size its window takes the file's design size and one row more: the player keeps it
// one row shorter, so the design is drawn at scale 1. The frames leave that row out and are the
// design size.
int ShowTarget(RenderOptions& o, Run& run, std::ostream& err) {
    const bool pluginFile = IsPluginFile(o.file);
    if (pluginFile && !browser::LooksLikeUrl(o.file) &&
        browser::UrlExtension(browser::FileUrlFromPath(o.file)) == "nmz") {
        NmzFileBlocks blocks;
        std::string why;
        if (!blocks.Read(o.file, why))
            return Fail("cannot open " + o.file + ": " + why, err);
        run.animation =
            AnimationFile{DesignSizeOf(blocks), TicksForOnePass(blocks, kMaxOnePassFrames)};
    }
    const bool sized = o.width.has_value();
    const bool designSized = run.animation && !sized && run.animation->DesignFits();
    if (designSized) {
        o.width = run.animation->design->width;
        o.height = run.animation->design->height;
    }
    if (!o.width) {
        o.width = kDefaultViewWidth;
        o.height = kDefaultViewHeight;
    }
    SessionOptions sessionOptions;
    sessionOptions.target = o.file;
    sessionOptions.archiveUrl = o.archiveUrl;
    sessionOptions.viewWidth = *o.width;
    sessionOptions.viewHeight = static_cast<int16_t>(*o.height + (designSized ? 1 : 0));
    sessionOptions.pageColour = o.pageColour;
    sessionOptions.depth = o.depth;
    sessionOptions.embed = o.embed.value_or(1);
    sessionOptions.window = o.window;
    std::string error;
    if (!StartSession(sessionOptions, &run.session, &error))
        return Fail(error, err);
    run.problems = run.watch.Take();
    // A file the player refuses is played all the same, at the view's default size, so that the
    // frames show what the player did; only a file it takes needs a size it can be drawn at.
    if (run.animation && !designSized && !sized && run.problems.empty()) {
        const DesignSize d = run.animation->design.value_or(DesignSize{});
        return Fail(o.file + ": the design size is " + std::to_string(d.width) + " x " +
                        std::to_string(d.height) + "; give the window's size with --size WxH",
                    err);
    }
    // The frames of a whole-page plug-in leave out the row the player keeps for itself.
    run.area = run.session.area;
    if (pluginFile && !o.window)
        run.area.bottom = std::min(run.area.bottom, run.area.top + *o.height);
    return kExitOk;
}

// The frames' size and number, and what the outputs and the clicks make of them.
int PlanFrames(const RenderOptions& o, const Sinks& sinks, Run& run, std::ostream& err) {
    SinkSetup& setup = run.setup;
    setup.width = run.area.right - run.area.left;
    setup.height = run.area.bottom - run.area.top;
    setup.scale = o.sinkOptions.scale;
    setup.overwrite = o.overwrite.value_or(false);
    setup.pageColour = (uint32_t{GetRValue(o.pageColour)} << 16) |
                       (uint32_t{GetGValue(o.pageColour)} << 8) | GetBValue(o.pageColour);
    int32_t frames = o.frames.value_or(run.animation ? run.animation->onePass : kDefaultPageFrames);
    for (const auto& sink : sinks) {  // each output ends with a whole frame of its own
        const int32_t each = sink->TicksPerFrame();
        frames += (each - frames % each) % each;
    }
    setup.frames = frames;
    const int64_t endMs = int64_t{frames} * kTickMs;
    if (!o.clicks.empty() && o.clicks.back().ms > endMs) {
        char message[160];
        std::snprintf(
            message, sizeof message, "a click at %.3f comes after the last frame, at %.2f seconds",
            static_cast<double>(o.clicks.back().ms) / 1000.0, static_cast<double>(endMs) / 1000.0);
        return Usage(message, err);
    }
    for (const Click& c : o.clicks) {
        if (c.x && (*c.x >= setup.width || *c.y >= setup.height)) {
            return Usage("a click at @" + std::to_string(*c.x) + "," + std::to_string(*c.y) +
                             " lies outside the frames of " + std::to_string(setup.width) + " x " +
                             std::to_string(setup.height),
                         err);
        }
    }
    if (int64_t{setup.width} * setup.scale > kMaxEnlargedSide ||
        int64_t{setup.height} * setup.scale > kMaxEnlargedSide) {
        return Usage("--scale " + std::to_string(setup.scale) + " makes the frames " +
                         std::to_string(setup.width * setup.scale) + " x " +
                         std::to_string(setup.height * setup.scale) + " pixels; at most " +
                         std::to_string(kMaxEnlargedSide) + " each way",
                     err);
    }
    std::string error;
    for (const auto& sink : sinks) {
        if (!sink->Check(setup, error))
            return Usage(error, err);
    }
    return kExitOk;
}

// Opens the outputs, plays the frames into them and puts them in place.
int WriteOutputs(const RenderOptions& o, Sinks& sinks, bool sound, Run& run, std::ostream& out,
                 std::ostream& err) {
    EventEcho echo(o.verbose, err);
    // Declared before the outputs, so that it watches until they have been removed.
    InterruptWatch interrupt;
    OutputStaging staging;
    std::string error;
    for (const auto& sink : sinks) {
        if (!sink->Open(run.setup, staging, error))
            return Fail(error, err);
    }
    // The run's sound, from the mixer, for the outputs that take it.
    std::optional<SoundCapture> capture;
    if (sound) {
        capture.emplace();
        if (!capture->Start(static_cast<DWORD>(run.session.start),
                            int64_t{run.setup.frames + 1} * win16::kAudioFramesPerTick, error)) {
            return Fail("cannot play the sound: " + error, err);
        }
    }
    const bool played = PlayFrames(o, run.session, run.area, run.setup.frames, sinks,
                                   capture ? &*capture : nullptr, interrupt, echo, err);
    echo.Show();
    if (!played)
        return kExitFailure;
    if (const int signal = interrupt.StopSignal(); signal != 0) {
        err << "klavox render: stopped by a signal; nothing was written\n";
        return ExitStatusForSignal(signal);  // the outputs go as they are destroyed
    }
    for (const auto& sink : sinks) {
        if (!sink->Close(error))
            return Fail(error, err);
    }
    if (!o.eventsPath.empty() && !WriteSessionEvents(staging.StageFile(o.eventsPath), &error))
        return Fail(error, err);
    if (!staging.Commit(error))
        return Fail(error, err);
    if (!o.quiet) {
        for (const auto& sink : sinks)
            out << sink->Summary() << "\n";
    }
    return kExitOk;
}

// The page's own files that failed to load or play, each with what the player or the device
// said: the outputs show what the player did, and the render fails.
int ReportProblems(const RenderOptions& o, Run& run, std::ostream& err) {
    for (const PageFileProblem& p : run.watch.Take())
        run.problems.push_back(p);
    for (const PageFileProblem& p : run.problems)
        err << "klavox render: " << NameForUser(p, o.file) << ": " << p.message << "\n";
    return run.problems.empty() ? kExitOk : kExitFailure;
}

}  // namespace

int Render(const RenderOptions& options, std::ostream& out, std::ostream& err) {
    RenderOptions o = options;
    Sinks sinks;
    bool sound = false;
    for (const RenderOutput& output : o.outputs) {
        sinks.push_back(output.kind->make(output.value, o.sinkOptions));
        sound = sound || output.kind->sound;
    }
    struct SessionEnd {
        ~SessionEnd() { StopSession(); }
    } sessionEnd;
    Run run;
    int status = ShowTarget(o, run, err);
    if (status == kExitOk && !MayWrite(o, sinks, err))
        status = kExitFailure;
    if (status == kExitOk)
        status = PlanFrames(o, sinks, run, err);
    if (status == kExitOk)
        status = WriteOutputs(o, sinks, sound, run, out, err);
    if (status == kExitOk)
        status = ReportProblems(o, run, err);
    return status;
}

int RunRender(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    RenderOptions o;
    bool help = false;
    std::string error;
    if (!ParseRenderArguments(argc, argv, o, help, error))
        return Usage(error, err);
    if (help) {
        out << RenderUsage();
        return kExitOk;
    }
    return Render(o, out, err);
}
