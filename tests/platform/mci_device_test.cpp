// MCI command strings on the real devices: opening, aliases, answers in the return buffer, time
// formats, refused commands, time that follows the clock, and the notices of every way a play
// ends, at their virtual times.

#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>

#include <algorithm>
#include <cstring>

#include "platform/win16/clock.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "tests/platform/mci_test_support.h"
#include "tests/support/fifo.h"

namespace {

using mcitest::MciTest;
using mcitest::Notice;
using mcitest::SteadySong;
using testing_support::WriteMediaFile;

// A wave of `frames` frames of 16-bit mono at `rate`.
std::string WaveFile(const std::string& name, uint32_t frames, uint32_t rate = 22050) {
    // One channel of 16-bit samples makes a frame 2 bytes, which the byte positions below rely on.
    // Playing time is frames * 1000 / rate: 2,205 frames at the default rate last 100 ms.
    return WriteMediaFile(
        name, testing_support::WaveFileBytes(testing_support::kWavePcm, 1, rate, 16,
                                             testing_support::SinePcm16(frames, rate, 440)));
}

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class MciCommands : public MciTest {};

TEST_F(MciCommands, OpenByTypeOrExtensionAnswersTheDeviceIdentifier) {
    const std::string song = WriteMediaFile("song.mid", SteadySong(4));
    const std::string rmi = WriteMediaFile("song.RMI", testing_support::RmidBytes(SteadySong(2)));
    const std::string noise = WaveFile("noise.wav", 2205);
    // Ask gives the text a command answers with, Send its error code. Identifiers count up from 1
    // in the order of opening, and the mixed case of the verbs, keywords and the RMI extension
    // must make no difference.
    EXPECT_EQ(Ask("open " + song + " type sequencer alias sound1"), "1");
    EXPECT_EQ(Ask("OPEN " + noise + " Type WaveAudio ALIAS wave1"), "2");
    EXPECT_EQ(Ask("open " + rmi), "3");  // the element's name is the device's name
    EXPECT_EQ(Ask("capability " + rmi + " device type"), "sequencer");
    EXPECT_EQ(Ask("capability wave1 device type"), "waveaudio");
    EXPECT_EQ(Ask("info sound1 file"), song);
    EXPECT_EQ(win16::OpenMciDeviceCount(), 3u);
    EXPECT_EQ(Send("close sound1"), 0u);
    // The lowest free identifier is given again.
    EXPECT_EQ(Ask("open " + song + " alias again"), "1");
    EXPECT_EQ(Send("close all"), 0u);
    EXPECT_EQ(win16::OpenMciDeviceCount(), 0u);
}

TEST_F(MciCommands, QuotedElementMayHoldSpacesAndBackslashesSeparateFolders) {
    const std::string path = WriteMediaFile("my song.mid", SteadySong(1));
    EXPECT_EQ(Send("open \"" + path + "\" type sequencer alias s"), 0u);
    EXPECT_EQ(Ask("info s file"), path);
    // The element is cut to the part before the space, so "song.mid" is left where a keyword is
    // expected. The quoted open above takes the same path whole.
    EXPECT_EQ(Send("open " + path + " alias t"), MCIERR_UNRECOGNIZED_KEYWORD)
        << "unquoted, the path ends at its space";
    std::string dos = WriteMediaFile("tune.mid", SteadySong(1));
    // The file on disk keeps its forward slashes; only the command's text changes, so the open
    // succeeds only if backslashes are taken as folder separators.
    std::replace(dos.begin(), dos.end(), '/', '\\');
    EXPECT_EQ(Send("open " + dos + " alias u"), 0u);
}

TEST_F(MciCommands, TakenAliasIsRefusedAndLeavesTheOpenDeviceAlone) {
    const std::string first = WriteMediaFile("first.mid", SteadySong(4));
    // Twice as long as the first song, 4,000 ms against 2,000, so the length asked for below tells
    // which of the two is open under the alias.
    const std::string second = WriteMediaFile("second.mid", SteadySong(8));
    ASSERT_EQ(Send("open " + first + " type sequencer alias sound1"), 0u);
    ASSERT_EQ(Send("play sound1 from 0 notify"), 0u);
    win16::RunMessagesFor(300);
    // The alias differs from the open one only in case, so this also shows that aliases are
    // compared without regard to case.
    EXPECT_EQ(Send("open " + second + " type sequencer alias SOUND1"), MCIERR_DEVICE_OPEN);
    EXPECT_EQ(Ask("info sound1 file"), first);
    EXPECT_EQ(Ask("status sound1 mode"), "playing");
    EXPECT_EQ(Ask("status sound1 length"), "2000");
    // The play has run on for exactly the 300 ms that passed. With no notice posted either, the
    // refused open has neither restarted nor aborted it.
    EXPECT_EQ(Ask("status sound1 position"), "300");
    EXPECT_TRUE(TakeNotices().empty());
}

TEST_F(MciCommands, AnswersThatDoNotFitGiveOverflowAndWriteNothingPastTheBuffer) {
    const std::string song = WriteMediaFile("song.mid", SteadySong(4));
    ASSERT_EQ(Send("open " + song + " alias s"), 0u);
    char buffer[16];
    // The filler makes stray writes visible: a '#' at the first index past the stated size must
    // survive each call.
    std::memset(buffer, '#', sizeof buffer);
    // "playing"/"stopped" need 8 bytes with the NUL.
    EXPECT_EQ(mciSendString("status s mode", buffer, 7, window), MCIERR_PARAM_OVERFLOW);
    // An answer that does not fit is not cut short: the buffer holds an empty string, and index 7,
    // the first byte past the size given, is untouched.
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[7], '#');
    EXPECT_EQ(mciSendString("status s mode", buffer, 8, window), 0u);
    EXPECT_STREQ(buffer, "stopped");
    EXPECT_EQ(buffer[8], '#');
    // An open whose identifier does not fit is taken back.
    EXPECT_EQ(mciSendString(("open " + song + " alias t").c_str(), buffer, 1, window),
              MCIERR_PARAM_OVERFLOW);
    // The second device's identifier would be "2", which needs two bytes with its NUL, and the
    // buffer was given as one. Only the device opened as "s" is left, so the caller has no device
    // open whose identifier it never received.
    EXPECT_EQ(win16::OpenMciDeviceCount(), 1u);
    // No buffer at all: the command is carried out, the answer dropped.
    EXPECT_EQ(mciSendString("status s length", nullptr, 0, window), 0u);
}

