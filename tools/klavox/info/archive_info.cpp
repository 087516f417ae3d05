/*
 * Describes a web archive for the info command, as text for people or as JSON for programs.
 * DescribeArchive opens the archive, gathers its warnings and the pages with players, and hands
 * the same data to DescribeAsText or AsJson. The two differ in how they show gaps: the text uses
 * "?" and "-", the JSON null and empty strings.
 */
#include "tools/klavox/info/archive_info.h"

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "browser/archive/archive_date.h"
#include "browser/archive/archive_pages.h"
#include "browser/archive/web_archive.h"
#include "tools/klavox/klavox_cli.h"

namespace {

using browser::archive::PlayerPage;

// A negative side means the size is not known; 0 is printed as a number.
std::string Size(int32_t side) {
    return side < 0 ? std::string("?") : std::to_string(side);
}

void DescribeAsText(const std::string& path, const browser::archive::WebArchive& a,
                    const std::vector<PlayerPage>& pages, std::ostream& out) {
    out << path << ": web archive, " << a.CaptureCount() << " capture"
        << (a.CaptureCount() == 1 ? "" : "s") << " ("
        << (a.IndexedFromCdxj() ? "indexed by indexes/index.cdxj" : "indexed from its records")
        << "), " << pages.size() << " page" << (pages.size() == 1 ? "" : "s") << " with players\n";
    for (const PlayerPage& page : pages) {
        out << "\n" << page.url << "\n";
        out << "  captured " << browser::archive::IsoDate(page.date);
        if (!page.title.empty())
            out << "  \"" << page.title << "\"";
        out << "\n";
        for (size_t i = 0; i < page.embeds.size(); ++i) {
            const auto& e = page.embeds[i];
            out << "  player " << i + 1 << ": " << Size(e.width) << " x " << Size(e.height);
            if (!e.type.empty())
                out << ", " << e.type;
            out << "\n";
            // Playlist entries are numbered from 0, whereas the players above are numbered from 1.
            for (size_t k = 0; k < e.playlist.size(); ++k) {
                const auto& entry = e.playlist[k];
                char line[64];
                // The width of 3 keeps the columns in line up to entry 999. Even a 20-digit index
                // fits the 64 bytes, and the file names go to the stream directly, so their length
                // does not matter.
                std::snprintf(line, sizeof line, "    %3zu  ", k);
                // The dash holds the place of a missing file, so the order anim, midi, wave can
                // still be read from a line.
                out << line << (entry.anim.empty() ? "-" : entry.anim) << "  "
                    << (entry.midi.empty() ? "-" : entry.midi) << "  "
                    << (entry.wave.empty() ? "-" : entry.wave) << "\n";
            }
            if (!e.link.empty())
                out << "    link " << e.link << "\n";
        }
    }
}

nlohmann::ordered_json AsJson(const std::string& path, const browser::archive::WebArchive& a,
                              const std::vector<PlayerPage>& pages,
                              const std::vector<std::string>& warnings) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const PlayerPage& page : pages) {
        nlohmann::ordered_json players = nlohmann::ordered_json::array();
        for (const auto& e : page.embeds) {
            nlohmann::ordered_json playlist = nlohmann::ordered_json::array();
            // A braced list of pairs that each start with a string becomes a JSON object, so each
            // entry here is an object with three keys.
            for (const auto& entry : e.playlist)
                playlist.push_back(
                    {{"anim", entry.anim}, {"midi", entry.midi}, {"wave", entry.wave}});
            nlohmann::ordered_json player;
            // An unknown side is written as null, so a program does not take -1 for a real width.
            player["width"] =
                e.width < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(e.width);
            player["height"] =
                e.height < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(e.height);
            player["type"] = e.type;
            player["src"] = e.src;
            player["playlist"] = playlist;
            player["link"] = e.link;
            players.push_back(player);
        }
        list.push_back({{"url", page.url},
                        {"captured", browser::archive::IsoDate(page.date)},
                        {"title", page.title},
                        {"players", players}});
    }
    // Text from the archive need not be UTF-8: bytes that are not come out as U+FFFD.
    return {{"archive", path},
            {"captures", a.CaptureCount()},
            {"index", a.IndexedFromCdxj() ? "cdxj" : "records"},
            {"warnings", warnings},
            {"pages", list}};
}

}  // namespace

int DescribeArchive(const std::string& path, bool json, std::ostream& out, std::ostream& err) {
    std::string error;
    std::unique_ptr<browser::archive::WebArchive> a =
        browser::archive::WebArchive::Open(path, &error);
    // A null pointer is the sign of failure, and the reason is then in `error`.
    if (!a) {
        err << "klavox info: " << error << "\n";
        return kExitFailure;
    }
    // A copy, because FindPlayerPages is given the list to add its own warnings to. It must run
    // before either form is written, or those would be missing.
    std::vector<std::string> warnings = a->Warnings();
    const std::vector<PlayerPage> pages = browser::archive::FindPlayerPages(*a, &warnings);
    if (json) {
        // The replace handler matters here: with the default one, a title in another encoding
        // would make dump throw and the command would print nothing.
        out << AsJson(path, *a, pages, warnings)
                   .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
            << "\n";
        // The warnings are already inside the JSON, so nothing goes to `err` in this form.
        return kExitOk;
    }
    DescribeAsText(path, *a, pages, out);
    for (const std::string& w : warnings)
        err << "klavox info: " << path << ": warning: " << w << "\n";
    // Warnings do not change the exit status; only an archive that cannot be opened does.
    return kExitOk;
}
