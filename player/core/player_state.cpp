/*
 * Maps the flat playlist record onto named fields: each accessor pairs a fixed byte offset with a
 * field size or integer width and leaves the bytes to the shared string and little-endian helpers.
 * Accessors work on whichever record or state they are given, while the reset acts on the two
 * globals defined here. Saving and restoring copy the whole record at once, so its layout is also
 * the saved format.
 */
#include "player/core/player_state.h"

#include <cstring>

#include "player/core/fixed_string.h"
#include "player/core/little_endian.h"

PlaylistRecord playlistRecord;
PlayerState player;

namespace {

// The span points into the record itself, so writing through it changes the record. The range is
// not checked here: offset + size must stay within kPlaylistRecordSize.
std::span<char> Field(PlaylistRecord& record, size_t offset, size_t size) {
    return {reinterpret_cast<char*>(record.bytes.data() + offset), size};
}

std::span<const char> Field(const PlaylistRecord& record, size_t offset, size_t size) {
    return {reinterpret_cast<const char*>(record.bytes.data() + offset), size};
}

size_t ListOffset(Playlist list) {
    switch (list) {
        case Playlist::Anim:
            return kAnimListOffset;
        case Playlist::Midi:
            return kMidiListOffset;
        case Playlist::Wave:
            return kWaveListOffset;
    }
    // Reached only by a value outside the three enumerators, such as one cast from an integer.
    return kAnimListOffset;
}

bool ValidEntry(int index) {
    return index >= 0 && static_cast<size_t>(index) < kListEntryCount;
}

// The index must have passed ValidEntry. Midi entry 3 starts at 8704 + 3 * 32 = 8800; wave entry
// 255 starts at 25056 and ends at 25088, where the link begins.
size_t EntryOffset(Playlist list, int index) {
    return ListOffset(list) + static_cast<size_t>(index) * kListEntrySize;
}

}  // namespace

// The result is a view, not a copy: take a copy first if the field may be rewritten while the text
// is still needed.
std::string_view GetMusicFileName(const PlaylistRecord& record) {
    return ReadFixedString(Field(record, kMusicFileNameOffset, kFileNameFieldSize));
}
bool SetMusicFileName(PlaylistRecord& record, std::string_view path) {
    return WriteFixedStringWhole(Field(record, kMusicFileNameOffset, kFileNameFieldSize), path);
}
std::string_view GetWaveFileName(const PlaylistRecord& record) {
    return ReadFixedString(Field(record, kWaveFileNameOffset, kFileNameFieldSize));
}
bool SetWaveFileName(PlaylistRecord& record, std::string_view path) {
    return WriteFixedStringWhole(Field(record, kWaveFileNameOffset, kFileNameFieldSize), path);
}
std::string_view GetLinkUrl(const PlaylistRecord& record) {
    return ReadFixedString(Field(record, kLinkUrlOffset, kLinkUrlSize));
}
bool SetLinkUrl(PlaylistRecord& record, std::string_view url) {
    return WriteFixedStringWhole(Field(record, kLinkUrlOffset, kLinkUrlSize), url);
}

std::string_view GetListEntry(const PlaylistRecord& record, Playlist list, int index) {
    // Tested before the offset is formed, because animation entry 256 would land at 512 + 8192 =
    // 8704, the first midi entry.
    if (!ValidEntry(index))
        return {};
    return ReadFixedString(Field(record, EntryOffset(list, index), kListEntrySize));
}
bool SetListEntry(PlaylistRecord& record, Playlist list, int index, std::string_view name) {
    if (!ValidEntry(index))
        return false;
    return WriteFixedStringWhole(Field(record, EntryOffset(list, index), kListEntrySize), name);
}
// False has two meanings here: the index was outside the list and nothing was written, or the name
// was cut and its beginning stored.
bool SetListEntryCut(PlaylistRecord& record, Playlist list, int index, std::string_view name) {
    if (!ValidEntry(index))
        return false;
    return WriteFixedStringCut(Field(record, EntryOffset(list, index), kListEntrySize), name);
}

