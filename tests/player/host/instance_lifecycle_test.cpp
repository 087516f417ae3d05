/*
 * Takes plug-in instances through the calls a browser makes: creation, window placement, printing
 * and destruction. Creation fills the global playlist record from the page's attributes or from
 * saved data; the first placement binds the window, notes its position and starts the timer;
 * destruction hands the record back as saved data for a later creation. Bound instances form a
 * linked list headed in the global player state and are looked up by window. The timer and the
 * drawing resources outlast an instance, and the host's count of live memory blocks shows who owns
 * what.
 */
#include "player/host/instance_lifecycle.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win16/clock.h"
#include "platform/win16/gdi.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/host/streams.h"
#include "player/playback/plugin_window.h"
#include "player/render/drawing_resources.h"
#include "tests/support/plugin_instances.h"
#include "tests/support/sound_files.h"
#include "tests/support/test_host.h"

namespace {

using host_test::Attributes;
using host_test::MakePluginWindow;
using host_test::Pairs;
using host_test::StartBrowser;
using host_test::WindowRecord;
using testing_support::CurrentTestHost;

// NPP_New with these attributes and no saved data, which must succeed.
void CreateInstance(NPP instance, const Attributes& attributes) {
    // A failed assertion leaves only this helper, and the calling test carries on after it.
    ASSERT_EQ(host_test::NewInstance(instance, attributes), NPERR_NO_ERROR);
}

// Returns a copy, because the getter's view points into the global record and would change with
// it.
std::string Entry(Playlist list, int index) {
    return std::string(GetListEntry(playlistRecord, list, index));
}

// ---- Creation from attributes -----------------------------------------------------------------

TEST(InstanceLifecycle, AttributesFillTheParallelListsInPageOrderInAnyLetterCase) {
    StartBrowser();
    // Leftovers of an earlier page are cleared, except entry 255 and the rest of the record.
    SetListEntry(playlistRecord, Playlist::Wave, 2, "old.wav");
    SetListEntry(playlistRecord, Playlist::Anim, 255, "last.nmz");
    SetPlayIndex(playlistRecord, 3);
    _NPP instance{};
    // Each "anim" moves on to the next index, starting at 1, and a sound goes to the index reached
    // so far. So m0, which stands before the first animation, lands in entry 0, m1 and w1 in entry
    // 1, and m2 in entry 2. The names are matched without regard to case, and unknown ones such as
    // "src" change no list.
    CreateInstance(&instance, Attributes(Pairs{{"midi", "m0"},
                                               {"ANIM", "a"},
                                               {"Midi", "m1"},
                                               {"wave", "w1"},
                                               {"src", "page.nmz"},
                                               {"anim", "b"},
                                               {"midi", "m2"},
                                               {"LINK", "http://site/next.html"}}));
    EXPECT_EQ(GetAnimCount(playlistRecord), 2);
    EXPECT_EQ(Entry(Playlist::Anim, 1), "a");
    EXPECT_EQ(Entry(Playlist::Anim, 2), "b");
    EXPECT_EQ(Entry(Playlist::Midi, 0), "m0");
    EXPECT_EQ(Entry(Playlist::Midi, 1), "m1");
    EXPECT_EQ(Entry(Playlist::Midi, 2), "m2");
    EXPECT_EQ(Entry(Playlist::Wave, 1), "w1");
    EXPECT_EQ(Entry(Playlist::Wave, 2), "");
    EXPECT_EQ(Entry(Playlist::Anim, 255), "last.nmz");
    EXPECT_EQ(GetLinkUrl(playlistRecord), "http://site/next.html");
    // The attributes do not touch the play index, so the value set before the creation is still
    // there.
    EXPECT_EQ(GetPlayIndex(playlistRecord), 3);
    EXPECT_EQ(player.startupPending, 0);

    const InstanceData* data = static_cast<InstanceData*>(instance.pdata);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mode, NP_EMBED);
    // Creation binds no window; the handle and the window pointer stay empty until the first
    // placement.
    EXPECT_EQ(data->hwnd, 0);
    EXPECT_EQ(data->window, nullptr);
    EXPECT_EQ(data->savedData, nullptr);
    // The drawing buffers are made with the instance already, before there is a window to draw in.
    EXPECT_EQ(drawing.buffersAllocated, 1);
    EXPECT_EQ(player.screenBitsPerPixel, 24);
}

TEST(InstanceLifecycle, OnlyTheFirst256AttributesAreExamined) {
    StartBrowser();
    host_test::Pairs pairs(255, {"title", "x"});
    pairs.push_back({"anim", "in.nmz"});  // the 256th
    pairs.push_back({"anim", "out.nmz"});
    // These links would set the URL if the scan went past the 256th attribute.
    while (pairs.size() < 300)
        pairs.push_back({"link", "http://site/late.html"});
    _NPP instance{};
    CreateInstance(&instance, Attributes(pairs));
    EXPECT_EQ(GetAnimCount(playlistRecord), 1);
    EXPECT_EQ(Entry(Playlist::Anim, 1), "in.nmz");
    EXPECT_EQ(GetLinkUrl(playlistRecord), "");
}