struct RefusedCommand {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters and digits, as GoogleTest requires.
    const char* name;
    const char* command;  // "S" stands for an open sequencer, "W" for an open wave device
    MCIERROR error;
};

// GoogleTest finds this overload through the argument's type and prints the name in its messages
// instead of the structure's raw bytes.
void PrintTo(const RefusedCommand& c, std::ostream* os) {
    *os << c.name;
}

// S is a song of 2,000 ms, so 2001 is the first position past its end; 4294967296 is 2 to the
// 32nd, one more than 32 bits hold. The test writes no x.mid, so the rows naming it expect the
// unknown type and the repeated alias to be reported ahead of a missing file. S and W are real
// aliases that the test opens, not marks to be replaced.
const RefusedCommand kRefusedCommands[] = {
    {"Empty", "", MCIERR_MISSING_COMMAND_STRING},
    {"Blanks", "   \t ", MCIERR_MISSING_COMMAND_STRING},
    {"UnknownVerb", "rewind S", MCIERR_UNRECOGNIZED_COMMAND},
    {"NoDevice", "play", MCIERR_MISSING_DEVICE_NAME},
    {"DeviceNotOpen", "play nothing", MCIERR_INVALID_DEVICE_NAME},
    {"UnknownKeyword", "play S backwards", MCIERR_UNRECOGNIZED_KEYWORD},
    {"FromWithoutNumber", "play S from", MCIERR_MISSING_PARAMETER},
    {"NegativeNumber", "play S from -50 notify", MCIERR_BAD_INTEGER},
    {"NumberBeyond32Bits", "play S from 4294967296", MCIERR_BAD_INTEGER},
    {"FromTwice", "play S from 0 from 10", MCIERR_DUPLICATE_FLAGS},
    {"FromPastTheEnd", "play S from 2001", MCIERR_OUTOFRANGE},
    {"ToBeforeFrom", "play S from 500 to 100", MCIERR_OUTOFRANGE},
    {"SeekWithoutTarget", "seek S", MCIERR_MISSING_PARAMETER},
    {"SeekPastTheEnd", "seek S to 5000", MCIERR_OUTOFRANGE},
    {"UnknownStatusItem", "status S colour", MCIERR_UNRECOGNIZED_KEYWORD},
    {"StatusWithoutItem", "status S", MCIERR_MISSING_PARAMETER},
    {"SamplesForTheSequencer", "set S time format samples", MCIERR_BAD_TIME_FORMAT},
    {"SongPointerForWaves", "set W time format song pointer", MCIERR_BAD_TIME_FORMAT},
    {"UnknownTimeFormat", "set S time format furlongs", MCIERR_BAD_TIME_FORMAT},
    {"PlayAll", "play all", MCIERR_CANNOT_USE_ALL},
    {"OpenWithoutElement", "open", MCIERR_MISSING_DEVICE_NAME},
    {"OpenUnknownType", "open x.mid type cdaudio", MCIERR_INVALID_DEVICE_NAME},
    {"OpenUnknownExtension", "open song.xyz", MCIERR_EXTENSION_NOT_FOUND},
    {"OpenMissingFile", "open /no/such/folder/song.mid", MCIERR_FILE_NOT_FOUND},
    {"OpenFolder", "open /tmp type waveaudio", MCIERR_FILE_NOT_FOUND},
    {"OpenAliasTwice", "open x.mid alias a alias b", MCIERR_DUPLICATE_FLAGS},
    {"UnclosedQuote", "open \"my song.mid alias s", MCIERR_NO_CLOSING_QUOTE},
    {"TextGluedToAQuote", "open \"a.mid\"b alias s", MCIERR_EXTRA_CHARACTERS},
};

