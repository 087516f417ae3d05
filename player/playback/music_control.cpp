#include "player/playback/music_control.h"

#include <cstdint>

#include "platform/win16/clock.h"
#include "player/core/host_services.h"
#include "player/core/int16_math.h"
#include "player/core/player_state.h"
#include "player/navigation/playlist_requests.h"
#include "player/sound/mci_players.h"

namespace {

// One of the two players, as the control sees it.
struct ControlledPlayer {
    uint16_t& ofEntry;
    uint16_t& enabled;
    int32_t startTime;
    void (*setPlayTime)(PlaylistRecord&, int16_t);
    void (*stop)();
    void (*play)(bool fromStart);
};

ControlledPlayer ChosenPlayer() {
    if (player.waveOpen)
        return {player.waveOfEntry, player.waveEnabled, player.waveStartTime,
                &SetWavePlayTime,   &StopWave,          &PlayWave};
    return {player.musicOfEntry, player.musicEnabled, player.musicStartTime,
            &SetMusicPlayTime,   &StopMusic,          &PlayMusic};
}

}  // namespace

void MusicControl() {
    ControlledPlayer chosen = ChosenPlayer();
    if (!chosen.ofEntry) {
        // The entry's sound was not started: ask for its music.
        if (player.requestInstance == nullptr)
            return;
        ShowStatus("Getting Music File..");
        RequestAudio(player.requestInstance, kRequestMusic);
        return;
    }
    if (chosen.enabled) {
        chosen.enabled = 0;
        chosen.stop();
        // The record keeps the low 16 bits of the seconds played.
        chosen.setPlayTime(*player.playlist,
                           Low16(int64_t{win16::CalendarTime()} - chosen.startTime));
        ShowStatus("Music Paused...");
        return;
    }
    chosen.enabled = 1;
    // The device plays on from where it was stopped.
    player.playFromSavedPosition = 0;
    chosen.play(false);
    player.playFromSavedPosition = 1;
    ShowStatus("Music Resumed.");
}
