// The state the player keeps for as long as the library is loaded, shared by every instance.
//
// `PlaylistRecord` is the page's playlists, link, sound play positions and window placement, kept
// as the exact 25,618 bytes the browser stores between visits of a page. It is a byte array read
// and written through little-endian accessors, so the saved form is the same on every host.
//
// `PlayerState` holds the library's global flags, handles, time stamps and indices. Its default
// member initialisers are the values the library starts with when it is loaded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/win16/types.h"

// Browser types the state points at; the plug-in interface defines them.
struct _NPP;
struct NPNetscapeFuncs;
// The per-instance record of the instance list.
struct InstanceData;

// ---- PlaylistRecord layout ---------------------------------------------------------------------

constexpr size_t kPlaylistRecordSize = 25618;

constexpr size_t kFileNameFieldSize = 256;  // musicFileName, waveFileName
constexpr size_t kListEntrySize = 32;       // one name in animList, midiList or waveList
constexpr size_t kListEntryCount = 256;
constexpr size_t kListSize = kListEntrySize * kListEntryCount;
constexpr size_t kLinkUrlSize = 512;

constexpr size_t kMusicFileNameOffset = 0;
constexpr size_t kWaveFileNameOffset = kMusicFileNameOffset + kFileNameFieldSize;
constexpr size_t kAnimListOffset = kWaveFileNameOffset + kFileNameFieldSize;
constexpr size_t kMidiListOffset = kAnimListOffset + kListSize;
constexpr size_t kWaveListOffset = kMidiListOffset + kListSize;
constexpr size_t kLinkUrlOffset = kWaveListOffset + kListSize;
constexpr size_t kMusicPlayTimeOffset = kLinkUrlOffset + kLinkUrlSize;
constexpr size_t kWavePlayTimeOffset = kMusicPlayTimeOffset + 2;
constexpr size_t kBackgroundFlagOffset = kWavePlayTimeOffset + 2;
constexpr size_t kPlayIndexOffset = kBackgroundFlagOffset + 2;
constexpr size_t kAnimCountOffset = kPlayIndexOffset + 2;
constexpr size_t kSavedXOffset = kAnimCountOffset + 2;
constexpr size_t kSavedYOffset = kSavedXOffset + 2;
constexpr size_t kSavedWidthOffset = kSavedYOffset + 2;
constexpr size_t kSavedHeightOffset = kSavedWidthOffset + 2;

static_assert(kWaveFileNameOffset == 256);
static_assert(kAnimListOffset == 512);
static_assert(kMidiListOffset == 8704);
static_assert(kWaveListOffset == 16896);
static_assert(kLinkUrlOffset == 25088);
static_assert(kMusicPlayTimeOffset == 25600);
static_assert(kWavePlayTimeOffset == 25602);
static_assert(kBackgroundFlagOffset == 25604);
static_assert(kPlayIndexOffset == 25606);
static_assert(kAnimCountOffset == 25608);
static_assert(kSavedXOffset == 25610);
static_assert(kSavedYOffset == 25612);
static_assert(kSavedWidthOffset == 25614);
static_assert(kSavedHeightOffset == 25616);
static_assert(kSavedHeightOffset + 2 == kPlaylistRecordSize, "the fields fill the record exactly");

// Longest string each field holds (one byte of every field is its terminating NUL).
constexpr size_t kMaxFileNameLength = kFileNameFieldSize - 1;  // 255
constexpr size_t kMaxListEntryLength = kListEntrySize - 1;     // 31
constexpr size_t kMaxLinkUrlLength = kLinkUrlSize - 1;         // 511

struct PlaylistRecord {
    std::array<uint8_t, kPlaylistRecordSize> bytes{};  // zero-filled when the library is loaded
};

// The three parallel playlists; entry k of each belongs to animation k.
enum class Playlist { Anim, Midi, Wave };

// String fields. Reads stop at the field's end even when it holds no NUL. Writes never leave the
// field and store a value only whole: a value longer than the field holds (255 characters for
// musicFileName and waveFileName, 31 for a list entry, 511 for linkUrl) is refused, leaves the
// field empty and returns false, because a cut name would name another file or page. An empty
// music or wave file name reads as "none"; an empty list entry as a missing file; an empty link as
// no link.
std::string_view GetMusicFileName(const PlaylistRecord& record);
bool SetMusicFileName(PlaylistRecord& record, std::string_view path);
std::string_view GetWaveFileName(const PlaylistRecord& record);
bool SetWaveFileName(PlaylistRecord& record, std::string_view path);
std::string_view GetLinkUrl(const PlaylistRecord& record);
bool SetLinkUrl(PlaylistRecord& record, std::string_view url);

// Entry `index` (0 to 255) of a list. An index outside the list reads as "" and is not written.
std::string_view GetListEntry(const PlaylistRecord& record, Playlist list, int index);
bool SetListEntry(PlaylistRecord& record, Playlist list, int index, std::string_view name);
// The one entry write that cuts instead of refusing: entry 0 named after the page's own file keeps
// the name's first 31 characters. Returns true when the whole name was stored.
bool SetListEntryCut(PlaylistRecord& record, Playlist list, int index, std::string_view name);

