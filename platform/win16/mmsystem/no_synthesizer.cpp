// Builds without FluidSynth have no built-in MIDI synthesizer.

#include "platform/win16/mmsystem/fluid_synthesizer.h"

namespace win16::mci {

std::unique_ptr<MidiSynthesizer> MakeFluidSynthesizer(const std::string&, std::string* error) {
    *error =
        "this build has no built-in MIDI synthesizer (FluidSynth); set one with "
        "SetSynthesizerFactory";
    return nullptr;
}

}  // namespace win16::mci
