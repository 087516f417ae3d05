/*
 * Starts a player host, hands it one animation file and turns the loader's answer into lines on
 * the caller's stream. The loader's own banner texts come first as an explanation; the path is
 * examined only when there are none.
 */
#include "tools/klavox/animation_load.h"

#include "host/player_state.h"
#include "tools/klavox/nmz_summary.h"
#include "tools/klavox/regular_file.h"

namespace {

// Why the loader could not open `path` (it says nothing when it cannot).
std::string WhyNotOpened(const std::string& path) {
    // The size includes the terminating null, so a path of exactly kCurrentFileNameSize characters
    // is already too long.
    if (path.size() >= kCurrentFileNameSize)
        return "the path is longer than " + std::to_string(kCurrentFileNameSize - 1) +
               " characters";
    std::string why;
    if (!OpenRegularFile(path, why))
        return why;
    return "the player cannot open it";
}

}  // namespace

const PlayerHost* LoadAnimation(const PlayerHostConfig& config, const std::string& command,
                                const std::string& path, std::ostream& err) {
    const PlayerHost& host = StartPlayerHost(config);
    const int16_t result = DeliverAnimation(path.c_str());
    const std::vector<std::string> messages = TakeBannerMessages();
    // Both conditions are needed: a banner message means failure here even when the result is 0.
    if (result == 0 && messages.empty())
        return &host;
    if (messages.empty()) {
        err << "klavox " << command << ": cannot open " << path << ": " << WhyNotOpened(path)
            << "\n";
        return nullptr;
    }
    for (const std::string& m : messages) {
        const std::string meaning = ExplainLoaderMessage(m);
        err << "klavox " << command << ": " << path << ": " << m
            << (meaning.empty() ? "" : ": " + meaning) << "\n";
    }
    return nullptr;
}
