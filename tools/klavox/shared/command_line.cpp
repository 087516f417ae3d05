/*
 * Splits a command line into words and options, and turns option values into bounded numbers.
 * SplitArguments knows no option but help: the caller's `flags` and `takesValue` decide what each
 * name means, and values are collected as text without being checked. Sizes, scales and depths
 * then go through ParseWholeNumber and share its strictness, while seconds have a reader of their
 * own. ParseSizeOption, ParseScaleOption and ParseScreenDepth write their results only on success;
 * the lower-level readers may change theirs and still return false.
 */
#include "tools/klavox/shared/command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "browser/text_encoding.h"

bool SplitArguments(int argc, const char* const* argv, std::span<const std::string_view> flags,
                    const std::function<bool(std::string_view)>& takesValue,
                    std::vector<CommandArgument>& arguments, bool& help, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Words after the help option are never looked at, so a mistake there goes unreported,
        // while one before it has already returned false. `help` is only ever set, so the caller
        // must start it as false.
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        if (!arg.starts_with("-") || arg == "-") {
            arguments.push_back({{}, std::string(arg)});
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // Only the first "=" splits, so "--a=b=c" has the value "b=c". "--a=" gives an empty value
        // that still counts as given: a flag refuses it, and an option accepts it.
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
            // The next word is taken whatever it looks like: "--size --help" makes "--help" the
            // value, and a value such as "-5" is possible this way.
            value = argv[++i];
        }
        arguments.push_back({name, std::string(*value)});
    }
    return true;
}

bool ParseWholeNumber(std::string_view text, int64_t lowest, int64_t highest, int64_t& value) {
    const char* end = text.data() + text.size();
    // from_chars takes no leading space or "+", and reports empty text and overflow as problems;
    // `stop` must reach the end, so "12px" fails. `value` is already written when the range is
    // tested: "99" with a highest of 24 returns false but leaves 99 there.
    const auto [stop, problem] = std::from_chars(text.data(), end, value);
    return problem == std::errc{} && stop == end && value >= lowest && value <= highest;
}

bool ParseWidthByHeight(std::string_view text, int64_t lowest, int64_t highest, int64_t& width,
                        int64_t& height) {
    // "1x2x3" splits into "1" and "2x3", and the second part then fails.
    const size_t x = text.find_first_of("xX");
    return x != std::string_view::npos &&
           ParseWholeNumber(text.substr(0, x), lowest, highest, width) &&
           ParseWholeNumber(text.substr(x + 1), lowest, highest, height);
}

// Only the end of `path` is folded, so `extension` must come in lower case. The size test comes
// first because the subtraction would wrap for a shorter path.
bool HasExtension(std::string_view path, std::string_view extension) {
    return path.size() >= extension.size() &&
           browser::AsciiLower(path.substr(path.size() - extension.size())) == extension;
}

bool ParseScreenDepth(std::string_view text, int32_t& bitsPerPixel) {
    int64_t bits = 0;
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

bool ParseSeconds(std::string_view text, double highest, double& value) {
    // strtod alone would also take signs, spaces, exponents, hexadecimal and "inf", so the
    // characters are checked first. "5." and ".5" pass; a run of digits too long for a double
    // becomes infinite and is refused below.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
        std::count(text.begin(), text.end(), '.') > 1 || text == ".") {
        return false;
    }
    value = std::strtod(std::string(text).c_str(), nullptr);
    return std::isfinite(value) && value <= highest;
}

bool ParseSizeOption(const std::string& value, int32_t& width, int32_t& height,
                     std::string& error) {
    int64_t w = 0, h = 0;
    if (!ParseWidthByHeight(value, 1, kMaxViewSide, w, h)) {
        error = "--size '" + value + "': give the width and height as WxH, 1 to " +
                std::to_string(kMaxViewSide) + " pixels each, such as 640x480";
        return false;
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

bool ParseScaleOption(const std::string& value, int32_t& scale, std::string& error) {
    int64_t n = 0;
    if (!ParseWholeNumber(value, 1, kMaxScale, n)) {
        error =
            "--scale '" + value + "': give a whole number from 1 to " + std::to_string(kMaxScale);
        return false;
    }
    scale = static_cast<int32_t>(n);
    return true;
}