// Joins the MCI fixture with GoogleTest's parameter interface, so one test body can use Send and
// Ask as well as GetParam.
class MciRefusedCommand : public MciTest, public ::testing::WithParamInterface<RefusedCommand> {};

TEST_P(MciRefusedCommand, GivesItsErrorAndChangesNothing) {
    // Both devices are opened for every row, even one that names neither, so that the checks after
    // the command can be the same for the whole table.
    ASSERT_EQ(Send("open " + WriteMediaFile("s.mid", SteadySong(4)) + " alias S"), 0u);
    ASSERT_EQ(Send("open " + WaveFile("w.wav", 100) + " alias W"), 0u);
    std::string command = GetParam().command;
    EXPECT_EQ(Send(command), GetParam().error) << command;
    // Together these checks catch a command that is half carried out before its error is found: a
    // play that started, a time format that changed, or an open that left a device behind. The
    // empty notice list covers rows that say "notify", such as "play S from -50 notify".
    EXPECT_EQ(Ask("status S mode"), "stopped");
    EXPECT_EQ(Ask("status S time format"), "milliseconds");
    EXPECT_EQ(win16::OpenMciDeviceCount(), 2u);
    win16::RunMessagesFor(100);
    EXPECT_TRUE(TakeNotices().empty());
}

