// The built-in MIDI synthesizer: FluidSynth with a General MIDI soundfont.
#pragma once

#include <memory>
#include <string>

#include "platform/win16/audio.h"

namespace win16::mci {

std::unique_ptr<MidiSynthesizer> MakeFluidSynthesizer(const std::string& soundFont,
                                                      std::string* error);

}  // namespace win16::mci
