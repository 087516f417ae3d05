// The texts of the MCI error codes.

#include <algorithm>
#include <cstring>

#include "platform/win16/mmsystem.h"

namespace {

// Turns an MCI error code into an English sentence for a caller's buffer. Codes and texts sit side
// by side in one constant table, which mciGetErrorString scans from the top before copying the
// matching text, cut to fit, into the buffer. There is no state besides the table, so calls do not
// depend on each other or on their order.
struct ErrorText {
    MCIERROR code;
    // Points at a string literal, which lives as long as the program, so nothing is ever freed.
    const char* text;
};

// The scan takes the first match, so the order of the rows does not matter as long as each code
// stands here once; a second row for the same code would never be reached. The texts are not
// unique: MCIERR_GET_CD and MCIERR_SET_CD share one, so a text cannot be turned back into its
// code. A code without a row here counts as unknown to mciGetErrorString.
constexpr ErrorText kErrorTexts[] = {
    {MCIERR_INVALID_DEVICE_ID, "The device identifier names no open MCI device."},
    {MCIERR_UNRECOGNIZED_KEYWORD, "The command holds a keyword that the device does not know."},
    {MCIERR_UNRECOGNIZED_COMMAND, "The command is not one that MCI knows."},
    {MCIERR_HARDWARE, "The device's hardware reported an error."},
    {MCIERR_INVALID_DEVICE_NAME, "The device is not open, or MCI does not know it."},
    {MCIERR_OUT_OF_MEMORY, "There is not enough memory for this command."},
    {MCIERR_DEVICE_OPEN, "The alias is already taken by an open device. Choose another alias."},
    {MCIERR_CANNOT_LOAD_DRIVER, "The device driver could not be loaded."},
    {MCIERR_MISSING_COMMAND_STRING, "The command string is empty."},
    {MCIERR_PARAM_OVERFLOW, "A string was too long for its buffer."},
    {MCIERR_MISSING_STRING_ARGUMENT, "The command needs a text argument that is missing."},
    {MCIERR_BAD_INTEGER, "A number in the command is not a valid whole number."},
    {MCIERR_PARSER_INTERNAL, "The command parser met an internal error."},
    {MCIERR_DRIVER_INTERNAL, "The device driver met an internal error."},
    {MCIERR_MISSING_PARAMETER, "The command needs a parameter that is missing."},
    {MCIERR_UNSUPPORTED_FUNCTION, "The device cannot carry out this command."},
    {MCIERR_FILE_NOT_FOUND, "The file cannot be found. Check the path and the file name."},
    {MCIERR_DEVICE_NOT_READY, "The device is not ready."},
    {MCIERR_INTERNAL, "MCI met an internal error."},
    {MCIERR_DRIVER, "The device driver reported an error."},
    {MCIERR_CANNOT_USE_ALL, "This command cannot be sent to all devices at once."},
    {MCIERR_MULTIPLE, "Errors occurred on more than one device."},
    {MCIERR_EXTENSION_NOT_FOUND, "No device type belongs to this file name's extension."},
    {MCIERR_OUTOFRANGE, "A position lies outside the range of the device's media."},
    {MCIERR_FLAGS_NOT_COMPATIBLE, "The command holds keywords that cannot be used together."},
    {MCIERR_FILE_NOT_SAVED, "The file was not saved."},
    {MCIERR_DEVICE_TYPE_REQUIRED, "The device type must be given."},
    {MCIERR_DEVICE_LOCKED, "The device is in use. Try again later."},
    {MCIERR_DUPLICATE_ALIAS, "The alias is already in use."},
    {MCIERR_BAD_CONSTANT, "A value in the command is not one the device knows."},
    {MCIERR_MUST_USE_SHAREABLE, "The device is in use; open it as shareable."},
    {MCIERR_MISSING_DEVICE_NAME, "The command names no device."},
    {MCIERR_BAD_TIME_FORMAT, "The device does not know this time format."},
    {MCIERR_NO_CLOSING_QUOTE, "A quoted text in the command has no closing double quote."},
    {MCIERR_DUPLICATE_FLAGS, "A keyword or value is given twice."},
    {MCIERR_INVALID_FILE, "The file is damaged or not in a format the device can play."},
    {MCIERR_NULL_PARAMETER_BLOCK, "A null parameter block was passed to MCI."},
    {MCIERR_UNNAMED_RESOURCE, "A file cannot be saved without a name."},
    {MCIERR_NEW_REQUIRES_ALIAS, "A new element must be opened with an alias."},
    {MCIERR_NOTIFY_ON_AUTO_OPEN,
     "The notify flag cannot be used with a device opened automatically."},
    {MCIERR_NO_ELEMENT_ALLOWED, "This device takes no file name."},
    {MCIERR_NONAPPLICABLE_FUNCTION, "The commands cannot be carried out in this order."},
    {MCIERR_ILLEGAL_FOR_AUTO_OPEN,
     "This command cannot be used with a device opened automatically."},
    {MCIERR_FILENAME_REQUIRED, "The command needs a file name."},
    {MCIERR_EXTRA_CHARACTERS, "Text follows a quoted text where none may."},
    {MCIERR_DEVICE_NOT_INSTALLED, "The device is not installed."},
    {MCIERR_GET_CD, "The file's folder cannot be reached."},
    {MCIERR_SET_CD, "The file's folder cannot be reached."},
    {MCIERR_SET_DRIVE, "The file's drive cannot be reached."},
    {MCIERR_DEVICE_LENGTH, "The device or driver name is too long."},
    {MCIERR_DEVICE_ORD_LENGTH, "The device or driver name is too long."},
    {MCIERR_NO_INTEGER, "The command needs a whole number."},
    {MCIERR_WAVE_OUTPUTSINUSE, "Every wave output is in use. Try again later."},
    {MCIERR_WAVE_SETOUTPUTINUSE, "The wave output chosen is in use. Try again later."},
    {MCIERR_WAVE_INPUTSINUSE, "Every wave input is in use. Try again later."},
    {MCIERR_WAVE_SETINPUTINUSE, "The wave input chosen is in use. Try again later."},
    {MCIERR_WAVE_OUTPUTUNSPECIFIED, "No wave output is chosen."},
    {MCIERR_WAVE_INPUTUNSPECIFIED, "No wave input is chosen."},
    {MCIERR_WAVE_OUTPUTSUNSUITABLE, "No wave output can play this file's encoding."},
    {MCIERR_WAVE_SETOUTPUTUNSUITABLE, "The wave output chosen cannot play this file's encoding."},
    {MCIERR_WAVE_INPUTSUNSUITABLE, "No wave input can record in this encoding."},
    {MCIERR_WAVE_SETINPUTUNSUITABLE, "The wave input chosen cannot record in this encoding."},
    {MCIERR_SEQ_DIV_INCOMPATIBLE, "The time format cannot be used with this MIDI file's division."},
    {MCIERR_SEQ_PORT_INUSE, "The MIDI output is in use by another sequencer. Try again later."},
    {MCIERR_SEQ_PORT_NONEXISTENT, "The MIDI output does not exist."},
    {MCIERR_SEQ_PORT_MAPNODEVICE, "The MIDI mapper names a device that does not exist."},
    {MCIERR_SEQ_PORT_MISCERROR, "The MIDI output reported an error."},
    {MCIERR_SEQ_TIMER, "Every timer of the multimedia system is in use."},
    {MCIERR_SEQ_PORTUNSPECIFIED, "No MIDI output is chosen."},
    {MCIERR_SEQ_NOMIDIPRESENT, "There is no MIDI output on this system."},
    {MCIERR_NO_WINDOW, "There is no window to show on."},
    {MCIERR_CREATEWINDOW, "A window could not be made."},
    {MCIERR_FILE_READ, "The file could not be read."},
    {MCIERR_FILE_WRITE, "The file could not be written."},
};

}  // namespace

