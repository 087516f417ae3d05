// Small MIDI and wave files for tests of the sound players, written into a folder of this
// process's own, and a look at what the MCI devices were told and what they are doing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// A format-0 MIDI file with one note that lasts `milliseconds`: the piece's length.
std::vector<uint8_t> OneNoteMidi(int32_t milliseconds);
// A PCM wave file, 22,050 Hz, mono, 16 bits, of a tone lasting `milliseconds`.
std::vector<uint8_t> ToneWave(int32_t milliseconds);

// The folder the sound files go into (its name holds a space); made on first use.
const std::string& SoundFolder();
// Writes `bytes` as `name` in SoundFolder() and returns the file's path.
std::string WriteSoundFile(const std::string& name, const std::vector<uint8_t>& bytes);
// Removes SoundFolder() with everything in it.
void RemoveSoundFolder();

// The command strings that reached mciSendString while the trace was on, in order, and the
// callback window each was sent with (as decimal text).
std::vector<std::string> MciCommands();
std::vector<std::string> MciCallbackWindows();
// The answer of MCI to "status `alias` `item`" (for instance "mode" or "position"), or
// "error N" when MCI refuses; asked with the trace off, so that it is not among MciCommands().
std::string DeviceStatus(const char* alias, const char* item);

// Gives the harness's plug-in window the player's window procedure, which hands every message to
// CountMciNotify and right clicks to the music control, and starts the playback timer (id 1,
// 20 ms), whose tick restarts finished sounds.
void RouteSoundMessages();

}  // namespace testing_support
