/*
 * Builds short MIDI and wave files in memory, writes them to a folder named after the process, and
 * reads the Win16 call trace to tell what was sent to MCI. The bytes from the two builders go to
 * WriteSoundFile, which takes its path from SoundFolder. MciCommands and MciCallbackWindows parse
 * the same trace entries, while DeviceStatus keeps its own query out of them. RouteSoundMessages
 * needs player.pluginWindow to be set beforehand.
 */
#include "tests/support/sound_files.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/win16/mmsystem.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/playback/plugin_window.h"
#include "tests/support/media_fixtures.h"

namespace testing_support {

std::vector<uint8_t> OneNoteMidi(int32_t milliseconds) {
    // 500 ticks a quarter note at 500,000 microseconds a quarter: one tick is a millisecond.
    MidiTrack track;
    track.Tempo(0, 500000)
        .Program(0, 0, 0)
        .NoteOn(0, 0, 60)
        .NoteOff(static_cast<uint32_t>(milliseconds), 0, 60)
        .End();
    return MidiFileBytes(0, 500, {track});
}

std::vector<uint8_t> ToneWave(int32_t milliseconds) {
    constexpr uint32_t kRate = 22050;
    // Multiplying first keeps the fraction until the last step: 50 ms gives 1,102,500 / 1000 =
    // 1102 frames. The product fits 32 bits up to 194,783 ms.
    const uint32_t frames = kRate * static_cast<uint32_t>(milliseconds) / 1000;
    return WaveFileBytes(kWavePcm, 1, kRate, 16, SinePcm16(frames, kRate, 440.0));
}

const std::string& SoundFolder() {
    // The initializer runs once: later calls return the same path but do not make the folder
    // again.
    static const std::string folder = [] {
        const std::string path =
            (std::filesystem::temp_directory_path() / ("klx sound " + std::to_string(getpid())))
                .string();
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

std::string WriteSoundFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = SoundFolder() + "/" + name;
    // Makes the subfolders named in the file name, and the sound folder itself again after
    // RemoveSoundFolder().
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

void RemoveSoundFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(SoundFolder(), ignored);
}

std::vector<std::string> MciCommands() {
    // Entries read: mciSendString("command", return length, callback window).
    static const std::string kPrefix = "mciSendString(\"";
    std::vector<std::string> commands;
    for (const std::string& entry : win16::TraceEntries()) {
        // Searching from the back keeps quotes and commas inside the command, as around a file
        // name. An end that falls inside the prefix is skipped, since the length taken below would
        // wrap around.
        const size_t end = entry.rfind("\", ");
        if (entry.rfind(kPrefix, 0) != 0 || end == std::string::npos || end < kPrefix.size())
            continue;
        commands.push_back(entry.substr(kPrefix.size(), end - kPrefix.size()));
    }
    return commands;
}

std::vector<std::string> MciCallbackWindows() {
    std::vector<std::string> windows;
    for (const std::string& entry : win16::TraceEntries()) {
        if (entry.rfind("mciSendString(", 0) != 0)
            continue;
        // An entry ending in ", 0, 42)" yields "42", the text between the last comma and the
        // bracket.
        const size_t comma = entry.rfind(", ");
        const size_t close = entry.rfind(')');
        if (comma != std::string::npos && close != std::string::npos && close > comma)
            windows.push_back(entry.substr(comma + 2, close - comma - 2));
    }
    return windows;
}

std::string DeviceStatus(const char* alias, const char* item) {
    const bool tracing = win16::TraceEnabled();
    // The former setting is put back afterwards, so a test running without the trace does not find
    // it switched on.
    win16::TraceEnable(false);
    char command[128];
    std::snprintf(command, sizeof command, "status %s %s", alias, item);
    char answer[128] = {};
    const DWORD error = mciSendString(command, answer, sizeof answer, 0);
    win16::TraceEnable(tracing);
    if (error != 0)
        return "error " + std::to_string(error);
    return answer;
}

void RouteSoundMessages() {
    const HWND plugin = player.pluginWindow;
    // The procedure goes in before the timer starts: with no timer callback, ticks arrive as
    // window messages.
    SetWindowLong(plugin, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&PluginWindowProc));
    player.timerId = SetTimer(plugin, kPlaybackTimerId, player.timerInterval, nullptr);
}

}  // namespace testing_support