// The last argument builds each test's name from the row, so a failure reads as
// Commands/MciRefusedCommand followed by, for example, PlayAll instead of an index.
INSTANTIATE_TEST_SUITE_P(Commands, MciRefusedCommand, ::testing::ValuesIn(kRefusedCommands),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(MciCommands, CommandsOverTwoHundredFiftyFiveCharactersAreRefusedWhole) {
    const std::string path = WriteMediaFile("song.mid", SteadySong(1));
    const std::string fits = "open " + path + " alias s";
    // Also guards the subtraction below. This command is 13 characters longer than the path, so
    // passing here means a path of at most 242, and at least two letters remain for the long
    // alias.
    ASSERT_LE(fits.size(), 255u);
    EXPECT_EQ(Send(fits), 0u);
    // "open " and " alias " take 5 + 7 = 12 characters, and the alias fills up the rest to 256,
    // one over the limit.
    const std::string tooLong =
        "open " + path + " alias " + std::string(256 - 12 - path.size(), 'x');
    ASSERT_EQ(tooLong.size(), 256u);
    EXPECT_EQ(Send(tooLong), MCIERR_PARAM_OVERFLOW);
    // Still one device: the long command was not cut to 255 characters and then carried out with a
    // shorter alias.
    EXPECT_EQ(win16::OpenMciDeviceCount(), 1u);
    // Exactly 255 characters are taken.
    const std::string limit = "status s mode" + std::string(255 - 13, ' ');
    // "status s mode" has 13 characters and 242 blanks bring it to 255. Trailing blanks do no harm
    // to the command but count towards its length, so one more is refused.
    EXPECT_EQ(Send(limit), 0u);
    EXPECT_EQ(Send(limit + " "), MCIERR_PARAM_OVERFLOW);
}

TEST_F(MciCommands, DamagedAndUnplayableFilesFailTheOpen) {
    std::vector<uint8_t> cut = SteadySong(4);
    // Dropping the last five bytes leaves the song's data shorter than the file declares, so the
    // open has to notice the early end.
    cut.resize(cut.size() - 5);
    EXPECT_EQ(Send("open " + WriteMediaFile("cut.mid", cut) + " alias a"), MCIERR_INVALID_FILE);
    // The file built from this track is well formed but of format 2, which holds independent
    // sequences instead of one song. It is refused with the same error as a damaged file.
    testing_support::MidiTrack t;
    t.NoteOn(0, 0, 60).End(10);
    EXPECT_EQ(Send("open " + WriteMediaFile("f2.mid", testing_support::MidiFileBytes(2, 96, {t})) +
                   " alias b"),
              MCIERR_INVALID_FILE);
    EXPECT_EQ(Send("open " + WriteMediaFile("text.wav", {'h', 'e', 'l', 'l', 'o'}) + " alias c"),
              MCIERR_INVALID_FILE);
    // A MIDI file opened as wave audio is no wave.
    EXPECT_EQ(Send("open " + WriteMediaFile("song.mid", SteadySong(1)) + " type waveaudio alias d"),
              MCIERR_INVALID_FILE);
    // A valid wave of 24-bit samples is a file the device does not play.
    const std::vector<uint8_t> pcm24(300, 0);
    EXPECT_EQ(
        Send("open " +
             WriteMediaFile("deep.wav", testing_support::WaveFileBytes(1, 1, 8000, 24, pcm24)) +
             " alias e"),
        MCIERR_WAVE_OUTPUTSUNSUITABLE);
    // Each open above failed, and none may leave a device or its alias behind.
    EXPECT_EQ(win16::OpenMciDeviceCount(), 0u);
    char text[128];
    EXPECT_TRUE(mciGetErrorString(MCIERR_INVALID_FILE, text, sizeof text));
    EXPECT_GT(std::strlen(text), 10u);
    // An unknown code gives FALSE and also empties the text, so the message of the call before
    // does not linger in the buffer.
    EXPECT_FALSE(mciGetErrorString(12345, text, sizeof text));
    EXPECT_STREQ(text, "");
    // Unlike an answer of mciSendString, an error text that does not fit is cut: a size of 6 gives
    // five characters and the NUL, and the call still succeeds.
    EXPECT_TRUE(mciGetErrorString(MCIERR_INVALID_FILE, text, 6));
    EXPECT_EQ(std::strlen(text), 5u);
}

TEST_F(MciCommands, ANamedPipeFailsTheOpenAtOnce) {
    // Opening a named pipe for reading normally blocks until something opens it for writing, so a
    // careless open would hang here. The process id keeps parallel runs from sharing a pipe, and
    // the .wav ending gets the open past the choice of device.
    const klx_test::TempFifo fifo(::testing::TempDir() + "mci_fifo_" + std::to_string(getpid()) +
                                  ".wav");
    ASSERT_TRUE(fifo.made);
    // 0 means success, so the check below passes only if Send really came back with the error.
    MCIERROR e = 0;
    EXPECT_TRUE(fifo.ReturnsWithoutAWriter([&] { e = Send("open " + fifo.path + " alias w"); }));
    EXPECT_EQ(e, MCIERR_FILE_NOT_FOUND);
    EXPECT_EQ(win16::OpenMciDeviceCount(), 0u);
}

TEST_F(MciCommands, TheTraceRecordsEveryCommandWithItsBufferAndWindow) {
    win16::TraceEnable(true);
    // No device is open in this test, so neither command has one to act on. The trace must hold
    // them all the same, since it records what was sent and not what succeeded.
    mciSendString("stop sound1", nullptr, 0, window);
    char answer[32];
    mciSendString("status sound1 mode", answer, sizeof answer, window);
    const std::vector<std::string> expected = {
        "mciSendString(\"stop sound1\", 0, " + std::to_string(window) + ")",
        "mciSendString(\"status sound1 mode\", 32, " + std::to_string(window) + ")"};
    std::vector<std::string> sent;
    for (const std::string& entry : win16::TraceEntries()) {
        // rfind with position 0 matches only at the start of the entry. Entries for other calls
        // are skipped, so the comparison covers just these two commands and their order.
        if (entry.rfind("mciSendString", 0) == 0)
            sent.push_back(entry);
    }
    EXPECT_EQ(sent, expected);
}

TEST_F(MciCommands, TimeFormatsConvertPositionsBothWays) {
    // 22,050 frames a second, 33,075 frames: 1,500 ms.
    ASSERT_EQ(Send("open " + WaveFile("w.wav", 33075) + " alias w"), 0u);
    EXPECT_EQ(Ask("status w length"), "1500");
    EXPECT_EQ(Send("set w time format samples"), 0u);
    EXPECT_EQ(Ask("status w time format"), "samples");
    EXPECT_EQ(Ask("status w length"), "33075");
    // The position stays the same point in the wave while the units change: frame 11,025 is byte
    // 22,050 at 2 bytes a frame, and 500 ms at 22,050 frames a second.
    EXPECT_EQ(Send("seek w to 11025"), 0u);
    EXPECT_EQ(Ask("status w position"), "11025");
    EXPECT_EQ(Send("set w time format bytes"), 0u);
    EXPECT_EQ(Ask("status w position"), "22050");
    EXPECT_EQ(Ask("status w length"), "66150");
    EXPECT_EQ(Send("set w time format ms"), 0u);
    EXPECT_EQ(Ask("status w position"), "500");
    EXPECT_EQ(Send("seek w to end"), 0u);
    EXPECT_EQ(Ask("status w position"), "1500");

    // 480 ticks a quarter, 4 quarters: a song pointer unit is 120 ticks (a sixteenth note).
    ASSERT_EQ(Send("open " + WriteMediaFile("s.mid", SteadySong(4)) + " alias s"), 0u);
    EXPECT_EQ(Send("set s time format song pointer"), 0u);
    // Four quarters of four sixteenths each. The position is set in these units and read back in
    // milliseconds below, which checks the conversion in both directions.
    EXPECT_EQ(Ask("status s length"), "16");
    EXPECT_EQ(Send("seek s to 6"), 0u);  // 720 ticks: 750 ms
    EXPECT_EQ(Send("set s time format milliseconds"), 0u);
    EXPECT_EQ(Ask("status s position"), "750");

    // The division 0xE728 is in SMPTE form: the high byte is -25, for 25 frames a second, and the
    // low byte gives 40 ticks a frame. That makes 1,000 ticks a second, so the note's end at tick
    // 100 falls at 100 ms.
    testing_support::MidiTrack t;
    t.NoteOn(0, 0, 60).NoteOff(100, 0, 60).End();
    const std::string smpte =
        WriteMediaFile("smpte.mid", testing_support::MidiFileBytes(0, 0xE728, {t}));
    ASSERT_EQ(Send("open " + smpte + " alias m"), 0u);
    // A song pointer counts sixteenth notes, and a file timed in SMPTE frames has no quarter note
    // to divide. The refusal leaves the format at milliseconds, in which the length below is
    // given.
    EXPECT_EQ(Send("set m time format song pointer"), MCIERR_SEQ_DIV_INCOMPATIBLE);
    EXPECT_EQ(Ask("status m length"), "100");
}

TEST_F(MciCommands, CapabilitiesAndReadiness) {
    ASSERT_EQ(Send("open " + WaveFile("w.wav", 100) + " alias w"), 0u);
    EXPECT_EQ(Ask("capability w can play"), "true");
    EXPECT_EQ(Ask("capability w can record"), "false");
    EXPECT_EQ(Ask("capability w has audio"), "true");
    EXPECT_EQ(Ask("status w ready"), "true");
    // A capability the device does not know is an error, not the answer "false".
    EXPECT_EQ(Send("capability w can fly"), MCIERR_UNRECOGNIZED_KEYWORD);
}

// ---- Time and notices -----------------------------------------------------------------------

class MciTime : public MciTest {};

TEST_F(MciTime, PositionFollowsTheClockAndStandsStillWhilePaused) {
    // Eight quarters last 4,000 ms, so the play cannot reach its own end at any of the positions
    // checked here.
    ASSERT_EQ(Send("open " + WriteMediaFile("s.mid", SteadySong(8)) + " alias sound1"), 0u);
    EXPECT_EQ(Ask("status sound1 position"), "0");
    ASSERT_EQ(Send("play sound1 from 0"), 0u);
    EXPECT_EQ(Ask("status sound1 mode"), "playing");
    win16::RunMessagesFor(1234);
    EXPECT_EQ(Ask("status sound1 position"), "1234");
    ASSERT_EQ(Send("pause sound1"), 0u);
    EXPECT_EQ(Ask("status sound1 mode"), "paused");
    // The 5,000 ms paused are longer than the whole song, so a position that still followed the
    // clock could not go unnoticed.
    win16::RunMessagesFor(5000);
    EXPECT_EQ(Ask("status sound1 position"), "1234");
    ASSERT_EQ(Send("resume sound1"), 0u);
    // 1,234 + 766 = 2,000: the time spent paused is not made up after the resume.
    win16::RunMessagesFor(766);
    EXPECT_EQ(Ask("status sound1 position"), "2000");
    ASSERT_EQ(Send("stop sound1"), 0u);
    EXPECT_EQ(Ask("status sound1 mode"), "stopped");
    win16::RunMessagesFor(100);
    // Stop keeps the position instead of going back to the start, and the 100 ms since then add
    // nothing to it.
    EXPECT_EQ(Ask("status sound1 position"), "2000");
    // A play without "from" goes on from where it stopped.
    ASSERT_EQ(Send("play sound1"), 0u);
    win16::RunMessagesFor(10);
    EXPECT_EQ(Ask("status sound1 position"), "2010");
}

TEST_F(MciTime, PlayEndsAtItsLengthWithOneSuccessfulNotice) {
    ASSERT_EQ(Send("open " + WriteMediaFile("s.mid", SteadySong(3)) + " alias sound1"), 0u);
    // Moves the clock off zero before the play, so that the notice's time and the play's position
    // differ and cannot be mistaken for each other.
    win16::RunMessagesFor(40);
    ASSERT_EQ(Send("play sound1 from 0 notify"), 0u);
    // Nothing else runs: the loop moves the clock straight to the play's end.
    EXPECT_EQ(win16::RunMessagesFor(60000), win16::LoopResult::Deadline);
    const std::vector<Notice> n = TakeNotices();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].flag, MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(n[0].device, 1);
    // The tick is clock time: 40 ms before the play and 1,500 ms for three quarters, 1,540 in all.
    // The position below counts from the start of the song and is 1,500.
    EXPECT_EQ(n[0].tick, 40u + 1500u);
    EXPECT_EQ(Ask("status sound1 mode"), "stopped");
    EXPECT_EQ(Ask("status sound1 position"), "1500");
}

