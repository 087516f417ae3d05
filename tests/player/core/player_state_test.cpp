/*
 * Checks the two globals that the player works on: the playlist record, one block of 25,618 bytes
 * whose fields are reached by setters and getters at fixed offsets, and the player state around
 * it. Saving and restoring copy that block byte for byte, so the offsets are also the stored
 * format and must not move. String setters refuse a value that does not fit and empty the field,
 * apart from one variant that cuts it. The last tests compare the whole state with its initial
 * values.
 */
#include "player/core/player_state.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both globals outlive a single test, so they are reset before each one to drop what ran earlier
// and after it to leave nothing for other suites in the same process.
class PlayerStateTest : public ::testing::Test {
protected:
    void SetUp() override { ResetPlayerState(); }
    void TearDown() override { ResetPlayerState(); }
};

// Fills every field of the record with a distinct value.
void FillRecord(PlaylistRecord& r) {
    SetMusicFileName(r, "C:\\NETSCAPE\\CACHE\\M0001.MID");
    SetWaveFileName(r, "C:\\TEMP\\bell.wav");
    // Each list has 256 entries. The longest name here, such as "anim255.nmz", has 11 characters
    // and stays well under the 31 that an entry can hold, so no call is refused.
    for (int k = 0; k < 256; ++k) {
        SetListEntry(r, Playlist::Anim, k, "anim" + std::to_string(k) + ".nmz");
        SetListEntry(r, Playlist::Midi, k, "midi" + std::to_string(k) + ".mid");
        SetListEntry(r, Playlist::Wave, k, "wave" + std::to_string(k) + ".wav");
    }
    SetLinkUrl(r, "http://example.org/next.html");
    SetMusicPlayTime(r, 30);
    // Negative values are used on purpose, to show that the signed fields keep their sign through
    // saving and restoring.
    SetWavePlayTime(r, -2);
    SetBackgroundFlag(r, 1);
    SetPlayIndex(r, 7);
    SetAnimCount(r, 12);
    SetSavedX(r, -5);
    SetSavedY(r, 17);
    SetSavedWidth(r, 640);
    SetSavedHeight(r, 479);
}

TEST_F(PlayerStateTest, NumericFieldsSitAtTheirOffsetsLittleEndian) {
    struct Case {
        size_t offset;
        void (*set)(PlaylistRecord&, int16_t);
        int16_t (*get)(const PlaylistRecord&);
    };
    // The table skips offset 25604, which holds the background flag; that field is checked
    // separately below.
    const Case cases[] = {
        {25600, SetMusicPlayTime, GetMusicPlayTime},
        {25602, SetWavePlayTime, GetWavePlayTime},
        {25606, SetPlayIndex, GetPlayIndex},
        {25608, SetAnimCount, GetAnimCount},
        {25610, SetSavedX, GetSavedX},
        {25612, SetSavedY, GetSavedY},
        {25614, SetSavedWidth, GetSavedWidth},
        {25616, SetSavedHeight, GetSavedHeight},
    };
    for (const Case& c : cases) {
        PlaylistRecord r;
        // The two bytes differ, neither is zero and the top bit is set. A swapped order, a lost
        // sign and a stray write therefore all show, and exactly two bytes of the zeroed record
        // may become nonzero.
        c.set(r, static_cast<int16_t>(0xA1B2));
        EXPECT_EQ(r.bytes[c.offset], 0xB2) << c.offset;
        EXPECT_EQ(r.bytes[c.offset + 1], 0xA1) << c.offset;
        EXPECT_EQ(c.get(r), static_cast<int16_t>(0xA1B2)) << c.offset;
        // Nothing else of the record was touched.
        size_t nonzero = 0;
        for (uint8_t b : r.bytes)
            nonzero += b != 0;
        EXPECT_EQ(nonzero, 2u) << c.offset;
    }
    PlaylistRecord r;
    SetBackgroundFlag(r, 1);
    EXPECT_EQ(r.bytes[25604], 1);
    EXPECT_EQ(GetBackgroundFlag(r), 1);
}

