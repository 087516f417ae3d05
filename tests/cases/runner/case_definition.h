// One regression case as its folder's case.txt describes it: the arguments of `klavox render`,
// the files the build makes that the case copies in beside its own, whether the case's folder is
// served over HTTP for the run, and the frames whose pixels are checked one by one.
//
// case.txt holds one directive a line; a line whose first character that is not a space is '#'
// is a comment, as are empty lines:
//
//   render ARG...        arguments of `klavox render`, split at spaces; several lines add up.
//                        "{server}" stands for the HTTP server's address, http://127.0.0.1:PORT.
//   file NAME [DEST]     copy the built file or folder NAME to DEST in the case's folder (by
//                        default the same name; a folder's files go into DEST, by default the
//                        case's folder itself).
//   serve                serve the case's folder over HTTP on 127.0.0.1 during the run.
//   frames N|A-B ...     check the pixels of frame N, or of frames A to B; several lines add up.
//   fails MESSAGE        the run fails (status 1, after writing its frames) and writes MESSAGE,
//                        the rest of the line, as a line of its error output; several lines add
//                        up. "{server}" and "{case}" stand for the server and the run's folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace klxcases {

struct CaseFile {
    std::string name;         // under the folder of built case files
    std::string destination;  // relative to the case's folder; empty: the same name
};

struct CaseDefinition {
    std::vector<std::string> renderArguments;
    std::vector<CaseFile> files;
    bool serve = false;
    std::vector<int32_t> frames;       // ascending, each once
    std::vector<std::string> failure;  // the error output's lines of a run that fails
};

// Reads `text`, the contents of case.txt. On a mistake returns false with `error` naming the line
// ("case.txt:3: ...").
bool ParseCaseDefinition(const std::string& text, CaseDefinition* definition, std::string* error);

}  // namespace klxcases
