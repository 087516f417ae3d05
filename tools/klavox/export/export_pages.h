// The pages of `klavox export`: what a source (a folder, a list of URLs, a web archive) holds,
// which of its pages hold players, the name each page's outputs take in the output folder, and the
// share of the pages one machine of many takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a page's first player plays: for each entry of its playlist, whether it names music.
// The clicks of an export's schedule go to that player.
struct PlayerPlaylist {
    std::string title;        // the page's title; empty when it has none
    std::vector<bool> music;  // one a playlist entry, from the embed's own file on
};

struct ExportPage {
    // The page as the manifest names it: its path inside the folder, or its URL as listed or
    // as captured.
    std::string url;
    // What the browser opens: a path or a URL, or the web archive that holds the page.
    std::string target;
    std::string archiveUrl;  // for a page of an archive: its URL there
    // When the page was captured ("2024-05-01T10:00:00Z"), where that is known.
    std::optional<std::string> captured;
    // The playlist of its first player, once known to hold one. A URL of a list is not fetched
    // while the pages are listed: its job fetches it and finds out.
    std::optional<PlayerPlaylist> playlist;
    // Why the page cannot be exported at all (a line of a list that is no URL); empty when it can.
    std::string problem;
    // The stem of its outputs' names in the output folder, unique among the source's pages:
    // letters, digits, "-" and "_" only, so that no name leaves the folder or hides there.
    std::string name;
};

// Whether the HTML page `bytes` (in the character set its server named, `declaredCharset`, or
// one the page names) holds a player: an embed of the player's type or naming an ".nmz" file.
// The playlist of the first such embed, or nullopt.
std::optional<PlayerPlaylist> PlayersOfPage(std::string_view bytes,
                                            std::string_view declaredCharset);

// The playlist of a bare animation file shown as a whole page: its one entry, without music.
PlayerPlaylist BareFilePlaylist();

// Every page of the folder `root` that holds a player, and every ".nmz" file in it, in the order
// of their paths; hidden files and folders and the folder `skip` (the output, when it lies
// inside) are passed over. Files that cannot be read are named in `problems`. False with `error`
// when `root` cannot be listed.
bool ListFolderPages(const std::string& root, const std::string& skip,
                     std::vector<ExportPage>& pages, std::vector<std::string>& problems,
                     std::string& error);

// The captured pages of a web archive (.warc, .warc.gz, .wacz) that hold players, each URL once,
// in the order of its first capture: as its replay shows it (the capture the package lists, else
// the latest one), with that capture's date. Captures that cannot be read are named in
// `problems`. False with `error` when the archive cannot be opened.
bool ListArchivePages(const std::string& path, std::vector<ExportPage>& pages,
                      std::vector<std::string>& problems, std::string& error);

// The URLs of a list, one a line (blank lines and lines starting with "#" are passed over), each
// listed once, in their order. A line that is no http:, https: or file: URL is a page with a
// problem. False with `error` when the list cannot be read.
bool ListUrlPages(const std::string& list, std::vector<ExportPage>& pages, std::string& error);

// Gives every page its name, from its URL (the scheme left out, ".html" dropped, every other
// character than a letter, digit or "-" a "_", long names cut and told apart by a hash of the
// URL); a name met before, in any letter case, gets "-2", "-3", ... in the pages' order, so every
// machine that lists the same source names its pages alike.
void NamePages(std::vector<ExportPage>& pages);
std::string PageName(const std::string& url);

// The pages of share `k` of `n` (1 <= k <= n): every n-th page from the k-th, as indices.
std::vector<size_t> ShardPages(size_t count, int64_t k, int64_t n);
