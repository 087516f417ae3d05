// The MCI devices and mciSendString: the table of open devices, their commands, their time on the
// system clock and their notices.
//
// A device keeps its position in microseconds of its media. While it plays, the position is the
// one it started from plus the clock's milliseconds since, up to where the play ends; the play's
// end is due at the first clock millisecond at which that reaches the end. The message loop asks
// for the next due end (so that under virtual time the clock moves there as it moves to a due
// timer) and, whenever it looks at the queue, has the due ends carried out: the device stops at
// the end and posts its notice.

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win16/clock.h"
#include "platform/win16/internal.h"
#include "platform/win16/kernel.h"
#include "platform/win16/mmsystem.h"
#include "platform/win16/mmsystem/command_parser.h"
#include "platform/win16/mmsystem/media_files.h"
#include "platform/win16/mmsystem/midi_file.h"
#include "platform/win16/mmsystem/mixer.h"
#include "platform/win16/mmsystem/wave_file.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"

namespace win16::mci {

namespace {

// Open answers MCIERR_OUT_OF_MEMORY once this many are open.
constexpr size_t kMaxDevices = 64;

enum class Kind { Sequencer, WaveAudio };
enum class Mode { Stopped, Playing, Paused };
enum class Format { Milliseconds, Samples, Bytes, SongPointer };

// One open device. `mode` decides which fields hold its position: positionUs while stopped or
// paused, the play fields while playing, so read it through PositionOf.
struct Device {
    MCIDEVICEID id = 0;
    std::string name;     // the alias, or the element name without one
    std::string element;  // as given in the open command
    Kind kind = Kind::Sequencer;
    // Set for a sequencer and null for wave audio; `wave` is the other way round.
    std::shared_ptr<const MidiSong> song;
    std::shared_ptr<const WaveSound> wave;
    int64_t lengthUs = 0;
    Format format = Format::Milliseconds;
    Mode mode = Mode::Stopped;
    int64_t positionUs = 0;  // while not playing
    // While playing (and kept while paused, for resume's end).
    int64_t playClockMs = 0;
    int64_t playFromUs = 0;
    int64_t playToUs = 0;
    // A device owes at most one notice. It goes out when the play ends, or earlier with another
    // flag when a command breaks in.
    bool noticePending = false;
    HWND noticeWindow = 0;
};

struct MciData {
    // Open relies on this order to find a free identifier. The devices are held by pointer, so
    // inserting one does not move the others.
    std::vector<std::unique_ptr<Device>> devices;  // in order of their identifiers
};

// Looked at by every PeekMessage: a plain global rather than one behind a test of its
// construction (made before main; nothing that runs before main opens a device).
MciData mciData;

MciData& Mci() {
    return mciData;
}

// Rounds up for a positive divisor: 1500 / 1000 gives 2, 2000 / 1000 gives 2. A negative quotient
// needs no correction, as the division already truncates toward zero.
int64_t CeilDiv(int64_t a, int64_t b) {
    return a / b + ((a % b) > 0 ? 1 : 0);
}

int64_t PositionOf(const Device& d) {
    if (d.mode != Mode::Playing)
        return d.positionUs;
    // A play from 500000 us that began 250 ms ago stands at 750000 us, or at its end if that comes
    // first. A clock behind the start counts as no time passed.
    const int64_t elapsed = ClockMilliseconds() - d.playClockMs;
    return std::min(d.playToUs, d.playFromUs + std::max<int64_t>(elapsed, 0) * 1000);
}

// Rounded up so that the position has reached the end when the play falls due: 1500 us started at
// clock 100 are due at 102, since at 101 only 1000 us have passed.
int64_t EndDueOf(const Device& d) {
    return d.playClockMs + CeilDiv(d.playToUs - d.playFromUs, 1000);
}

void PostNotice(HWND window, WPARAM flag, MCIDEVICEID id) {
    if (window != 0)
        PostMessage(window, MM_MCINOTIFY, flag, static_cast<LPARAM>(id));
}

// Ends the pending notice of the device, if any, with `flag`.
void EndNotice(Device& d, WPARAM flag) {
    if (!d.noticePending)
        return;
    // Cleared as the notice goes out, so that one request is answered once.
    d.noticePending = false;
    PostNotice(d.noticeWindow, flag, d.id);
}

// Carries out every play end that is due by now, in the order they fell due.
void RunDue() {
    MciData& m = Mci();
    // Read once, so that all ends are judged by the same moment.
    const int64_t now = ClockMilliseconds();
    for (;;) {
        Device* first = nullptr;
        // Searches the whole table again for the earliest end after each one carried out, which
        // puts the notices in order. On a tie the lower identifier goes first.
        for (auto& d : m.devices) {
            if (d->mode == Mode::Playing && EndDueOf(*d) <= now &&
                (!first || EndDueOf(*d) < EndDueOf(*first)))
                first = d.get();
        }
        if (!first)
            break;
        first->positionUs = first->playToUs;
        // Leaving Playing also takes the device out of the search above; the loop ends because of
        // it.
        first->mode = Mode::Stopped;
        mixer::Silence(first->id);
        EndNotice(*first, MCI_NOTIFY_SUCCESSFUL);
    }
    mixer::CatchUp();
}

// The earliest end among the playing devices, or nothing when none plays.
std::optional<int64_t> NextDue() {
    std::optional<int64_t> due;
    for (const auto& d : Mci().devices) {
        if (d->mode != Mode::Playing)
            continue;
        const int64_t when = EndDueOf(*d);
        if (!due || when < *due)
            due = when;
    }
    return due;
}

// The first match is the only one, since Open refuses a name that is already taken, in whatever
// case.
Device* FindDevice(const std::string& name) {
    for (auto& d : Mci().devices) {
        if (SameKeyword(d->name, name))
            return d.get();
    }
    return nullptr;
}

void ResetMci(const SystemConfig&) {
    // Drops the devices without posting the notices they still owe.
    Mci() = MciData{};
    internal::SetMediaClockHooks(internal::MediaClockHooks{&NextDue, &RunDue});
}

internal::ResetRegistration reg{50, &ResetMci};

// ---- Time formats ---------------------------------------------------------------------------

const char* FormatName(Format f) {
    switch (f) {
        case Format::Milliseconds:
            return "milliseconds";
        case Format::Samples:
            return "samples";
        case Format::Bytes:
            return "bytes";
        case Format::SongPointer:
            return "song pointer";
    }
    return "";
}

// A position of the device's media in its time format.
uint64_t ToUnits(const Device& d, int64_t us) {
    // At the end the exact length of the media is given instead of one worked back from
    // microseconds. One frame at 44100 Hz lasts 22.7 us; from 22 us the division would give 0
    // frames.
    const bool atEnd = us >= d.lengthUs;
    switch (d.format) {
        case Format::Milliseconds:
            return static_cast<uint64_t>(us / 1000);
        case Format::Samples: {
            if (atEnd)
                return static_cast<uint64_t>(d.wave->frames);
            // The wide product cannot overflow before it is divided.
            __extension__ using Int128 = __int128;
            return static_cast<uint64_t>(Int128{us} * d.wave->sampleRate / 1000000);
        }
        case Format::Bytes: {
            const int64_t frames =
                atEnd ? d.wave->frames
                      : static_cast<int64_t>(static_cast<double>(us) * d.wave->sampleRate / 1e6);
            return static_cast<uint64_t>(static_cast<double>(frames) * d.wave->BytesPerFrame());
        }
        case Format::SongPointer: {
            const uint64_t tick = atEnd ? d.song->lengthTicks : d.song->TickAtTime(us);
            // Four units to a quarter note: with 120 ticks a quarter, tick 480 is 16.
            return tick * 4 / d.song->ticksPerQuarter;
        }
    }
    return 0;
}

// A position given in the device's time format, in microseconds; nothing when it lies past the
// end of the media.
std::optional<int64_t> FromUnits(const Device& d, uint32_t n) {
    // Compared in the device's units, so the length that "status" reports is itself accepted. A
    // length of 1500500 us reads as 1500 ms: 1500 passes, 1501 does not.
    if (n > ToUnits(d, d.lengthUs))
        return std::nullopt;
    switch (d.format) {
        case Format::Milliseconds:
            return std::min<int64_t>(int64_t{n} * 1000, d.lengthUs);
        case Format::Samples:
            // Cannot overflow: a 32-bit count times a million stays far inside 64 bits.
            return std::min<int64_t>(int64_t{n} * 1000000 / d.wave->sampleRate, d.lengthUs);
        case Format::Bytes: {
            const double perFrame = d.wave->BytesPerFrame();
            // A byte position within a frame goes back to the frame's start. The test also keeps a
            // frame size of zero out of the division.
            const int64_t frames = perFrame > 0 ? static_cast<int64_t>(n / perFrame) : 0;
            return std::min<int64_t>(frames * 1000000 / d.wave->sampleRate, d.lengthUs);
        }
        case Format::SongPointer:
            // The reverse of ToUnits: 16 units at 120 ticks a quarter are tick 480. The product is
            // widened first, as it may exceed 32 bits.
            return std::min<int64_t>(d.song->TimeOfTick(uint64_t{n} * d.song->ticksPerQuarter / 4),
                                     d.lengthUs);
    }
    return std::nullopt;
}

// ---- Command arguments ----------------------------------------------------------------------

struct Args {
    bool notify = false;
    bool wait = false;
    // Optional, because "from 0" means something else than no "from" at all.
    std::optional<uint32_t> from;
    std::optional<uint32_t> to;
    bool toStart = false;
    bool toEnd = false;
    std::string type;
    std::string alias;
    bool shareable = false;
    std::vector<std::string> rest;  // the words of a status, set, capability or info item
};

// Which words ParseArgs takes besides "notify" and "wait". Item collects what is left for the
// handler to judge, Plain takes nothing more.
enum class Grammar { Open, Play, Seek, Item, Plain };

// Reads the number after the keyword at *i. On success *i is left on the number, so that the
// caller's loop steps past it; on an error it stays where it was.
MCIERROR TakeNumber(const std::vector<Word>& w, size_t* i, std::optional<uint32_t>* out) {
    if (out->has_value())
        return MCIERR_DUPLICATE_FLAGS;
    if (*i + 1 >= w.size())
        return MCIERR_MISSING_PARAMETER;
    std::optional<uint32_t> n = ParseNumber(w[*i + 1].text);
    if (!n)
        return MCIERR_BAD_INTEGER;
    *out = n;
    ++*i;
    return 0;
}

// Sorts the words from `first` on into `a`, which may be partly filled when an error comes back.
// "notify" and "wait" are tried before the verb's own words, so they can stand anywhere, even in
// the middle of an item, unless they are quoted.
MCIERROR ParseArgs(const std::vector<Word>& w, size_t first, Grammar g, Args* a) {
    for (size_t i = first; i < w.size(); ++i) {
        const std::string& t = w[i].text;
        if (!w[i].quoted && SameKeyword(t, "notify")) {
            if (a->notify)
                return MCIERR_DUPLICATE_FLAGS;
            a->notify = true;
        } else if (!w[i].quoted && SameKeyword(t, "wait")) {
            if (a->wait)
                return MCIERR_DUPLICATE_FLAGS;
            a->wait = true;
        } else if (g == Grammar::Play && SameKeyword(t, "from")) {
            if (MCIERROR e = TakeNumber(w, &i, &a->from))
                return e;
        } else if (g == Grammar::Play && SameKeyword(t, "to")) {
            if (MCIERROR e = TakeNumber(w, &i, &a->to))
                return e;
        } else if (g == Grammar::Seek && SameKeyword(t, "to")) {
            // One target per seek: "start", "end" and a number exclude one another.
            if (a->to || a->toStart || a->toEnd)
                return MCIERR_DUPLICATE_FLAGS;
            if (i + 1 >= w.size())
                return MCIERR_MISSING_PARAMETER;
            if (SameKeyword(w[i + 1].text, "start")) {
                a->toStart = true;
                ++i;
            } else if (SameKeyword(w[i + 1].text, "end")) {
                a->toEnd = true;
                ++i;
            } else if (MCIERROR e = TakeNumber(w, &i, &a->to)) {
                return e;
            }
        } else if (g == Grammar::Open && SameKeyword(t, "type")) {
            if (!a->type.empty())
                return MCIERR_DUPLICATE_FLAGS;
            // An empty word, possible in quotes, is refused, since an empty `type` or `alias`
            // stands for one not given.
            if (i + 1 >= w.size() || w[i + 1].text.empty())
                return MCIERR_MISSING_STRING_ARGUMENT;
            a->type = w[++i].text;
        } else if (g == Grammar::Open && SameKeyword(t, "alias")) {
            if (!a->alias.empty())
                return MCIERR_DUPLICATE_FLAGS;
            if (i + 1 >= w.size() || w[i + 1].text.empty())
                return MCIERR_MISSING_STRING_ARGUMENT;
            a->alias = w[++i].text;
        } else if (g == Grammar::Open && SameKeyword(t, "shareable")) {
            a->shareable = true;
        } else if (g == Grammar::Item) {
            a->rest.push_back(t);
        } else {
            return MCIERR_UNRECOGNIZED_KEYWORD;
        }
    }
    return 0;
}

// True when the item words are exactly `phrase` (words separated by single spaces).
bool ItemIs(const std::vector<std::string>& words, std::string_view phrase) {
    std::string joined;
    // The joining hides where the words were cut, so the quoted single word "time format" matches
    // as well as the two separate words.
    for (const std::string& w : words) {
        if (!joined.empty())
            joined += ' ';
        joined += w;
    }
    return SameKeyword(joined, phrase);
}

// ---- The answer -----------------------------------------------------------------------------

struct Reply {
    char* buffer;
    UINT length;

