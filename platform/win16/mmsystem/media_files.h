// Music and sound files read as the MCI devices read them when they open: the file named by a
// path as the player writes it, its bytes checked by the sequencer's or the wave-audio device's
// reader, and the MCI error the open gives for a file refused. Front ends use this to describe a
// file exactly as the devices see it.
#pragma once

#include <string>

#include "platform/win16/mmsystem.h"
#include "platform/win16/mmsystem/midi_file.h"
#include "platform/win16/mmsystem/wave_file.h"

namespace win16::mci {

// 0, or the error an open of `element` by the sequencer gives: MCIERR_FILE_NOT_FOUND,
// MCIERR_FILE_READ, MCIERR_OUT_OF_MEMORY (larger than the reader takes) or MCIERR_INVALID_FILE.
// `why` (may be null) receives a few words on what is wrong with a refused file.
MCIERROR ReadSequencerFile(const std::string& element, MidiSong* song, std::string* why);

// The same for the wave-audio device; MCIERR_WAVE_OUTPUTSUNSUITABLE for a wave in an encoding,
// channel count or rate it does not play.
MCIERROR ReadWaveAudioFile(const std::string& element, WaveSound* sound, std::string* why);

}  // namespace win16::mci
