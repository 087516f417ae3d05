// Files a hostile web server can send, made in code in a few lines each: pages with thousands of
// attributes on one tag or thousands of nested elements, GIFs whose frames are far larger than
// their screen, JPEGs that repeat a scan over and over. Small to send, costly to read unbounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// `<embed src=src a0=v0 a1=v1 ...>` with `count` distinct attributes after src, then `after`.
std::string PageWithAttributes(size_t count, const std::string& src = "show.tst",
                               const std::string& after = "<p>after the embed");

// Pages that take the HTML parser down its costly paths, `bytes` long (the page size limit, say):
enum class HostilePage {
    AttributeTags,       // tags of 256 attributes each
    MergedBodies,        // <body> tags, each with 256 attributes new to the one body element
    ReopenedFormatting,  // a <b> unlike the others in every paragraph, reopened in the next
    NestedFormatting,    // 4,000 nested <b>, then text
    DeepDivisions,       // 8,000 nested <div>, a <b>, then text
    CopiedLink,          // a link of long attributes copied into every paragraph after it
    TextInTable,         // text straight inside a table, moved out in front of it
    NestedTables,        // tables nested in cells, each cell with a link, then text
};
constexpr int kHostilePages = 8;
std::string HostilePageOf(HostilePage kind, size_t bytes);

// A GIF89a with a 4-colour table (0 black, 1 red, 2 green, 3 blue) and a `screenWidth` x
// `screenHeight` logical screen holding `frames` frames of `frameWidth` x `frameHeight` at 0,0,
// every pixel of colour `colour`. LZW runs of one colour make even a frame of 46340 x 46340 a
// file of about 1.6 MB.
struct GifFrame {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t colour = 1;
    bool interlaced = false;
};
std::vector<uint8_t> OneColourGif(uint16_t screenWidth, uint16_t screenHeight,
                                  const std::vector<GifFrame>& frames);

// A progressive colour JPEG of `width` x `height` (a gradient) in libjpeg's simple progression
// of 10 scans, with its last scan repeated `extraScans` more times.
std::vector<uint8_t> ProgressiveJpeg(int width, int height, int extraScans);

}  // namespace testing_support
