#include "player/sound/mci_players.h"

#include <cstdio>
#include <string_view>

#include "platform/win16/clock.h"
#include "platform/win16/mmsystem.h"
#include "platform/win16/user.h"
#include "player/core/instance_list.h"
#include "player/core/player_state.h"

namespace {

// The file name goes in double quotes, so that a name with spaces opens the file it names and
// no name can add keywords to the command.
constexpr char kOpenMusicFormat[] = "open \"%s\" type sequencer alias sound1";
constexpr char kOpenWaveFormat[] = "open \"%s\" type WaveAudio alias wave1";

using CommandBuffer = char[kMaxMciCommandLength + 1];

DWORD SendCommand(const char* command) {
    return mciSendString(command, nullptr, 0, player.pluginWindow);
}

// Whether `name` can stand in the quotes of an open command made from `format` (whose "%s" it
// replaces): it holds no double quote and the command fits the command buffer.
bool NameFitsOpenCommand(std::string_view name, std::string_view format) {
    const size_t fixedLength = format.size() - 2;
    return name.find('"') == std::string_view::npos &&
           name.size() <= kMaxMciCommandLength - fixedLength;
}

// Sends the open command for `currentFileName`; true when MCI opened the file.
bool SendOpenCommand(std::string_view format, bool windowsFormat) {
    const std::string_view name = GetCurrentFileName(player);
    if (!NameFitsOpenCommand(name, format))
        return false;
    // The name fits, so the field holds its terminating NUL.
    const char* path = player.currentFileName;
    CommandBuffer command;
    if (windowsFormat)
        wsprintf(command, format.data(), path);
    else
        std::snprintf(command, sizeof command, format.data(), path);
    return SendCommand(command) == 0;
}

// The play command: from the start, from the saved play time in milliseconds (the time format
// of both devices), or on from where the device stopped. Its notice goes to the plug-in window,
// which `noticeWindow` records.
void SendPlayCommand(const char* alias, bool fromStart, int16_t savedSeconds, HWND& noticeWindow) {
    CommandBuffer command;
    if (fromStart) {
        std::snprintf(command, sizeof command, "play %s from 0 notify", alias);
    } else if (player.playFromSavedPosition) {
        const int32_t position = int32_t{savedSeconds} * 1000;
        std::snprintf(command, sizeof command, "play %s from %ld notify", alias,
                      static_cast<long>(position));
    } else {
        std::snprintf(command, sizeof command, "play %s notify", alias);
    }
    noticeWindow = player.pluginWindow;
    SendCommand(command);
}

// Whether the notice of a play that named `window` is still counted: the window is the plug-in
// window or still carries the player's procedure for an instance.
bool NoticeStillReachesThePlayer(HWND window) {
    return window == player.pluginWindow || FindInstanceByWindow(window) != nullptr;
}

bool BothPlayersActive() {
    return player.musicOpen && player.musicEnabled && player.waveOpen && player.waveEnabled;
}

bool AnyPlayerActive() {
    return (player.musicOpen && player.musicEnabled) || (player.waveOpen && player.waveEnabled);
}

}  // namespace

int16_t OpenMusic() {
    player.soundFinished = 0;
    SetMusicFileName(*player.playlist, GetCurrentFileName(player));
    SetWaveFileName(*player.playlist, "");
    if (!player.musicEnabled)
        return 1;
    if (!SendOpenCommand(kOpenMusicFormat, false))
        return 1;
    player.musicOpen = 1;
    return 0;
}

void PlayMusic(bool fromStart) {
    player.soundFinished = 0;
    if (!player.musicEnabled || !player.musicOpen)
        return;
    SendPlayCommand("sound1", fromStart, GetMusicPlayTime(*player.playlist),
                    player.musicNoticeWindow);
}

void PlayMusicFromStart(int32_t now) {
    PlayMusic(true);
    player.musicStartTime = now;
    SetMusicPlayTime(*player.playlist, 0);
}

void StopMusic() {
    player.soundFinished = 0;
    if (player.musicOpen)
        SendCommand("stop sound1");
}

void CloseMusic() {
    player.soundFinished = 0;
    if (!player.musicOpen)
        return;
    SendCommand("close sound1");
    player.musicOpen = 0;
}

int16_t OpenWave() {
    player.soundFinished = 0;
    SetWaveFileName(*player.playlist, GetCurrentFileName(player));
    SetMusicFileName(*player.playlist, "");
    if (!SendOpenCommand(kOpenWaveFormat, true))
        return 1;
    player.waveOpen = 1;
    return 0;
}

void PlayWave(bool fromStart) {
    player.soundFinished = 0;
    if (!player.waveOpen)
        return;
    SendPlayCommand("wave1", fromStart, GetWavePlayTime(*player.playlist), player.waveNoticeWindow);
}

void PlayWaveFromStart(int32_t now) {
    PlayWave(true);
    player.waveStartTime = now;
    SetWavePlayTime(*player.playlist, 0);
}

void StopWave() {
    player.soundFinished = 0;
    if (player.waveOpen)
        SendCommand("stop wave1");
}

void CloseWave() {
    player.soundFinished = 0;
    if (!player.waveOpen)
        return;
    SendCommand("close wave1");
    player.waveOpen = 0;
}

void CountMciNotify(UINT message, WPARAM wParam) {
    // Only plays that reached their end are counted: a stop or a new play ends the earlier
    // play's notice without success. Which device sent the notice is not looked at.
    if (AnyPlayerActive() && message == MM_MCINOTIFY && wParam == MCI_NOTIFY_SUCCESSFUL)
        ++player.mciNotifyCount;
    if (player.mciNotifyCount > 0) {
        // With both players playing, the first to finish waits for the other.
        if (!BothPlayersActive() || player.mciNotifyCount > 1)
            player.soundFinished = 1;
    }
}

void MoveNoticesToPluginWindow() {
    // Played on from where it is, a piece is the same piece; only its notice has a new window.
    // A piece that has already ended there gets its notice at once and starts again.
    const uint16_t savedPosition = player.playFromSavedPosition;
    player.playFromSavedPosition = 0;
    if (player.musicOpen && player.musicEnabled &&
        !NoticeStillReachesThePlayer(player.musicNoticeWindow))
        PlayMusic(false);
    if (player.waveOpen && player.waveEnabled &&
        !NoticeStillReachesThePlayer(player.waveNoticeWindow))
        PlayWave(false);
    player.playFromSavedPosition = savedPosition;
}

void RestartFinishedSounds() {
    if (!player.soundFinished)
        return;
    const int32_t now = win16::CalendarTime();
    if (player.musicOpen)
        PlayMusicFromStart(now);
    if (player.waveOpen)
        PlayWaveFromStart(now);
    player.mciNotifyCount = 0;
}
