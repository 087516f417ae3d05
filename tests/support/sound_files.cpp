#include "tests/support/sound_files.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "host/player_state.h"
#include "platform/win16/mmsystem.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "playback/plugin_window.h"
#include "sound/mci_players.h"

namespace testing_support {

namespace {

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}
void PutU32BigEndian(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>((v >> shift) & 0xFF));
}
void PutText(std::vector<uint8_t>& out, const char* text) {
    for (; *text != '\0'; ++text)
        out.push_back(static_cast<uint8_t>(*text));
}
// A MIDI variable-length quantity.
void PutVarLength(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1)
        out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

LRESULT SoundWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CountMciNotify(message, wParam);
    if (message == WM_TIMER && wParam == kPlaybackTimerId) {
        PluginTimer(hwnd);
        return 0;
    }
    if (message == WM_RBUTTONUP)
        PluginRightButtonUp();
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

std::vector<uint8_t> MidiFileBytes(int32_t milliseconds) {
    // 500 ticks a quarter note at 500,000 microseconds a quarter: one tick is a millisecond.
    std::vector<uint8_t> track;
    const uint8_t start[] = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo
                             0x00, 0xC0, 0x00,                          // program 0
                             0x00, 0x90, 0x3C, 0x64};                   // note on
    track.insert(track.end(), std::begin(start), std::end(start));
    PutVarLength(track, static_cast<uint32_t>(milliseconds));
    const uint8_t end[] = {0x80, 0x3C, 0x40,         // note off
                           0x00, 0xFF, 0x2F, 0x00};  // end of track
    track.insert(track.end(), std::begin(end), std::end(end));

    std::vector<uint8_t> file;
    PutText(file, "MThd");
    PutU32BigEndian(file, 6);
    const uint8_t header[] = {0x00, 0x00, 0x00, 0x01, 0x01, 0xF4};  // format 0, 1 track, 500
    file.insert(file.end(), std::begin(header), std::end(header));
    PutText(file, "MTrk");
    PutU32BigEndian(file, static_cast<uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

std::vector<uint8_t> WaveFileBytes(int32_t milliseconds) {
    constexpr uint32_t kRate = 22050;
    const uint32_t frames = kRate * static_cast<uint32_t>(milliseconds) / 1000;
    const uint32_t dataSize = frames * 2;
    std::vector<uint8_t> file;
    PutText(file, "RIFF");
    PutU32(file, 36 + dataSize);
    PutText(file, "WAVEfmt ");
    PutU32(file, 16);
    PutU16(file, 1);          // PCM
    PutU16(file, 1);          // mono
    PutU32(file, kRate);      // frames a second
    PutU32(file, kRate * 2);  // bytes a second
    PutU16(file, 2);          // bytes a frame
    PutU16(file, 16);         // bits a sample
    PutText(file, "data");
    PutU32(file, dataSize);
    for (uint32_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * 3.14159265358979 * 440.0 * i / kRate;
        const auto sample = static_cast<int16_t>(8000.0 * std::sin(phase));
        PutU16(file, static_cast<uint16_t>(sample));
    }
    return file;
}

const std::string& SoundFolder() {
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
    // TODO: adapt to the trace format of mciSendString.
    std::vector<std::string> commands;
    for (const std::string& entry : win16::TraceEntries()) {
        static const std::string kPrefix = "mciSendString(\"";
        if (entry.rfind(kPrefix, 0) != 0)
            continue;
        const size_t end = entry.find('"', kPrefix.size());
        commands.push_back(entry.substr(kPrefix.size(), end - kPrefix.size()));
    }
    return commands;
}

std::string DeviceStatus(const char* alias, const char* item) {
    const bool tracing = win16::TraceEnabled();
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
    SetWindowLong(plugin, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&SoundWindowProc));
    player.timerId = SetTimer(plugin, kPlaybackTimerId, player.timerInterval, nullptr);
}

}  // namespace testing_support