    MCIERROR Put(const std::string& text) const {
        // A caller that gives no buffer does not want the answer; the command still succeeds.
        if (!buffer || length == 0)
            return 0;
        // The terminating NUL must fit too: "stopped" needs 8 bytes. What does not fit is not cut
        // short but replaced by an empty string and an error.
        if (text.size() + 1 > length) {
            buffer[0] = '\0';
            return MCIERR_PARAM_OVERFLOW;
        }
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return 0;
    }
};

// ---- Commands -------------------------------------------------------------------------------

// A command with "notify" that the device carries out at once: a notice pending from an earlier
// command is superseded, the new one is posted as successful.
void NotifyAtOnce(Device& d, HWND callback) {
    EndNotice(d, MCI_NOTIFY_SUPERSEDED);
    PostNotice(callback, MCI_NOTIFY_SUCCESSFUL, d.id);
}

// Starts the clock and the sound of a play. Pending notices and the sound of an earlier play are
// the caller's to end first. positionUs is left alone, as PositionOf does not read it while
// playing.
void StartPlay(Device& d, int64_t fromUs, int64_t toUs) {
    d.mode = Mode::Playing;
    d.playClockMs = ClockMilliseconds();
    d.playFromUs = fromUs;
    d.playToUs = toUs;
    if (d.kind == Kind::Sequencer)
        mixer::PlaySequencer(d.id, d.song, fromUs, toUs);
    else
        mixer::PlayWave(d.id, d.wave, fromUs, toUs);
}

// Stops a playing or paused device where it is.
void Halt(Device& d) {
    if (d.mode == Mode::Playing) {
        // Must come before the mode changes, because PositionOf would then return the old
        // positionUs.
        d.positionUs = PositionOf(d);
        mixer::Silence(d.id);
    }
    d.mode = Mode::Stopped;
}

// Waits, handling no messages, until the device's play has ended.
void WaitForEnd(const Device& d) {
    // A play already over, or none at all, needs no waiting. RunDue then stops the device and
    // posts its notice, so both are done when the command returns.
    if (d.mode == Mode::Playing)
        WaitUntilMilliseconds(EndDueOf(d));
    RunDue();
}

// What a verb's handler is given: the command's words and arguments, the device it names (none
// for "open"), where the answer goes and the window for notices.
struct Command {
    // The references point at data of the running command, so a handler must not keep them.
    const std::vector<Word>& words;
    const Args& args;
    Device* device;
    const Reply& reply;
    HWND callback;
};

// Makes the device completely before putting it into the table, so a bad type, a name in use or an
// unreadable file leaves the table as it was.
MCIERROR Open(const Command& c) {
    const Args& a = c.args;
    const std::string& element = c.words[1].text;
    Kind kind;
    if (!a.type.empty()) {
        if (SameKeyword(a.type, "sequencer"))
            kind = Kind::Sequencer;
        else if (SameKeyword(a.type, "waveaudio"))
            kind = Kind::WaveAudio;
        else
            return MCIERR_INVALID_DEVICE_NAME;
    } else {
        // A bare device type without an element says what to open with, but not which file.
        if (SameKeyword(element, "sequencer") || SameKeyword(element, "waveaudio"))
            return MCIERR_FILENAME_REQUIRED;
        const size_t slash = element.find_last_of("\\/:");
        const size_t dot = element.rfind('.');
        // A dot in a directory name is no extension: in C:\A.B\SONG the last dot lies before the
        // last separator.
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            return MCIERR_EXTENSION_NOT_FOUND;
        const std::string ext = element.substr(dot + 1);
        if (SameKeyword(ext, "mid") || SameKeyword(ext, "rmi"))
            kind = Kind::Sequencer;
        else if (SameKeyword(ext, "wav"))
            kind = Kind::WaveAudio;
        else
            return MCIERR_EXTENSION_NOT_FOUND;
    }
    // With different aliases the same file can be open more than once.
    const std::string name = a.alias.empty() ? element : a.alias;
    if (FindDevice(name))
        return MCIERR_DEVICE_OPEN;
    MciData& m = Mci();
    if (m.devices.size() >= kMaxDevices)
        return MCIERR_OUT_OF_MEMORY;

    auto d = std::make_unique<Device>();
    d->name = name;
    d->element = element;
    d->kind = kind;
    if (kind == Kind::Sequencer) {
        auto song = std::make_shared<MidiSong>();
        if (MCIERROR e = ReadSequencerFile(element, song.get(), nullptr))
            return e;
        d->lengthUs = song->lengthUs;
        d->song = std::move(song);
    } else {
        auto wave = std::make_shared<WaveSound>();
        if (MCIERROR e = ReadWaveAudioFile(element, wave.get(), nullptr))
            return e;
        d->lengthUs = wave->LengthUs();
        d->wave = std::move(wave);
    }

    // The lowest free identifier.
    MCIDEVICEID id = 1;
    // Walks while the identifiers run 1, 2, 3 without a gap. With 1, 2 and 4 open it stops at 4,
    // and the new device gets 3 and goes before it, which keeps the order.
    auto at = m.devices.begin();
    while (at != m.devices.end() && (*at)->id == id) {
        ++id;
        ++at;
    }
    d->id = id;
    Device& device = **m.devices.insert(at, std::move(d));
    // A caller that cannot be told the identifier gets no device: it is taken out again. The
    // search is by identifier because the insertion has made `at` unusable.
    if (MCIERROR e = c.reply.Put(std::to_string(id))) {
        m.devices.erase(std::find_if(m.devices.begin(), m.devices.end(),
                                     [id](const auto& p) { return p->id == id; }));
        return e;
    }
    if (a.notify)
        PostNotice(c.callback, MCI_NOTIFY_SUCCESSFUL, device.id);
    return 0;
}

// Takes an identifier rather than a device, so a caller can hold a list of them while devices go
// away. An unknown one is ignored.
void CloseDevice(MCIDEVICEID id, bool notify, HWND callback) {
    MciData& m = Mci();
    auto it = std::find_if(m.devices.begin(), m.devices.end(),
                           [id](const auto& p) { return p->id == id; });
    if (it == m.devices.end())
        return;
    Device& d = **it;
    // Before the erase, which destroys the device; after it only the copied `id` may be used.
    EndNotice(d, MCI_NOTIFY_ABORTED);
    if (d.mode == Mode::Playing)
        mixer::Silence(d.id);
    m.devices.erase(it);
    if (notify)
        PostNotice(callback, MCI_NOTIFY_SUCCESSFUL, id);
}

MCIERROR Close(const Command& c) {
    CloseDevice(c.device->id, c.args.notify, c.callback);
    return 0;
}

// Everything is checked before anything changes, so a refused "play" leaves the present play, its
// sound and its notice untouched.
MCIERROR Play(const Command& c) {
    Device& d = *c.device;
    const Args& a = c.args;
    // Without "from" the play goes on from where the device stands. At the end of the media that
    // leaves an empty range, which is due at once.
    int64_t fromUs = PositionOf(d);
    int64_t toUs = d.lengthUs;
    if (a.from) {
        std::optional<int64_t> us = FromUnits(d, *a.from);
        if (!us)
            return MCIERR_OUTOFRANGE;
        fromUs = *us;
    }
    if (a.to) {
        std::optional<int64_t> us = FromUnits(d, *a.to);
        // Equal ends are allowed and make a play that is over as it begins.
        if (!us || *us < fromUs)
            return MCIERR_OUTOFRANGE;
        toUs = *us;
    } else if (!a.from && d.mode != Mode::Stopped) {
        toUs = d.playToUs;  // play on a playing or paused device keeps its end
    }
    // One sequencer at a time may play; a paused one does not block the others, and neither does
    // wave audio.
    if (d.kind == Kind::Sequencer) {
        for (const auto& other : Mci().devices) {
            if (other.get() != &d && other->kind == Kind::Sequencer && other->mode == Mode::Playing)
                return MCIERR_SEQ_PORT_INUSE;
        }
    }
    // An earlier notice counts as superseded when this command asks for its own, and as aborted
    // otherwise. It has to go out before the new window is stored below.
    EndNotice(d, a.notify ? MCI_NOTIFY_SUPERSEDED : MCI_NOTIFY_ABORTED);
    if (d.mode == Mode::Playing)
        mixer::Silence(d.id);
    StartPlay(d, fromUs, toUs);
    // Stored before the wait, so that the RunDue in WaitForEnd finds the notice and posts it.
    if (a.notify) {
        d.noticePending = true;
        d.noticeWindow = c.callback;
    }
    if (a.wait)
        WaitForEnd(d);
    return 0;
}

// "stop", "pause" and "seek" end a pending notice and leave the device stopped (or paused) where
// they say.
MCIERROR Stop(const Command& c) {
    Device& d = *c.device;
    EndNotice(d, MCI_NOTIFY_ABORTED);
    Halt(d);
    return 0;
}

MCIERROR Pause(const Command& c) {
    Device& d = *c.device;
    EndNotice(d, MCI_NOTIFY_ABORTED);
    // A stopped device stays stopped. playToUs is left as it is, for "resume" to finish the same
    // play.
    if (d.mode == Mode::Playing) {
        d.positionUs = PositionOf(d);
        mixer::Silence(d.id);
        d.mode = Mode::Paused;
    }
    return 0;
}

MCIERROR Seek(const Command& c) {
    Device& d = *c.device;
    const Args& a = c.args;
    // Stays 0 for "start".
    int64_t target = 0;
    if (!a.toStart && !a.toEnd && !a.to)
        return MCIERR_MISSING_PARAMETER;
    if (a.toEnd) {
        target = d.lengthUs;
    } else if (a.to) {
        std::optional<int64_t> us = FromUnits(d, *a.to);
        if (!us)
            return MCIERR_OUTOFRANGE;
        target = *us;
    }
    // Reached after the target has been checked, so a seek past the end does not disturb a play.
    EndNotice(d, MCI_NOTIFY_ABORTED);
    Halt(d);
    // After Halt, which stores the present position of a playing device and would overwrite the
    // target.
    d.positionUs = target;
    return 0;
}

MCIERROR Resume(const Command& c) {
    Device& d = *c.device;
    // Nothing to resume is no error: the command succeeds and leaves the mode as it is.
    if (d.mode != Mode::Paused) {
        if (c.args.notify)
            NotifyAtOnce(d, c.callback);
        return 0;
    }
    EndNotice(d, MCI_NOTIFY_SUPERSEDED);
    // From where "pause" froze the position to the end the play had before.
    StartPlay(d, d.positionUs, d.playToUs);
    if (c.args.notify) {
        d.noticePending = true;
        d.noticeWindow = c.callback;
    }
    if (c.args.wait)
        WaitForEnd(d);
    return 0;
}

MCIERROR Status(const Command& c) {
    const Device& d = *c.device;
    const std::vector<std::string>& item = c.args.rest;
    std::string answer;
    if (item.empty())
        return MCIERR_MISSING_PARAMETER;
    if (ItemIs(item, "mode")) {
        answer = d.mode == Mode::Playing  ? "playing"
                 : d.mode == Mode::Paused ? "paused"
                                          : "stopped";
    } else if (ItemIs(item, "position")) {
        // In the device's time format, like the length below, so the answer can be given back to
        // "seek" or "play".
        answer = std::to_string(ToUnits(d, PositionOf(d)));
    } else if (ItemIs(item, "length")) {
        answer = std::to_string(ToUnits(d, d.lengthUs));
    } else if (ItemIs(item, "time format")) {
        answer = FormatName(d.format);
    } else if (ItemIs(item, "ready") || ItemIs(item, "media present")) {
        // A device gets into the table after its file was read, so the answer holds for all of
        // them.
        answer = "true";
    } else if (ItemIs(item, "number of tracks") || ItemIs(item, "current track")) {
        answer = "1";
    } else {
        return MCIERR_UNRECOGNIZED_KEYWORD;
    }
    return c.reply.Put(answer);
}

MCIERROR Set(const Command& c) {
    Device& d = *c.device;
    const std::vector<std::string>& item = c.args.rest;
    // At least three words: "time", "format" and a value.
    if (item.size() < 3 || !SameKeyword(item[0], "time") || !SameKeyword(item[1], "format"))
        return item.empty() ? MCIERR_MISSING_PARAMETER : MCIERR_UNRECOGNIZED_KEYWORD;
    // All remaining words together, since "song pointer" takes two.
    const std::vector<std::string> value(item.begin() + 2, item.end());
    Format f;
    if (ItemIs(value, "milliseconds") || ItemIs(value, "ms"))
        f = Format::Milliseconds;
    else if (ItemIs(value, "samples"))
        f = Format::Samples;
    else if (ItemIs(value, "bytes"))
        f = Format::Bytes;
    else if (ItemIs(value, "song pointer"))
        f = Format::SongPointer;
    else
        return MCIERR_BAD_TIME_FORMAT;
    // Keeps the format fitting the kind. ToUnits and FromUnits go by the format alone and use
    // `wave` or `song` without a test, so a wrong pair would reach a null pointer.
    const bool wave = d.kind == Kind::WaveAudio;
    if ((f == Format::SongPointer && wave) ||
        ((f == Format::Samples || f == Format::Bytes) && !wave))
        return MCIERR_BAD_TIME_FORMAT;
    // Song pointer units are parts of a quarter note, and a song timed by SMPTE frames has none to
    // count by.
    if (f == Format::SongPointer && d.song->smpte)
        return MCIERR_SEQ_DIV_INCOMPATIBLE;
    d.format = f;
    return 0;
}

// Apart from the device type, the answers are the same for both kinds. Words in neither list are
// an error, not a "false".
MCIERROR Capability(const Command& c) {
    const Device& d = *c.device;
    const std::vector<std::string>& item = c.args.rest;
    if (item.empty())
        return MCIERR_MISSING_PARAMETER;
    if (ItemIs(item, "device type"))
        return c.reply.Put(d.kind == Kind::Sequencer ? "sequencer" : "waveaudio");
    for (const char* yes : {"can play", "has audio", "uses files", "compound device"}) {
        if (ItemIs(item, yes))
            return c.reply.Put("true");
    }
    for (const char* no : {"can record", "can save", "can eject", "can reverse", "has video"}) {
        if (ItemIs(item, no))
            return c.reply.Put("false");
    }
    return MCIERR_UNRECOGNIZED_KEYWORD;
}

MCIERROR Info(const Command& c) {
    const Device& d = *c.device;
    const Args& a = c.args;
    if (a.rest.empty())
        return MCIERR_MISSING_PARAMETER;
    // The name as the program gave it in "open", even when an alias is in use.
    if (ItemIs(a.rest, "file"))
        return c.reply.Put(d.element);
    if (ItemIs(a.rest, "product"))
        return c.reply.Put(d.kind == Kind::Sequencer ? "MIDI sequencer" : "Wave audio");
    return MCIERR_UNRECOGNIZED_KEYWORD;
}

// After a verb's handler succeeds, "notify" gets its notice from the verb (a play's comes at its
// end), from the dispatch as a plain success, or at once, superseding a pending one.
enum class Notice { OwnHandler, Success, AtOnce };

struct Verb {
    const char* name;
    Grammar grammar;
    // Gets a null device for "open", and an open one for the other verbs.
    MCIERROR (*handler)(const Command&);
    Notice notice;
    bool takesAll;  // "all" names every open device
};

// "stop", "pause" and "seek" end the pending notice themselves, so a plain success is enough for
// them. The Item verbs leave the play running and have its notice superseded. "close" posts its
// own, as its device is gone afterwards.
constexpr Verb kVerbs[] = {
    {"open", Grammar::Open, &Open, Notice::OwnHandler, false},
    {"play", Grammar::Play, &Play, Notice::OwnHandler, false},
    {"stop", Grammar::Plain, &Stop, Notice::Success, false},
    {"pause", Grammar::Plain, &Pause, Notice::Success, false},
    {"resume", Grammar::Plain, &Resume, Notice::OwnHandler, false},
    {"seek", Grammar::Seek, &Seek, Notice::Success, false},
    {"close", Grammar::Plain, &Close, Notice::OwnHandler, true},
    {"status", Grammar::Item, &Status, Notice::AtOnce, false},
    {"set", Grammar::Item, &Set, Notice::AtOnce, false},
    {"capability", Grammar::Item, &Capability, Notice::AtOnce, false},
    {"info", Grammar::Item, &Info, Notice::AtOnce, false},
};

// `w` must hold at least one word, which SplitCommand assures when it succeeds.
MCIERROR Dispatch(const std::vector<Word>& w, const Reply& reply, HWND callback) {
    const Verb* verb = nullptr;
    for (const Verb& v : kVerbs) {
        if (SameKeyword(w[0].text, v.name))
            verb = &v;
    }
    if (!verb)
        return MCIERR_UNRECOGNIZED_COMMAND;
    if (w.size() < 2 || (verb->grammar == Grammar::Open && w[1].text.empty()))
        return MCIERR_MISSING_DEVICE_NAME;
    Args a;
    // Before the device is looked up, so a bad argument is reported even when the name is unknown
    // too.
    if (MCIERROR e = ParseArgs(w, 2, verb->grammar, &a))
        return e;
    if (verb->grammar == Grammar::Open)
        return verb->handler(Command{w, a, nullptr, reply, callback});

    // In quotes, "all" is an ordinary device name.
    if (!w[1].quoted && SameKeyword(w[1].text, "all")) {
        if (!verb->takesAll)
            return MCIERR_CANNOT_USE_ALL;
        // A copy of the identifiers, because closing erases from the table being walked.
        std::vector<MCIDEVICEID> ids;
        for (const auto& d : Mci().devices)
            ids.push_back(d->id);
        for (MCIDEVICEID id : ids)
            CloseDevice(id, false, callback);
        return 0;
    }
    Device* d = FindDevice(w[1].text);
    if (!d)
        return MCIERR_INVALID_DEVICE_NAME;
    // After "close" `d` points at a destroyed device. Its OwnHandler entry keeps both branches
    // below from using it, and a new verb that removes devices needs the same.
    const MCIERROR e = verb->handler(Command{w, a, d, reply, callback});
    if (e != 0 || !a.notify)
        return e;
    if (verb->notice == Notice::Success)
        PostNotice(callback, MCI_NOTIFY_SUCCESSFUL, d->id);
    else if (verb->notice == Notice::AtOnce)
        NotifyAtOnce(*d, callback);
    return 0;
}

}  // namespace

// Hands every running play to the mixer again from its present position. The clock fields stay as
// they are, so the ends and their notices fall due as before.
void ResoundPlayingDevices() {
    for (const auto& d : Mci().devices) {
        if (d->mode != Mode::Playing)
            continue;
        const int64_t from = PositionOf(*d);
        if (d->kind == Kind::Sequencer)
            mixer::PlaySequencer(d->id, d->song, from, d->playToUs);
        else
            mixer::PlayWave(d->id, d->wave, from, d->playToUs);
    }
}

}  // namespace win16::mci