TEST_F(MciTime, WaveEndsAtTheFirstMillisecondPastItsLastFrame) {
    // 1,000 frames at 22,050 Hz: 45.35 ms; the end is due at 46 ms after the play.
    ASSERT_EQ(Send("open " + WaveFile("w.wav", 1000) + " alias wave1"), 0u);
    ASSERT_EQ(Send("play wave1 from 0 notify"), 0u);
    // After 45 ms about 992 of the 1,000 frames have been played, so a notice now would be early.
    // Rounding the length down instead of up would fail here.
    win16::RunMessagesFor(45);
    EXPECT_TRUE(TakeNotices().empty());
    EXPECT_EQ(Ask("status wave1 position"), "45");
    win16::RunMessagesFor(1);
    const std::vector<Notice> n = TakeNotices();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].tick, 46u);
}

TEST_F(MciTime, PlayFromAndToBoundTheEnd) {
    ASSERT_EQ(Send("open " + WriteMediaFile("s.mid", SteadySong(8)) + " alias s"), 0u);
    // The notice is due after the part that is played, 1000 - 750 = 250 ms, and the position then
    // rests at the "to" mark, not at the song's end of 4,000.
    ASSERT_EQ(Send("play s from 750 to 1000 notify"), 0u);
    win16::RunMessagesFor(10000);
    const std::vector<Notice> n = TakeNotices();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].flag, MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(n[0].tick, 250u);
    EXPECT_EQ(Ask("status s position"), "1000");
    // From the very end: the play ends at once.
    ASSERT_EQ(Send("play s from 4000 notify"), 0u);
    // Running for 0 ms delivers what is already due without moving the clock. A start exactly at
    // the end is allowed, while one past it is out of range, as the refused commands show.
    win16::RunMessagesFor(0);
    ASSERT_EQ(TakeNotices().size(), 1u);
}

