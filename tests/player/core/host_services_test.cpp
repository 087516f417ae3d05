/*
 * Checks that the NPN_ calls pass through the browser's function table and cope with a table that
 * is absent, too short or has a null slot. A test host stands in for the browser, logging calls
 * and counting allocations. Both tests reset the library and the host first; until
 * InstallTestHostInPlayer runs, the player has no table.
 */
#include "player/core/host_services.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "player/core/player_state.h"
#include "player/host/library_reset.h"
#include "tests/support/test_host.h"

namespace {

using testing_support::CurrentTestHost;
using testing_support::TakeHostCalls;

TEST(HostServices, PassTheirArgumentsToTheBrowsersSlotsAndReturnItsAnswers) {
    ResetPlayerLibrary();
    testing_support::ResetTestHost();
    testing_support::InstallTestHostInPlayer();
    _NPP instance{};
    // An error is used as the answer so that a wrapper returning a fixed success would be caught.
    CurrentTestHost().getUrlAnswer = NPERR_INVALID_URL;
    EXPECT_EQ(NPN_GetURL(&instance, "http://site/a.nmz", nullptr), NPERR_INVALID_URL);
    EXPECT_EQ(NPN_GetURL(&instance, "http://site/b.html", "NETSCAPE"), NPERR_INVALID_URL);
    NPN_Status(&instance, "hello");
    EXPECT_EQ(TakeHostCalls(),
              (std::vector<std::string>{"GetURL http://site/a.nmz (null)",
                                        "GetURL http://site/b.html NETSCAPE", "Status hello"}));

    void* block = NPN_MemAlloc(25618);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(testing_support::LiveHostBlocks(), 1u);
    NPN_MemFree(block);
    EXPECT_EQ(testing_support::LiveHostBlocks(), 0u);
    // failAllocation holds the number of the allocation that is to fail, so the count so far plus
    // one picks the next.
    CurrentTestHost().failAllocation = CurrentTestHost().allocations + 1;
    EXPECT_EQ(NPN_MemAlloc(20), nullptr);
}

TEST(HostServices, AMissingOrShortTableReachesNoSlot) {
    ResetPlayerLibrary();
    testing_support::ResetTestHost();
    _NPP instance{};
    // No table at all (before NP_INITIALIZE or after NP_SHUTDOWN).
    EXPECT_EQ(NPN_GetURL(&instance, "a", nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    NPN_Status(&instance, "x");
    EXPECT_EQ(NPN_MemAlloc(8), nullptr);
    NPN_MemFree(nullptr);

    // A table that ends before the memory slots: the status slot is still reached, the memory
    // slots are not, whatever lies past the table's end.
    testing_support::InstallTestHostInPlayer();
    // A slot counts as present only if size covers it completely; the second size, one byte short
    // of the end of memalloc, must therefore still keep it out of reach.
    CurrentTestHost().funcs.size = NP_TABLE_SIZE_THROUGH(NPNetscapeFuncs, status);
    NPN_Status(&instance, "short");
    EXPECT_EQ(NPN_MemAlloc(8), nullptr);
    CurrentTestHost().funcs.size = NP_TABLE_SIZE_THROUGH(NPNetscapeFuncs, memalloc) - 1;
    EXPECT_EQ(NPN_MemAlloc(8), nullptr);
    // The null results alone could come from a failing host; the untouched counter shows that its
    // allocator was never called.
    EXPECT_EQ(CurrentTestHost().allocations, 0);
    EXPECT_EQ(TakeHostCalls(), (std::vector<std::string>{"Status short"}));
    // A slot the browser left null.
    CurrentTestHost().funcs.size = NP_NETSCAPE_FUNCS_SIZE;
    CurrentTestHost().funcs.geturl = nullptr;
    EXPECT_EQ(NPN_GetURL(&instance, "a", nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
}

}  // namespace