namespace win16 {

size_t OpenMciDeviceCount() {
    return mci::Mci().devices.size();
}

bool MciDeviceHoldsFile(const char* path) {
    std::string host;
    struct stat wanted;
    if (!path || !HostPathOf(path, &host) || ::stat(host.c_str(), &wanted) != 0)
        return false;
    for (const auto& d : mci::Mci().devices) {
        std::string element;
        struct stat st;
        // Compares the files themselves by file system and inode, so different spellings of a
        // path, or links, count as the same file. An element that no longer resolves is passed
        // over.
        if (HostPathOf(d->element.c_str(), &element) && ::stat(element.c_str(), &st) == 0 &&
            st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino)
            return true;
    }
    return false;
}

}  // namespace win16

namespace {

win16::MciCommandObserver mciCommandObserver = nullptr;

// Passes the result through, so it can wrap a return. A null command is not reported.
MCIERROR Observed(const char* command, MCIERROR result) {
    if (mciCommandObserver && command)
        mciCommandObserver(command, result);
    return result;
}

}  // namespace

void win16::SetMciCommandObserver(MciCommandObserver observer) {
    mciCommandObserver = observer;
}

// Runs one command: the words are split, ends already due are carried out, the verb is dispatched,
// and the observer hears the result, whether the fault lay in the words or in the verb.
MCIERROR mciSendString(const char* command, char* returnString, UINT returnLength, HWND callback) {
    using namespace win16::mci;
    if (win16::TraceEnabled()) {
        // Room for the longest command, the three dots and the NUL.
        char shown[kMaxCommandLength + 4];
        if (command) {
            const size_t n = ::strnlen(command, kMaxCommandLength + 1);
            std::memcpy(shown, command, std::min(n, kMaxCommandLength));
            // Adds the NUL that the copy above leaves out, even when there are no dots to add.
            std::strcpy(shown + std::min(n, kMaxCommandLength), n > kMaxCommandLength ? "..." : "");
        } else {
            std::strcpy(shown, "(null)");
        }
        win16::TraceCall("mciSendString", "\"%s\", %u, %u", shown,
                         static_cast<unsigned>(returnLength), static_cast<unsigned>(callback));
    }
    // Emptied first, so a command that fails or has no answer does not leave old text in the
    // buffer.
    if (returnString && returnLength > 0)
        returnString[0] = '\0';
    std::vector<Word> words;
    if (MCIERROR e = SplitCommand(command, &words))
        return Observed(command, e);
    // The clock may have passed the end of a play since the last look. Without this, "status"
    // would still say "playing", and "play" would report a finished notice as superseded.
    RunDue();
    const MCIERROR e = Dispatch(words, Reply{returnString, returnLength}, callback);
    // Carries out what the command itself made due, such as a play with an empty range.
    RunDue();
    return Observed(command, e);
}
