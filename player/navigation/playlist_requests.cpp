#include "player/navigation/playlist_requests.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/win16/clock.h"
#include "platform/win16/kernel.h"
#include "player/core/host_services.h"
#include "player/core/player_state.h"
#include "player/navigation/download_dispatch.h"
#include "player/render/drawing_resources.h"
#include "player/sound/mci_players.h"

namespace {

// Whether the last music and the last wave request found an entry to ask for; they decide
// together whether the entry has any audio at all.
struct AudioRequests {
    uint16_t musicRequested = 0;
    uint16_t waveRequested = 0;
};
AudioRequests audio;

constexpr const char* kLinkTarget = "NETSCAPE";
constexpr std::string_view kFallbackFile = "\\Download.nmz";
// The buffer length GetWindowsDirectory is given for the fallback's directory.
constexpr UINT kWindowsDirectoryBuffer = 255;

// A URL to request: the directory of the latest stream with an entry's name after it.
struct RequestUrl {
    char text[kMaxRequestUrlLength + 1] = {};
};

// The request base is the latest stream's URL up to and including its last "/" or "\" (the later
// of the two), or the whole URL when it has neither. Returns false, leaving `out` empty, when the
// base and `name` together are longer than the request buffer holds: a cut URL would ask for
// another file.
bool FormRequest(std::string_view name, RequestUrl& out) {
    std::string_view base = GetStreamUrl(player);
    const size_t separator = base.find_last_of("/\\");
    if (separator != std::string_view::npos)
        base = base.substr(0, separator + 1);
    out.text[0] = '\0';
    if (base.size() + name.size() > kMaxRequestUrlLength)
        return false;
    std::memcpy(out.text, base.data(), base.size());
    std::memcpy(out.text + base.size(), name.data(), name.size());
    out.text[base.size() + name.size()] = '\0';
    return true;
}

// The browser is never asked through a null instance; a call not made counts as refused.
NPError GetUrl(NPP instance, const char* url, const char* target) {
    if (instance == nullptr)
        return NPERR_INVALID_INSTANCE_ERROR;
    return NPN_GetURL(instance, url, target);
}

// The page named by the link replaces the plug-in's page in the browser window.
int16_t RequestLink() {
    const std::string_view link = GetLinkUrl(playlistRecord);
    char url[kMaxRequestUrlLength + 1] = {};
    std::memcpy(url, link.data(), std::min(link.size(), kMaxRequestUrlLength));
    GetUrl(player.requestInstance, url, kLinkTarget);
    return 1;
}

}  // namespace

int16_t RequestNextAnimation() {
    const int16_t animCount = GetAnimCount(playlistRecord);
    const bool hasLink = !GetLinkUrl(playlistRecord).empty();
    if (animCount <= 0) {
        ShowStatus("No new animations available.");
        return hasLink ? RequestLink() : int16_t{0};
    }
    int16_t playIndex = static_cast<int16_t>(GetPlayIndex(playlistRecord) + 1);
    if (playIndex > animCount) {
        playIndex = 0;
        SetPlayIndex(playlistRecord, playIndex);
        if (hasLink)
            return RequestLink();
    }
    SetPlayIndex(playlistRecord, playIndex);

    const std::string_view entry = GetListEntry(playlistRecord, Playlist::Anim, playIndex);
    RequestUrl url;
    if (entry.empty() || !FormRequest(entry, url)) {
        ShowStatus("File name error.");
        return 0;
    }
    if (GetUrl(player.requestInstance, url.text, nullptr) == NPERR_NO_ERROR) {
        player.animationRequestSent = 1;
        ShowStatus("Getting Animation File..");
        // The sound of the new entry has not been started.
        player.musicOfEntry = 0;
        player.waveOfEntry = 0;
    } else {
        ShowStatus("Error getting file.");
    }
    return 0;
}