TEST_F(PlayerStateTest, StringFieldsSitAtTheirOffsets) {
    // One-character strings mark where each field begins. The lists lie back to back with 32 bytes
    // an entry: the first starts at 512 and ends at 512 + 256 * 32 = 8704, where the second
    // starts; the third follows at 16896 and the link at 25088.
    PlaylistRecord r;
    SetMusicFileName(r, "m");
    SetWaveFileName(r, "w");
    SetListEntry(r, Playlist::Anim, 0, "a");
    SetListEntry(r, Playlist::Anim, 255, "b");
    SetListEntry(r, Playlist::Midi, 1, "c");
    SetListEntry(r, Playlist::Wave, 2, "d");
    SetLinkUrl(r, "e");
    EXPECT_EQ(r.bytes[0], 'm');
    EXPECT_EQ(r.bytes[256], 'w');
    EXPECT_EQ(r.bytes[512], 'a');
    EXPECT_EQ(r.bytes[512 + 255 * 32], 'b');
    EXPECT_EQ(r.bytes[8704 + 32], 'c');
    EXPECT_EQ(r.bytes[16896 + 64], 'd');
    EXPECT_EQ(r.bytes[25088], 'e');
}

TEST_F(PlayerStateTest, RecordRoundTripsByteForByteThroughTheSavedForm) {
    PlaylistRecord original;
    FillRecord(original);
    // This is the last byte of the link field, far behind the end of its text. A copy made string
    // by string would lose it.
    original.bytes[kMusicPlayTimeOffset - 1] = 0x80;  // bytes after a NUL count too

    // The filler differs from zero, so bytes that the save leaves out would not pass for empty
    // ones.
    std::vector<uint8_t> saved(kPlaylistRecordSize, 0xEE);
    ASSERT_TRUE(SavePlaylistRecord(original, saved.data(), static_cast<int32_t>(saved.size())));
    EXPECT_EQ(0, std::memcmp(saved.data(), original.bytes.data(), kPlaylistRecordSize));

    // Restoring replaces everything, into a record that held other values.
    PlaylistRecord restored;
    SetLinkUrl(restored, "old");
    SetAnimCount(restored, 99);
    ASSERT_TRUE(RestorePlaylistRecord(restored, saved.data(), static_cast<int32_t>(saved.size())));
    EXPECT_EQ(restored.bytes, original.bytes);
    EXPECT_EQ(GetListEntry(restored, Playlist::Wave, 200), "wave200.wav");
    EXPECT_EQ(GetLinkUrl(restored), "http://example.org/next.html");
    EXPECT_EQ(GetPlayIndex(restored), 7);
    EXPECT_EQ(GetAnimCount(restored), 12);
    EXPECT_EQ(GetMusicPlayTime(restored), 30);
    EXPECT_EQ(GetWavePlayTime(restored), -2);
    EXPECT_EQ(GetSavedHeight(restored), 479);
}

TEST_F(PlayerStateTest, ShortOrNullSavedBuffersAreRefused) {
    PlaylistRecord r;
    FillRecord(r);
    const PlaylistRecord before = r;
    // A buffer one byte short: under AddressSanitizer any read past it would be caught.
    std::vector<uint8_t> shortBuffer(kPlaylistRecordSize - 1, 0x55);
    EXPECT_FALSE(RestorePlaylistRecord(r, shortBuffer.data(), kPlaylistRecordSize - 1));
    EXPECT_FALSE(RestorePlaylistRecord(r, nullptr, kPlaylistRecordSize));
    // The length is signed. Taken as unsigned, -1 would look like a huge buffer and pass a plain
    // size comparison.
    EXPECT_FALSE(RestorePlaylistRecord(r, shortBuffer.data(), -1));
    EXPECT_EQ(r.bytes, before.bytes);
    EXPECT_FALSE(SavePlaylistRecord(r, shortBuffer.data(), kPlaylistRecordSize - 1));
    EXPECT_FALSE(SavePlaylistRecord(r, nullptr, kPlaylistRecordSize));
    // The refused save has to fail before it writes anything, so the filler is still whole.
    EXPECT_EQ(shortBuffer, std::vector<uint8_t>(kPlaylistRecordSize - 1, 0x55));
    // A longer buffer gives its first 25,618 bytes.
    std::vector<uint8_t> longBuffer(kPlaylistRecordSize + 10, 0x41);
    EXPECT_TRUE(RestorePlaylistRecord(r, longBuffer.data(), kPlaylistRecordSize + 10));
    // Two bytes of 0x41 read as 0x4141, which shows that the restore did replace the earlier
    // index.
    EXPECT_EQ(GetPlayIndex(r), 0x4141);
}

