// The system's one mixer: the voices of the playing MCI devices, summed at 44,100 Hz stereo and
// handed to the output.
//
// The mixer counts frames from the moment its output started. A clock-driven output (WavFile,
// Sink) is rendered up to frame (clock - start) x 44.1 whenever the devices or the loop catch it
// up; a device change therefore lands on the frame of the clock's present. The Device output is
// rendered by the audio device's thread as it asks for sound, under the mixer's lock, and device
// changes land on the next frame it renders.

#if KLX_HAVE_SAMPLERATE
#include <samplerate.h>
#else
// Without libsamplerate only waves at the mix's own rate play.
struct SRC_STATE;
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/win16/audio.h"
#include "platform/win16/clock.h"
#include "platform/win16/internal.h"
#include "platform/win16/mmsystem/fluid_synthesizer.h"
#include "platform/win16/mmsystem/mixer.h"
#include "platform/win16/mmsystem/outputs.h"

namespace win16::mci {

namespace {

constexpr int64_t kRate = kAudioSampleRate;
// The longest stretch rendered in one piece (the scratch buffers' size).
constexpr int64_t kPiece = 1024;
// After a song's end the synthesizer renders on this long, for the notes' release and the
// reverb to ring out; then it rests (an idle synthesizer still puts out a faint hum of the
// effects' offsets against denormal numbers, which a mix of waves alone must not carry).
constexpr int64_t kRingOutFrames = 3 * kRate;

int64_t UsToFrames(int64_t us) {
    return us * kRate / 1000000;
}

struct SequencerVoice {
    MCIDEVICEID device = 0;
    std::shared_ptr<const MidiSong> song;
    size_t next = 0;  // the next event to send
    int64_t fromUs = 0;
    int64_t toUs = 0;
    int64_t startFrame = 0;
    int64_t endFrame = 0;