void RequestAudio(NPP instance, int16_t kind) {
    const int16_t playIndex = GetPlayIndex(playlistRecord);
    RequestUrl url;
    if (kind == kRequestMusic) {
        audio.musicRequested = 0;
        audio.waveRequested = 0;
        const std::string_view entry = GetListEntry(playlistRecord, Playlist::Midi, playIndex);
        if (!entry.empty() && FormRequest(entry, url)) {
            GetUrl(instance, url.text, nullptr);
            player.musicEnabled = 1;
            player.musicRequestPending = 1;
            player.waveRequestDue = 1;  // the tick asks for the entry's wave once this arrived
            player.musicRequestTime = win16::CalendarTime();
            audio.musicRequested = 1;
        } else {
            player.musicRequestPending = 0;
        }
    } else if (kind == kRequestWave) {
        const std::string_view entry = GetListEntry(playlistRecord, Playlist::Wave, playIndex);
        player.waveRequestDue = 0;
        if (!entry.empty() && FormRequest(entry, url)) {
            GetUrl(instance, url.text, nullptr);
            player.waveEnabled = 1;
            audio.waveRequested = 1;
        } else {
            audio.waveRequested = 0;
        }
    } else {
        return;
    }
    if (!audio.musicRequested && !audio.waveRequested)
        ShowStatus("Audio File not found.");
}

namespace {

// The fallback animation's path, "Download.nmz" in the Windows directory, into
// currentFileName. False, with nothing stored, when there is no directory to put it in: an empty
// answer, or a directory too long for the buffer (which GetWindowsDirectory also answers with an
// empty string), would otherwise name "\Download.nmz" at the root of the drive.
bool SetFallbackPath() {
    char directory[kWindowsDirectoryBuffer] = {};
    const UINT length = GetWindowsDirectory(directory, kWindowsDirectoryBuffer);
    if (length == 0 || length >= kWindowsDirectoryBuffer || directory[0] == '\0')
        return false;
    char path[kCurrentFileNameSize] = {};
    std::memcpy(path, directory, length);
    std::memcpy(path + length, kFallbackFile.data(), kFallbackFile.size());
    return SetCurrentFileName(player, std::string_view(path, length + kFallbackFile.size()));
}

void ResumeSavedMusic(int32_t now) {
    const std::string_view music = GetMusicFileName(playlistRecord);
    if (!player.musicEnabled || music.empty() || !GetWaveFileName(playlistRecord).empty())
        return;
    if (!SetCurrentFileName(player, music) || OpenMusic() != 0)
        return;
    if (player.waveOpen)
        CloseWave();
    player.musicOfEntry = 1;
    PlayMusic(false);  // from the saved play time
    player.musicStartTime = now - GetMusicPlayTime(playlistRecord);
}

void ResumeSavedWave(int32_t now) {
    const std::string_view wave = GetWaveFileName(playlistRecord);
    if (!player.waveEnabled || wave.empty() || player.waveOpen)
        return;
    if (!SetCurrentFileName(player, wave) || OpenWave() != 0)
        return;
    if (player.musicOpen)
        CloseMusic();
    player.waveOfEntry = 1;
    PlayWave(false);
    player.waveStartTime = now - GetWavePlayTime(playlistRecord);
}

}  // namespace

void StartupStep() {
    if (drawing.buffersAllocated && !player.animationLoaded) {
        // No animation has arrived: the fallback in the Windows directory, laid out as a
        // delivered file is. A missing file fails quietly in the loader.
        UpdateLayout(player.pluginWindow, 0, 0, player.windowWidth, player.windowHeight);
        if (SetFallbackPath())
            DispatchDownloadedFile(player.pluginWindow, player.currentFileName);
    }
    player.animationLoaded = 1;
    // The saved music, or else the saved wave, plays on from where it was.
    const int32_t now = win16::CalendarTime();
    ResumeSavedMusic(now);
    ResumeSavedWave(now);
}

void ResetPlaylistRequests() {
    audio = AudioRequests{};
}
