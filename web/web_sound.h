// The sound of the WebAssembly build: the system mixer's output handed to the page.
#pragma once

#include <string>

// Puts the page's MIDI synthesizer in place and starts the mixer's output towards the page.
// False, with a message, when the output cannot start.
bool StartPageSound(std::string* error);
