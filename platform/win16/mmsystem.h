// MMSYSTEM: the Media Control Interface driven by command strings, with a MIDI sequencer and a
// wave-audio device.
//
// The platform's calls are declared at global scope under their own names. The devices read the
// files they open (Standard MIDI Files, also in a RIFF "RMID" wrapper; RIFF WAVE files), keep
// time on the system clock and post MM_MCINOTIFY to the callback window of a command given with
// "notify". Under virtual time the message loop moves the clock to a play's end as it does to a
// due timer. What they sound like goes to the system's one mixer: see platform/win16/audio.h.
//
// Commands understood (keywords in any case, numbers as decimal text, positions in the device's
// time format):
//   open ELEMENT [type sequencer|waveaudio] [alias NAME] [shareable] [notify] [wait]
//        (without a type, .mid and .rmi open the sequencer, .wav the wave-audio device; the
//        element may be written in double quotes, then it may contain spaces; the return buffer
//        receives the device identifier)
//   play DEVICE [from N] [to N] [notify] [wait]
//   stop | pause | resume DEVICE [notify] [wait]
//   seek DEVICE to start|end|N [notify] [wait]
//   close DEVICE|all [notify] [wait]
//   status DEVICE mode|position|length|time format|ready|media present|number of tracks|
//                 current track
//   set DEVICE time format milliseconds|ms|samples|bytes|song pointer
//   capability DEVICE can play|can record|can save|can eject|can reverse|device type|has audio|
//                     has video|uses files|compound device
//   info DEVICE file|product
#pragma once

#include <cstdint>

#include "platform/win16/types.h"
#include "platform/win16/user.h"  // MM_MCINOTIFY (0x3B9)

using MCIERROR = DWORD;
using MCIDEVICEID = UINT;

// wParam of MM_MCINOTIFY; its lParam is the device identifier.
constexpr WPARAM MCI_NOTIFY_SUCCESSFUL = 0x0001;
constexpr WPARAM MCI_NOTIFY_SUPERSEDED = 0x0002;
constexpr WPARAM MCI_NOTIFY_ABORTED = 0x0004;
constexpr WPARAM MCI_NOTIFY_FAILURE = 0x0008;

// ---- Error codes --------------------------------------------------------------------------------

