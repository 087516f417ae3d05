// The mixer and its outputs: WAV files and the sink rendered in step with virtual time, the
// synthesized notes where the MIDI file puts them, waves resampled, silence at once on stop, the
// clamp of the sum, and outputs that cannot start.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/win16/audio.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "tests/platform/mci_test_support.h"

namespace {

using testing_support::MidiTrack;
using testing_support::WriteMediaFile;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Interleaved 16-bit stereo samples of a WAV file written by the mixer.
std::vector<int16_t> SamplesOf(const std::vector<uint8_t>& wav) {
    std::vector<int16_t> out;
    for (size_t i = 44; i + 1 < wav.size(); i += 2)
        out.push_back(static_cast<int16_t>(wav[i] | (wav[i + 1] << 8)));
    return out;
}

// Root mean square of both channels from `fromMs` to `toMs`.
double Rms(const std::vector<float>& s, int fromMs, int toMs) {
    const size_t a = static_cast<size_t>(fromMs) * 441 / 10 * 2;
    const size_t b = std::min(s.size(), static_cast<size_t>(toMs) * 441 / 10 * 2);
    double sum = 0;
    for (size_t i = a; i < b; ++i)
        sum += double{s[i]} * s[i];
    return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0;
}

// Notes at 500-1000 ms and 2500-3000 ms, at 120 quarter notes a minute (480 ticks: 500 ms).
std::vector<uint8_t> TwoNotes() {
    MidiTrack t;
    t.Tempo(0, 500000).Program(0, 0, 80);  // a square lead: a steady tone that stops cleanly
    t.NoteOn(480, 0, 69, 120).NoteOff(480, 0, 69);
    t.NoteOn(1440, 0, 72, 120).NoteOff(480, 0, 72).End(480);
    return testing_support::MidiFileBytes(0, 480, {t});
}

class AudioOutputTest : public mcitest::MciTest {
protected:
    void TearDown() override {
        win16::StopAudioOutput();
        MciTest::TearDown();
    }

    // Plays the two-note song from the start into a WAV file for `ms` and returns the file.
    std::vector<uint8_t> RenderTwoNotes(const std::string& wavName, int ms) {
        win16::SystemStart();
        SetUp();
        win16::AudioSettings settings;
        settings.output = win16::AudioOutput::WavFile;
        settings.wavPath = WriteMediaFile(wavName, {});
        std::string error;
        EXPECT_TRUE(win16::StartAudioOutput(settings, &error)) << error;
        EXPECT_EQ(Send("open " + WriteMediaFile("two.mid", TwoNotes()) + " alias sound1"), 0u);
        EXPECT_EQ(Send("play sound1 from 0 notify"), 0u);
        win16::RunMessagesFor(static_cast<DWORD>(ms));
        EXPECT_TRUE(win16::StopAudioOutput(&error)) << error;
        return ReadFile(settings.wavPath);
    }

    // Starts the sink output, collecting every block.
    void StartSink() {
        win16::AudioSettings settings;
        settings.output = win16::AudioOutput::Sink;
        settings.sink = [this](const float* s, size_t frames) {
            blocks.push_back(frames);
            mix.insert(mix.end(), s, s + frames * 2);
        };
        std::string error;
        ASSERT_TRUE(win16::StartAudioOutput(settings, &error)) << error;
    }

    std::string SineWave(const std::string& name, uint32_t rate, double hertz, uint32_t frames,
                         double amplitude = 0.5) {
        return WriteMediaFile(name,
                              testing_support::WaveFileBytes(
                                  testing_support::kWavePcm, 1, rate, 16,
                                  testing_support::SinePcm16(frames, rate, hertz, 1, amplitude)));
    }

