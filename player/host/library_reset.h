// A fresh library load, for tests and for front ends that play one file after another.
#pragma once

// Puts every piece of the player's global state back to its load-time value: the playlist
// record, the player state, the drawing resources, the renderer's state, the loaded animation and
// the banner's settings. The system's objects the old state named are not released: restart the
// system too.
void ResetPlayerLibrary();