constexpr MCIERROR MCIERR_BASE = 256;
constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = MCIERR_BASE + 1;
constexpr MCIERROR MCIERR_UNRECOGNIZED_KEYWORD = MCIERR_BASE + 3;
constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5;
constexpr MCIERROR MCIERR_HARDWARE = MCIERR_BASE + 6;
constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = MCIERR_BASE + 7;
constexpr MCIERROR MCIERR_OUT_OF_MEMORY = MCIERR_BASE + 8;
constexpr MCIERROR MCIERR_DEVICE_OPEN = MCIERR_BASE + 9;
constexpr MCIERROR MCIERR_CANNOT_LOAD_DRIVER = MCIERR_BASE + 10;
constexpr MCIERROR MCIERR_MISSING_COMMAND_STRING = MCIERR_BASE + 11;
constexpr MCIERROR MCIERR_PARAM_OVERFLOW = MCIERR_BASE + 12;
constexpr MCIERROR MCIERR_MISSING_STRING_ARGUMENT = MCIERR_BASE + 13;
constexpr MCIERROR MCIERR_BAD_INTEGER = MCIERR_BASE + 14;
constexpr MCIERROR MCIERR_PARSER_INTERNAL = MCIERR_BASE + 15;
constexpr MCIERROR MCIERR_DRIVER_INTERNAL = MCIERR_BASE + 16;
constexpr MCIERROR MCIERR_MISSING_PARAMETER = MCIERR_BASE + 17;
constexpr MCIERROR MCIERR_UNSUPPORTED_FUNCTION = MCIERR_BASE + 18;
constexpr MCIERROR MCIERR_FILE_NOT_FOUND = MCIERR_BASE + 19;
constexpr MCIERROR MCIERR_DEVICE_NOT_READY = MCIERR_BASE + 20;
constexpr MCIERROR MCIERR_INTERNAL = MCIERR_BASE + 21;
constexpr MCIERROR MCIERR_DRIVER = MCIERR_BASE + 22;
constexpr MCIERROR MCIERR_CANNOT_USE_ALL = MCIERR_BASE + 23;
constexpr MCIERROR MCIERR_MULTIPLE = MCIERR_BASE + 24;
constexpr MCIERROR MCIERR_EXTENSION_NOT_FOUND = MCIERR_BASE + 25;
constexpr MCIERROR MCIERR_OUTOFRANGE = MCIERR_BASE + 26;
constexpr MCIERROR MCIERR_FLAGS_NOT_COMPATIBLE = MCIERR_BASE + 28;
constexpr MCIERROR MCIERR_FILE_NOT_SAVED = MCIERR_BASE + 30;
constexpr MCIERROR MCIERR_DEVICE_TYPE_REQUIRED = MCIERR_BASE + 31;
constexpr MCIERROR MCIERR_DEVICE_LOCKED = MCIERR_BASE + 32;
constexpr MCIERROR MCIERR_DUPLICATE_ALIAS = MCIERR_BASE + 33;
constexpr MCIERROR MCIERR_BAD_CONSTANT = MCIERR_BASE + 34;
constexpr MCIERROR MCIERR_MUST_USE_SHAREABLE = MCIERR_BASE + 35;
constexpr MCIERROR MCIERR_MISSING_DEVICE_NAME = MCIERR_BASE + 36;
constexpr MCIERROR MCIERR_BAD_TIME_FORMAT = MCIERR_BASE + 37;
constexpr MCIERROR MCIERR_NO_CLOSING_QUOTE = MCIERR_BASE + 38;
constexpr MCIERROR MCIERR_DUPLICATE_FLAGS = MCIERR_BASE + 39;
constexpr MCIERROR MCIERR_INVALID_FILE = MCIERR_BASE + 40;
constexpr MCIERROR MCIERR_NULL_PARAMETER_BLOCK = MCIERR_BASE + 41;
constexpr MCIERROR MCIERR_UNNAMED_RESOURCE = MCIERR_BASE + 42;
constexpr MCIERROR MCIERR_NEW_REQUIRES_ALIAS = MCIERR_BASE + 43;
constexpr MCIERROR MCIERR_NOTIFY_ON_AUTO_OPEN = MCIERR_BASE + 44;
constexpr MCIERROR MCIERR_NO_ELEMENT_ALLOWED = MCIERR_BASE + 45;
constexpr MCIERROR MCIERR_NONAPPLICABLE_FUNCTION = MCIERR_BASE + 46;
constexpr MCIERROR MCIERR_ILLEGAL_FOR_AUTO_OPEN = MCIERR_BASE + 47;
constexpr MCIERROR MCIERR_FILENAME_REQUIRED = MCIERR_BASE + 48;
constexpr MCIERROR MCIERR_EXTRA_CHARACTERS = MCIERR_BASE + 49;
constexpr MCIERROR MCIERR_DEVICE_NOT_INSTALLED = MCIERR_BASE + 50;
constexpr MCIERROR MCIERR_GET_CD = MCIERR_BASE + 51;
constexpr MCIERROR MCIERR_SET_CD = MCIERR_BASE + 52;
constexpr MCIERROR MCIERR_SET_DRIVE = MCIERR_BASE + 53;
constexpr MCIERROR MCIERR_DEVICE_LENGTH = MCIERR_BASE + 54;
constexpr MCIERROR MCIERR_DEVICE_ORD_LENGTH = MCIERR_BASE + 55;
constexpr MCIERROR MCIERR_NO_INTEGER = MCIERR_BASE + 56;
constexpr MCIERROR MCIERR_WAVE_OUTPUTSINUSE = MCIERR_BASE + 64;
constexpr MCIERROR MCIERR_WAVE_SETOUTPUTINUSE = MCIERR_BASE + 65;
constexpr MCIERROR MCIERR_WAVE_INPUTSINUSE = MCIERR_BASE + 66;
constexpr MCIERROR MCIERR_WAVE_SETINPUTINUSE = MCIERR_BASE + 67;
constexpr MCIERROR MCIERR_WAVE_OUTPUTUNSPECIFIED = MCIERR_BASE + 68;
constexpr MCIERROR MCIERR_WAVE_INPUTUNSPECIFIED = MCIERR_BASE + 69;
constexpr MCIERROR MCIERR_WAVE_OUTPUTSUNSUITABLE = MCIERR_BASE + 70;
constexpr MCIERROR MCIERR_WAVE_SETOUTPUTUNSUITABLE = MCIERR_BASE + 71;
constexpr MCIERROR MCIERR_WAVE_INPUTSUNSUITABLE = MCIERR_BASE + 72;
constexpr MCIERROR MCIERR_WAVE_SETINPUTUNSUITABLE = MCIERR_BASE + 73;
constexpr MCIERROR MCIERR_SEQ_DIV_INCOMPATIBLE = MCIERR_BASE + 80;
constexpr MCIERROR MCIERR_SEQ_PORT_INUSE = MCIERR_BASE + 81;
constexpr MCIERROR MCIERR_SEQ_PORT_NONEXISTENT = MCIERR_BASE + 82;
constexpr MCIERROR MCIERR_SEQ_PORT_MAPNODEVICE = MCIERR_BASE + 83;
constexpr MCIERROR MCIERR_SEQ_PORT_MISCERROR = MCIERR_BASE + 84;
constexpr MCIERROR MCIERR_SEQ_TIMER = MCIERR_BASE + 85;
constexpr MCIERROR MCIERR_SEQ_PORTUNSPECIFIED = MCIERR_BASE + 86;
constexpr MCIERROR MCIERR_SEQ_NOMIDIPRESENT = MCIERR_BASE + 87;
constexpr MCIERROR MCIERR_NO_WINDOW = MCIERR_BASE + 90;
constexpr MCIERROR MCIERR_CREATEWINDOW = MCIERR_BASE + 91;
constexpr MCIERROR MCIERR_FILE_READ = MCIERR_BASE + 92;
constexpr MCIERROR MCIERR_FILE_WRITE = MCIERR_BASE + 93;

