/*
 * Splits a command's words into named options and plain arguments, and reads the values that
 * several commands share. SplitArguments knows only which names are flags and which take a value;
 * what the values mean is left to the caller, who can pass them to the number, size and depth
 * readers here. Those readers answer false and leave the wording of the error to the caller.
 */
#include "tools/klavox/command_line.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "browser/text_encoding.h"

// Starts at 1, since argv[0] is the command's name. Plain arguments are stored with an empty name,
// and the order of the line is kept, so a caller can let a later option override an earlier one.
bool SplitArguments(int argc, const char* const* argv, std::span<const std::string_view> flags,
                    const std::function<bool(std::string_view)>& takesValue,
                    std::vector<CommandArgument>& arguments, bool& help, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Help ends the reading at once: mistakes after it are not reported, while a mistake
        // before it still is.
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        // A lone dash is a plain argument, not an option.
        if (!arg.starts_with("-") || arg == "-") {
            arguments.push_back({{}, std::string(arg)});
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // Split at the first equals sign, so "--url=a?b=c" gives the name "--url" and the value
        // "a?b=c".
        if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        // The name points into argv, which outlives the reading.
        if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
            if (value) {
                error = std::string(name) + " takes no value";
                return false;
            }
            arguments.push_back({name, {}});
            continue;
        }
        if (!takesValue(name)) {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
        if (!value) {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return false;
            }
            // The next word is taken whatever it looks like, even with a leading dash. The
            // increment keeps the loop from reading it again as an argument.
            value = argv[++i];
        }
        arguments.push_back({name, std::string(*value)});
    }
    return true;
}

// The whole text must be the number: "12x" stops before the end and fails, as do an empty text and
// a leading plus or space. A number outside the range is still written to value, so callers must
// heed the result.
bool ParseWholeNumber(std::string_view text, int64_t lowest, int64_t highest, int64_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), end, value);
    return problem == std::errc{} && stop == end && value >= lowest && value <= highest;
}

// "640x480" splits at the x into 640 and 480; "640x" fails on the empty second half, with width
// already written.
bool ParseWidthByHeight(std::string_view text, int64_t lowest, int64_t highest, int64_t& width,
                        int64_t& height) {
    const size_t x = text.find_first_of("xX");
    return x != std::string_view::npos &&
           ParseWholeNumber(text.substr(0, x), lowest, highest, width) &&
           ParseWholeNumber(text.substr(x + 1), lowest, highest, height);
}

// Only the path's end is lowered, so the extension must be given in lower case.
bool HasExtension(std::string_view path, std::string_view extension) {
    return path.size() >= extension.size() &&
           browser::AsciiLower(path.substr(path.size() - extension.size())) == extension;
}

bool ParseScreenDepth(std::string_view text, int32_t& bitsPerPixel) {
    int64_t bits = 0;
    // The range alone would let 12 through, so the three depths are also named one by one.
    if (!ParseWholeNumber(text, 8, 24, bits) || (bits != 8 && bits != 16 && bits != 24))
        return false;
    bitsPerPixel = static_cast<int32_t>(bits);
    return true;
}

const char kScreenDepthHelp[] =
    "  --depth 8|16|24     the screen's colours (default 24): 8 is a 256-colour display\n"
    "                      with the platform's palette manager, as most people saw these\n"
    "                      pages (the page through a colour cube of the browser's, the\n"
    "                      player's palette in front, a page's \"background\" attribute\n"
    "                      honoured); 16 is 5-6-5 high colour\n";
