/*
 * Turns the end of each export job into a JSON record on disk, reads those records back, and
 * builds manifest.json and index.html from them. RecordOfJob or FailedRecord fills a PageRecord,
 * RecordJson and WriteRecord store it, and ReadRecord with RecordFromJson brings it back so that
 * IsDone can tell whether a job may be skipped. No state is held here between calls: whatever must
 * last lies in the output folder. What is written goes through an OutputStaging, and its Commit
 * comes last, after every text has been written.
 */
#include "tools/klavox/export/export_records.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "tools/klavox/outputs/output_staging.h"
#include "tools/klavox/outputs/render_sink.h"
#include "tools/klavox/shared/html_text.h"

namespace {

constexpr size_t kMaxErrorLines = 20;
constexpr size_t kMaxErrorBytes = 500;

const char* StatusName(PageStatus s) {
    switch (s) {
        case PageStatus::Done:
            return "done";
        case PageStatus::NoPlayer:
            return "no player";
        case PageStatus::Failed:
            break;
    }
    // Failed leaves the switch to end here, so a string comes back even for a value outside the
    // enumeration. RecordFromJson matches these same words, so a change here must be made there
    // too.
    return "failed";
}

std::string Folder(const std::string& dir) {
    return dir + "/" + kRecordFolder;
}

std::string RecordPath(const std::string& dir, const std::string& name) {
    return Folder(dir) + "/" + name + ".json";
}

// The size of a regular file, -1 when there is none.
int64_t FileBytes(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts, while a folder gives -1. An
    // empty file gives 0 and counts as present.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

// How many frames lie in the folder, one after the other from the first.
int64_t FramesIn(const std::string& folder, int64_t atMost) {
    // The count stops at the first gap: with frames 0, 1 and 3 in the folder the result is 2.
    // Frames at or beyond atMost are not looked at, so leftovers of a longer run change nothing.
    int64_t k = 0;
    while (k < atMost && FileBytes(folder + "/" + FrameName(static_cast<int32_t>(k))) >= 0)
        ++k;
    return k;
}

std::string MainKind(const PageOutputs& o) {
    // The folder flag is tested before the name's ending. Of these words only "frames" is treated
    // specially by RecordFromJson; "gif" and "video" are both read back as a plain file.
    if (o.folder)
        return "frames";
    return o.main.ends_with(".gif") ? "gif" : "video";
}

// The lines of the job's messages, without the name of the command that wrote them.
std::vector<std::string> ErrorLines(const std::string& messages) {
    std::vector<std::string> lines;
    std::istringstream in(messages);
    for (std::string line; std::getline(in, line);) {
        // A line that holds only a carriage return is blank too, so output with CRLF endings adds
        // no empty messages.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // Each prefix is tried once, in this order: "klavox render: klavox export: x" becomes "x",
        // but with the two swapped "klavox render: x" is left.
        for (const std::string_view command : {"klavox render: ", "klavox export: "}) {
            if (line.starts_with(command))
                line.erase(0, command.size());
        }
        // The 21st line that is not blank overwrites the 20th with "..." and ends the reading, so
        // 25 such lines give 19 messages and the mark, never more than 20 entries.
        if (lines.size() == kMaxErrorLines) {
            lines.back() = "...";
            break;
        }
        // The cut counts bytes and can split a UTF-8 character; Dump then writes the broken part
        // as U+FFFD.
        lines.push_back(line.substr(0, kMaxErrorBytes));
    }
    return lines;
}

bool ReadText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    // For an empty file this insertion sets the failbit of s, yet str() still gives an empty
    // string and the call succeeds. ReadRecord then drops the file because it does not parse.
    s << in.rdbuf();
    text = s.str();
    return true;
}

bool WriteText(OutputStaging& staging, const std::string& path, const std::string& text,
               std::string& error) {
    // The text goes to the path StageFile hands back, and the caller must still Commit. Errors
    // name the final path, which is the one the user knows.
    const std::string staged = staging.StageFile(path);
    std::ofstream out(staged, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes what is still buffered, so a full disk may show only here; the stream is
    // tested after it for that reason.
    out.close();
    if (!out) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// With the default handler dump throws on bytes that are not UTF-8, which titles and messages may
// contain. The replace handler writes U+FFFD instead.
std::string Dump(const Json& json) {
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// Done pages become figures and failed ones list items, while pages without a player appear in
// neither. With 10 source pages, of which 7 are done, 1 failed, 1 has no player and 1 has no
// record, the text says "7 of the source's 10" and lists one failure.
std::string IndexHtml(const std::vector<PageRecord>& records, size_t sourcePages) {
    std::string shown, failed;
    size_t done = 0;
    for (const PageRecord& r : records) {
        const std::string caption = EscapeHtml(r.title.empty() ? r.url : r.title);
        if (r.status == PageStatus::Done) {
            ++done;
            // The names are letters, digits, "-", "_" and ".": links as they are.
            const std::string link = r.outputs.main + (r.outputs.folder ? "/" : "");
            shown += "<figure><a href=\"" + link + "\"><img src=\"" + r.outputs.poster +
                     "\" alt=\"\"></a>\n<figcaption><a href=\"" + link + "\">" + caption +
                     "</a><br>" + EscapeHtml(r.url) + "<br>" + SecondsText(r.seconds) +
                     (r.captured ? ", captured " + EscapeHtml(*r.captured) : "") +
                     "</figcaption></figure>\n";
        } else if (r.status == PageStatus::Failed) {
            failed += "<li>" + EscapeHtml(r.url) + ": " +
                      EscapeHtml(r.errors.empty() ? "failed" : r.errors.front()) + "</li>\n";
        }
    }
    std::string html =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Exported pages</title>\n<style>\n"
        "body { font-family: sans-serif; background: #202428; color: #e8e8e8; }\n"
        "figure { display: inline-block; vertical-align: top; margin: 8px; max-width: 330px; }\n"
        "img { max-width: 320px; border: 1px solid #606060; }\n"
        "a { color: #a0d0ff; }\n</style>\n</head>\n<body>\n<h1>Exported pages</h1>\n<p>" +
        std::to_string(done) + " of the source's " + std::to_string(sourcePages) +
        " pages exported.</p>\n" + shown;
    if (!failed.empty())
        html += "<h2>Not exported</h2>\n<ul>\n" + failed + "</ul>\n";
    return html + "</body>\n</html>\n";
}

}  // namespace

// IsDone compares this whole value with the one in a record, so adding, renaming or reordering a
// key makes earlier records count as not done. Order matters because ordered_json compares objects
// entry by entry.
Json SettingsJson(const ExportSettings& s) {
    Json json;
    json["format"] = s.format;
    json["seconds"] = static_cast<double>(s.frames) * kTickMs / 1000.0;
    json["walk"] = s.walk;
    json["music"] = s.music;
    json["render"] = s.renderOptions;
    return json;
}

PageRecord RecordOfJob(const ExportPage& page, const ExportSettings& settings,
                       const std::string& dir, int status, const std::string& messages) {
    // The record starts as Failed and becomes Done only at the very end, so each early return in
    // between leaves a failure. The empty reason adds no message of its own.
    PageRecord r = FailedRecord(page, settings, {});
    r.exitStatus = status;
    // A page without a player is not an error: the exit status is kept as 0, the messages are
    // dropped and no outputs are named.
    if (status == kExitNoPlayer) {
        r.status = PageStatus::NoPlayer;
        r.exitStatus = 0;
        return r;
    }
    r.outputs = OutputsOf(page.name, settings.format);
    if (status != 0) {
        r.errors = ErrorLines(messages);
        // A job may end without writing a word, for example when it is killed. Status 137 then
        // gives "the render ended with status 137", so a failed render has at least one message.
        if (r.errors.empty())
            r.errors.push_back("the render ended with status " + std::to_string(status));
        return r;
    }
    const std::string main = dir + "/" + r.outputs.main;
    // For a folder mainBytes holds a number of frames, not bytes. FramesIn is capped at
    // settings.frames, so it reaches that number only when no frame is missing.
    r.mainBytes = r.outputs.folder ? FramesIn(main, settings.frames) : FileBytes(main);
    r.posterBytes = FileBytes(dir + "/" + r.outputs.poster);
    // 119 of 120 frames, or a missing poster, makes the page Failed although exitStatus stays 0;
    // readers must go by status, not by the exit status.
    if ((r.outputs.folder && r.mainBytes != settings.frames) || r.mainBytes < 0 ||
        r.posterBytes < 0) {
        r.errors.push_back("the render ended well, but its outputs are not all in " + dir);
        return r;
    }
    r.status = PageStatus::Done;
    r.seconds = static_cast<double>(settings.frames) * kTickMs / 1000.0;
    return r;
}

// Also the starting point of RecordOfJob, which passes no reason. Without a playlist the title
// stays empty; RecordJson then writes null and IndexHtml shows the URL instead.
PageRecord FailedRecord(const ExportPage& page, const ExportSettings& settings,
                        const std::string& why) {
    PageRecord r;
    r.name = page.name;
    r.url = page.url;
    r.captured = page.captured;
    if (page.playlist)
        r.title = page.playlist->title;
    r.status = PageStatus::Failed;
    r.exitStatus = 1;
    if (!why.empty())
        r.errors.push_back(why);
    r.settings = SettingsJson(settings);
    return r;
}

Json RecordJson(const PageRecord& r) {
    Json json;
    json["name"] = r.name;
    json["url"] = r.url;
    // Null stands for "not known", both for an empty title and for a missing capture date.
    json["title"] = r.title.empty() ? Json() : Json(r.title);
    json["captured"] = r.captured ? Json(*r.captured) : Json();
    json["status"] = StatusName(r.status);
    json["exit_status"] = r.exitStatus;
    Json outputs = Json::array();
    // Outputs and length are stored only for a page that is done. For the others a reader finds
    // null seconds and an empty list, so the fields keep their defaults of 0 and -1.
    if (r.status == PageStatus::Done) {
        json["seconds"] = r.seconds;
        Json main;
        main["kind"] = MainKind(r.outputs);
        if (r.outputs.folder) {
            main["folder"] = r.outputs.main;
            // The key is "frames" rather than "bytes" here because mainBytes counts frames for a
            // folder. RecordFromJson chooses its keys by the same rule.
            main["frames"] = r.mainBytes;
        } else {
            main["file"] = r.outputs.main;
            main["bytes"] = r.mainBytes;
        }
        outputs.push_back(main);
        Json poster;
        poster["kind"] = "poster";
        poster["file"] = r.outputs.poster;
        poster["bytes"] = r.posterBytes;
        outputs.push_back(poster);
    } else {
        json["seconds"] = Json();
    }
    json["outputs"] = outputs;
    json["errors"] = r.errors;
    json["settings"] = r.settings;
    return json;
}

// Expects a fresh PageRecord: errors are appended, and a field whose key is missing is left as it
// was. The five texts must be present as string or null; exit status, seconds, errors, settings
// and outputs may be absent. After false the record can be half filled and must be dropped.
bool RecordFromJson(const Json& json, PageRecord& r) {
    if (!json.is_object())
        return false;
    const auto text = [&](const char* key, std::string& to) {
        const auto it = json.find(key);
        if (it == json.end() || !(it->is_string() || it->is_null()))
            return false;
        to = it->is_string() ? it->get<std::string>() : std::string();
        return true;
    };
    std::string status, captured;
    if (!text("name", r.name) || !text("url", r.url) || !text("title", r.title) ||
        !text("status", status) || !text("captured", captured)) {
        return false;
    }
    // The helper turns null into an empty string, so the type is looked at again to keep "no date"
    // apart from an empty one.
    if (json.contains("captured") && json["captured"].is_string())
        r.captured = captured;
    if (status == "done")
        r.status = PageStatus::Done;
    else if (status == "no player")
        r.status = PageStatus::NoPlayer;
    else
        r.status = PageStatus::Failed;
    if (json.contains("exit_status") && json["exit_status"].is_number_integer())
        r.exitStatus = json["exit_status"].get<int>();
    if (json.contains("seconds") && json["seconds"].is_number())
        r.seconds = json["seconds"].get<double>();
    if (json.contains("errors") && json["errors"].is_array()) {
        for (const Json& e : json["errors"]) {
            if (e.is_string())
                r.errors.push_back(e.get<std::string>());
        }
    }
    // A record without settings gets null, which never equals the object SettingsJson builds, so
    // IsDone refuses it and the page runs again.
    r.settings = json.contains("settings") ? json["settings"] : Json();
    if (json.contains("outputs") && json["outputs"].is_array()) {
        for (const Json& o : json["outputs"]) {
            // One malformed entry refuses the whole record, and ReadRecord then behaves as if
            // there were none.
            if (!o.is_object() || !o.contains("kind") || !o["kind"].is_string())
                return false;
            const std::string kind = o["kind"].get<std::string>();
            const char* nameKey = kind == "frames" ? "folder" : "file";
            const char* sizeKey = kind == "frames" ? "frames" : "bytes";
            if (!o.contains(nameKey) || !o[nameKey].is_string() || !o.contains(sizeKey) ||
                !o[sizeKey].is_number_integer()) {
                return false;
            }
            if (kind == "poster") {
                r.outputs.poster = o[nameKey].get<std::string>();
                r.posterBytes = o[sizeKey].get<int64_t>();
            } else {
                r.outputs.main = o[nameKey].get<std::string>();
                r.outputs.folder = kind == "frames";
                r.mainBytes = o[sizeKey].get<int64_t>();
            }
        }
    }
    return true;
}

bool MakeRecordFolder(const std::string& dir, std::string& error) {
    const std::string folder = Folder(dir);
    // A folder left by an earlier run is fine, hence EEXIST passes. Only the last level is made,
    // so `dir` itself must already exist.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        error = "cannot make " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool WriteRecord(const std::string& dir, const PageRecord& record, std::string& error) {
    OutputStaging staging;
    return WriteText(staging, RecordPath(dir, record.name), Dump(RecordJson(record)), error) &&
           staging.Commit(error);
}

std::optional<PageRecord> ReadRecord(const std::string& dir, const ExportPage& page) {
    std::string text;
    if (!ReadText(RecordPath(dir, page.name), text))
        return std::nullopt;
    // The false turns exceptions off: text that is not JSON gives a discarded value, which is
    // tested below.
    const Json json = Json::parse(text, nullptr, false);
    PageRecord r;
    // Both name and URL must match, so a record left under this name by another page is not taken
    // for this one.
    if (json.is_discarded() || !RecordFromJson(json, r) || r.name != page.name ||
        r.url != page.url) {
        return std::nullopt;
    }
    return r;
}

std::string JobLogPath(const std::string& dir, const std::string& name) {
    return Folder(dir) + "/" + name + ".log";
}

bool IsDone(const PageRecord& r, const Json& settings, const std::string& dir) {
    // Compared before the status, so a "no player" result also counts only under the same
    // settings.
    if (r.settings != settings)
        return false;
    if (r.status == PageStatus::NoPlayer)
        return true;
    // The outputs named are the page's own.
    const PageOutputs own = OutputsOf(r.name, settings.value("format", std::string()));
    if (r.status != PageStatus::Done || r.outputs.main != own.main ||
        r.outputs.poster != own.poster || r.outputs.folder != own.folder) {
        return false;
    }
    const std::string main = dir + "/" + r.outputs.main;
    // The recorded count is both the cap and the goal: with 120 recorded and frame 57 missing,
    // FramesIn returns 57 and the page is not done.
    const bool mainThere = r.outputs.folder ? FramesIn(main, r.mainBytes) == r.mainBytes
                                            : FileBytes(main) == r.mainBytes;
    return mainThere && FileBytes(dir + "/" + r.outputs.poster) == r.posterBytes;
}

bool WriteManifestAndIndex(const std::string& dir, const std::vector<ExportPage>& pages,
                           std::string& error) {
    std::vector<PageRecord> records;
    Json list = Json::array();
    for (const ExportPage& page : pages) {
        // Records are read again from disk, in page order. A page without a usable one is skipped,
        // yet source_pages still counts it.
        if (std::optional<PageRecord> r = ReadRecord(dir, page)) {
            // The JSON is made before the record is moved from on the next line.
            list.push_back(RecordJson(*r));
            records.push_back(std::move(*r));
        }
    }
    Json manifest;
    manifest["source_pages"] = pages.size();
    manifest["pages"] = list;
    OutputStaging staging;
    // Both files share one staging and one Commit, which is not reached when either text could not
    // be written.
    return WriteText(staging, dir + "/manifest.json", Dump(manifest), error) &&
           WriteText(staging, dir + "/index.html", IndexHtml(records, pages.size()), error) &&
           staging.Commit(error);
}
