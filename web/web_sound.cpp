// The sound of the WebAssembly build: the system mixer's blocks go to the page, which plays them
// through an AudioWorklet; the music's MIDI events are synthesized in the page by the same
// General MIDI synthesizer the desktop uses (FluidSynth, there compiled for the web), with the
// same soundfont.
#include "web/web_sound.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win16/audio.h"
#include "platform/win16/mmsystem/adpcm.h"

namespace {

// clang-format off
EM_JS(void, JsSynthMessage, (int status, int data1, int data2), {
    Module.klxHost.synthMessage(status, data1, data2);
});
EM_JS(void, JsSynthSysEx, (const uint8_t* data, int length), {
    Module.klxHost.synthSysEx(HEAPU8.slice(data, data + length));
});
EM_JS(void, JsSynthReset, (), { Module.klxHost.synthReset(); });
EM_JS(void, JsSynthSoundOff, (), { Module.klxHost.synthSoundOff(); });
EM_JS(void, JsSynthRender, (float* left, float* right, int frames), {
    Module.klxHost.synthRender(HEAPF32.subarray(left >> 2, (left >> 2) + frames),
                               HEAPF32.subarray(right >> 2, (right >> 2) + frames));
});
EM_JS(void, JsAudioBlock, (const float* samples, int frames), {
    Module.klxHost.audioBlock(HEAPF32.slice(samples >> 2, (samples >> 2) + 2 * frames));
});
// clang-format on

// The page's synthesizer. Until it has loaded (it is fetched on the first MIDI event) it renders
// silence.
class PageSynthesizer final : public win16::MidiSynthesizer {
public:
    void ChannelMessage(uint8_t status, uint8_t data1, uint8_t data2) override {
        JsSynthMessage(status, data1, data2);
    }
    void SystemExclusive(const uint8_t* data, size_t length) override {
        if (data != nullptr && length > 0)
            JsSynthSysEx(data, static_cast<int>(length));
    }
    void Reset() override { JsSynthReset(); }
    void SoundOff() override { JsSynthSoundOff(); }
    void Render(float* left, float* right, int frames) override {
        if (frames > 0)
            JsSynthRender(left, right, frames);
    }
};

std::unique_ptr<win16::MidiSynthesizer> MakePageSynthesizer(const std::string&, std::string*) {
    return std::make_unique<PageSynthesizer>();
}

}  // namespace

extern "C" {

// Browsers decode no ADPCM: an ADPCM wave file of `size` bytes is decoded here and handed back
// as a 16-bit PCM wave file, for the browser to decode and bring to the mix's rate. Returns the
// file in a block the caller frees, its length in `*length`; null for a file that is not ADPCM
// or cannot be decoded.
EMSCRIPTEN_KEEPALIVE uint8_t* klx_wave_as_pcm(const uint8_t* fileBytes, int size, int* length) {
    *length = 0;
    if (fileBytes == nullptr || size <= 0 ||
        !win16::mci::IsAdpcmWave(fileBytes, static_cast<size_t>(size)))
        return nullptr;
    win16::mci::PcmSound sound;
    if (win16::mci::DecodeAdpcmWave(fileBytes, static_cast<size_t>(size), &sound, nullptr) !=
            win16::mci::WaveReadResult::Ok ||
        sound.samples.empty())
        return nullptr;
    const std::vector<uint8_t> pcm = win16::mci::PcmWaveFile(sound);
    auto* out = static_cast<uint8_t*>(std::malloc(pcm.size()));
    if (out == nullptr)
        return nullptr;
    std::memcpy(out, pcm.data(), pcm.size());
    *length = static_cast<int>(pcm.size());
    return out;
}

// The sound of a wave file, decoded by the browser at the mix's rate, handed over with the
// file's bytes before the file reaches the player.
EMSCRIPTEN_KEEPALIVE void klx_wave_decoded(const uint8_t* fileBytes, int size, const float* samples,
                                           int frames, int channels) {
    if (size > 0 && frames > 0)
        win16::AddDecodedWave(fileBytes, static_cast<size_t>(size), samples, frames, channels,
                              win16::kAudioSampleRate);
}

}  // extern "C"

bool StartPageSound(std::string* error) {
    win16::SetSynthesizerFactory(&MakePageSynthesizer);
    win16::AudioSettings settings;
    settings.output = win16::AudioOutput::Sink;
    settings.sink = [](const float* samples, size_t frames) {
        JsAudioBlock(samples, static_cast<int>(frames));
    };
    return win16::StartAudioOutput(settings, error);
}