    // After a SystemStart of the test's own: the window that receives the notices, made anew.
    void SetUpWindowAgain() {
        WNDCLASS wc;
        wc.lpfnWndProc = &DefWindowProc;
        wc.lpszClassName = "again";
        RegisterClass(&wc);
        window = CreateWindow("again", "", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
    }

    std::vector<size_t> blocks;
    std::vector<float> mix;
};

TEST_F(AudioOutputTest, WavUnderVirtualTimeIsTheSameAcrossRunsAndHasTheNotesWhereTheSongPutsThem) {
    const std::vector<uint8_t> first = RenderTwoNotes("first.wav", 3600);
    const std::vector<uint8_t> second = RenderTwoNotes("second.wav", 3600);
    ASSERT_EQ(first.size(), 44u + 3600u * 441u / 10u * 4u) << "44.1 frames of 4 bytes a ms";
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::memcmp(first.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(first.data() + 8, "WAVEfmt ", 8), 0);

    std::vector<float> s;
    for (int16_t v : SamplesOf(first))
        s.push_back(v / 32768.0f);
    const double before = Rms(s, 0, 480);
    const double firstNote = Rms(s, 550, 950);
    const double between = Rms(s, 1900, 2480);
    const double secondNote = Rms(s, 2550, 2950);
    EXPECT_LT(before, 1e-4);
    EXPECT_GT(firstNote, 0.02);
    EXPECT_GT(secondNote, 0.02);
    EXPECT_LT(between, firstNote / 50);
    // The note starts on time: nothing before 500 ms, sound within its first 20 ms.
    EXPECT_LT(Rms(s, 400, 499), 1e-4);
    EXPECT_GT(Rms(s, 505, 525), 0.005);
}

TEST_F(AudioOutputTest, SinkGetsBlocksOf882FramesFor20MsOfClockAndTheRestAtTheStop) {
    StartSink();
    ASSERT_EQ(Send("open " + SineWave("a.wav", 44100, 441, 44100) + " alias w"), 0u);
    ASSERT_EQ(Send("play w from 0"), 0u);
    win16::RunMessagesFor(1000);
    EXPECT_EQ(blocks, std::vector<size_t>(50, 882));
    win16::RunMessagesFor(30);
    EXPECT_EQ(blocks.size(), 51u) << "the block of 1,020 to 1,040 ms is not complete yet";
    ASSERT_TRUE(win16::StopAudioOutput());
    EXPECT_EQ(blocks.back(), 441u);
    EXPECT_EQ(win16::CurrentAudioOutput(), win16::AudioOutput::None);
    // A wave at 44,100 Hz comes through sample for sample (both channels from its one).
    const std::vector<uint8_t> pcm = testing_support::SinePcm16(100, 44100, 441, 1, 0.5);
    for (size_t i = 0; i < 100; ++i) {
        const float expected = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)) / 32768.0f;
        ASSERT_NEAR(mix[2 * i], expected, 1e-6) << i;
        ASSERT_EQ(mix[2 * i], mix[2 * i + 1]) << i;
    }
}

