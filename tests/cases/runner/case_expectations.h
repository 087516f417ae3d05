// What a case expects of its run, as the texts of events.txt and frames.txt, and the first line
// at which a run's texts differ from them.
//
// events.txt is the browser's event log as `klavox render --events` writes it, one event a line
// with its virtual time, where the run's own folder reads "{case}" and the HTTP server's address
// "{server}", so that nothing in it depends on where or when the case ran.
//
// frames.txt describes the frames `klavox render --out` wrote:
//
//   # ... (a comment saying how the digests are made)
//   frames 700 of 320x200            how many, and their size ("of mixed sizes" when they vary)
//   frame 200 320x200 SHA-256        each chosen frame: its size and the digest of its pixels
//   all SHA-256                      the digest of the pixels of every frame, one after another
//
// A frame's pixels are its R, G, B bytes, left to right and top to bottom: what
// `convert frame-0200.png -depth 8 rgb:- | sha256sum` prints for it. Pixels, not the PNG's bytes,
// so that another version of the PNG encoder changes no digest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace klxcases {

// `log` with each `replacements[i].first` replaced by its `.second`, in order.
std::string NormaliseEvents(std::string log,
                            const std::vector<std::pair<std::string, std::string>>& replacements);

// The text of frames.txt for the frames in `folder` (frame-0000.png, frame-0001.png, ...),
// with lines for the `chosen` ones (ascending). False with `error` when a frame cannot be read or
// a chosen frame was not written.
bool DescribeFrames(const std::string& folder, const std::vector<int32_t>& chosen,
                    std::string* text, std::string* error);

// The file name of frame k: frame-0007.png.
std::string FrameName(int32_t k);

struct Difference {
    size_t line = 0;            // from 1
    std::string expected, got;  // the lines, or "(end of file)"
};

// The first line at which `got` differs from `expected`, or none when they are the same.
std::optional<Difference> FirstDifference(const std::string& expected, const std::string& got);

}  // namespace klxcases
