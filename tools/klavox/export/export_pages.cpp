/*
 * Builds the list of pages an export works through, from a folder, a list of URLs or a web
 * archive. Each of the three listing functions appends ExportPage records in a repeatable order
 * and leaves their names empty. NamePages then fills the names in that order, and ShardPages picks
 * indices by position, so machines sharing the work must list the same source to agree on both.
 * Folder and archive pages without a player are dropped here, while listed URLs are kept unfetched
 * with no playlist set.
 */
#include "tools/klavox/export/export_pages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "browser/archive/archive_date.h"
#include "browser/archive/archive_pages.h"
#include "browser/archive/opened_archives.h"
#include "browser/archive/web_archive.h"
#include "browser/html_page.h"
#include "browser/text_encoding.h"
#include "browser/url.h"

namespace {

namespace fs = std::filesystem;

// Bounds what PageName returns; the "-2" of NamePages and the outputs' extensions come on top.
constexpr size_t kMaxNameBytes = 80;
constexpr size_t kMaxListBytes = 64 << 20;

// Reads at most `limit` bytes and succeeds on longer files too, silently cut. A caller that must
// tell a cut file from a whole one asks for one byte more than it accepts.
bool ReadStart(const std::string& path, size_t limit, std::string& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes.resize(limit);
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    // Reaching the end before `limit` sets the fail and end bits but not the bad bit, so a short
    // or empty file is a success.
    if (in.bad()) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes.resize(static_cast<size_t>(in.gcount()));
    return true;
}

// Plain ASCII ranges, so the bytes of UTF-8 letters are refused whatever the locale. "_" is left
// out on purpose of the loop in PageName, which writes it only as a separator.
bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// FNV-1a, 32 bits: a short, stable mark of a URL for the names that had to be cut.
uint32_t Fnv1a(std::string_view text) {
    uint32_t h = 2166136261u;
    for (const char c : text) {
        // Without the cast, a signed char would extend its sign bit, and names with non-ASCII
        // bytes would differ between platforms.
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

// The playlist of the page's first player, with the page's title.
std::optional<PlayerPlaylist> PlaylistOf(const browser::archive::PlayerPage& page) {
    // Nullopt means no player at all, which callers keep apart from a player whose playlist is
    // empty.
    if (page.embeds.empty())
        return std::nullopt;
    PlayerPlaylist p;
    p.title = page.title;
    for (const browser::archive::PlaylistEntry& entry : page.embeds.front().playlist)
        p.music.push_back(!entry.midi.empty());
    return p;
}

bool IsHidden(const fs::path& p) {
    const std::string name = p.filename().string();
    return !name.empty() && name[0] == '.';
}

}  // namespace

std::optional<PlayerPlaylist> PlayersOfPage(std::string_view bytes,
                                            std::string_view declaredCharset) {
    return PlaylistOf(browser::archive::PlayersOfHtml(bytes, declaredCharset));
}

// The single false entry makes ClickSchedule return no clicks: there is no next entry to ask for
// and no music.
PlayerPlaylist BareFilePlaylist() {
    return PlayerPlaylist{{}, {false}};
}

bool ListFolderPages(const std::string& root, const std::string& skip,
                     std::vector<ExportPage>& pages, std::vector<std::string>& problems,
                     std::string& error) {
    std::error_code ec;
    const fs::path base(root);
    fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        error = "cannot list " + root + ": " + ec.message();
        return false;
    }
    std::vector<std::string> files;  // inside the folder, with "/" between the folders
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            problems.push_back("cannot list inside " + root + ": " + ec.message());
            break;
        }
        const fs::path& p = it->path();
        std::error_code same;
        // fs::equivalent compares the files themselves, so the output folder is recognised however
        // its path is spelled. When the comparison fails it returns false and the entry is kept.
        if (IsHidden(p) || (!skip.empty() && fs::equivalent(p, skip, same))) {
            // Skipping the folder's own entry is not enough: the iterator would still descend and
            // list the files inside it.
            if (it->is_directory(same))
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = browser::AsciiLower(p.extension().string());
        if ((ext == ".html" || ext == ".htm" || ext == ".nmz") && it->is_regular_file(same))
            files.push_back(p.lexically_relative(base).generic_string());
    }
    // Directory order is unspecified. Sorting gives every machine the same sequence, on which the
    // suffixes of NamePages and the shares of ShardPages depend.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        const std::string path = (base / file).string();
        ExportPage page;
        page.url = file;
        page.target = path;
        if (browser::AsciiLower(fs::path(file).extension().string()) == ".nmz") {
            page.playlist = BareFilePlaylist();
        } else {
            std::string bytes, why;
            // Only the start of the file is searched, so a player embedded beyond this limit is
            // not found.
            if (!ReadStart(path, 2 * browser::kMaxHtmlBytes, bytes, why)) {
                problems.push_back(why);
                continue;
            }
            page.playlist = PlayersOfPage(bytes, {});
            // A page that was read but holds no player is ordinary and is not reported as a
            // problem.
            if (!page.playlist)
                continue;
        }
        pages.push_back(std::move(page));
    }
    return true;
}