TEST_F(AudioOutputTest, WavesAtOtherRatesAreResampledToTheirPitch) {
    StartSink();
    // 1,000 Hz at 11,025 Hz for one second: 2,000 zero crossings a second at 44,100 Hz too.
    ASSERT_EQ(Send("open " + SineWave("a.wav", 11025, 1000, 11025) + " alias w"), 0u);
    ASSERT_EQ(Send("play w from 0 notify"), 0u);
    win16::RunMessagesFor(1200);
    int crossings = 0;
    for (size_t i = 2 * 4410; i + 2 < 2 * 44100 - 2 * 4410; i += 2)
        crossings += (mix[i] < 0) != (mix[i + 2] < 0);
    EXPECT_NEAR(crossings, 1600, 8) << "0.8 s of a 1,000 Hz tone";
    EXPECT_NEAR(Rms(mix, 100, 900), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_LT(Rms(mix, 1010, 1200), 1e-3) << "the wave ends at its length";
    ASSERT_EQ(TakeNotices().size(), 1u);
}

TEST_F(AudioOutputTest, StopPauseAndCloseSilenceAtOnce) {
    StartSink();
    ASSERT_EQ(Send("open " + WriteMediaFile("two.mid", TwoNotes()) + " alias sound1"), 0u);
    ASSERT_EQ(Send("open " + SineWave("a.wav", 22050, 300, 22050 * 4) + " alias wave1"), 0u);
    ASSERT_EQ(Send("play sound1 from 0"), 0u);
    ASSERT_EQ(Send("play wave1 from 0"), 0u);
    win16::RunMessagesFor(700);
    ASSERT_EQ(Send("stop sound1"), 0u);
    ASSERT_EQ(Send("pause wave1"), 0u);
    win16::RunMessagesFor(300);
    EXPECT_GT(Rms(mix, 550, 700), 0.1);
    EXPECT_LT(Rms(mix, 701, 1000), 1e-5) << "no hanging note, no reverb tail, no wave";
    // Resume and close: the same.
    ASSERT_EQ(Send("resume wave1"), 0u);
    win16::RunMessagesFor(200);
    ASSERT_EQ(Send("close wave1"), 0u);
    win16::RunMessagesFor(200);
    EXPECT_GT(Rms(mix, 1010, 1200), 0.2);
    EXPECT_LT(Rms(mix, 1201, 1400), 1e-5);
}

TEST_F(AudioOutputTest, TheSumIsClampedNeverWrapped) {
    StartSink();
    // Two full-scale sines in phase sum to twice the range.
    ASSERT_EQ(Send("open " + SineWave("a.wav", 44100, 100, 4410, 0.99) + " alias a"), 0u);
    ASSERT_EQ(Send("open " + SineWave("b.wav", 44100, 100, 4410, 0.99) + " alias b"), 0u);
    ASSERT_EQ(Send("play a from 0"), 0u);
    ASSERT_EQ(Send("play b from 0"), 0u);
    win16::RunMessagesFor(100);
    float peak = 0;
    for (size_t i = 0; i < 2 * 441; i += 2) {
        peak = std::max(peak, mix[i]);
        // Within the first half period of 100 Hz (220 frames) nothing turns negative.
        if (i / 2 < 220) {
            ASSERT_GE(mix[i], 0.0f) << i / 2;
        }
    }
    EXPECT_EQ(peak, 1.0f);
}

TEST_F(AudioOutputTest, AnOutputStartedDuringAPlayTakesItUpFromItsPosition) {
    ASSERT_EQ(Send("open " + SineWave("a.wav", 44100, 441, 44100) + " alias w"), 0u);
    ASSERT_EQ(Send("play w from 0"), 0u);
    win16::RunMessagesFor(500);
    StartSink();
    win16::RunMessagesFor(100);
    const std::vector<uint8_t> pcm = testing_support::SinePcm16(22051, 44100, 441, 1, 0.5);
    const size_t at = 22050;  // the frame of 500 ms
    const float expected = static_cast<int16_t>(pcm[2 * at] | (pcm[2 * at + 1] << 8)) / 32768.0f;
    ASSERT_FALSE(mix.empty());
    EXPECT_NEAR(mix[0], expected, 1e-6);
    EXPECT_GT(Rms(mix, 0, 100), 0.3);
}

TEST_F(AudioOutputTest, OutputsThatCannotStartSayWhy) {
    win16::AudioSettings settings;
    settings.output = win16::AudioOutput::WavFile;
    settings.wavPath = WriteMediaFile("out.wav", {});
    settings.soundFont = "/no/such/font.sf2";
    std::string error;
    EXPECT_FALSE(win16::StartAudioOutput(settings, &error));
    EXPECT_NE(error.find("/no/such/font.sf2"), std::string::npos) << error;
    settings.soundFont = WriteMediaFile("fake.sf2", {'R', 'I', 'F', 'F'});
    EXPECT_FALSE(win16::StartAudioOutput(settings, &error));
    EXPECT_NE(error.find("fake.sf2"), std::string::npos) << error;

    settings.soundFont.clear();
    settings.wavPath = "/no/such/folder/out.wav";
    EXPECT_FALSE(win16::StartAudioOutput(settings, &error));
    EXPECT_NE(error.find("/no/such/folder/out.wav"), std::string::npos) << error;

    settings.output = win16::AudioOutput::Device;
    EXPECT_FALSE(win16::StartAudioOutput(settings, &error)) << "virtual time";
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(win16::CurrentAudioOutput(), win16::AudioOutput::None);

    // Under real time the device output either starts or says why (machines without sound).
    win16::SystemConfig real;
    real.virtualTime = false;
    win16::SystemStart(real);
    error.clear();
    if (win16::StartAudioOutput(settings, &error)) {
        EXPECT_EQ(win16::CurrentAudioOutput(), win16::AudioOutput::Device);
        EXPECT_TRUE(win16::StopAudioOutput());
    } else {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(win16::CurrentAudioOutput(), win16::AudioOutput::None);
    }
}

TEST_F(AudioOutputTest, TheDeviceOutputIsFedByTheAudioDevicesOwnThread) {
    // SDL's dummy driver takes sound at the pace of a real device without any sound hardware.
    const char* before = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = before ? before : "";
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    win16::SystemConfig real;
    real.virtualTime = false;
    win16::SystemStart(real);
    SetUpWindowAgain();
    ASSERT_EQ(Send("open " + SineWave("a.wav", 22050, 440, 22050) + " alias w"), 0u);
    ASSERT_EQ(Send("play w from 0"), 0u);
    win16::AudioSettings settings;
    settings.output = win16::AudioOutput::Device;
    std::string error;
    const bool started = win16::StartAudioOutput(settings, &error);
    if (before)
        ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        ::unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(started) << error;
    EXPECT_EQ(win16::CurrentAudioOutput(), win16::AudioOutput::Device);
    // The device asks for sound by itself, while this thread sends commands.
    for (int i = 0; i < 400 && win16::AudioFramesRendered() < 4410; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(Send("status w mode"), 0u);
    }
    EXPECT_GE(win16::AudioFramesRendered(), 4410);
    ASSERT_EQ(Send("stop w"), 0u);
    EXPECT_TRUE(win16::StopAudioOutput());
    EXPECT_EQ(win16::CurrentAudioOutput(), win16::AudioOutput::None);
}

}  // namespace
