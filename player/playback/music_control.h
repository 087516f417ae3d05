// The right mouse button's control over the sound: pause, resume, or fetch the music of the
// current playlist entry.
#pragma once

// Works on the wave player when it is open, else on the music player. When that player's piece
// was not started for the current playlist entry, asks the browser for the entry's music
// ("Getting Music File.."); otherwise pauses a playing piece, keeping its play time ("Music
// Paused..."), or lets a paused one play on from where it stopped ("Music Resumed."). The
// messages go to the browser's status line through the requesting instance, when there is one.
void MusicControl();