// ---- Calls --------------------------------------------------------------------------------------

// Carries out one command string and returns 0 or an MCI error code. A command longer than 255
// characters is refused with MCIERR_PARAM_OVERFLOW and nothing of it is done. `returnString`
// (may be null when `returnLength` is 0) receives the answer as NUL-terminated text: a status or
// capability answer, the device identifier after an open, otherwise an empty string. An answer
// that does not fit gives MCIERR_PARAM_OVERFLOW, with an empty string in the buffer and nothing
// written past `returnLength` bytes; an open refused that way closes its device again.
// `callback` is the window that receives MM_MCINOTIFY for a command given with "notify".
MCIERROR mciSendString(const char* command, char* returnString, UINT returnLength, HWND callback);

// Copies the text that describes `error` into `buffer` (cut to fit, always NUL-terminated when
// `length` is at least 1). FALSE, with an empty string, for a code that is no MCI error.
BOOL mciGetErrorString(MCIERROR error, char* buffer, UINT length);

// ---- For tests ----------------------------------------------------------------------------------

namespace win16 {

// Devices open now (every alias and element counts once).
size_t OpenMciDeviceCount();

// True while an open device has the file `path` (a DOS or host path) names as its element.
bool MciDeviceHoldsFile(const char* path);

// For front ends: told of every command string (as given, at most 255 characters of it read)
// and its result once it has been carried out; null for none.
using MciCommandObserver = void (*)(const char* command, MCIERROR result);
void SetMciCommandObserver(MciCommandObserver observer);

}  // namespace win16
