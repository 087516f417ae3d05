// A browser for tests of the plug-in's instances: the started player harness with the test host as
// its function table, the page window active, and plug-in windows whose own procedure records what
// reaches it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/npapi/npapi.h"
#include "platform/win16/types.h"
#include "tests/support/player_harness.h"

namespace host_test {

// Starts a fresh machine and player whose browser is the test host; no plug-in window is set.
testing_support::PlayerHarness& StartBrowser(int32_t bitsPerPixel = 24);

// A child window of the page at (x, y) whose procedure is RecordingProc.
HWND MakePluginWindow(HWND page, int16_t x = 10, int16_t y = 10, int16_t width = 320,
                      int16_t height = 240);
// The browser's procedure of those windows: records "message wParam lParam" and answers 7.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
std::vector<std::string> TakeBrowserMessages();

// An NPWindow for `window` at the given placement.
NPWindow WindowRecord(HWND window, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// Attribute lists as the browser hands them over.
using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Attributes {
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::vector<char*> argn;
    std::vector<char*> argv;
    explicit Attributes(Pairs pairs);
    Attributes(const Attributes&) = delete;  // argn and argv point into names and values
    int16_t count() const { return static_cast<int16_t>(argn.size()); }
};

// NPP_New with these attributes and no saved data.
NPError NewInstance(NPP instance, const Attributes& attributes, uint16_t mode = NP_EMBED);

}  // namespace host_test
