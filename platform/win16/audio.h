// The system's sound output: the one mixer, and where its sound goes. Front ends only; the player
// never sees this.
//
// The mixer renders 44,100 frames a second of stereo: the MIDI events of a playing sequencer
// synthesized by a General MIDI synthesizer (FluidSynth with a .sf2 soundfont, unless the front
// end puts another synthesizer in its place), plus every playing wave-audio device, resampled to
// 44,100 Hz. Sources are summed in floating point and the sum is clamped to -1..1. Stop, pause and
// close silence their device at once.
//
// Outputs:
//   None     the default after SystemStart: nothing is rendered at all.
//   WavFile  a 16-bit stereo PCM WAV file at 44,100 Hz.
//   Sink     every block of the mix goes to a function of the front end (video export, a web
//            audio worklet).
//   Device   the machine's audio device through SDL2, in real time only.
//
// WavFile and Sink render in step with the system clock: the mix is rendered up to the clock's
// present whenever the message loop looks at the queue, whenever an MCI command is sent, and on
// AudioCatchUp. Each 20 ms of clock since the output started makes exactly 882 frames, handed out
// as one block (the block of ticks [20k, 20k + 20) ms is complete, and handed out, once the clock
// reads 20(k + 1) ms). Under virtual time the same run therefore gives the same samples, byte for
// byte. The Device output instead renders whenever the audio device asks for more sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace win16 {

constexpr int kAudioSampleRate = 44100;
constexpr int kAudioChannels = 2;
// Frames of the mix for each 20 ms of clock.
constexpr int kAudioFramesPerTick = 882;

// Receives `frames` frames of interleaved stereo samples (left, right, left, ...), each clamped
// to -1..1: a block of kAudioFramesPerTick frames, except for the last block that StopAudioOutput
// hands out, which may be shorter. The samples are valid during the call only. The sink runs on
// the thread that drives the system, inside PeekMessage, GetMessage, RunMessagesUntil,
// mciSendString, AudioCatchUp or StopAudioOutput; it must not call MCI, the message loop or the
// functions of this header.
using AudioSink = std::function<void(const float* samples, size_t frames)>;

enum class AudioOutput { None, WavFile, Sink, Device };

struct AudioSettings {
    AudioOutput output = AudioOutput::None;
    std::string wavPath;    // WavFile: the file to write (made anew)
    AudioSink sink;         // Sink
    std::string soundFont;  // the .sf2 for MIDI; empty: DefaultSoundFont()
};

// The General MIDI soundfont used unless the settings name another:
// Debian's timgm6mb-soundfont, /usr/share/sounds/sf2/TimGM6mb.sf2.
const char* DefaultSoundFont();

// Ends any running output (as StopAudioOutput) and starts the one of `settings`. False, with a
// message in `error` and the output left at None, when it cannot start: the soundfont cannot be
// loaded, the WAV file cannot be made, no audio device can be opened (or the system runs under
// virtual time, which the Device output cannot follow). Plays in progress are heard from their
// present position on.
bool StartAudioOutput(const AudioSettings& settings, std::string* error);

// Renders up to the clock's present, hands out the last (partial) block, completes and closes
// the WAV file, closes the audio device; the output is None afterwards. False, with a message,
// when the WAV file could not be written in full. SystemStart ends the output the same way,
// without rendering up to the present.
bool StopAudioOutput(std::string* error = nullptr);

AudioOutput CurrentAudioOutput();

// The Device output only: paused, the device plays silence and the mix stands where it was;
// the volume, 0 (silent) to 1 (the mix as it is, the default), scales what the device plays.
// Neither changes what the other outputs are given.
void PauseAudioDevice(bool paused);
void SetAudioDeviceVolume(float volume);

// Renders the WavFile or Sink output up to the clock's present (nothing for the others).
void AudioCatchUp();

// Frames rendered since the output started.
int64_t AudioFramesRendered();

// ---- Waves decoded by the front end -----------------------------------------------------------

// Builds without a wave decoder of their own (the WebAssembly build) play the waves that the
// front end decoded: before a wave file reaches the player, its sound (`frames` frames of
// `channels` interleaved channels at `sampleRate`, each -1..1) is handed over with the file's
// bytes, by which the device finds it again when it opens the file. Elsewhere this is absent.
void AddDecodedWave(const uint8_t* fileBytes, size_t size, const float* samples, int64_t frames,
                    int channels, int sampleRate);

// ---- The synthesizer seam ---------------------------------------------------------------------

// What the mixer asks of a MIDI synthesizer. Calls come from one thread at a time.
class MidiSynthesizer {
public:
    virtual ~MidiSynthesizer() = default;
    // A channel message: status 0x80 to 0xEF and its data bytes (data2 is 0 for one-byte ones).
    virtual void ChannelMessage(uint8_t status, uint8_t data1, uint8_t data2) = 0;
    // A system-exclusive message: the bytes after F0, up to and including the closing F7.
    virtual void SystemExclusive(const uint8_t* data, size_t length) = 0;
    // Power-on state: all sound off at once, every controller and program reset.
    virtual void Reset() = 0;
    // Every sounding note stops at once, effects (reverb, chorus) included.
    virtual void SoundOff() = 0;
    // Writes the next `frames` frames of its sound at 44,100 Hz into `left` and `right`.
    virtual void Render(float* left, float* right, int frames) = 0;
};

// Makes a synthesizer with the soundfont at `soundFont`, or null with a message in `error`.
using SynthesizerFactory = std::unique_ptr<MidiSynthesizer> (*)(const std::string& soundFont,
                                                                std::string* error);

// The synthesizer made by every later StartAudioOutput; null puts back the built-in one
// (FluidSynth, in builds that have it). Survives SystemStart.
void SetSynthesizerFactory(SynthesizerFactory factory);

}  // namespace win16
