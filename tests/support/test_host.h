// A browser's side of the plug-in interface for tests: a function table whose services record
// every call that reaches them, answer NPN_GetURL as told, and hand out memory that is counted
// and can be made to fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/npapi/npapi.h"

namespace testing_support {

struct TestHost {
    NPNetscapeFuncs funcs{};
    // The calls in order, as text: "GetURL <url> <target>" (target "(null)" for a null target)
    // and "Status <message>". Memory calls are counted, not logged.
    std::vector<std::string> calls;
    std::vector<NPP> callInstances;  // the instance of each logged call
    NPError getUrlAnswer = NPERR_NO_ERROR;
    // Allocation number `failAllocation` (1 = the next one) and every later one fail; 0: none.
    int failAllocation = 0;
    int allocations = 0;
};

// A fresh host: its table filled through the reload slot with version 0.6, its log empty.
TestHost& ResetTestHost();
TestHost& CurrentTestHost();
// Hands the host's table to the player directly, as NP_INITIALIZE keeps it.
void InstallTestHostInPlayer();

// The logged calls since the last call, and forgets them.
std::vector<std::string> TakeHostCalls();
// Blocks taken with the host's memalloc and not yet freed.
size_t LiveHostBlocks();

}  // namespace testing_support
