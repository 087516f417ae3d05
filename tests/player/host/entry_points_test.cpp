/*
 * Calls the plug-in's library-wide entry points as a browser would: one fills the plug-in's
 * function table, one takes the browser's table and one shuts the library down. Both tables begin
 * with sizes and versions set by the caller, which decide whether they are accepted. The accepted
 * browser table is kept in the global player state until shutdown forgets it. Shutdown is tried
 * with and without an earlier instance, since the timer and the drawing resources outlast the
 * instance that created them.
 */
#include "player/host/entry_points.h"

#include <gtest/gtest.h>
#include <cstring>
#include <ostream>

#include "platform/win16/kernel.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/host/instance_lifecycle.h"
#include "player/host/library_reset.h"
#include "player/host/streams.h"
#include "player/render/drawing_resources.h"
#include "tests/support/plugin_instances.h"
#include "tests/support/test_host.h"

namespace {

// A plug-in table with room after it, to see that nothing past the given size is written.
struct PaddedPluginFuncs {
    NPPluginFuncs funcs;
    unsigned char after[16];
};

TEST(EntryPoints, ThePluginTableIsFilledWhenItReachesTheEventSlot) {
    ResetPlayerLibrary();
    EXPECT_EQ(NP_GETENTRYPOINTS(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);

    PaddedPluginFuncs table;
    // With every byte at 0xAB an untouched field is easy to recognise: the 16-bit version still
    // reads 0xABAB after the refused call.
    std::memset(&table, 0xAB, sizeof table);
    table.funcs.size = NP_PLUGIN_FUNCS_SIZE - 1;  // 43 bytes with 4-byte pointers
    EXPECT_EQ(NP_GETENTRYPOINTS(&table.funcs), NPERR_INVALID_FUNCTABLE_ERROR);
    EXPECT_EQ(table.funcs.version, 0xABAB);

    table.funcs.size = NP_PLUGIN_FUNCS_SIZE;  // 44
    ASSERT_EQ(NP_GETENTRYPOINTS(&table.funcs), NPERR_NO_ERROR);
    EXPECT_EQ(table.funcs.size, NP_PLUGIN_FUNCS_SIZE);
    EXPECT_EQ(table.funcs.version, 6);
    EXPECT_EQ(table.funcs.newp, &NPP_New);
    EXPECT_EQ(table.funcs.destroy, &NPP_Destroy);
    EXPECT_EQ(table.funcs.setwindow, &NPP_SetWindow);
    EXPECT_EQ(table.funcs.newstream, &NPP_NewStream);
    EXPECT_EQ(table.funcs.destroystream, &NPP_DestroyStream);
    EXPECT_EQ(table.funcs.asfile, &NPP_StreamAsFile);
    EXPECT_EQ(table.funcs.writeready, &NPP_WriteReady);
    EXPECT_EQ(table.funcs.write, &NPP_Write);
    EXPECT_EQ(table.funcs.print, &NPP_Print);
    // The table has to be long enough for this slot even though null is stored in it.
    EXPECT_EQ(table.funcs.event, nullptr);
    for (unsigned char b : table.after)
        EXPECT_EQ(b, 0xAB);

    // The size is the caller's claim and stays as given. Only the slots the plug-in knows may be
    // written, because the memory behind this table ends long before 65,535 bytes.
    table.funcs.size = 0xFFFF;  // a later browser's longer table
    EXPECT_EQ(NP_GETENTRYPOINTS(&table.funcs), NPERR_NO_ERROR);
    EXPECT_EQ(table.funcs.size, 0xFFFF);
}

struct BrowserTableCase {
    const char* name;
    uint16_t version;
    uint16_t size;
    NPError result;
};

void PrintTo(const BrowserTableCase& c, std::ostream* os) {
    *os << c.name;
}

class BrowserTable : public testing::TestWithParam<BrowserTableCase> {};

TEST_P(BrowserTable, IsKeptAndCheckedVersionFirst) {
    const BrowserTableCase& c = GetParam();
    ResetPlayerLibrary();
    NPNetscapeFuncs table{};
    table.version = c.version;
    table.size = c.size;
    EXPECT_EQ(NP_INITIALIZE(&table), c.result);
    EXPECT_EQ(player.hostFuncs, &table);  // kept even when refused
}

// The high byte of the version is the major number: 0x000B is accepted and 0x0206 is not. The
// 40-byte table comes with another major version and gets the version error, so the version is
// looked at before the size. A longer table passes, since the slots in use are still at their
// places.
INSTANTIATE_TEST_SUITE_P(
    EntryPoints, BrowserTable,
    testing::Values(
        BrowserTableCase{"ThroughTheReloadSlot", 0x0006, NP_NETSCAPE_FUNCS_SIZE, NPERR_NO_ERROR},
        BrowserTableCase{"LongerTableOfALaterMinorVersion", 0x000B, 0x200, NPERR_NO_ERROR},
        BrowserTableCase{"OneByteShort", 0x0006, NP_NETSCAPE_FUNCS_SIZE - 1,
                         NPERR_INVALID_FUNCTABLE_ERROR},
        BrowserTableCase{"OtherMajorVersionOfAShortTable", 0x0100, 40,
                         NPERR_INCOMPATIBLE_VERSION_ERROR},
        BrowserTableCase{"OtherMajorVersion", 0x0206, NP_NETSCAPE_FUNCS_SIZE,
                         NPERR_INCOMPATIBLE_VERSION_ERROR}),
    [](const testing::TestParamInfo<BrowserTableCase>& p) { return p.param.name; });

TEST(EntryPoints, ANullBrowserTableIsRefusedAndNotKept) {
    ResetPlayerLibrary();
    NPNetscapeFuncs table{};
    // A table is planted first, so that a null argument stored by mistake would show as a lost
    // pointer.
    player.hostFuncs = &table;
    EXPECT_EQ(NP_INITIALIZE(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    EXPECT_EQ(player.hostFuncs, &table);
}

TEST(EntryPoints, ShutdownBeforeAnyInstanceForgetsOnlyTheFileAndTheTable) {
    ResetPlayerLibrary();
    testing_support::ResetTestHost();
    ASSERT_EQ(NP_INITIALIZE(&testing_support::CurrentTestHost().funcs), NPERR_NO_ERROR);
    SetCurrentFileName(player, "C:\\WINDOWS\\Download.nmz");
    SetStreamUrl(player, "http://site/a.nmz");
    // The count and the stream URL are set to prove that a shutdown without an instance leaves
    // them alone.
    SetAnimCount(playlistRecord, 3);
    EXPECT_EQ(NP_SHUTDOWN(), NPERR_NO_ERROR);
    EXPECT_EQ(player.hostFuncs, nullptr);
    EXPECT_EQ(GetCurrentFileName(player), "");
    EXPECT_EQ(GetStreamUrl(player), "http://site/a.nmz");
    EXPECT_EQ(GetAnimCount(playlistRecord), 3);
}

TEST(EntryPoints, ShutdownAfterAnInstanceStopsTheTimerAndReleasesTheDrawingResources) {
    testing_support::PlayerHarness& h = host_test::StartBrowser();
    ASSERT_EQ(NP_INITIALIZE(&testing_support::CurrentTestHost().funcs), NPERR_NO_ERROR);
    const HWND plugin = host_test::MakePluginWindow(h.page);
    _NPP instance{};
    ASSERT_EQ(host_test::NewInstance(&instance, host_test::Attributes(host_test::Pairs{})),
              NPERR_NO_ERROR);
    // The first placement takes one row off the height, so 241 leaves the window 240 rows.
    NPWindow w = host_test::WindowRecord(plugin, 10, 10, 320, 241);
    NPP_SetWindow(&instance, &w);
    NPSavedData* saved = nullptr;
    NPP_Destroy(&instance, &saved);
    // The instance has ended and its timer still runs: ending an instance does not stop it, the
    // shutdown below does.
    ASSERT_EQ(win16::TimerCount(), 1u);
    // Taken between the two steps, this count shows that it is the shutdown that frees the global
    // memory, down to no block at all.
    const size_t blocks = win16::LiveGlobalBlocks();
    EXPECT_EQ(NP_SHUTDOWN(), NPERR_NO_ERROR);
    EXPECT_EQ(win16::TimerCount(), 0u);
    EXPECT_EQ(player.timerId, 0);
    EXPECT_EQ(drawing.buffersAllocated, 0);
    EXPECT_LT(win16::LiveGlobalBlocks(), blocks);
    EXPECT_EQ(win16::LiveGlobalBlocks(), 0u);
    // The browser still owns the record it was handed, and frees it.
    testing_support::CurrentTestHost().funcs.memfree(saved->buf);
    // The record goes last, because the pointer to its buffer is read from it. The host's table is
    // used directly, as the player has forgotten it by now.
    testing_support::CurrentTestHost().funcs.memfree(saved);
    EXPECT_EQ(testing_support::LiveHostBlocks(), 0u);
}

}  // namespace
