// The seam between the MCI devices and the system's one mixer: what each open device sounds, from
// where to where in its media. Positions are microseconds of the media, times those of the
// system clock; every call first renders the mix up to the present (while an output is running),
// so a change takes effect at the exact sample of the clock's present.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win16/mmsystem.h"
#include "platform/win16/mmsystem/midi_file.h"
#include "platform/win16/mmsystem/wave_file.h"

namespace win16::mci::mixer {

// The device sounds its song or wave from `fromUs` up to `toUs`, starting now; whatever it sounded
// before stops at once.
void PlaySequencer(MCIDEVICEID device, std::shared_ptr<const MidiSong> song, int64_t fromUs,
                   int64_t toUs);
void PlayWave(MCIDEVICEID device, std::shared_ptr<const WaveSound> wave, int64_t fromUs,
              int64_t toUs);
// The device falls silent now: its wave stops, its notes are cut (all sound off).
void Silence(MCIDEVICEID device);
// Renders the mix up to the clock's present.
void CatchUp();

}  // namespace win16::mci::mixer

namespace win16::mci {

// Provided by the devices: every playing device tells the mixer again what it sounds from its
// present position on (after an output has started).
void ResoundPlayingDevices();

}  // namespace win16::mci
