// Runs the wave-audio device's reader over arbitrary files, checks the sound it decodes, and
// plays it through the mixer (resampled to 44,100 Hz) for up to a second; and the ADPCM decoder
// of the web build over the same files, with the PCM file it makes of them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/win16/audio.h"
#include "platform/win16/clock.h"
#include "platform/win16/mmsystem/adpcm.h"
#include "platform/win16/mmsystem/mixer.h"
#include "platform/win16/mmsystem/wave_file.h"
#include "platform/win16/system.h"

namespace {

bool Start() {
    win16::SystemStart();
    win16::AudioSettings settings;
    settings.output = win16::AudioOutput::Sink;
    settings.sink = [](const float*, size_t) {};
    std::string error;
    if (!win16::StartAudioOutput(settings, &error))
        std::abort();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    using namespace win16::mci;
    PcmSound pcm;
    if (DecodeAdpcmWave(data, size, &pcm, nullptr) == WaveReadResult::Ok) {
        if (pcm.channels < 1 || pcm.channels > 2 || pcm.samples.size() % pcm.channels != 0)
            std::abort();
        const std::vector<uint8_t> file = PcmWaveFile(pcm);
        if (file.size() != 44 + 2 * pcm.samples.size())
            std::abort();
    }
    auto wave = std::make_shared<WaveSound>();
    if (ReadWaveFile(data, size, wave.get(), nullptr) != WaveReadResult::Ok)
        return 0;
    if (wave->samples.size() != static_cast<size_t>(wave->frames) * wave->channels)
        std::abort();
    for (float v : wave->samples) {
        if (!(v >= -1.0f && v <= 1.0f))
            std::abort();
    }
    const int64_t to = std::min<int64_t>(wave->LengthUs(), 1000000);
    mixer::PlayWave(1, wave, 0, to);
    win16::WaitUntilMilliseconds(win16::ClockMilliseconds() + to / 1000 + 1);
    win16::AudioCatchUp();
    mixer::Silence(1);
    return 0;
}