bool ListUrlPages(const std::string& list, std::vector<ExportPage>& pages, std::string& error) {
    std::string text;
    // The extra byte lets a list of exactly 64 MB pass while a longer one is noticed below.
    if (!ReadStart(list, kMaxListBytes + 1, text, error))
        return false;
    if (text.size() > kMaxListBytes) {
        error = list + " is longer than a list of URLs can be (64 MB)";
        return false;
    }
    std::set<std::string> listed;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        // Steps over the newline; for a last line without one this lands past the end and stops
        // the loop.
        at = end + 1;
        // The "\r" is trimmed as well, so lists with Windows line ends give the same URLs.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
        // Duplicates are judged on the trimmed text alone, so two spellings of one address remain
        // two pages.
        if (!listed.insert(line).second)
            continue;
        ExportPage page;
        page.url = line;
        page.target = line;
        const std::string scheme = browser::UrlScheme(line);
        if (!browser::LooksLikeUrl(line) || (!browser::IsWebScheme(scheme) && scheme != "file") ||
            line.size() > browser::kMaxUrlLength) {
            page.problem = "not an http:, https: or file: URL";
        }
        // A line with a problem is still added, so it takes a name and a place in the shares like
        // the others.
        pages.push_back(std::move(page));
    }
    return true;
}

bool ListArchivePages(const std::string& path, std::vector<ExportPage>& pages,
                      std::vector<std::string>& problems, std::string& error) {
    // Opened for the whole run: each page's job, forked from this process, finds the archive's
    // index made (a WARC without an index of its own is read through only once).
    const std::shared_ptr<browser::archive::WebArchive> archive =
        browser::archive::OpenArchiveShared(path, &error);
    if (!archive)
        return false;
    // Assigns rather than appends: whatever `problems` held before the call is replaced.
    problems = archive->Warnings();
    const std::vector<browser::archive::PlayerPage> captures =
        browser::archive::FindPlayerPages(*archive, &problems);
    std::set<std::string> listed;
    for (const browser::archive::PlayerPage& first : captures) {
        // The canonical URL joins different spellings of one page, and its first capture decides
        // its place in the order.
        if (!listed.insert(browser::CanonicalUrl(first.url)).second)
            continue;
        // A page captured more than once is the capture its replay shows; when that one holds
        // no player, neither does the page as it is replayed.
        const std::optional<size_t> shown =
            archive->Find(first.url, browser::archive::ReplayTime(*archive, first.url));
        if (!shown)
            continue;
        const int64_t date = archive->Capture(*shown).date;
        // `captures` came from a search for players, so no match on date and URL means the
        // replayed capture has none. A page with a player in 2020 and none in 2022 is dropped if
        // the replay shows 2022.
        const auto capture = std::find_if(captures.begin(), captures.end(), [&](const auto& c) {
            return c.date == date &&
                   browser::CanonicalUrl(c.url) == browser::CanonicalUrl(first.url);
        });
        if (capture == captures.end())
            continue;
        ExportPage page;
        page.url = capture->url;
        page.target = path;
        page.archiveUrl = capture->url;
        page.captured = browser::archive::IsoDate(date);
        page.playlist = PlaylistOf(*capture);
        pages.push_back(std::move(page));
    }
    return true;
}

std::string PageName(const std::string& url) {
    std::string s = url;
    if (browser::LooksLikeUrl(s)) {
        const size_t colon = s.find(':');
        s = s.substr(colon + 1);
        // The min covers a URL with nothing but slashes after the colon, where find_first_not_of
        // returns npos and substr would throw.
        s = s.substr(std::min(s.find_first_not_of('/'), s.size()));
    }
    s = s.substr(0, s.find('#'));
    const size_t question = s.find('?');
    std::string path = s.substr(0, question);
    const std::string query = question == std::string::npos ? "" : s.substr(question + 1);
    const std::string lower = browser::AsciiLower(path);
    for (const char* ext : {".html", ".htm"}) {
        if (lower.size() > std::strlen(ext) && lower.ends_with(ext)) {
            path.resize(path.size() - std::strlen(ext));
            break;
        }
    }
    if (path.empty() || path.back() == '/')
        path += "index";
    if (!query.empty())
        path += "_" + query;
    std::string name;
    for (const char c : path) {
        if (IsNameCharacter(c))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    // Reached when no character was accepted, as with a path written wholly in non-Latin letters.
    if (name.empty())
        name = "page";
    if (name.size() > kMaxNameBytes) {
        char mark[16];
        std::snprintf(mark, sizeof mark, "-%08x", static_cast<unsigned>(Fnv1a(url)));
        // The mark takes 9 bytes, leaving 71 of the name for 80 in all. It hashes the whole URL,
        // so long URLs alike in their first 71 name bytes still differ.
        name = name.substr(0, kMaxNameBytes - std::strlen(mark)) + mark;
    }
    return name;
}

void NamePages(std::vector<ExportPage>& pages) {
    std::set<std::string> taken;  // in lower case: a folder may not tell letter cases apart
    for (ExportPage& page : pages) {
        const std::string stem = PageName(page.url);
        std::string name = stem;
        // The insert both tests and claims the name, so a suffixed name is checked too: with "a-2"
        // and "a" taken, another "a" becomes "a-3".
        for (int n = 2; !taken.insert(browser::AsciiLower(name)).second; ++n)
            name = stem + "-" + std::to_string(n);
        page.name = name;
    }
}

// With 10 pages, share 2 of 4 takes indices 1, 5 and 9; a share beyond the number of pages is
// empty. The caller must keep k and n at 1 or more, since k of 0 would wrap around and n of 0
// would never advance.
std::vector<size_t> ShardPages(size_t count, int64_t k, int64_t n) {
    std::vector<size_t> mine;
    for (auto i = static_cast<size_t>(k - 1); i < count; i += static_cast<size_t>(n))
        mine.push_back(i);
    return mine;
}