// A "link" among 300 attributes counts only up to the 256th place.
TEST(InstanceLifecycle, ALinkIsTakenOnlyAmongTheFirst256Attributes) {
    // Places count from 1. Place 256 is the last that is read and 257 the first that is not.
    for (const size_t place : {1u, 256u, 257u, 300u}) {
        StartBrowser();
        host_test::Pairs pairs(300, {"title", "x"});
        pairs[place - 1] = {"link", "http://site/next.html"};
        _NPP instance{};
        CreateInstance(&instance, Attributes(pairs));
        EXPECT_EQ(GetLinkUrl(playlistRecord), place <= 256 ? "http://site/next.html" : "")
            << "a link at place " << place;
    }
}

// A page without a link does not inherit the link of the page before; a record restored from
// saved data keeps its own.
TEST(InstanceLifecycle, APageWithoutALinkHasNoneAndARestoredRecordKeepsItsOwn) {
    StartBrowser();
    _NPP first{};
    CreateInstance(&first, Attributes(Pairs{{"anim", "a.nmz"}, {"link", "next.html"}}));
    NPSavedData* saved = nullptr;
    ASSERT_EQ(NPP_Destroy(&first, &saved), NPERR_NO_ERROR);
    ASSERT_NE(saved, nullptr);

    _NPP second{};
    CreateInstance(&second, Attributes(Pairs{{"anim", "b.nmz"}}));
    EXPECT_EQ(GetLinkUrl(playlistRecord), "");
    NPSavedData* secondSaved = nullptr;
    ASSERT_EQ(NPP_Destroy(&second, &secondSaved), NPERR_NO_ERROR);

    _NPP back{};
    // The type is passed as a non-const char pointer, so it needs an array and cannot be a string
    // literal.
    char type[] = "application/x-KLAVOX";
    Attributes none(Pairs{});
    // The attribute list is empty here, which for a new page would clear the link. The saved
    // record given as the last argument takes its place, so the link of the first page returns.
    ASSERT_EQ(NPP_New(type, &back, NP_EMBED, none.count(), const_cast<char**>(none.argn.data()),
                      const_cast<char**>(none.argv.data()), saved),
              NPERR_NO_ERROR);
    EXPECT_EQ(GetLinkUrl(playlistRecord), "next.html");
}

TEST(InstanceLifecycle, AnAnimationPastThe255thIsIgnoredWithItsSounds) {
    StartBrowser();
    host_test::Pairs pairs;
    for (int i = 1; i <= 255; ++i)
        pairs.push_back({"anim", "a" + std::to_string(i)});
    // With 255 animations in front, this sound takes the 256th place, the last one examined.
    pairs.push_back({"midi", "m255"});
    Attributes first(pairs);
    _NPP instance{};
    CreateInstance(&instance, first);
    EXPECT_EQ(GetAnimCount(playlistRecord), 255);
    EXPECT_EQ(Entry(Playlist::Anim, 255), "a255");
    EXPECT_EQ(Entry(Playlist::Midi, 255), "m255");

    pairs.pop_back();
    // This animation takes the 256th place and is therefore examined. It is dropped because the
    // lists end at index 255, and not because of the limit on attributes.
    pairs.push_back({"anim", "a256"});
    pairs.push_back({"midi", "m256"});
    _NPP second{};
    CreateInstance(&second, Attributes(pairs));
    EXPECT_EQ(GetAnimCount(playlistRecord), 255);
    EXPECT_EQ(Entry(Playlist::Anim, 255), "a255");
    EXPECT_EQ(Entry(Playlist::Midi, 255), "m255");  // kept from the first page: not cleared
}

struct BackgroundCase {
    const char* name;
    int32_t bitsPerPixel;
    const char* value;
    // The expected value of both the running mode and the flag in the record.
    uint16_t mode;
};

void PrintTo(const BackgroundCase& c, std::ostream* os) {
    *os << c.name;
}

class BackgroundAttribute : public testing::TestWithParam<BackgroundCase> {};

TEST_P(BackgroundAttribute, TurnsBackgroundModeOnOnlyOnAPaletteDisplay) {
    const BackgroundCase& c = GetParam();
    StartBrowser(c.bitsPerPixel);
    _NPP instance{};
    // The odd spelling of the name and the capitals of "TRUE" also show that neither is matched by
    // case.
    CreateInstance(&instance, Attributes(Pairs{{"BackGround", c.value}}));
    EXPECT_EQ(player.backgroundMode, c.mode);
    EXPECT_EQ(GetBackgroundFlag(playlistRecord), c.mode);
}

INSTANTIATE_TEST_SUITE_P(InstanceLifecycle, BackgroundAttribute,
                         testing::Values(BackgroundCase{"TrueAt8Bits", 8, "TRUE", 1},
                                         BackgroundCase{"FalseAt8Bits", 8, "no", 0},
                                         BackgroundCase{"IgnoredAt16Bits", 16, "true", 0},
                                         BackgroundCase{"IgnoredAt24Bits", 24, "true", 0}),
                         [](const testing::TestParamInfo<BackgroundCase>& p) {
                             // The case's name becomes part of the test's name, so it may hold
                             // only letters, digits and underscores.
                             return p.param.name;
                         });

