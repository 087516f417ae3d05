// Runs an instance's life over arbitrary input from the browser: the embed's attributes, or a
// saved playlist record handed back, and the URLs of the streams; then the requests the playlist
// makes and the record handed back at the end. The browser's windows are made once; each input is
// an instance on a player just loaded. Input: after a first byte "S", up to 25,618 bytes
// are a saved record (zero-filled to its size); the rest is text, "name=value" attributes one a
// line in its first half, the URLs of the streams in its second.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win16/user.h"
#include "player/core/player_state.h"
#include "player/host/entry_points.h"
#include "player/host/instance_lifecycle.h"
#include "player/host/library_reset.h"
#include "player/host/streams.h"
#include "player/navigation/playlist_requests.h"
#include "tests/support/plugin_instances.h"
#include "tests/support/test_host.h"

namespace {

std::vector<std::string> Lines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size && lines.size() < 400; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(static_cast<char>(data[i]));
    }
    return lines;
}

// The browser's page and the plug-in window in it, made once for the process (the system's
// handles count on as windows come and go, and what walks its windows takes longer).
HWND PluginWindow() {
    static const HWND plugin = host_test::MakePluginWindow(host_test::StartBrowser().page);
    return plugin;
}

// One instance's life, from NPP_New to NPP_Destroy, in the plug-in window `plugin`.
void Live(const uint8_t* data, size_t size, HWND plugin) {
    // A saved record: the input's first bytes after the "S", zero-filled to the record's size.
    std::vector<uint8_t> record;
    size_t text = 0;
    if (size > 0 && data[0] == 'S') {
        const size_t taken = std::min(size - 1, kPlaylistRecordSize);
        record.assign(kPlaylistRecordSize, 0);
        std::copy(data + 1, data + 1 + taken, record.begin());
        text = 1 + taken;
    }
    std::vector<std::string> lines = Lines(data + text, size - text);
    const size_t attributeLines = lines.size() > 1 ? lines.size() / 2 : 0;
    host_test::Pairs pairs;
    for (size_t i = 0; i < attributeLines; ++i) {
        const size_t eq = lines[i].find('=');
        pairs.push_back(
            {lines[i].substr(0, eq), eq == std::string::npos ? "" : lines[i].substr(eq + 1)});
    }
    host_test::Attributes attributes(pairs);

    _NPP instance{};
    char mime[] = "application/x-KLAVOX";
    NPSavedData saved{static_cast<int32_t>(record.size()), record.data()};
    // Saved data in the browser's memory, as the browser keeps it between visits.
    NPSavedData* handed = nullptr;
    if (!record.empty()) {
        handed = static_cast<NPSavedData*>(
            testing_support::CurrentTestHost().funcs.memalloc(sizeof saved));
        handed->len = saved.len;
        handed->buf = testing_support::CurrentTestHost().funcs.memalloc(kPlaylistRecordSize);
        std::copy(record.begin(), record.end(), static_cast<uint8_t*>(handed->buf));
    }
    if (NPP_New(mime, &instance, NP_EMBED, attributes.count(), attributes.argn.data(),
                attributes.argv.data(), handed) != NPERR_NO_ERROR)
        return;
    NPWindow window = host_test::WindowRecord(plugin, 10, 10, 160, 121);
    NPP_SetWindow(&instance, &window);
    player.requestInstance = &instance;

    for (size_t i = attributeLines; i < lines.size(); ++i) {
        NPStream stream{};
        stream.url = lines[i].c_str();
        uint16_t type = 0;
        NPP_NewStream(&instance, mime, &stream, 0, &type);
        RequestNextAnimation();
        RequestAudio(&instance, kRequestMusic);
        RequestAudio(&instance, kRequestWave);
        NPP_DestroyStream(&instance, &stream, NPRES_DONE);
    }
    NPSavedData* back = nullptr;
    NPP_Destroy(&instance, &back);
    if (handed != nullptr && handed != back) {
        testing_support::CurrentTestHost().funcs.memfree(handed->buf);
        testing_support::CurrentTestHost().funcs.memfree(handed);
    }
    if (back != nullptr) {
        testing_support::CurrentTestHost().funcs.memfree(back->buf);
        testing_support::CurrentTestHost().funcs.memfree(back);
    }
}

}  // namespace

// Each input is an instance's life on a player just loaded, in the plug-in window placed and shown
// as the browser makes it: the library is shut down after it (releasing what it holds) and its
// state set as a fresh load leaves it, so that every input begins as the first did.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const HWND plugin = PluginWindow();
    SetWindowPos(plugin, 0, 10, 10, 320, 240, SWP_NOZORDER | SWP_SHOWWINDOW);
    testing_support::ResetTestHost();
    testing_support::InstallTestHostInPlayer();
    win16::RunMessagesFor(0);
    host_test::TakeBrowserMessages();
    Live(data, size, plugin);
    NP_SHUTDOWN();
    ResetPlayerLibrary();
    return 0;
}
