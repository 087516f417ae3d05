// The functions of FluidSynth that the MIDI synthesizer calls, defined here so that the system
// library is not linked against FluidSynth: it, with the sound servers' libraries it depends on,
// is loaded when music is first synthesized, and a run without music (a GIF, a still page)
// starts without it.
//
// A function the synthesizer starts to call must be added here (the library does not link
// without it). Each definition is checked by the compiler against FluidSynth's own header.

#include <fluidsynth.h>

#include "platform/host/on_demand_library.h"

namespace {

host::OnDemandLibrary fluidsynth(KLX_FLUIDSYNTH_SONAME, "playing MIDI music");

}  // namespace

// clang-format off
KLX_ON_DEMAND(fluidsynth, fluid_settings_t*, new_fluid_settings, (void), ())
KLX_ON_DEMAND(fluidsynth, void, delete_fluid_settings, (fluid_settings_t* settings), (settings))
KLX_ON_DEMAND(fluidsynth, int, fluid_settings_setint,
              (fluid_settings_t* settings, const char* name, int val), (settings, name, val))
KLX_ON_DEMAND(fluidsynth, int, fluid_settings_setnum,
              (fluid_settings_t* settings, const char* name, double val), (settings, name, val))
KLX_ON_DEMAND(fluidsynth, fluid_log_function_t, fluid_set_log_function,
              (int level, fluid_log_function_t fun, void* data), (level, fun, data))
KLX_ON_DEMAND(fluidsynth, fluid_synth_t*, new_fluid_synth, (fluid_settings_t* settings),
              (settings))
KLX_ON_DEMAND(fluidsynth, void, delete_fluid_synth, (fluid_synth_t* synth), (synth))
KLX_ON_DEMAND(fluidsynth, int, fluid_synth_sfload,
              (fluid_synth_t* synth, const char* filename, int reset_presets),
              (synth, filename, reset_presets))
KLX_ON_DEMAND(fluidsynth, int, fluid_synth_noteon,
              (fluid_synth_t* synth, int chan, int key, int vel), (synth, chan, key, vel))
KLX_ON_DEMAND(fluidsynth, int, fluid_synth_noteoff, (fluid_synth_t* synth, int chan, int key),
              (synth, chan, key))
KLX_ON_DEMAND(fluidsynth, int, fluid_synth_key_pressure,
              (fluid_synth_t* synth, int chan, int key, int val), (synth, chan, key, val))
KLX_ON_DEMAND(fluidsynth, int, fluid_synth_cc, (fluid_synth_t* synth, int chan, int ctrl, int val),
              (synth, chan, ctrl, val))
KLX_ON_DEMAND(fluidsynth, int, fluid_synth_program_change,
              (fluid_synth_t* synth, int chan, int program), (synth, chan, program))
KLX_ON_DEMAND(fluidsynth, int, fluid_synth_channel_pressure,
              (fluid_synth_t* synth, int chan, int val), (synth, chan, val))
KLX_ON_DEMAND(fluidsynth, int, fluid_synth_pitch_bend, (fluid_synth_t* synth, int chan, int val),
              (synth, chan, val))
KLX_ON_DEMAND(fluidsynth, int, fluid_synth_sysex,
              (fluid_synth_t* synth, const char* data, int len, char* response,
               int* response_len, int* handled, int dryrun),
              (synth, data, len, response, response_len, handled, dryrun))
KLX_ON_DEMAND(fluidsynth, int, fluid_synth_system_reset, (fluid_synth_t* synth), (synth))
KLX_ON_DEMAND(fluidsynth, int, fluid_synth_write_float,
              (fluid_synth_t* synth, int len, void* lout, int loff, int lincr, void* rout,
               int roff, int rincr),
              (synth, len, lout, loff, lincr, rout, roff, rincr))
// clang-format on
