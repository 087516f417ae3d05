// The cost of the system's sound: synthesizing dense General MIDI music with the default
// soundfont, and mixing resampled waves, per second of sound rendered. "sound_s" is the seconds
// of sound made per second of work: above 1, the mix keeps up with real time.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/win16/audio.h"
#include "platform/win16/clock.h"
#include "platform/win16/mmsystem.h"
#include "platform/win16/system.h"
#include "tests/support/media_fixtures.h"

namespace {

using testing_support::MidiTrack;

// Sixteen channels, each with its own instrument (channel 9: drums), playing four-note chords
// on every sixteenth note at 120 quarter notes a minute for 20 seconds: up to 64 notes starting
// eight times a second on top of the ringing ones.
std::vector<uint8_t> DenseSong() {
    MidiTrack t;
    t.Tempo(0, 500000);
    for (uint8_t ch = 0; ch < 16; ++ch) {
        t.Program(0, ch, static_cast<uint8_t>((ch * 8 + 1) % 128));
        t.Event(0, {static_cast<uint8_t>(0xB0 | ch), 7, 100});
    }
    const int sixteenths = 20 * 8;
    for (int i = 0; i < sixteenths; ++i) {
        for (uint8_t ch = 0; ch < 16; ++ch) {
            const uint8_t root =
                static_cast<uint8_t>(ch == 9 ? 35 + (i % 12) : 36 + ch * 3 + (i % 7));
            for (uint8_t k : {0, 4, 7, 12})
                t.NoteOn(0, ch, static_cast<uint8_t>(root + k), 90);
        }
        for (uint8_t ch = 0; ch < 16; ++ch) {
            const uint8_t root =
                static_cast<uint8_t>(ch == 9 ? 35 + (i % 12) : 36 + ch * 3 + (i % 7));
            bool first = ch == 0;
            for (uint8_t k : {0, 4, 7, 12}) {
                t.NoteOff(first ? 120 : 0, ch, static_cast<uint8_t>(root + k));
                first = false;
            }
        }
    }
    t.End();
    return testing_support::MidiFileBytes(0, 480, {t});
}

void StartSinkOutput(benchmark::State& state) {
    win16::AudioSettings settings;
    settings.output = win16::AudioOutput::Sink;
    settings.sink = [](const float* s, size_t n) { benchmark::DoNotOptimize(s + n); };
    std::string error;
    if (!win16::StartAudioOutput(settings, &error))
        state.SkipWithError(error.c_str());
}

// Renders one second of the playing device per iteration.
void RenderSeconds(benchmark::State& state, const char* device) {
    const std::string play = std::string("play ") + device + " from 0";
    mciSendString(play.c_str(), nullptr, 0, 0);
    int64_t second = 0;
    for (auto _ : state) {
        if (++second == 18) {
            state.PauseTiming();
            mciSendString(play.c_str(), nullptr, 0, 0);
            second = 1;
            state.ResumeTiming();
        }
        win16::WaitUntilMilliseconds(win16::ClockMilliseconds() + 1000);
        win16::AudioCatchUp();
    }
    state.counters["sound_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * win16::kAudioSampleRate);
    win16::StopAudioOutput();
}

void BM_SynthesizeDenseGeneralMidi(benchmark::State& state) {
    win16::SystemStart();
    StartSinkOutput(state);
    const std::string path = testing_support::WriteMediaFile("dense.mid", DenseSong());
    if (mciSendString(("open " + path + " alias song").c_str(), nullptr, 0, 0) != 0)
        state.SkipWithError("the dense song does not open");
    RenderSeconds(state, "song");
    testing_support::RemoveMediaFiles();
}
BENCHMARK(BM_SynthesizeDenseGeneralMidi)->Unit(benchmark::kMillisecond);

void BM_MixResampledWave(benchmark::State& state) {
    win16::SystemStart();
    StartSinkOutput(state);
    const std::string path = testing_support::WriteMediaFile(
        "long.wav",
        testing_support::WaveFileBytes(testing_support::kWavePcm, 2, 22050, 16,
                                       testing_support::SinePcm16(22050 * 20, 22050, 440, 2)));
    if (mciSendString(("open " + path + " alias w").c_str(), nullptr, 0, 0) != 0)
        state.SkipWithError("the wave does not open");
    RenderSeconds(state, "w");
    testing_support::RemoveMediaFiles();
}
BENCHMARK(BM_MixResampledWave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
