// Reading the arguments of the klavox commands: the words of a command line split into
// positional words and options, and the numbers and sizes the options take.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One word of a command line, or one option with its value.
struct CommandArgument {
    std::string_view name;  // such as "--size"; empty for a positional word
    std::string value;      // the option's value (empty for a flag), or the positional word
};

// Splits argv[1], ..., argv[argc - 1]. A word that does not start with "-", or is "-" itself, is
// positional. An option named in `flags` takes no value; one for which `takesValue` is true
// takes "--name=VALUE" or "--name VALUE". "--help" or "-h" sets `help` and ends the reading.
// An unknown option, a value given to a flag or a missing value is a mistake: false, with the
// message in `error`.
bool SplitArguments(int argc, const char* const* argv, std::span<const std::string_view> flags,
                    const std::function<bool(std::string_view)>& takesValue,
                    std::vector<CommandArgument>& arguments, bool& help, std::string& error);

// A plain decimal whole number from `lowest` to `highest`, nothing else in `text`.
bool ParseWholeNumber(std::string_view text, int64_t lowest, int64_t highest, int64_t& value);

// "WxH" (or "WXH"), each side a whole number from `lowest` to `highest`.
bool ParseWidthByHeight(std::string_view text, int64_t lowest, int64_t highest, int64_t& width,
                        int64_t& height);

// A screen depth of --depth: 8 (256 colours through the system palette), 16 or 24 bits.
bool ParseScreenDepth(std::string_view text, int32_t& bitsPerPixel);
// The lines of --help that tell what --depth does.
extern const char kScreenDepthHelp[];

// Whether `path` ends in `extension` (such as ".wav", in lower case), in any letter case.
bool HasExtension(std::string_view path, std::string_view extension);

// A plain decimal number of seconds (digits with an optional fraction), not negative, at most
// `highest`.
bool ParseSeconds(std::string_view text, double highest, double& value);

// --size WxH of every command: 1 to kMaxViewSide pixels each way. False with the one message
// every command gives for it in `error`.
constexpr int32_t kMaxViewSide = 4096;
bool ParseSizeOption(const std::string& value, int32_t& width, int32_t& height, std::string& error);

// --scale N of every command: each pixel an N x N block, 1 to kMaxScale.
constexpr int32_t kMaxScale = 16;
bool ParseScaleOption(const std::string& value, int32_t& scale, std::string& error);