TEST(InstanceLifecycle, ANullInstanceIsRefusedAndAFailedAllocationLeavesNoRecord) {
    testing_support::PlayerHarness& h = StartBrowser();
    char type[] = "application/x-KLAVOX";
    // There is nowhere to store the instance's data without an instance, so the call fails before
    // it needs the other arguments.
    EXPECT_EQ(NPP_New(type, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr),
              NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(NPP_SetWindow(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(NPP_Destroy(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);

    // The first allocation is the instance record, so creation fails before the instance has any
    // data.
    CurrentTestHost().failAllocation = 1;
    _NPP instance{};
    EXPECT_EQ(NPP_New(type, &instance, NP_EMBED, 0, nullptr, nullptr, nullptr),
              NPERR_OUT_OF_MEMORY_ERROR);
    EXPECT_EQ(instance.pdata, nullptr);
    // The browser may go on with the instance all the same.
    NPWindow w = WindowRecord(MakePluginWindow(h.page), 0, 0, 1, 1);
    EXPECT_EQ(NPP_SetWindow(&instance, &w), NPERR_INVALID_INSTANCE_ERROR);
    // The value 1 is a mark and not an address; it would be gone if the call stored a result.
    // Destroying an instance without data succeeds, while placing its window fails.
    NPSavedData* saved = reinterpret_cast<NPSavedData*>(1);
    EXPECT_EQ(NPP_Destroy(&instance, &saved), NPERR_NO_ERROR);
    EXPECT_EQ(saved, reinterpret_cast<NPSavedData*>(1));  // not touched without a record
}

// ---- Saved data ---------------------------------------------------------------------------------

TEST(InstanceLifecycle, TheRecordHandedBackIsRestoredWholeByTheNextInstance) {
    StartBrowser();
    _NPP first{};
    CreateInstance(&first, Attributes(Pairs{{"anim", "a.nmz"},
                                            {"midi", "a.mid"},
                                            {"wave", "a.wav"},
                                            {"link", "http://site/next.html"}}));
    SetPlayIndex(playlistRecord, 1);
    SetSavedX(playlistRecord, 10);
    SetSavedHeight(playlistRecord, 199);
    SetMusicFileName(playlistRecord, "C:\\NETSCAPE\\CACHE\\A.MID");
    const int32_t now = win16::CalendarTime();
    // Destruction turns the start times into seconds played. The record keeps 16 bits of them, so
    // 30 stays 30 while 70,000 becomes 70,000 - 65,536 = 4,464.
    player.musicStartTime = now - 30;
    player.waveStartTime = now - 70000;  // the low 16 bits of 70,000 s are kept
    NPSavedData* saved = nullptr;
    ASSERT_EQ(NPP_Destroy(&first, &saved), NPERR_NO_ERROR);
    EXPECT_EQ(first.pdata, nullptr);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(saved->len, static_cast<int32_t>(kPlaylistRecordSize));
    ASSERT_NE(saved->buf, nullptr);
    EXPECT_EQ(player.startupTime, 0);
    // The copy is taken after the destruction because that is when the play times are written into
    // the record.
    const PlaylistRecord kept = playlistRecord;
    EXPECT_EQ(GetMusicPlayTime(kept), 30);
    EXPECT_EQ(GetWavePlayTime(kept), static_cast<int16_t>(70000 & 0xFFFF));

    // Another page changes the live record; revisiting the first one brings it all back, and the
    // attributes are not looked at.
    playlistRecord = PlaylistRecord{};
    _NPP second{};
    char type[] = "application/x-KLAVOX";
    // A different animation is offered here on purpose: if the attributes were read, the record
    // could not equal the copy.
    Attributes other(Pairs{{"anim", "other.nmz"}});
    ASSERT_EQ(NPP_New(type, &second, NP_EMBED, other.count(), const_cast<char**>(other.argn.data()),
                      const_cast<char**>(other.argv.data()), saved),
              NPERR_NO_ERROR);
    EXPECT_EQ(playlistRecord.bytes, kept.bytes);
    // Restoring marks a startup as pending and notes its time; a creation from attributes leaves
    // the mark at 0.
    EXPECT_EQ(player.startupPending, 1);
    EXPECT_EQ(player.startupTime, win16::CalendarTime());

    // The restored instance hands the very same record back.
    NPSavedData* again = nullptr;
    ASSERT_EQ(NPP_Destroy(&second, &again), NPERR_NO_ERROR);
    EXPECT_EQ(again, saved);
    EXPECT_EQ(testing_support::LiveHostBlocks(), 2u);  // the record and its buffer
}

TEST(InstanceLifecycle, BackgroundModeComesBackWithTheRecordOnAPaletteDisplayOnly) {
    // The record carries the flag both times, so the colour depth alone decides whether the mode
    // comes on.
    for (const int32_t bits : {8, 24}) {
        StartBrowser(bits);
        SetBackgroundFlag(playlistRecord, 1);
        // The bytes are copied out first, since the saved data must not share memory with the
        // global record it will be restored into.
        std::vector<uint8_t> bytes(playlistRecord.bytes.begin(), playlistRecord.bytes.end());
        NPSavedData saved{static_cast<int32_t>(bytes.size()), bytes.data()};
        _NPP instance{};
        char type[] = "application/x-KLAVOX";
        ASSERT_EQ(NPP_New(type, &instance, NP_EMBED, 0, nullptr, nullptr, &saved), NPERR_NO_ERROR);
        EXPECT_EQ(player.backgroundMode, bits == 8 ? 1 : 0) << bits;
        static_cast<InstanceData*>(instance.pdata)->savedData = nullptr;  // not the host's memory
        NPP_Destroy(&instance, nullptr);
    }
}

struct DamagedSavedCase {
    const char* name;
    // What the saved data claims as its length, which need not be the size of its buffer.
    int32_t length;
    bool withBuffer;
};

void PrintTo(const DamagedSavedCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedSavedData : public testing::TestWithParam<DamagedSavedCase> {};

TEST_P(DamagedSavedData, CountsAsNoneAndStaysTheBrowsers) {
    const DamagedSavedCase& c = GetParam();
    StartBrowser();
    // Saved data in the browser's memory, as it would hand over an earlier record.
    auto* saved = static_cast<NPSavedData*>(CurrentTestHost().funcs.memalloc(sizeof(NPSavedData)));
    saved->len = c.length;
    // The buffer has 100 bytes in every case that has one. A case that claims 25,617 would be read
    // far past the end if anything were copied before the length is refused.
    saved->buf = c.withBuffer ? CurrentTestHost().funcs.memalloc(100) : nullptr;
    // The count depends on the case, with or without a buffer, so the checks below are relative to
    // it.
    const size_t blocksBefore = testing_support::LiveHostBlocks();
    // A stale count shows that the creation starts counting animations from zero again.
    SetAnimCount(playlistRecord, 9);

    Attributes attributes(Pairs{{"anim", "fresh.nmz"}});
    _NPP instance{};
    char type[] = "application/x-KLAVOX";
    ASSERT_EQ(NPP_New(type, &instance, NP_EMBED, attributes.count(),
                      const_cast<char**>(attributes.argn.data()),
                      const_cast<char**>(attributes.argv.data()), saved),
              NPERR_NO_ERROR);
    EXPECT_EQ(GetAnimCount(playlistRecord), 1);
    EXPECT_EQ(Entry(Playlist::Anim, 1), "fresh.nmz");
    EXPECT_EQ(player.startupPending, 0);
    EXPECT_EQ(testing_support::LiveHostBlocks(), blocksBefore + 1);  // and the instance record

    // Its end hands a fresh, whole record back; the damaged one is the browser's to free.
    NPSavedData* handed = nullptr;
    NPP_Destroy(&instance, &handed);
    ASSERT_NE(handed, nullptr);
    EXPECT_NE(handed, saved);
    EXPECT_EQ(handed->len, static_cast<int32_t>(kPlaylistRecordSize));
    // The instance record has been freed, and the new saved data and its buffer have been added:
    // two blocks more than at the start.
    EXPECT_EQ(testing_support::LiveHostBlocks(), blocksBefore + 2);
    CurrentTestHost().funcs.memfree(saved->buf);
    CurrentTestHost().funcs.memfree(saved);
}

// The full record has 25,618 bytes. The first case thus fails for its missing buffer alone and the
// one with 25,617 for its length alone. The last has the form that a failed buffer allocation
// leaves behind.
INSTANTIATE_TEST_SUITE_P(InstanceLifecycle, DamagedSavedData,
                         testing::Values(DamagedSavedCase{"NullBuffer", 25618, false},
                                         DamagedSavedCase{"ShortBuffer", 100, true},
                                         DamagedSavedCase{"OneByteShort", 25617, true},
                                         DamagedSavedCase{"NegativeLength", -1, true},
                                         DamagedSavedCase{"EmptyRecord", 0, false}),
                         [](const testing::TestParamInfo<DamagedSavedCase>& p) {
                             return p.param.name;
                         });

TEST(InstanceLifecycle, WithoutAPlaceForSavedDataNoRecordIsMadeAndNoneFreed) {
    StartBrowser();
    _NPP fresh{};
    CreateInstance(&fresh, Attributes(Pairs{{"anim", "a.nmz"}}));
    // With nowhere to put the result, saved data would be lost and never freed, so none is
    // allocated. The instance record itself is still released, which leaves no block.
    EXPECT_EQ(NPP_Destroy(&fresh, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(testing_support::LiveHostBlocks(), 0u);

    // A record restored from the browser's memory stays the browser's: nothing is made or freed.
    auto* saved = static_cast<NPSavedData*>(CurrentTestHost().funcs.memalloc(sizeof(NPSavedData)));
    saved->len = kPlaylistRecordSize;
    saved->buf = CurrentTestHost().funcs.memalloc(kPlaylistRecordSize);
    // The buffer must hold a whole record of the right length, or the creation would count it as
    // none and fall back to the attributes.
    SavePlaylistRecord(playlistRecord, saved->buf, saved->len);
    _NPP restored{};
    char type[] = "application/x-KLAVOX";
    ASSERT_EQ(NPP_New(type, &restored, NP_EMBED, 0, nullptr, nullptr, saved), NPERR_NO_ERROR);
    EXPECT_EQ(NPP_Destroy(&restored, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(testing_support::LiveHostBlocks(), 2u);
    CurrentTestHost().funcs.memfree(saved->buf);
    CurrentTestHost().funcs.memfree(saved);
}

TEST(InstanceLifecycle, SavedDataAllocationFailuresReachTheBrowserAsNullOrEmpty) {
    // The second allocation is the saved data and the third its buffer. If the second fails the
    // browser gets null. If the third fails it gets a record with length 0 and no buffer, which a
    // later creation treats like no saved data.
    for (const int failing : {2, 3}) {  // allocation 1 is the instance record
        StartBrowser();
        _NPP instance{};
        CreateInstance(&instance, Attributes(Pairs{}));
        CurrentTestHost().failAllocation = failing;
        // Starts at a mark other than null, so that a null found later was really stored by the
        // call.
        NPSavedData* saved = reinterpret_cast<NPSavedData*>(1);
        EXPECT_EQ(NPP_Destroy(&instance, &saved), NPERR_NO_ERROR);
        if (failing == 2) {
            EXPECT_EQ(saved, nullptr);
        } else {
            ASSERT_NE(saved, nullptr);
            EXPECT_EQ(saved->len, 0);
            EXPECT_EQ(saved->buf, nullptr);
        }
    }
}

// ---- Windows ------------------------------------------------------------------------------------

struct PlacementCase {
    const char* name;
    uint32_t x, y, width, height;      // the browser's first placement
    uint32_t wx, wy, wwidth, wheight;  // written back
    // The right and bottom members hold the width and the height here, not the far edges, as the
    // comparisons in the test show.
    RECT applied;                      // the window's rectangle in its parent
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class FirstPlacement : public testing::TestWithParam<PlacementCase> {};

// Places the window twice. The first placement is adopted, written back and kept in the record;
// the second, at another position, is answered with the first one again, so the browser cannot
// move the window later on.
TEST_P(FirstPlacement, IsWrittenBackOneRowShorterAndKeptForLaterPlacements) {
    const PlacementCase& c = GetParam();
    testing_support::PlayerHarness& h = StartBrowser();
    const HWND plugin = MakePluginWindow(h.page);
    _NPP instance{};
    CreateInstance(&instance, Attributes(Pairs{}));
    // The instance keeps a pointer to this structure and writes to it on later placements, so it
    // has to live as long as they go on.
    NPWindow w = WindowRecord(plugin, c.x, c.y, c.width, c.height);
    ASSERT_EQ(NPP_SetWindow(&instance, &w), NPERR_NO_ERROR);
    EXPECT_EQ(w.x, c.wx);
    EXPECT_EQ(w.y, c.wy);
    EXPECT_EQ(w.width, c.wwidth);
    EXPECT_EQ(w.height, c.wheight);
    RECT r;
    GetWindowRect(plugin, &r);
    // Window rectangles are in screen coordinates. Subtracting the page's client origin gives the
    // position within the parent.
    POINT origin{0, 0};
    ClientToScreen(h.page, &origin);
    EXPECT_EQ(r.left - origin.x, c.applied.left);
    EXPECT_EQ(r.top - origin.y, c.applied.top);
    EXPECT_EQ(r.right - r.left, c.applied.right);
    EXPECT_EQ(r.bottom - r.top, c.applied.bottom);
    EXPECT_FALSE(IsWindowVisible(plugin));  // hidden until the tick has laid it out
    EXPECT_EQ(player.layoutPending, 1);
    EXPECT_EQ(player.markReplayRequested, 1);
    EXPECT_EQ(player.pluginWindow, plugin);
    EXPECT_NE(player.timerId, 0);
    // The state holds 16-bit sizes, already one row shorter like the values written back.
    EXPECT_EQ(player.windowWidth, static_cast<int16_t>(c.wwidth));
    EXPECT_EQ(player.windowHeight, static_cast<int16_t>(c.wheight));

    // A later placement somewhere else is overwritten with the first one; the window stays.
    win16::WaitUntilCalendarTime(win16::CalendarTime() + 1);
    // The clock was moved on first because a placement in the same second only rebinds the window.
    // Both requests are cleared so that a second layout or replay would show.
    player.layoutPending = 0;
    player.markReplayRequested = 0;
    // Shows the window by hand, since no tick has run to do it; the second placement must then
    // leave it visible.
    ShowWindow(plugin, SW_SHOW);
    NPWindow later = WindowRecord(plugin, 0, 0, 640, 480);
    ASSERT_EQ(NPP_SetWindow(&instance, &later), NPERR_NO_ERROR);
    EXPECT_EQ(w.x, c.wx);  // the record kept from the binding is the one written
    EXPECT_EQ(w.height, c.wheight);
    GetWindowRect(plugin, &r);
    EXPECT_EQ(r.right - r.left, c.applied.right);
    EXPECT_TRUE(IsWindowVisible(plugin));
    EXPECT_EQ(player.layoutPending, 0);
    EXPECT_EQ(player.markReplayRequested, 0);
}

// A height of 200 becomes 199 in the placement. Only the low 16 bits of each value are read, and
// positions are signed: 0xFFFFFFF6 is -10 and is written back in the same form, 0x0003012C is 300,
// and 0x000400C8 is 200 before the row is taken off.
INSTANTIATE_TEST_SUITE_P(
    InstanceLifecycle, FirstPlacement,
    testing::Values(PlacementCase{"Plain", 10, 20, 300, 200, 10, 20, 300, 199, {10, 20, 300, 199}},
                    PlacementCase{"NegativePosition",
                                  0xFFFFFFF6u,
                                  5,
                                  100,
                                  50,
                                  0xFFFFFFF6u,
                                  5,
                                  100,
                                  49,
                                  {-10, 5, 100, 49}},
                    PlacementCase{"HighBitsAreNotRead",
                                  0x0001000Au,
                                  0x00020014u,
                                  0x0003012Cu,
                                  0x000400C8u,
                                  10,
                                  20,
                                  300,
                                  199,
                                  {10, 20, 300, 199}}),
    [](const testing::TestParamInfo<PlacementCase>& p) { return p.param.name; });

TEST(InstanceLifecycle, ASecondPlacementInTheSameSecondRebindsButNeitherMovesNorRestartsTheTimer) {
    testing_support::PlayerHarness& h = StartBrowser();
    const HWND first = MakePluginWindow(h.page);
    const HWND second = MakePluginWindow(h.page, 50, 50, 100, 100);
    _NPP instance{};
    CreateInstance(&instance, Attributes(Pairs{}));
    NPWindow w1 = WindowRecord(first, 10, 20, 300, 200);
    NPP_SetWindow(&instance, &w1);
    const UINT timer = player.timerId;
    // The trace records the window system's calls from here on, so calls made by the first
    // placement are left out of the search below.
    win16::TraceEnable(true);
    win16::TraceClear();
    NPWindow w2 = WindowRecord(second, 0, 0, 640, 480);
    ASSERT_EQ(NPP_SetWindow(&instance, &w2), NPERR_NO_ERROR);
    const InstanceData* data = static_cast<InstanceData*>(instance.pdata);
    EXPECT_EQ(data->hwnd, second);
    EXPECT_EQ(data->window, &w2);
    // Rebinding hands the first window back to the browser's procedure before the player's takes
    // over the second; a window left behind with the player's procedure would go on sending it
    // messages.
    EXPECT_EQ(GetWindowLong(first, GWL_WNDPROC),
              reinterpret_cast<LONG_PTR>(&host_test::RecordingProc));
    EXPECT_EQ(GetWindowLong(second, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&PluginWindowProc));
    EXPECT_EQ(w2.width, 640u);  // not placed
    EXPECT_EQ(player.timerId, timer);
    // The player goes on using the first window, as the second placement was bound but not carried
    // out.
    EXPECT_EQ(player.pluginWindow, first);
    for (const std::string& call : win16::TraceEntries()) {
        EXPECT_EQ(call.find("SetTimer"), std::string::npos) << call;
        EXPECT_EQ(call.find("KillTimer"), std::string::npos) << call;
        EXPECT_EQ(call.find("SetWindowPos"), std::string::npos) << call;
    }
    win16::TraceEnable(false);
}

TEST(InstanceLifecycle, ANullWindowHandleUnbindsAndLeavesTheTimerRunning) {
    testing_support::PlayerHarness& h = StartBrowser();
    const HWND plugin = MakePluginWindow(h.page);
    _NPP instance{};
    CreateInstance(&instance, Attributes(Pairs{}));
    NPWindow w = WindowRecord(plugin, 10, 20, 300, 200);
    NPP_SetWindow(&instance, &w);
    const UINT timer = player.timerId;
    // Waiting five seconds rules out the special treatment of a second placement within the same
    // second.
    win16::WaitUntilCalendarTime(win16::CalendarTime() + 5);
    NPWindow none = WindowRecord(0, 0, 0, 0, 0);
    ASSERT_EQ(NPP_SetWindow(&instance, &none), NPERR_NO_ERROR);
    const InstanceData* data = static_cast<InstanceData*>(instance.pdata);
    EXPECT_EQ(data->hwnd, 0);
    EXPECT_EQ(GetWindowLong(plugin, GWL_WNDPROC),
              reinterpret_cast<LONG_PTR>(&host_test::RecordingProc));
    EXPECT_EQ(player.timerId, timer);
    EXPECT_EQ(win16::TimerCount(), 1u);
    EXPECT_EQ(player.instanceList, data);  // still listed, bound to no window
    // A lookup by window must no longer find the instance, although it is still in the list with
    // handle 0.
    EXPECT_EQ(FindInstanceByWindow(plugin), nullptr);
    // A null NPWindow does the same.
    NPP_SetWindow(&instance, &w);
    // The window is bound again first, so that the null placement has something to undo.
    EXPECT_EQ(data->hwnd, plugin);
    ASSERT_EQ(NPP_SetWindow(&instance, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(data->hwnd, 0);
}

TEST(InstanceLifecycle, AZoomedWindowIsPlacedOverTheBrowsersClientArea) {
    testing_support::PlayerHarness& h = StartBrowser();
    const HWND plugin = MakePluginWindow(h.page);
    _NPP instance{};
    CreateInstance(&instance, Attributes(Pairs{}));
    // The zoom is set by hand. The placement then has two results: the record keeps the browser's
    // values, and the window gets the zoomed ones.
    player.zoomed = 1;
    player.zoomOrigin = POINT{0, 30};
    NPWindow w = WindowRecord(plugin, 10, 20, 300, 200);
    NPP_SetWindow(&instance, &w);
    EXPECT_EQ(GetSavedHeight(playlistRecord), 199);  // the first placement is still recorded
    EXPECT_EQ(w.x, 0u);
    EXPECT_EQ(w.y, 0u);
    EXPECT_EQ(w.width, 800u);
    // The origin's 30 rows and another 16 come off the height of 600, which leaves 554.
    EXPECT_EQ(w.height, 600u - 30u - 16u);
}

TEST(InstanceLifecycle, AFailedTimerIsShownAndTheCallStillSucceeds) {
    testing_support::PlayerHarness& h = StartBrowser();
    const HWND plugin = MakePluginWindow(h.page);
    _NPP instance{};
    CreateInstance(&instance, Attributes(Pairs{}));
    // Takes away any banners shown so far, so that the comparison below sees only the one from the
    // placement.
    testing_support::TakeBanners();
    win16::FailNextCalls(win16::FaultPoint::SetTimer, 1);
    NPWindow w = WindowRecord(plugin, 10, 20, 300, 200);
    EXPECT_EQ(NPP_SetWindow(&instance, &w), NPERR_NO_ERROR);
    EXPECT_EQ(player.timerId, 0);
    EXPECT_EQ(testing_support::TakeBanners(), (std::vector<std::string>{"No Timer"}));
    // A creation from attributes leaves this at 0, so it was the placement that set it, even
    // without a timer.
    EXPECT_EQ(player.startupPending, 1);
}

TEST(InstanceLifecycle, DestroyPutsTheBrowsersProcedureBackAndUnlinksFromAnyPlace) {
    testing_support::PlayerHarness& h = StartBrowser();
    HWND windows[3];
    _NPP instances[3]{};
    // Instances join the list in the order in which they are bound, so the first becomes the head
    // and the third the tail.
    for (int i = 0; i < 3; ++i) {
        windows[i] = MakePluginWindow(h.page);
        CreateInstance(&instances[i], Attributes(Pairs{}));
        NPWindow w = WindowRecord(windows[i], 10, 20, 300, 200);
        NPP_SetWindow(&instances[i], &w);
        EXPECT_EQ(FindInstanceByWindow(windows[i]), instances[i].pdata);
    }
    const InstanceData* head = static_cast<InstanceData*>(instances[0].pdata);
    const InstanceData* tail = static_cast<InstanceData*>(instances[2].pdata);
    NPSavedData* saved = nullptr;
    // Removing the middle, the head and the last remaining entry covers the different ways of
    // relinking: the neighbour's pointer, the head pointer, and the head becoming null.
    NPP_Destroy(&instances[1], &saved);  // the middle one
    EXPECT_EQ(GetWindowLong(windows[1], GWL_WNDPROC),
              reinterpret_cast<LONG_PTR>(&host_test::RecordingProc));
    EXPECT_EQ(FindInstanceByWindow(windows[1]), nullptr);
    EXPECT_EQ(head->next, tail);
    NPP_Destroy(&instances[0], &saved);  // the head
    EXPECT_EQ(player.instanceList, tail);
    NPP_Destroy(&instances[2], &saved);
    EXPECT_EQ(player.instanceList, nullptr);
    // The timer, the drawing resources and the plug-in window stay for the next instance.
    EXPECT_NE(player.timerId, 0);
    EXPECT_EQ(drawing.buffersAllocated, 1);
    EXPECT_NE(player.pluginWindow, 0);
}

// Two instances bound to one window: whichever ends first, each end leaves the browser's own
// procedure on the window, never the player's, so that nothing reaches the player once the
// last instance has gone.
TEST(InstanceLifecycle, TwoInstancesOnOneWindowLeaveTheBrowsersProcedureWhicheverEndsFirst) {
    for (const bool firstEndsFirst : {true, false}) {
        testing_support::PlayerHarness& h = StartBrowser();
        const HWND window = MakePluginWindow(h.page);
        _NPP a{}, b{};
        CreateInstance(&a, Attributes(Pairs{}));
        CreateInstance(&b, Attributes(Pairs{}));
        NPWindow wa = WindowRecord(window, 10, 20, 300, 200);
        NPWindow wb = WindowRecord(window, 10, 20, 300, 200);
        NPP_SetWindow(&a, &wa);
        // The window already carries the player's procedure when the second instance binds it. If
        // that were remembered as the browser's, the end of this instance would put the player's
        // procedure back.
        NPP_SetWindow(&b, &wb);
        const LONG_PTR browsers = reinterpret_cast<LONG_PTR>(&host_test::RecordingProc);
        NPSavedData* saved = nullptr;
        NPP_Destroy(firstEndsFirst ? &a : &b, &saved);
        EXPECT_EQ(GetWindowLong(window, GWL_WNDPROC), browsers) << firstEndsFirst;
        NPP_Destroy(firstEndsFirst ? &b : &a, &saved);
        EXPECT_EQ(GetWindowLong(window, GWL_WNDPROC), browsers) << firstEndsFirst;
        EXPECT_EQ(player.instanceList, nullptr);
        // Drops messages that arrived during binding and destruction, so that only the one sent
        // next is compared.
        host_test::TakeBrowserMessages();
        SendMessage(window, WM_USER, 1, 2);
        EXPECT_EQ(host_test::TakeBrowserMessages(),
                  std::vector<std::string>{std::to_string(WM_USER) + " 1 2"});
    }
}

// The page that played the music leaves and takes its window with it while the library stays;
// the next page's window then owns the player. Whether the piece is still playing or has
// already ended on the lost window, it goes on looping on the new one.
TEST(InstanceLifecycle, MusicGoesOnLoopingOnTheWindowThatOwnsThePlayerNow) {
    // After one second away the piece is still playing. After four it has ended, and its notice
    // went to a window that no longer exists, so the loop has to be taken up without it.
    for (const int secondsAway : {1, 4}) {
        testing_support::PlayerHarness& h = StartBrowser();
        const HWND first = MakePluginWindow(h.page);
        _NPP leaving{};
        CreateInstance(&leaving, Attributes(Pairs{}));
        NPWindow w1 = WindowRecord(first, 10, 20, 300, 200);
        NPP_SetWindow(&leaving, &w1);
        const std::string music =
            testing_support::WriteSoundFile("theme.mid", testing_support::OneNoteMidi(3000));
        NPP_StreamAsFile(&leaving, nullptr, music.c_str());
        ASSERT_EQ(player.musicOpen, 1);
        NPSavedData* saved = nullptr;
        NPP_Destroy(&leaving, &saved);
        // The window goes after its instance has ended, while the music stays open in the library.
        DestroyWindow(first);
        win16::WaitUntilCalendarTime(win16::CalendarTime() + secondsAway);

        win16::TraceEnable(true);
        // Tracing starts once the old window is gone, so every sound command recorded has to name
        // the new one.
        win16::TraceClear();
        const HWND second = MakePluginWindow(h.page);
        _NPP arriving{};
        CreateInstance(&arriving, Attributes(Pairs{}));
        NPWindow w2 = WindowRecord(second, 10, 20, 300, 200);
        NPP_SetWindow(&arriving, &w2);
        // Eight seconds of messages leave time for the short piece to end and start over at least
        // twice.
        win16::RunMessagesUntil(GetTickCount() + 8000);
        win16::TraceEnable(false);
        const std::vector<std::string> commands = testing_support::MciCommands();
        const std::vector<std::string> windows = testing_support::MciCallbackWindows();
        int restarts = 0;
        for (size_t i = 0; i < commands.size(); ++i) {
            EXPECT_EQ(windows[i], std::to_string(second)) << commands[i];
            // The comparison adds 1 for each command that starts the piece from the beginning. The
            // two lists run in parallel, the window at an index belonging to the command at the
            // same index.
            restarts += commands[i] == "play sound1 from 0 notify";
        }
        EXPECT_GE(restarts, 2) << "away " << secondsAway << " s";
        NPP_Destroy(&arriving, &saved);
        testing_support::RemoveSoundFolder();
    }
}

TEST(InstanceLifecycle, LinkingTwiceKeepsOneEntry) {
    StartBrowser();
    InstanceData a{}, b{};
    // Linking an instance again changes only the window it is listed under, here from 5 to 8 for
    // the first and from 6 to 7 for the second. Appending it once more would tie the list into a
    // loop that a search might never leave.
    LinkInstance(5, &a);
    LinkInstance(6, &b);
    LinkInstance(7, &b);
    LinkInstance(8, &a);
    EXPECT_EQ(player.instanceList, &a);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(b.next, nullptr);
    EXPECT_EQ(FindInstanceByWindow(8), &a);
    EXPECT_EQ(FindInstanceByWindow(7), &b);
    EXPECT_EQ(FindInstanceByWindow(5), nullptr);
    // Both entries are local variables, so the global list must not point at them once the test
    // returns.
    player.instanceList = nullptr;
}

// ---- Printing -----------------------------------------------------------------------------------

TEST(InstanceLifecycle, AnEmbeddedPrintDrawsOnlyAGreyFrameOnThePrinter) {
    StartBrowser();
    _NPP instance{};
    CreateInstance(&instance, Attributes(Pairs{}));
    // A memory device context with a white page stands in for the printer.
    const HDC screen = GetDC(0);
    const HDC printer = CreateCompatibleDC(screen);
    const HBITMAP page = CreateCompatibleBitmap(screen, 200, 200);
    ReleaseDC(0, screen);
    // The original bitmap is kept because it has to be selected again before the page can be
    // deleted.
    const HGDIOBJ oldBitmap = SelectObject(printer, page);
    RECT all{0, 0, 200, 200};
    FillRect(printer, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // Selecting a pen returns the one in use before it. These two calls find out the current pen
    // and put it straight back.
    const HGDIOBJ penBefore = SelectObject(printer, GetStockObject(BLACK_PEN));
    SelectObject(printer, penBefore);

    NPPrint print{};
    print.mode = NP_EMBED;
    print.print.embedPrint.window = WindowRecord(0, 50, 60, 100, 80);
    // The device context handle is an integer here, so it passes through an integer type as wide
    // as a pointer before it becomes one.
    print.print.embedPrint.platformPrint = reinterpret_cast<void*>(static_cast<uintptr_t>(printer));
    NPP_Print(&instance, &print);
    const COLORREF grey = RGB(128, 128, 128);
    EXPECT_EQ(GetPixel(printer, 50, 60) & 0xFFFFFF, grey);    // on the frame's line
    EXPECT_EQ(GetPixel(printer, 60, 100) & 0xFFFFFF, grey);   // the left side, 32 wide
    EXPECT_EQ(GetPixel(printer, 145, 100) & 0xFFFFFF, grey);  // the right side at x + width
    EXPECT_EQ(GetPixel(printer, 100, 135) & 0xFFFFFF, grey);  // the bottom at y + height
    EXPECT_EQ(GetPixel(printer, 100, 100) & 0xFFFFFF, RGB(255, 255, 255));  // inside: the brush
    EXPECT_EQ(GetPixel(printer, 10, 10) & 0xFFFFFF, RGB(255, 255, 255));
    // Selecting the pen returns the one it replaces, so getting the same pen back proves that it
    // was already in place.
    EXPECT_EQ(SelectObject(printer, penBefore), penBefore);  // the printer's pen is back

    print.mode = NP_FULL;
    // Starts as true, so the check shows that the player clears it. A cleared value tells the
    // browser that the plug-in has not printed the page itself.
    print.print.fullPrint.pluginPrinted = true;
    NPP_Print(&instance, &print);
    EXPECT_FALSE(print.print.fullPrint.pluginPrinted);
    // A missing print record or a missing instance has to be tolerated: both calls must simply
    // return.
    NPP_Print(&instance, nullptr);
    NPP_Print(nullptr, &print);

    // The page has to leave the device context first, since GDI does not delete a bitmap that is
    // still selected.
    SelectObject(printer, oldBitmap);
    DeleteObject(page);
    DeleteDC(printer);
}

}  // namespace
