/*
 * Finds the captured pages that embed a player and describes their players. FindPlayerPages walks
 * the captures and hands each suitable body to PlayersOfHtml, which decodes and parses it, picks
 * embeds with IsPlayerEmbed and builds them with DescribePlayerEmbed. DefaultArchivePage falls
 * back on that search when the package lists no pages.
 */
#include "browser/archive/archive_pages.h"

#include <strings.h>

#include <algorithm>

#include "browser/fetch.h"
#include "browser/text_encoding.h"
#include "browser/url.h"

namespace browser::archive {

namespace {

// Entries of the player's playlists, as its attributes fill them.
constexpr size_t kPlaylistEntries = 255;
constexpr size_t kAttributesRead = 256;

}  // namespace

// The type is compared without regard to case. The base URL only gives a relative src such as
// "intro.nmz" something to resolve against; nothing is fetched from it.
bool IsPlayerEmbed(const EmbedElement& e) {
    return ::strcasecmp(e.type.c_str(), kPlayerMimeType) == 0 ||
           (!e.src.empty() && UrlExtension(ResolveUrl("http://page.invalid/", e.src)) == "nmz");
}

PlayerEmbed DescribePlayerEmbed(const EmbedElement& e) {
    PlayerEmbed p;
    p.width = e.width;
    p.height = e.height;
    p.type = e.type;
    p.src = e.src;
    // Added even when src is empty, so back() below has an entry to refer to.
    p.playlist.push_back(PlaylistEntry{e.src, {}, {}});
    // Attributes of other names count toward this limit too.
    const size_t count = std::min(e.attributes.size(), kAttributesRead);
    for (size_t i = 0; i < count; ++i) {
        const std::string name = AsciiLower(e.attributes[i].name);
        const std::string& value = e.attributes[i].value;
        // Order matters: src "a", midi "m", anim "b", wave "w" gives the entries {a, m, none} and
        // {b, none, w}. A repeated "link" keeps its last value.
        if (name == "anim" && p.playlist.size() < kPlaylistEntries)
            p.playlist.push_back(PlaylistEntry{value, {}, {}});
        else if (name == "midi")
            p.playlist.back().midi = value;
        else if (name == "wave")
            p.playlist.back().wave = value;
        else if (name == "link")
            p.link = value;
    }
    return p;
}

PlayerPage PlayersOfHtml(std::string_view bytes, std::string_view declaredCharset) {
    // Cut before decoding, which bounds the work an oversized body can cause.
    bytes = bytes.substr(0, std::min(bytes.size(), 2 * kMaxHtmlBytes));
    const PageDocument doc = ParsePage(PageTextToUtf8(bytes, PageCharset(bytes, declaredCharset)));
    PlayerPage page;
    for (const EmbedElement& e : doc.embeds) {
        if (IsPlayerEmbed(e))
            page.embeds.push_back(DescribePlayerEmbed(e));
    }
    page.title = doc.title;
    return page;
}

int64_t ReplayTime(const WebArchive& archive, const std::string& url) {
    for (const ListedPage& listed : archive.ListedPages()) {
        // Both URLs are made canonical, so different spellings of one address can match. An
        // undated entry is passed over, and a later dated one may still match.
        if (listed.date != 0 && CanonicalUrl(listed.url) == CanonicalUrl(url))
            return listed.date;
    }
    return INT64_MAX;
}

std::vector<PlayerPage> FindPlayerPages(WebArchive& archive, std::vector<std::string>* problems,
                                        size_t limit) {
    std::vector<PlayerPage> pages;
    const FetchLimits limits;
    // The limit counts pages found, not captures tried, and is tested before the next read, so a
    // limit of 1 reads nothing after the first match.
    for (size_t i = 0; i < archive.CaptureCount() && pages.size() < limit; ++i) {
        const CaptureInfo info = archive.Capture(i);
        // Tested on the capture's listing, before the cost of reading its body.
        if (!info.html || info.status != 200)
            continue;
        ArchivedResponse r;
        std::string error;
        // One unreadable capture is noted and does not end the search.
        if (!archive.Read(i, static_cast<uint64_t>(limits.maxBytes), &r, &error)) {
            problems->push_back(error);
            continue;
        }
        std::string mime, charset;
        SplitContentType(r.Field("Content-Type"), &mime, &charset);
        PlayerPage page = PlayersOfHtml(
            std::string_view(reinterpret_cast<const char*>(r.body.data()), r.body.size()), charset);
        if (page.embeds.empty())
            continue;
        page.url = r.url;
        page.date = r.date;
        pages.push_back(std::move(page));
    }
    return pages;
}

bool DefaultArchivePage(WebArchive& archive, std::string* url, int64_t* date, std::string* error) {
    if (!archive.ListedPages().empty()) {
        const ListedPage& first = archive.ListedPages().front();
        *url = first.url;
        // An undated page is looked up near INT64_MAX, which asks for its latest capture. When the
        // archive holds no capture of the page, its listed date is returned, and the result is
        // still true.
        const std::optional<size_t> capture =
            archive.Find(first.url, first.date != 0 ? first.date : INT64_MAX);
        *date = capture ? archive.Capture(*capture).date : first.date;
        return true;
    }
    std::vector<std::string> problems;
    // The problems serve only the message, which quotes the first of them.
    const std::vector<PlayerPage> pages = FindPlayerPages(archive, &problems, 1);
    if (pages.empty()) {
        *error = archive.Path() + ": no captured page holds a player" +
                 (problems.empty() ? std::string() : " (" + problems.front() + ")");
        return false;
    }
    *url = pages.front().url;
    *date = pages.front().date;
    return true;
}

}  // namespace browser::archive