// The result tells only whether the code has a text, not whether that text reached the caller
// whole: a null buffer, a zero length or a cut text still gives TRUE for a code in the table. An
// unknown code gives FALSE and, where there is room, an empty string.
BOOL mciGetErrorString(MCIERROR error, char* buffer, UINT length) {
    // Stays null when no row matches; the copy and the return value below both depend on that.
    const char* text = nullptr;
    for (const ErrorText& e : kErrorTexts) {
        // The whole value is compared, with no bits masked off, so a code with anything added in
        // its upper bits finds no text.
        if (e.code == error) {
            text = e.text;
            break;
        }
    }
    // A length of zero must be kept out: length - 1 would wrap round to a huge count, and there
    // would be no room even for the terminator.
    if (buffer && length > 0) {
        // One byte is held back for the terminator. With a length of 10, "The file was not saved."
        // (23 characters) gives n = min(23, 9) = 9, so the buffer receives "The file " and a zero
        // at index 9. With a length of 1, n is 0 and only the terminator is written. The template
        // argument is spelled out because the two operands may differ in type.
        const size_t n = text ? std::min<size_t>(std::strlen(text), length - 1u) : 0;
        // For an unknown code text is null and n is 0; the test keeps the null pointer away from
        // memcpy, which does not allow one even for zero bytes.
        if (n > 0)
            std::memcpy(buffer, text, n);
        // Runs for unknown codes too, so a caller that ignores the result reads an empty string
        // and not stale bytes. n is at most length - 1, so the index stays inside the buffer.
        buffer[n] = '\0';
    }
    return text ? TRUE : FALSE;
}