// Numeric fields.
int16_t GetMusicPlayTime(const PlaylistRecord& record);
void SetMusicPlayTime(PlaylistRecord& record, int16_t seconds);
int16_t GetWavePlayTime(const PlaylistRecord& record);
void SetWavePlayTime(PlaylistRecord& record, int16_t seconds);
uint16_t GetBackgroundFlag(const PlaylistRecord& record);
void SetBackgroundFlag(PlaylistRecord& record, uint16_t flag);
int16_t GetPlayIndex(const PlaylistRecord& record);
void SetPlayIndex(PlaylistRecord& record, int16_t index);
int16_t GetAnimCount(const PlaylistRecord& record);
void SetAnimCount(PlaylistRecord& record, int16_t count);
int16_t GetSavedX(const PlaylistRecord& record);
void SetSavedX(PlaylistRecord& record, int16_t x);
int16_t GetSavedY(const PlaylistRecord& record);
void SetSavedY(PlaylistRecord& record, int16_t y);
int16_t GetSavedWidth(const PlaylistRecord& record);
void SetSavedWidth(PlaylistRecord& record, int16_t width);
int16_t GetSavedHeight(const PlaylistRecord& record);
void SetSavedHeight(PlaylistRecord& record, int16_t height);

// The saved form: exactly kPlaylistRecordSize bytes, as handed to and received from the browser.
// Saving into a buffer shorter than the record, or a null one, writes nothing and returns false.
// Restoring from a buffer shorter than the record, or a null one, changes nothing and returns
// false; from a longer one the first kPlaylistRecordSize bytes are taken.
bool SavePlaylistRecord(const PlaylistRecord& record, void* buffer, int32_t length);
bool RestorePlaylistRecord(PlaylistRecord& record, const void* buffer, int32_t length);

// ---- PlayerState -------------------------------------------------------------------------------

constexpr size_t kCurrentFileNameSize = 512;
constexpr size_t kStreamUrlSize = 512;

// The one live playlist record of the library.
extern PlaylistRecord playlistRecord;

struct PlayerState {
    // Host and windows.
    NPNetscapeFuncs* hostFuncs = nullptr;  // the browser's function table
    HINSTANCE moduleInstance = 0;
    InstanceData* instanceList = nullptr;  // head of the per-instance records
    HWND browserWindow = 0;                // active window when the last instance was created
    HWND pluginWindow = 0;                 // window of the instance set last
    uint16_t screenBitsPerPixel = 0;
    RECT browserClientRect{};
    POINT zoomOrigin{};
    POINT screenCorner{};
    POINT lastScreenCorner{};

    // Timer, geometry and layout.
    UINT timerId = 0;
    UINT timerInterval = 20;  // milliseconds; never changed
    int16_t windowX = 0;
    int16_t windowY = 0;
    int16_t windowWidth = 320;
    int16_t windowHeight = 240;
    int16_t appliedX = 0;
    int16_t appliedY = 0;
    int16_t appliedWidth = 0;
    int16_t appliedHeight = 0;
    uint16_t geometrySaved = 0;
    int32_t lastSetWindowTime = 0;
    uint16_t layoutPending = 0;
    int16_t layoutCountdown = 0;
    uint16_t zoomed = 0;
    uint16_t zoomRequested = 0;
    int32_t lastZoomTime = 0;
    uint16_t backgroundMode = 0;

    // Files, requests and clicks.
    PlaylistRecord* playlist = &playlistRecord;
    char currentFileName[kCurrentFileNameSize] = {};
    char streamUrl[kStreamUrlSize] = {};
    _NPP* requestInstance = nullptr;
    int32_t writeReadySize = 268435455;  // 2^28 - 1
    uint16_t firstAnimationReceived = 0;
    uint16_t animationLoaded = 0;
    uint16_t animationRequestPending = 0;
    // The latest next-animation request asked the browser for a file and was accepted.
    uint16_t animationRequestSent = 0;
    uint16_t advanceEnabled = 1;
    uint16_t clickPending = 0;
    int32_t lastClickTime = 0;
    uint16_t startupPending = 0;
    int32_t startupTime = 0;

    // Playback of the animation records.
    uint16_t animationReady = 0;
    uint16_t firstFrame = 0;
    int16_t recordIndex = 0;
    int16_t stepIndex = 0;
    int16_t lastRecordIndex = 0;
    int16_t markedRecord = -1;
    int16_t returnRecord = 1;
    uint16_t replayState = 0;
    uint16_t markReplayRequested = 0;

    // Sound and audio requests.
    uint16_t musicEnabled = 1;
    uint16_t waveEnabled = 1;
    uint16_t musicOpen = 0;
    uint16_t waveOpen = 0;
    uint16_t soundFinished = 0;
    int16_t mciNotifyCount = 0;
    uint16_t playFromSavedPosition = 1;
    int32_t musicStartTime = 0;
    int32_t waveStartTime = 0;
    uint16_t musicOfEntry = 0;
    uint16_t waveOfEntry = 0;
    uint16_t musicRequestPending = 0;
    uint16_t waveRequestDue = 0;
    int32_t musicRequestTime = 0;
    // The windows the latest play command of each player named for its completion notice.
    HWND musicNoticeWindow = 0;
    HWND waveNoticeWindow = 0;
};

// The library's global state.
extern PlayerState player;

// String fields of the state, stored only whole: currentFileName is a path to open and streamUrl
// the base of relative requests; a value longer than 511 characters is refused, leaves the field
// empty (no file, no base) and returns false.
std::string_view GetCurrentFileName(const PlayerState& state);
bool SetCurrentFileName(PlayerState& state, std::string_view path);
std::string_view GetStreamUrl(const PlayerState& state);
bool SetStreamUrl(PlayerState& state, std::string_view url);

// Puts the record and the state back to the values of a fresh library load (for tests).
void ResetPlayerState();
