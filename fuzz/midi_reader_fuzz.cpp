// Runs the sequencer's MIDI reader over arbitrary files, checks what it makes of those it
// accepts, and plays them through the mixer's synthesizer for up to two seconds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/win16/audio.h"
#include "platform/win16/clock.h"
#include "platform/win16/mmsystem/midi_file.h"
#include "platform/win16/mmsystem/mixer.h"
#include "platform/win16/system.h"

namespace {

bool Start() {
    win16::SystemStart();
    win16::AudioSettings settings;
    settings.output = win16::AudioOutput::Sink;
    settings.sink = [](const float*, size_t) {};
    std::string error;
    if (!win16::StartAudioOutput(settings, &error))
        std::abort();
    return true;
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static runs Start once per process, so the audio output outlives each input.
    static const bool started = Start();
    (void)started;
    using namespace win16::mci;
    auto song = std::make_shared<MidiSong>();
    if (ReadMidiFile(data, size, song.get(), nullptr) != MidiReadResult::Ok)
        return 0;
    int64_t last = 0;
    for (const MidiEvent& e : song->events) {
        // Times may repeat but not run backwards, and no event lies past the song's end.
        Check(e.timeUs >= last && e.timeUs <= song->lengthUs && e.tick <= song->lengthTicks);
        // The 64-bit sum keeps offset plus length from wrapping round and passing.
        Check(e.status != 0xF0 ||
              (e.sysexOffset + uint64_t{e.sysexLength} <= song->sysexBytes.size()));
        // Turning a time back into ticks may land after the event's own tick, not before it.
        Check(song->TickAtTime(e.timeUs) >= e.tick);
        last = e.timeUs;
    }
    Check(song->lengthUs <= kMaxSongUs);
    const int64_t to = std::min<int64_t>(song->lengthUs, 2000000);
    mixer::PlaySequencer(1, song, 0, to);
    // The division rounds down, so the extra millisecond covers the remainder: 1500 microseconds
    // waits 2 ms.
    win16::WaitUntilMilliseconds(win16::ClockMilliseconds() + to / 1000 + 1);
    win16::AudioCatchUp();
    // The next input plays under the same number 1, so this song is stopped first.
    mixer::Silence(1);
    return 0;
}
