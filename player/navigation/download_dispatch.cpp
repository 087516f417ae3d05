#include "player/navigation/download_dispatch.h"

#include <string_view>

#include "platform/win16/clock.h"
#include "player/core/ascii_case.h"
#include "player/core/player_state.h"
#include "player/nmz/nmz_loader.h"
#include "player/sound/mci_players.h"

namespace {

constexpr size_t kExtensionLength = 3;

// The (up to) three characters after the first "." of the whole path; "---" when there is no
// dot. A name that ends sooner gives a shorter extension.
std::string_view ExtensionOf(std::string_view path) {
    const size_t dot = path.find('.');
    if (dot == std::string_view::npos)
        return "---";
    return path.substr(dot + 1, kExtensionLength);
}

void DispatchMusic(int32_t now) {
    player.musicOfEntry = 0;
    // The music opened last is not opened again, whether or not its player holds it.
    if (EqualsIgnoringAsciiCase(GetMusicFileName(*player.playlist), GetCurrentFileName(player)))
        return;
    if (player.musicOpen)
        CloseMusic();
    if (player.waveOpen)
        CloseWave();
    if (!player.musicEnabled)
        return;
    OpenMusic();
    player.musicOfEntry = 1;
    PlayMusicFromStart(now);
}

void DispatchWave(int32_t now) {
    player.waveOfEntry = 0;
    if (EqualsIgnoringAsciiCase(GetWaveFileName(*player.playlist), GetCurrentFileName(player)))
        return;
    if (player.waveOpen)
        CloseWave();
    // While waves are paused the music plays on.
    if (!player.waveEnabled)
        return;
    if (player.musicOpen)
        CloseMusic();
    OpenWave();
    player.waveOfEntry = 1;
    PlayWaveFromStart(now);
}

}  // namespace

int16_t DispatchDownloadedFile(HWND window, const char* path) {
    if (path == nullptr)
        return 0;
    // A longer path could be neither recorded as the piece last opened nor sent to MCI whole;
    // it is ignored before anything changes.
    // The path is taken in a copy of its own first: callers may hand over currentFileName
    // itself, which the copy below and the loader write.
    char taken[kMaxDispatchPathLength + 1];
    size_t length = 0;
    for (; path[length] != '\0'; ++length) {
        if (length == kMaxDispatchPathLength)
            return 0;
        taken[length] = path[length];
    }
    taken[length] = '\0';
    SetCurrentFileName(player, std::string_view(taken, length));

    const std::string_view extension = ExtensionOf(GetCurrentFileName(player));
    const int32_t now = win16::CalendarTime();
    if (EqualsIgnoringAsciiCase(extension, "nmz")) {
        LoadNmzFile(window, taken);
        return 1;
    }
    if (EqualsIgnoringAsciiCase(extension, "mid"))
        DispatchMusic(now);
    else if (EqualsIgnoringAsciiCase(extension, "wav"))
        DispatchWave(now);
    return 0;
}