struct EndingCase {
    const char* name;
    const char* second;  // the command sent 500 ms into a 2,000 ms play with notify
    // The notices expected over the whole run, in the order they arrive.
    std::vector<WPARAM> flags;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

// A play has at most one pending notice, and whatever ends or replaces it settles it once. In the
// last row the status command takes its place and then reports its own success; the play runs on
// to 2,000 ms, but no third notice follows because its own is already gone.
const EndingCase kEndings[] = {
    {"Stop", "stop sound1", {MCI_NOTIFY_ABORTED}},
    {"Pause", "pause sound1", {MCI_NOTIFY_ABORTED}},
    {"Seek", "seek sound1 to start", {MCI_NOTIFY_ABORTED}},
    {"Close", "close sound1", {MCI_NOTIFY_ABORTED}},
    {"CloseAll", "close all", {MCI_NOTIFY_ABORTED}},
    // The stop's own notice follows the aborted one.
    {"StopWithNotify", "stop sound1 notify", {MCI_NOTIFY_ABORTED, MCI_NOTIFY_SUCCESSFUL}},
    // A new play with notify supersedes the pending notice; its own ends 2,000 ms later.
    {"PlayWithNotify", "play sound1 from 0 notify", {MCI_NOTIFY_SUPERSEDED, MCI_NOTIFY_SUCCESSFUL}},
    // A play without notify ends the pending one as aborted and posts nothing of its own.
    {"PlayWithoutNotify", "play sound1 from 0", {MCI_NOTIFY_ABORTED}},
    // Any other command with notify supersedes it too; the play itself goes on.
    {"StatusWithNotify",
     "status sound1 mode notify",
     {MCI_NOTIFY_SUPERSEDED, MCI_NOTIFY_SUCCESSFUL}},
};

class MciEnding : public MciTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(MciEnding, PostsExactlyTheNoticesOfHowThePlayEnded) {
    ASSERT_EQ(Send("open " + WriteMediaFile("s.mid", SteadySong(4)) + " alias sound1"), 0u);
    ASSERT_EQ(Send("play sound1 from 0 notify"), 0u);
    // A quarter of the way into the 2,000 ms song, so the play cannot have ended by itself and the
    // list must still be empty.
    win16::RunMessagesFor(500);
    EXPECT_TRUE(TakeNotices().empty());
    ASSERT_EQ(Send(GetParam().second), 0u);
    // Far longer than a play restarted at 500 ms needs to finish, so a late or surplus notice
    // would also be counted.
    win16::RunMessagesFor(10000);
    const std::vector<Notice> n = TakeNotices();
    // An ASSERT, because the loop and the checks after it index both lists and must not run on
    // when the sizes differ.
    ASSERT_EQ(n.size(), GetParam().flags.size());
    for (size_t i = 0; i < n.size(); ++i) {
        EXPECT_EQ(n[i].flag, GetParam().flags[i]) << "notice " << i;
        // Also holds for the close rows: the notice carries the identifier of the device that
        // played, even though it is closed by the time the notice is read.
        EXPECT_EQ(n[i].device, 1) << "notice " << i;
    }
    EXPECT_EQ(n[0].tick, 500u) << "the first notice arrives when the command is sent";
    // The new play starts from 0 at 500 ms and lasts the full 2,000, so its notice comes at 2,500.
    // Had the first play's end stayed in force, it would come at 2,000.
    if (std::string(GetParam().name) == "PlayWithNotify") {
        EXPECT_EQ(n[1].tick, 2500u);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, MciEnding, ::testing::ValuesIn(kEndings),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(MciTime, PlayWithWaitReturnsAtTheEndUnderVirtualTime) {
    ASSERT_EQ(Send("open " + WaveFile("w.wav", 11025) + " alias w"), 0u);  // 500 ms
    // Send returns only when the play is over. The clock moves on inside the call by 500 - 100 =
    // 400 ms, so no time has to be run for the play afterwards.
    ASSERT_EQ(Send("play w from 100 wait notify"), 0u);
    EXPECT_EQ(GetTickCount(), 400u);
    EXPECT_EQ(Ask("status w mode"), "stopped");
    // The notice is posted even though the caller waited; this run only delivers it.
    win16::RunMessagesFor(0);
    const std::vector<Notice> n = TakeNotices();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].flag, MCI_NOTIFY_SUCCESSFUL);
}

TEST_F(MciTime, TwoDevicesEndInTheOrderTheirEndsFallDue) {
    ASSERT_EQ(Send("open " + WriteMediaFile("s.mid", SteadySong(2)) + " alias sound1"), 0u);
    ASSERT_EQ(Send("open " + WaveFile("w.wav", 4410) + " alias wave1"), 0u);  // 200 ms
    ASSERT_EQ(Send("play sound1 from 0 notify"), 0u);
    // The wave is opened and started second but ends first, at 200 ms against the song's 1,000.
    // The notices must follow the ends and not the order of opening or starting. It also shows
    // that a sequencer and a wave device can play side by side.
    ASSERT_EQ(Send("play wave1 from 0 notify"), 0u);
    win16::RunMessagesFor(5000);
    const std::vector<Notice> n = TakeNotices();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].device, 2);
    EXPECT_EQ(n[0].tick, 200u);
    EXPECT_EQ(n[1].device, 1);
    EXPECT_EQ(n[1].tick, 1000u);
}

