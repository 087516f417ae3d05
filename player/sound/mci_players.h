// The music player (a MIDI file on the MCI sequencer, alias "sound1") and the wave player (a wave
// file on MCI wave audio, alias "wave1"), shared by every instance of the library.
//
// Every command goes to mciSendString with the plug-in window as the callback window, and every
// play asks for a completion notice. The window procedure hands each message to CountMciNotify,
// which raises `soundFinished` once the open players have played to their end; the last step of
// each playback tick, RestartFinishedSounds, then plays them again from the start. Music and
// sound thus loop until they are paused, replaced or closed.
//
// Each operation first clears `soundFinished`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win16/types.h"

// The longest command the players send: the platform's command buffer holds 256 bytes.
constexpr size_t kMaxMciCommandLength = 255;

// Opens the file named by `currentFileName` as the music. The name is recorded as the music last
// opened (and the wave's name emptied) even when nothing is sent. Returns 0 when the device
// opened it; 1 when the music is paused by the user, when MCI refuses (an open "sound1" included)
// or when the name cannot be sent safely: one that holds a double quote, or makes the command
// longer than kMaxMciCommandLength.
int16_t OpenMusic();
// Plays the open music, if the user has not paused it: from the start, or else from the saved
// play time (`musicPlayTime`) or, while `playFromSavedPosition` is 0, on from where it stopped.
void PlayMusic(bool fromStart);
void StopMusic();
// PlayMusic from the start, with the music's start time set to `now` and its saved play time to 0.
void PlayMusicFromStart(int32_t now);
// Closes the music; `musicOpen` is 0 afterwards whatever MCI answers.
void CloseMusic();

// Opens `currentFileName` as the wave; the same results as OpenMusic, except that it does not
// look at whether waves are paused (its callers do).
int16_t OpenWave();
// Plays the open wave: from the start, from `wavePlayTime`, or on from where it stopped.
void PlayWave(bool fromStart);
void StopWave();
// PlayWave from the start, with the wave's start time set to `now` and its saved play time to 0.
void PlayWaveFromStart(int32_t now);
void CloseWave();

// Called with every message of the plug-in window: counts the notices of plays that reached
// their end, and raises `soundFinished` when the open players are through (both of them, when
// both are open and playing).
void CountMciNotify(UINT message, WPARAM wParam);

// Plays the finished players again from the start and resets their play times.
void RestartFinishedSounds();

// After the plug-in window has changed: a playing piece whose completion notice would go to a
// window the player no longer has (one destroyed with the page that left, say) is played on
// from where it is with its notice asked for the plug-in window, so that it goes on looping
// there. Paused pieces are left alone.
void MoveNoticesToPluginWindow();
