// An animated GIF written frame by frame with giflib, looping forever.
//
// Frames come in as 0x00RRGGBB pixels, all of one size. The first frame is written whole and its
// colours become the global colour map; every later frame is written as the smallest rectangle
// that holds what changed since the picture shown before it, left in place for the next one, with
// a local colour map only when it needs colours the global map lacks. Colour maps list their
// colours in ascending order, so the same frames always give the same bytes.
//
// A GIF image has at most 256 colours. The player draws with at most 256 palette colours plus
// the page, so a rectangle rarely holds more; when one does, it keeps its 256 most frequent
// colours (the lower value first among equals) and each other colour is shown as the nearest of
// them (the lowest of equals), deterministically.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tools/klavox/outputs/gif_lzw.h"

struct GifFileType;
class FirstSeenColours;

// A rectangle of a frame, right and bottom exclusive.
struct GifBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

class GifWriter {
public:
    GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;
    // Closes a file still open; Close() tells whether that worked.
    ~GifWriter();

    // Creates (or replaces) `path` for frames of `width` x `height` (1 to 65,535 each). On failure
    // `error` says why.
    bool Open(const std::string& path, int32_t width, int32_t height, std::string& error);
    // Adds a frame of width x height pixels, shown for `delay` hundredths of a second. Web browsers
    // show a delay of 0 or 1 as 10; 2 is the shortest they honour, and some viewers slow it too.
    // `changed`, when given, holds every pixel where the frame differs from the one added before
    // it, so that only that part is searched for what changed: the same bytes, sooner.
    bool AddFrame(std::span<const uint32_t> rgb, int delay, std::string& error,
                  const GifBox* changed = nullptr);
    // Ends the file. A file with no frame gets none written and fails.
    bool Close(std::string& error);

private:
    bool Fail(const std::string& what, std::string& error);

    GifFileType* gif_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    // The picture as a viewer shows it after the frames so far.
    std::vector<uint32_t> shown_;
    // Where `shown_` may differ from the frame added last: its box, when some of its colours were
    // shown as their nearest; empty when it was shown exactly.
    GifBox inexact_;
    std::vector<uint32_t> globalColours_;
    std::vector<uint8_t> indexes_;  // the frame's changed box as colour indexes, row by row
    GifLzwEncoder lzw_;
    std::unique_ptr<FirstSeenColours> seen_;
    size_t frames_ = 0;
};