TEST_F(MciTime, TheLoopWakesForAPlayEndBetweenTimerTicks) {
    // A 25 ms timer and a play that ends at 1,010 ms: the notice arrives at 1,010, not at the
    // next tick.
    ASSERT_NE(SetTimer(window, 1, 25, nullptr), 0);
    // 22,270 frames: 1,009.98 ms.
    ASSERT_EQ(Send("open " + WaveFile("w.wav", 22270) + " alias w"), 0u);
    ASSERT_EQ(Send("play w from 0 notify"), 0u);
    win16::RunMessagesFor(2000);
    const std::vector<Notice> n = TakeNotices();
    ASSERT_EQ(n.size(), 1u);
    // The ticks around the end fall at 1,000 and 1,025 ms, so a loop that looked for finished
    // plays only when a timer fired would post this notice 15 ms late.
    EXPECT_EQ(n[0].tick, 1010u);
    // GetMessage waits for it as well, with no timer running.
    KillTimer(window, 1);
    // The run above left the clock at 2,000, so this play ends at 2,000 + 1,010 = 3,010. With the
    // timer gone, the notice is the message GetMessage has to wait for, and the clock must move to
    // it.
    ASSERT_EQ(Send("play w from 0 notify"), 0u);
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, MM_MCINOTIFY);
    EXPECT_EQ(GetTickCount(), 3010u);
}

TEST_F(MciTime, OneSequencerPlaysAtATime) {
    // Both songs may be open at once; only playing is exclusive. The refused play leaves b open
    // and usable, so the same command succeeds once a is stopped.
    ASSERT_EQ(Send("open " + WriteMediaFile("a.mid", SteadySong(2)) + " alias a"), 0u);
    ASSERT_EQ(Send("open " + WriteMediaFile("b.mid", SteadySong(2)) + " alias b"), 0u);
    ASSERT_EQ(Send("play a"), 0u);
    EXPECT_EQ(Send("play b"), MCIERR_SEQ_PORT_INUSE);
    ASSERT_EQ(Send("stop a"), 0u);
    EXPECT_EQ(Send("play b"), 0u);
}

}  // namespace