int16_t GetMusicPlayTime(const PlaylistRecord& record) {
    return ReadI16(record.bytes, kMusicPlayTimeOffset);
}
// The field is a signed 16-bit number, so 32767 seconds is the most it holds; NPP_Destroy keeps
// the low 16 bits of the elapsed time, which turns 40000 into -25536.
void SetMusicPlayTime(PlaylistRecord& record, int16_t seconds) {
    WriteI16(record.bytes, kMusicPlayTimeOffset, seconds);
}
int16_t GetWavePlayTime(const PlaylistRecord& record) {
    return ReadI16(record.bytes, kWavePlayTimeOffset);
}
void SetWavePlayTime(PlaylistRecord& record, int16_t seconds) {
    WriteI16(record.bytes, kWavePlayTimeOffset, seconds);
}
uint16_t GetBackgroundFlag(const PlaylistRecord& record) {
    return ReadU16(record.bytes, kBackgroundFlagOffset);
}
void SetBackgroundFlag(PlaylistRecord& record, uint16_t flag) {
    WriteU16(record.bytes, kBackgroundFlagOffset, flag);
}
int16_t GetPlayIndex(const PlaylistRecord& record) {
    return ReadI16(record.bytes, kPlayIndexOffset);
}
void SetPlayIndex(PlaylistRecord& record, int16_t index) {
    WriteI16(record.bytes, kPlayIndexOffset, index);
}
int16_t GetAnimCount(const PlaylistRecord& record) {
    return ReadI16(record.bytes, kAnimCountOffset);
}
// Stores the number alone; the list entries are neither counted nor cleared.
void SetAnimCount(PlaylistRecord& record, int16_t count) {
    WriteI16(record.bytes, kAnimCountOffset, count);
}
int16_t GetSavedX(const PlaylistRecord& record) {
    return ReadI16(record.bytes, kSavedXOffset);
}
void SetSavedX(PlaylistRecord& record, int16_t x) {
    WriteI16(record.bytes, kSavedXOffset, x);
}
int16_t GetSavedY(const PlaylistRecord& record) {
    return ReadI16(record.bytes, kSavedYOffset);
}
void SetSavedY(PlaylistRecord& record, int16_t y) {
    WriteI16(record.bytes, kSavedYOffset, y);
}
int16_t GetSavedWidth(const PlaylistRecord& record) {
    return ReadI16(record.bytes, kSavedWidthOffset);
}
void SetSavedWidth(PlaylistRecord& record, int16_t width) {
    WriteI16(record.bytes, kSavedWidthOffset, width);
}
int16_t GetSavedHeight(const PlaylistRecord& record) {
    return ReadI16(record.bytes, kSavedHeightOffset);
}
void SetSavedHeight(PlaylistRecord& record, int16_t height) {
    WriteI16(record.bytes, kSavedHeightOffset, height);
}

bool SavePlaylistRecord(const PlaylistRecord& record, void* buffer, int32_t length) {
    // The size is cast to signed so that a negative length counts as too short; compared as
    // unsigned it would look huge.
    if (buffer == nullptr || length < static_cast<int32_t>(kPlaylistRecordSize))
        return false;
    std::memcpy(buffer, record.bytes.data(), kPlaylistRecordSize);
    return true;
}

bool RestorePlaylistRecord(PlaylistRecord& record, const void* buffer, int32_t length) {
    if (buffer == nullptr || length < static_cast<int32_t>(kPlaylistRecordSize))
        return false;
    // Unlike memcpy, memmove also allows a buffer that overlaps the record.
    std::memmove(record.bytes.data(), buffer, kPlaylistRecordSize);
    return true;
}

std::string_view GetCurrentFileName(const PlayerState& state) {
    return ReadFixedString(state.currentFileName);
}
bool SetCurrentFileName(PlayerState& state, std::string_view path) {
    return WriteFixedStringWhole(state.currentFileName, path);
}
std::string_view GetStreamUrl(const PlayerState& state) {
    return ReadFixedString(state.streamUrl);
}
bool SetStreamUrl(PlayerState& state, std::string_view url) {
    return WriteFixedStringWhole(state.streamUrl, url);
}

void ResetPlayerState() {
    playlistRecord = PlaylistRecord{};
    // player.playlist points at playlistRecord again. Only values are reset: a running timer is
    // not stopped and linked instances are not freed.
    player = PlayerState{};
}
