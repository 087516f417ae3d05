/*
 * Reads the text of a case.txt into a CaseDefinition, one directive a line, and stops at the first
 * bad line with a message giving its number. Each line is split into words, the first word picks
 * the directive, and small helpers check frame numbers and paths. Directives may come in any order
 * and repeat, their values adding up. After the last line it requires render arguments and puts
 * the frames in order.
 */
#include "tests/cases/runner/case_definition.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace klxcases {

namespace {

constexpr int32_t kMaxFrame = 89999;  // klavox render writes at most 90,000 frames

// Splits at any run of white space; there is no quoting, so a single argument or file name can't
// contain a space.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The whole word must be a number: "12x" fails because parsing stops before the end, and an empty
// word or an overflowing number fails through the error code.
bool ParseFrame(const std::string& text, int32_t* frame) {
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, *frame);
    return ec == std::errc() && at == end && *frame >= 0 && *frame <= kMaxFrame;
}

// "N" or "A-B" with A <= B.
bool ParseFrames(const std::string& word, std::vector<int32_t>* frames) {
    // Splits at the first dash, so "-5" fails on its empty first half and "1-2-3" on its second
    // half, "2-3".
    const size_t dash = word.find('-');
    int32_t first = 0, last = 0;
    if (dash == std::string::npos) {
        if (!ParseFrame(word, &first))
            return false;
        last = first;
    } else if (!ParseFrame(word.substr(0, dash), &first) ||
               !ParseFrame(word.substr(dash + 1), &last) || last < first) {
        return false;
    }
    // ParseFrame has bounded both ends, so one word adds at most 90,000 entries.
    for (int32_t k = first; k <= last; ++k)
        frames->push_back(k);
    return true;
}

// A path inside the case's folder: relative, and never climbing out of it.
bool StaysInside(const std::string& path) {
    if (path.empty() || path.front() == '/')
        return false;
    std::istringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');) {
        // Only a whole segment counts: "a..b" passes, while "a/../b" is refused although it would
        // end up inside.
        if (part == "..")
            return false;
    }
    return true;
}

}  // namespace

// Clears the definition first. On failure it returns false with the error set, and the definition
// may hold what the earlier lines gave.
bool ParseCaseDefinition(const std::string& text, CaseDefinition* definition, std::string* error) {
    *definition = {};
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        // Returns false so that a caller can report and leave in one statement.
        const auto fail = [&](const std::string& why) {
            *error = "case.txt:" + std::to_string(number) + ": " + why;
            return false;
        };
        const std::vector<std::string> words = Words(line);
        if (words.empty() || words[0].front() == '#')
            continue;
        const std::string& directive = words[0];
        if (directive == "render") {
            for (size_t i = 1; i < words.size(); ++i) {
                // Both spellings are caught, the option as its own word and the option joined to
                // its value by "=".
                if (words[i] == "--out" || words[i] == "--events" ||
                    words[i].starts_with("--out=") || words[i].starts_with("--events=")) {
                    return fail("the runner gives --out and --events itself");
                }
                definition->renderArguments.push_back(words[i]);
            }
        } else if (directive == "file") {
            if (words.size() < 2 || words.size() > 3)
                return fail("give 'file NAME' or 'file NAME DESTINATION'");
            CaseFile file{words[1], words.size() == 3 ? words[2] : ""};
            if (!StaysInside(file.name) ||
                (!file.destination.empty() && !StaysInside(file.destination)))
                return fail("a file's name and destination are relative paths without '..'");
            definition->files.push_back(file);
        } else if (directive == "serve") {
            if (words.size() != 1)
                return fail("'serve' takes nothing after it");
            definition->serve = true;
        } else if (directive == "frames") {
            if (words.size() < 2)
                return fail("give the frames to check: numbers from 0, or ranges A-B");
            for (size_t i = 1; i < words.size(); ++i) {
                if (!ParseFrames(words[i], &definition->frames))
                    return fail("'" + words[i] + "' is no frame (0 to 89999) or range A-B");
            }
        } else if (directive == "fails") {
            // Takes the rest of the raw line, not the split words, so spacing inside the message
            // survives. Only white space can precede the directive, so the first match is the
            // directive itself, and 5 is its length.
            const size_t at = line.find("fails") + 5;
            const size_t start = line.find_first_not_of(' ', at);
            if (start == std::string::npos)
                return fail("give the line the failing run writes on its error output");
            definition->failure.push_back(line.substr(start));
        } else {
            return fail("unknown directive '" + directive +
                        "'; a line begins with render, file, serve, frames or fails");
        }
    }
    // A bare "render" adds no arguments and so doesn't satisfy this.
    if (definition->renderArguments.empty()) {
        *error = "case.txt: no 'render' line gives the page to render";
        return false;
    }
    // Sorting comes first because unique removes only neighbouring duplicates: "5 3-5" is gathered
    // as 5, 3, 4, 5 and ends as 3, 4, 5.
    std::vector<int32_t>& frames = definition->frames;
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return true;
}

}  // namespace klxcases
