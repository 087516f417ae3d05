// The pages of a web archive that hold players: every captured HTML page (status 200) whose
// EMBED elements are of the player's type "application/x-KLAVOX" or name an ".nmz" file, with
// each player's size and the playlist its attributes make; and the page a replay opens first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browser/archive/web_archive.h"
#include "browser/html_page.h"

namespace browser::archive {

constexpr char kPlayerMimeType[] = "application/x-KLAVOX";

struct PlaylistEntry {
    std::string anim, midi, wave;
};

struct PlayerEmbed {
    int32_t width = -1;  // -1: not given
    int32_t height = -1;
    std::string type;
    std::string src;
    // Entry 0 is the embed's own file; each "anim" attribute starts the next entry, and "midi" and
    // "wave" name the music and sound of the entry they follow.
    std::vector<PlaylistEntry> playlist;
    std::string link;
};

struct PlayerPage {
    std::string url;  // as recorded
    int64_t date = 0;
    std::string title;
    std::vector<PlayerEmbed> embeds;
};

bool IsPlayerEmbed(const EmbedElement& embed);
PlayerEmbed DescribePlayerEmbed(const EmbedElement& embed);

// The title and the players of an HTML page's bytes, read in the character set its server named
// (`declaredCharset`, from Content-Type) or one the page names; the url and date are left empty.
PlayerPage PlayersOfHtml(std::string_view bytes, std::string_view declaredCharset);

// The time a replay of the page `url` looks near for it and its files: the date the package's
// page list gives the page, else the latest (INT64_MAX), as a wayback replay shows a page
// without a date of its own.
int64_t ReplayTime(const WebArchive& archive, const std::string& url);

// The captured pages holding players, in the order of their records (a page captured twice is
// listed twice), at most `limit`. Captures that cannot be read are named in `problems`.
std::vector<PlayerPage> FindPlayerPages(WebArchive& archive, std::vector<std::string>* problems,
                                        size_t limit = SIZE_MAX);

// The page a replay opens when none is named: the first the package lists, else the first
// captured page holding a player. False with `error` when there is neither.
bool DefaultArchivePage(WebArchive& archive, std::string* url, int64_t* date, std::string* error);

}  // namespace browser::archive