TEST_F(PlayerStateTest, ListEntriesHoldThirtyOneCharactersAndRefuseLongerNames) {
    PlaylistRecord r;
    const std::string exactly31(31, 'x');
    // Thirty-one characters and the NUL fill the 32 bytes of an entry exactly.
    EXPECT_TRUE(SetListEntry(r, Playlist::Anim, 1, exactly31));
    EXPECT_EQ(GetListEntry(r, Playlist::Anim, 1), exactly31);
    EXPECT_EQ(r.bytes[kAnimListOffset + 32 + 31], 0);  // its NUL is the entry's last byte

    // A cut name would name another file: the entry is left empty instead.
    SetListEntry(r, Playlist::Anim, 3, "next");
    // The entry starts with an old name, so the check below tells a cleared entry from one that
    // was merely left alone.
    SetListEntry(r, Playlist::Anim, 2, "old.nmz");
    EXPECT_FALSE(SetListEntry(r, Playlist::Anim, 2, std::string(32, 'y')));
    EXPECT_EQ(GetListEntry(r, Playlist::Anim, 2), "");
    // Entry 2 begins 2 * 32 = 64 bytes into the list.
    for (size_t i = 0; i < kListEntrySize; ++i)
        EXPECT_EQ(r.bytes[kAnimListOffset + 64 + i], 0);
    EXPECT_EQ(GetListEntry(r, Playlist::Anim, 1), exactly31);  // the neighbours are intact
    EXPECT_EQ(GetListEntry(r, Playlist::Anim, 3), "next");

    // The page's own file name is the one entry that is cut to fit.
    EXPECT_FALSE(SetListEntryCut(r, Playlist::Anim, 0, std::string(40, 'z')));
    EXPECT_EQ(GetListEntry(r, Playlist::Anim, 0), std::string(31, 'z'));
    EXPECT_TRUE(SetListEntryCut(r, Playlist::Anim, 0, "page.nmz"));
    EXPECT_EQ(GetListEntry(r, Playlist::Anim, 0), "page.nmz");
    EXPECT_FALSE(SetListEntryCut(r, Playlist::Anim, 256, "z"));
    EXPECT_EQ(GetListEntry(r, Playlist::Anim, 1), exactly31);

    // A shorter value clears what a longer one left behind.
    SetListEntry(r, Playlist::Anim, 2, "ab");
    for (size_t i = 2; i < kListEntrySize; ++i)
        EXPECT_EQ(r.bytes[kAnimListOffset + 64 + i], 0);

    // Indices outside the list read as empty and write nothing.
    const PlaylistRecord before = r;
    // Without a range check these two would land in a neighbouring list: entry 256 of the second
    // list is at 8704 + 8192 = 16896, the first entry of the third, and entry -1 of the third is
    // the last of the second.
    EXPECT_FALSE(SetListEntry(r, Playlist::Midi, 256, "z"));
    EXPECT_FALSE(SetListEntry(r, Playlist::Wave, -1, "z"));
    EXPECT_EQ(r.bytes, before.bytes);
    EXPECT_EQ(GetListEntry(r, Playlist::Anim, 256), "");
    EXPECT_EQ(GetListEntry(r, Playlist::Anim, -1), "");
}

