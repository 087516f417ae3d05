// What `klavox export` keeps in its output folder: a record for every page it has tried (what
// it was, how the job ended, the outputs it made), from which a rerun knows the pages already
// done, and the index.html and manifest.json made from all the records.
//
// A page's record is written once its outputs are in place, under a name of its own and moved
// in whole, so a record never names an output that is not all there: a page counts as done when
// its record says so, was made with the same settings, and every output it names is present
// with the size (or the frames) the record gives. An interrupted job leaves no record.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tools/klavox/export/export_page_job.h"
#include "tools/klavox/export/export_pages.h"

using Json = nlohmann::ordered_json;

// The folder inside the output folder that holds the records (and each running job's log).
constexpr char kRecordFolder[] = ".klavox-export";

enum class PageStatus { Done, Failed, NoPlayer };

struct PageRecord {
    std::string name;
    std::string url;
    std::string title;
    std::optional<std::string> captured;  // when the page was captured, where that is known
    PageStatus status = PageStatus::Failed;
    int exitStatus = 0;
    double seconds = 0;  // the outputs' length; 0 when none were made
    PageOutputs outputs;
    int64_t mainBytes = -1;    // the video or GIF; for a folder of frames, its frames
    int64_t posterBytes = -1;  // -1: no such output
    std::vector<std::string> errors;
    Json settings;  // what the outputs were made with
};

// The settings as a record keeps them: everything that shapes a page's outputs.
Json SettingsJson(const ExportSettings& settings);

// The record of a page whose job has ended with `status` (the render's exit status, or
// kExitNoPlayer), the outputs measured in the folder `dir`; `messages` is what the job wrote.
PageRecord RecordOfJob(const ExportPage& page, const ExportSettings& settings,
                       const std::string& dir, int status, const std::string& messages);
// The record of a page that cannot be exported: failed with `why`.
PageRecord FailedRecord(const ExportPage& page, const ExportSettings& settings,
                        const std::string& why);

Json RecordJson(const PageRecord& record);
bool RecordFromJson(const Json& json, PageRecord& record);

// The record folder's path, made when missing; false with `error` when it cannot be.
bool MakeRecordFolder(const std::string& dir, std::string& error);
// Writes the record in whole; false with `error`.
bool WriteRecord(const std::string& dir, const PageRecord& record, std::string& error);
// The record kept for the page of this name and URL, if there is one.
std::optional<PageRecord> ReadRecord(const std::string& dir, const ExportPage& page);
// Where the job of the page writes its messages while it runs.
std::string JobLogPath(const std::string& dir, const std::string& name);

// Whether the record shows the page done with these settings, its outputs all there: the job
// need not run again. A page without a player counts as done too.
bool IsDone(const PageRecord& record, const Json& settings, const std::string& dir);

// Writes dir/manifest.json and dir/index.html from the records of `pages` (every page of the
// source, in its order: the records of other machines' shares are in the folder too when it is
// shared). False with `error` when they cannot be written.
bool WriteManifestAndIndex(const std::string& dir, const std::vector<ExportPage>& pages,
                           std::string& error);
