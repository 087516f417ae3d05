/*
 * Plays MIDI messages through FluidSynth and renders them as stereo float samples. The factory
 * checks the soundfont path, silences the library's log, then builds settings, synth and soundfont
 * in that order, undoing the earlier steps when a later one fails. The finished object owns the
 * settings and the synth, translates each message into a library call and lets the caller pull
 * sound with Render.
 */
#include "platform/win16/mmsystem/fluid_synthesizer.h"

#include <fluidsynth.h>
#include <sys/stat.h>

namespace win16::mci {

namespace {

// FluidSynth's default gain of 0.2 leaves General MIDI songs quiet beside wave sounds played at
// full scale; 0.4 keeps dense songs clear of the clamp.
constexpr double kGain = 0.4;

// Installed for the log levels below in place of FluidSynth's own logger; it drops each message.
void Quiet(int, const char*, void*) {}

class FluidSynthesizer final : public MidiSynthesizer {
public:
    FluidSynthesizer(fluid_settings_t* settings, fluid_synth_t* synth)
        : settings_(settings), synth_(synth) {}
    // The synth goes first because it still refers to the settings it was made from.
    ~FluidSynthesizer() override {
        delete_fluid_synth(synth_);
        delete_fluid_settings(settings_);
    }

    void ChannelMessage(uint8_t status, uint8_t data1, uint8_t data2) override {
        // The low four bits hold the channel, 0 to 15, and the high four the kind of message: 0x93
        // is a note-on for channel 3.
        const int channel = status & 0x0F;
        switch (status & 0xF0) {
            case 0x80:
                fluid_synth_noteoff(synth_, channel, data1);
                break;
            case 0x90:
                // MIDI lets a note-on with velocity 0 stand for a note-off, which running status
                // makes shorter to send.
                if (data2 == 0)
                    fluid_synth_noteoff(synth_, channel, data1);
                else
                    fluid_synth_noteon(synth_, channel, data1, data2);
                break;
            case 0xA0:
                fluid_synth_key_pressure(synth_, channel, data1, data2);
                break;
            case 0xB0:
                fluid_synth_cc(synth_, channel, data1, data2);
                break;
            case 0xC0:
                fluid_synth_program_change(synth_, channel, data1);
                break;
            case 0xD0:
                fluid_synth_channel_pressure(synth_, channel, data1);
                break;
            case 0xE0:
                // Two 7-bit halves, low one first, make a 14-bit value: 0x00 and 0x40 give 8192,
                // the centre, where the pitch is not bent.
                fluid_synth_pitch_bend(synth_, channel, data1 | (data2 << 7));
                break;
            default:
                break;
        }
    }

    void SystemExclusive(const uint8_t* data, size_t length) override {
        // FluidSynth takes the message without its closing F7.
        if (length < 2 || data[length - 1] != 0xF7)
            return;
        fluid_synth_sysex(synth_, reinterpret_cast<const char*>(data), static_cast<int>(length - 1),
                          nullptr, nullptr, nullptr, 0);
    }

    void Reset() override { fluid_synth_system_reset(synth_); }

    // A system reset also empties the reverb and chorus, so nothing rings on.
    void SoundOff() override { fluid_synth_system_reset(synth_); }

    void Render(float* left, float* right, int frames) override {
        // Offset 0 and step 1 for both sides: each buffer is separate, not interleaved, and needs
        // room for `frames` floats.
        fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1);
    }

private:
    fluid_settings_t* settings_;
    fluid_synth_t* synth_;
};

}  // namespace

// Returns null on failure with the reason in `error`, which must not be null; on success `error`
// is left as it was.
std::unique_ptr<MidiSynthesizer> MakeFluidSynthesizer(const std::string& soundFont,
                                                      std::string* error) {
    struct stat st;
    if (::stat(soundFont.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "soundfont not found: " + soundFont;
        return nullptr;
    }
    // FluidSynth reports soundfont trouble on standard error by itself; the caller gets the
    // message here instead.
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, &Quiet, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) {
        *error = "FluidSynth cannot make its settings";
        return nullptr;
    }
    // The settings must be in place before the synth is made, as it takes its sample rate from
    // them at creation.
    fluid_settings_setnum(settings, "synth.sample-rate", 44100.0);
    fluid_settings_setnum(settings, "synth.gain", kGain);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (!synth) {
        delete_fluid_settings(settings);
        *error = "FluidSynth cannot start";
        return nullptr;
    }
    // The last argument has the channels pick their presets anew, so that they use the font just
    // loaded.
    if (fluid_synth_sfload(synth, soundFont.c_str(), 1) == FLUID_FAILED) {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        *error = "not a soundfont FluidSynth can load: " + soundFont;
        return nullptr;
    }
    return std::make_unique<FluidSynthesizer>(settings, synth);
}

}  // namespace win16::mci
