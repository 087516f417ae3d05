// Libraries that write to standard error on their own, around `klavox play`'s own messages: the
// sound library's configuration errors when there is no sound card, the display libraries'
// warnings while SDL looks for a display. klavox says in one line of its own what failed.
#pragma once

// While one lives, what is written to standard error (file descriptor 2) is thrown away.
class QuietStandardError {
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

// Silences the ALSA library's error messages for the rest of the process, when the library is
// there (SDL loads it itself when it plays through ALSA).
void SilenceSoundLibraryErrors();