    int64_t FrameOf(const MidiEvent& e) const { return startFrame + UsToFrames(e.timeUs - fromUs); }
};

struct SrcDeleter {
#if KLX_HAVE_SAMPLERATE
    void operator()(SRC_STATE* s) const {
        src_delete(s);
    }
#else
    void operator()(SRC_STATE*) const {}
#endif
};

struct WaveVoice {
    MCIDEVICEID device = 0;
    std::shared_ptr<const WaveSound> wave;
    std::unique_ptr<SRC_STATE, SrcDeleter> resampler;  // null at 44,100 Hz
    int64_t sourcePos = 0;                             // the next source frame to use
    int64_t sourceEnd = 0;
    int64_t endFrame = 0;
};

struct MixerData {
    AudioOutput output = AudioOutput::None;
    std::unique_ptr<MidiSynthesizer> synth;
    std::optional<SequencerVoice> sequencer;
    // The synthesizer renders until this frame (a song plays or rings out).
    int64_t synthBusyUntil = 0;
    std::vector<std::unique_ptr<WaveVoice>> waves;
    int64_t frame = 0;  // frames rendered since the output started
    int64_t startClockMs = 0;
    std::vector<float> block;  // the block being filled, interleaved
    int64_t blockFrames = 0;
    AudioSink sink;
    WavFileWriter wav;
    AudioDevice device;
    std::vector<float> left = std::vector<float>(kPiece);
    std::vector<float> right = std::vector<float>(kPiece);
    std::vector<float> scratch = std::vector<float>(kPiece * 2);
};

MixerData& Mix() {
    static MixerData data;
    return data;
}

std::mutex& MixLock() {
    static std::mutex m;
    return m;
}

SynthesizerFactory& Factory() {
    static SynthesizerFactory factory = nullptr;
    return factory;
}

bool ClockDriven(const MixerData& m) {
    return m.output == AudioOutput::WavFile || m.output == AudioOutput::Sink;
}

// What the message loop's catching up needs to know, kept by the system's thread beside the
// locked data: whether the output is clock-driven at all, and the clock reading it was last
// caught up with. The frames due depend on that reading alone (the output's start resets it), so
// a loop that peeks thousands of times within one millisecond takes the lock once.
struct CatchUpMark {
    bool clockDriven = false;
    int64_t caughtUpAtMs = -1;
};
constinit CatchUpMark catchUpMark;

// ---- Voices -----------------------------------------------------------------------------------

// Lets the song's held notes go (their release rings out), as a sequencer does at the end.
void ReleaseNotes(MidiSynthesizer& synth) {
    for (uint8_t ch = 0; ch < 16; ++ch) {
        synth.ChannelMessage(static_cast<uint8_t>(0xB0 | ch), 64, 0);   // sustain off
        synth.ChannelMessage(static_cast<uint8_t>(0xB0 | ch), 123, 0);  // all notes off
    }
}

void SendEvent(MidiSynthesizer& synth, const MidiSong& song, const MidiEvent& e) {
    if (e.status == 0xF0)
        synth.SystemExclusive(song.sysexBytes.data() + e.sysexOffset, e.sysexLength);
    else
        synth.ChannelMessage(e.status, e.data1, e.data2);
}

// Adds `frames` frames of the wave voice to `out` (interleaved stereo).
void AddWave(MixerData& m, WaveVoice& v, float* out, int64_t frames) {
    const WaveSound& w = *v.wave;
    const int ch = w.channels;
    float* got = m.scratch.data();
    int64_t made = 0;
    if (!v.resampler) {
        made = std::min(frames, v.sourceEnd - v.sourcePos);
        if (made > 0) {
            std::memcpy(got, w.samples.data() + v.sourcePos * ch,
                        static_cast<size_t>(made * ch) * sizeof(float));
            v.sourcePos += made;
        }
    } else {
#if KLX_HAVE_SAMPLERATE
        while (made < frames) {
            SRC_DATA d{};
            d.data_in = w.samples.data() + v.sourcePos * ch;
            d.input_frames = static_cast<long>(std::max<int64_t>(v.sourceEnd - v.sourcePos, 0));
            d.data_out = got + made * ch;
            d.output_frames = static_cast<long>(frames - made);
            d.end_of_input = 1;  // all that is left of the input is handed over each time
            d.src_ratio = static_cast<double>(kRate) / w.sampleRate;
            if (src_process(v.resampler.get(), &d) != 0 || d.output_frames_gen == 0)
                break;
            v.sourcePos += d.input_frames_used;
            made += d.output_frames_gen;
        }
#endif
    }
    for (int64_t i = 0; i < made; ++i) {
        const float l = got[i * ch];
        const float r = ch == 2 ? got[i * ch + 1] : l;
        out[i * 2] += l;
        out[i * 2 + 1] += r;
    }
}

// Renders `frames` frames of the mix into `out` (interleaved stereo, overwritten).
void RenderInto(MixerData& m, float* out, int64_t frames) {
    std::fill(out, out + frames * 2, 0.0f);
    int64_t done = 0;
    while (done < frames) {
        const int64_t now = m.frame;
        int64_t step = std::min(frames - done, kPiece);
        if (m.sequencer) {
            SequencerVoice& s = *m.sequencer;
            if (now >= s.endFrame) {
                if (m.synth)
                    ReleaseNotes(*m.synth);
                m.sequencer.reset();
                m.synthBusyUntil = now + kRingOutFrames;
            } else {
                const MidiSong& song = *s.song;
                while (s.next < song.events.size() && song.events[s.next].timeUs < s.toUs &&
                       s.FrameOf(song.events[s.next]) <= now) {
                    if (m.synth)
                        SendEvent(*m.synth, song, song.events[s.next]);
                    ++s.next;
                }
                int64_t until = s.endFrame;
                if (s.next < song.events.size() && song.events[s.next].timeUs < s.toUs)
                    until = std::min(until, s.FrameOf(song.events[s.next]));
                step = std::min(step, until - now);
            }
        }
        std::erase_if(m.waves, [now](const auto& w) { return now >= w->endFrame; });
        for (const auto& w : m.waves)
            step = std::min(step, w->endFrame - now);
        const bool synthBusy = m.synth && (m.sequencer || now < m.synthBusyUntil);
        if (synthBusy && !m.sequencer)
            step = std::min(step, m.synthBusyUntil - now);
        float* at = out + done * 2;
        if (synthBusy) {
            m.synth->Render(m.left.data(), m.right.data(), static_cast<int>(step));
            for (int64_t i = 0; i < step; ++i) {
                at[i * 2] += m.left[i];
                at[i * 2 + 1] += m.right[i];
            }
        }
        for (const auto& w : m.waves)
            AddWave(m, *w, at, step);
        m.frame += step;
        done += step;
    }
    for (int64_t i = 0; i < frames * 2; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void Deliver(MixerData& m, const float* samples, int64_t frames) {
    if (frames <= 0)
        return;
    if (m.output == AudioOutput::WavFile)
        m.wav.Write(samples, static_cast<size_t>(frames));
    else if (m.output == AudioOutput::Sink && m.sink)
        m.sink(samples, static_cast<size_t>(frames));
}

void CatchUpLocked(MixerData& m) {
    if (!ClockDriven(m))
        return;
    const int64_t target = (ClockMilliseconds() - m.startClockMs) * kRate / 1000;
    while (m.frame < target) {
        const int64_t n = std::min(target - m.frame, int64_t{kAudioFramesPerTick} - m.blockFrames);
        RenderInto(m, m.block.data() + m.blockFrames * 2, n);
        m.blockFrames += n;
        if (m.blockFrames == kAudioFramesPerTick) {
            Deliver(m, m.block.data(), m.blockFrames);
            m.blockFrames = 0;
        }
    }
}

std::atomic<float>& DeviceVolume() {
    static std::atomic<float> volume{1.0f};
    return volume;
}

void DeviceRender(float* samples, int frames, void*) {
    std::lock_guard<std::mutex> lock(MixLock());
    RenderInto(Mix(), samples, frames);
    const float volume = DeviceVolume().load();
    if (volume != 1.0f) {
        for (int i = 0; i < frames * kAudioChannels; ++i)
            samples[i] *= volume;
    }
}

bool StopLocked(MixerData& m, bool catchUp, std::string* error) {
    bool ok = true;
    if (catchUp)
        CatchUpLocked(m);
    if (ClockDriven(m))
        Deliver(m, m.block.data(), m.blockFrames);
    std::string message;
    if (!m.wav.Close(&message)) {
        ok = false;
        if (error)
            *error = message;
    }
    m.output = AudioOutput::None;
    catchUpMark = CatchUpMark{};
    m.sequencer.reset();
    m.synthBusyUntil = 0;
    m.waves.clear();
    m.synth.reset();
    m.sink = nullptr;
    m.blockFrames = 0;
    return ok;
}

void ResetMixer(const SystemConfig&) {
    MixerData& m = Mix();
    // The device's thread takes the lock: close it first, outside the lock.
    m.device.Close();
    std::lock_guard<std::mutex> lock(MixLock());
    StopLocked(m, false, nullptr);
    m.frame = 0;
}

internal::ResetRegistration reg{49, &ResetMixer};

}  // namespace

// ---- The devices' side ------------------------------------------------------------------------

namespace mixer {

void PlaySequencer(MCIDEVICEID device, std::shared_ptr<const MidiSong> song, int64_t fromUs,
                   int64_t toUs) {
    std::lock_guard<std::mutex> lock(MixLock());
    MixerData& m = Mix();
    if (m.output == AudioOutput::None)
        return;
    CatchUpLocked(m);
    if (m.synth) {
        // Back to a clean state, then the program, controller and system-exclusive events
        // before the starting point, so the song sounds from there as it would have sounded.
        m.synth->Reset();
        for (const MidiEvent& e : song->events) {
            if (e.timeUs >= fromUs)
                break;
            const uint8_t kind = e.status & 0xF0;
            if (kind != 0x80 && kind != 0x90 && kind != 0xA0)
                SendEvent(*m.synth, *song, e);
        }
    }
    SequencerVoice v;
    v.device = device;
    v.fromUs = fromUs;
    v.toUs = toUs;
    v.startFrame = m.frame;
    v.endFrame = m.frame + UsToFrames(toUs - fromUs);
    v.next = static_cast<size_t>(
        std::lower_bound(song->events.begin(), song->events.end(), fromUs,
                         [](const MidiEvent& e, int64_t us) { return e.timeUs < us; }) -
        song->events.begin());
    v.song = std::move(song);
    m.sequencer = std::move(v);
}

void PlayWave(MCIDEVICEID device, std::shared_ptr<const WaveSound> wave, int64_t fromUs,
              int64_t toUs) {
    std::lock_guard<std::mutex> lock(MixLock());
    MixerData& m = Mix();
    if (m.output == AudioOutput::None)
        return;
    CatchUpLocked(m);
    std::erase_if(m.waves, [device](const auto& w) { return w->device == device; });
    auto v = std::make_unique<WaveVoice>();
    v->device = device;
    v->sourcePos = std::min<int64_t>(fromUs * wave->sampleRate / 1000000, wave->frames);
    v->sourceEnd = std::min<int64_t>(toUs * wave->sampleRate / 1000000, wave->frames);
    v->endFrame = m.frame + UsToFrames(toUs - fromUs);
    if (wave->sampleRate != kRate) {
#if KLX_HAVE_SAMPLERATE
        int err = 0;
        v->resampler.reset(src_new(SRC_SINC_FASTEST, wave->channels, &err));
#endif
        if (!v->resampler)
            return;  // the wave stays silent; its device keeps its time all the same
    }
    v->wave = std::move(wave);
    m.waves.push_back(std::move(v));
}

void Silence(MCIDEVICEID device) {
    std::lock_guard<std::mutex> lock(MixLock());
    MixerData& m = Mix();
    if (m.output == AudioOutput::None)
        return;
    CatchUpLocked(m);
    if (m.sequencer && m.sequencer->device == device) {
        if (m.synth)
            m.synth->SoundOff();
        m.sequencer.reset();
        m.synthBusyUntil = 0;
    }
    std::erase_if(m.waves, [device](const auto& w) { return w->device == device; });
}

void CatchUp() {
    if (!catchUpMark.clockDriven)
        return;
    const int64_t now = ClockMilliseconds();
    if (now == catchUpMark.caughtUpAtMs)
        return;
    std::lock_guard<std::mutex> lock(MixLock());
    CatchUpLocked(Mix());
    catchUpMark.caughtUpAtMs = now;
}

}  // namespace mixer

}  // namespace win16::mci

// ---- The front end's side -----------------------------------------------------------------------

namespace win16 {

using namespace win16::mci;

const char* DefaultSoundFont() {
    return "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

void SetSynthesizerFactory(SynthesizerFactory factory) {
    Factory() = factory;
}

bool StartAudioOutput(const AudioSettings& settings, std::string* error) {
    std::string ignored;
    if (!error)
        error = &ignored;
    StopAudioOutput();
    if (settings.output == AudioOutput::None)
        return true;
    if (settings.output == AudioOutput::Device && ClockIsVirtual()) {
        *error = "the audio device plays in real time only; the system runs under virtual time";
        return false;
    }
    if (settings.output == AudioOutput::Sink && !settings.sink) {
        *error = "no sink was given for the sound";
        return false;
    }
    const std::string font = settings.soundFont.empty() ? DefaultSoundFont() : settings.soundFont;
    std::unique_ptr<MidiSynthesizer> synth =
        Factory() ? Factory()(font, error) : MakeFluidSynthesizer(font, error);
    if (!synth)
        return false;
    {
        std::lock_guard<std::mutex> lock(MixLock());
        MixerData& m = Mix();
        if (settings.output == AudioOutput::WavFile && !m.wav.Open(settings.wavPath, error))
            return false;
        m.synth = std::move(synth);
        m.sink = settings.sink;
        m.frame = 0;
        m.blockFrames = 0;
        m.block.assign(static_cast<size_t>(kAudioFramesPerTick) * kAudioChannels, 0.0f);
        m.startClockMs = ClockMilliseconds();
        m.output = settings.output;
        catchUpMark = CatchUpMark{ClockDriven(m), -1};
    }
    if (settings.output == AudioOutput::Device) {
        if (!Mix().device.Open(&DeviceRender, nullptr, error)) {
            std::lock_guard<std::mutex> lock(MixLock());
            StopLocked(Mix(), false, nullptr);
            return false;
        }
    }
    ResoundPlayingDevices();
    return true;
}

bool StopAudioOutput(std::string* error) {
    MixerData& m = Mix();
    m.device.Close();
    std::lock_guard<std::mutex> lock(MixLock());
    if (m.output == AudioOutput::None)
        return true;
    return StopLocked(m, true, error);
}

AudioOutput CurrentAudioOutput() {
    std::lock_guard<std::mutex> lock(MixLock());
    return Mix().output;
}

void PauseAudioDevice(bool paused) {
    Mix().device.Pause(paused);
}

void SetAudioDeviceVolume(float volume) {
    DeviceVolume().store(std::clamp(volume, 0.0f, 1.0f));
}

void AudioCatchUp() {
    mixer::CatchUp();
}

int64_t AudioFramesRendered() {
    std::lock_guard<std::mutex> lock(MixLock());
    return Mix().frame;
}

}  // namespace win16