TEST_F(PlayerStateTest, EveryStringFieldStaysInsideItsField) {
    struct Case {
        const char* name;
        bool (*set)(PlaylistRecord&, std::string_view);
        std::string_view (*get)(const PlaylistRecord&);
        size_t offset, size;
    };
    // An over-long value is refused and empties the field.
    const Case cases[] = {
        {"musicFileName", SetMusicFileName, GetMusicFileName, 0, 256},
        {"waveFileName", SetWaveFileName, GetWaveFileName, 256, 256},
        {"linkUrl", SetLinkUrl, GetLinkUrl, 25088, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaylistRecord r;
        std::memset(r.bytes.data(), 0x7F, r.bytes.size());  // sentinels around the field
        // The longest value that fits leaves one byte for the NUL, for example 255 characters in a
        // field of 256.
        const std::string fits(c.size - 1, 'f');
        EXPECT_TRUE(c.set(r, fits));
        EXPECT_EQ(c.get(r), fits);

        EXPECT_FALSE(c.set(r, std::string(c.size, 'g')));  // one character too many
        EXPECT_EQ(c.get(r), "");
        EXPECT_EQ(r.bytes[c.offset + c.size - 1], 0);
        // The first field starts at byte 0 and has nothing in front of it to compare.
        if (c.offset > 0) {
            EXPECT_EQ(r.bytes[c.offset - 1], 0x7F);
        }
        // This byte exists for the link as well, as the numeric fields follow it from 25600 on.
        EXPECT_EQ(r.bytes[c.offset + c.size], 0x7F);
    }
}

TEST_F(PlayerStateTest, FieldsWithoutTerminatorReadOnlyTheirOwnBytes) {
    // A saved record from outside may hold no NUL at all.
    std::vector<uint8_t> outside(kPlaylistRecordSize, 'q');
    ASSERT_TRUE(RestorePlaylistRecord(playlistRecord, outside.data(), kPlaylistRecordSize));
    // Restoring checks the length but not the text, so the getters themselves must stop at the end
    // of a field. Each then returns the full field, 256, 32 or 512 characters, and does not run on
    // into the next one.
    EXPECT_EQ(GetMusicFileName(playlistRecord).size(), 256u);
    EXPECT_EQ(GetListEntry(playlistRecord, Playlist::Wave, 255).size(), 32u);
    EXPECT_EQ(GetLinkUrl(playlistRecord).size(), 512u);
}

TEST_F(PlayerStateTest, StateStringsStayInsideTheirFields) {
    EXPECT_TRUE(SetCurrentFileName(player, std::string(511, 'p')));
    EXPECT_EQ(GetCurrentFileName(player).size(), 511u);
    EXPECT_FALSE(SetCurrentFileName(player, std::string(512, 'p')));
    EXPECT_EQ(GetCurrentFileName(player), "");  // a cut path would open another file

    // The prefix has 12 characters, which with 499 more makes 511, the longest that fits in front
    // of the NUL.
    const std::string url511 = "http://host/" + std::string(499, 'u');
    EXPECT_TRUE(SetStreamUrl(player, url511));
    EXPECT_EQ(GetStreamUrl(player), url511);
    EXPECT_FALSE(SetStreamUrl(player, url511 + "u"));
    EXPECT_EQ(GetStreamUrl(player), "");  // a cut URL would be the base of wrong requests
    // The whole field is cleared, not just its first byte, so no part of the earlier URL stays
    // behind.
    for (char c : player.streamUrl)
        EXPECT_EQ(c, '\0');
}

// The values of a fresh library load.
void ExpectFreshState() {
    const PlayerState& s = player;
    // The assertion ends this helper at the first wrong byte; otherwise one mistake could report
    // thousands of failures.
    for (uint8_t b : playlistRecord.bytes)
        ASSERT_EQ(b, 0);
    EXPECT_EQ(s.playlist, &playlistRecord);
    EXPECT_EQ(s.hostFuncs, nullptr);
    EXPECT_EQ(s.instanceList, nullptr);
    EXPECT_EQ(s.requestInstance, nullptr);
    EXPECT_EQ(s.timerInterval, 20);
    EXPECT_EQ(s.windowWidth, 320);
    EXPECT_EQ(s.windowHeight, 240);
    EXPECT_EQ(s.writeReadySize, 268435455);
    EXPECT_EQ(s.advanceEnabled, 1);
    EXPECT_EQ(s.markedRecord, -1);
    EXPECT_EQ(s.returnRecord, 1);
    EXPECT_EQ(s.musicEnabled, 1);
    EXPECT_EQ(s.waveEnabled, 1);
    EXPECT_EQ(s.playFromSavedPosition, 1);
    EXPECT_EQ(GetCurrentFileName(s), "");
    EXPECT_EQ(GetStreamUrl(s), "");
    // Everything else starts at zero.
    const int32_t zeros[] = {s.moduleInstance,
                             s.browserWindow,
                             s.pluginWindow,
                             s.screenBitsPerPixel,
                             s.browserClientRect.left,
                             s.browserClientRect.top,
                             s.browserClientRect.right,
                             s.browserClientRect.bottom,
                             s.zoomOrigin.x,
                             s.zoomOrigin.y,
                             s.screenCorner.x,
                             s.screenCorner.y,
                             s.lastScreenCorner.x,
                             s.lastScreenCorner.y,
                             s.timerId,
                             s.windowX,
                             s.windowY,
                             s.appliedX,
                             s.appliedY,
                             s.appliedWidth,
                             s.appliedHeight,
                             s.geometrySaved,
                             s.lastSetWindowTime,
                             s.layoutPending,
                             s.layoutCountdown,
                             s.zoomed,
                             s.zoomRequested,
                             s.lastZoomTime,
                             s.backgroundMode,
                             s.firstAnimationReceived,
                             s.animationLoaded,
                             s.animationRequestPending,
                             s.animationRequestSent,
                             s.clickPending,
                             s.lastClickTime,
                             s.startupPending,
                             s.startupTime,
                             s.animationReady,
                             s.firstFrame,
                             s.recordIndex,
                             s.stepIndex,
                             s.lastRecordIndex,
                             s.replayState,
                             s.markReplayRequested,
                             s.musicOpen,
                             s.waveOpen,
                             s.soundFinished,
                             s.mciNotifyCount,
                             s.musicStartTime,
                             s.waveStartTime,
                             s.musicOfEntry,
                             s.waveOfEntry,
                             s.musicRequestPending,
                             s.waveRequestDue,
                             s.musicRequestTime,
                             s.musicNoticeWindow,
                             s.waveNoticeWindow};
    // A failure names the position in the array above, counted from 0. A new state field that
    // starts at zero belongs in that array, and one with another start value among the single
    // checks before it. The braces forbid narrowing, so a field wider than 32 bits would not
    // compile there.
    for (size_t i = 0; i < std::size(zeros); ++i)
        EXPECT_EQ(zeros[i], 0) << "field " << i;
}

TEST_F(PlayerStateTest, FreshLoadStartsWithItsInitialValues) {
    ExpectFreshState();
}

TEST_F(PlayerStateTest, ResetUndoesEveryChange) {
    // The record is filled through the state's pointer, so this has to come before the pointer is
    // set to null further down. With the pointer null, the reset must reach the record by itself
    // and also point the state at it again.
    FillRecord(*player.playlist);
    SetCurrentFileName(player, "C:\\x.nmz");
    SetStreamUrl(player, "http://h/x.nmz");
    player.markedRecord = 4;
    player.windowWidth = 1;
    player.musicEnabled = 0;
    player.lastClickTime = 99;
    player.zoomOrigin = {3, 4};
    player.playlist = nullptr;
    ResetPlayerState();
    ExpectFreshState();
}

}  // namespace
