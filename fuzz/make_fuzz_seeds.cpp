// Writes the large seeds of the page and image fuzz targets, made in code: the hostile files of
// tests/support/hostile_files.h at sizes up to the targets' input length (1 MiB).
// Usage: make_fuzz_seeds HTML_DIR IMAGE_DIR PAGE_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/hostile_files.h"

namespace {

using testing_support::GifFrame;
namespace fs = std::filesystem;

constexpr size_t kSeedBytes = 1 << 20;
// What separates a page from its images in the page target's input.
constexpr char kImageLine[] = "\n--klx-image--\n";

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_fuzz_seeds HTML_DIR IMAGE_DIR PAGE_DIR\n");
        return 2;
    }
    const fs::path html = argv[1], images = argv[2], pages = argv[3];
    for (const fs::path& dir : {html, images, pages})
        fs::create_directories(dir);

    Write(html / "attributes.html", testing_support::PageWithAttributes(60000));
    for (int k = 0; k < testing_support::kHostilePages; ++k) {
        Write(html / ("hostile" + std::to_string(k) + ".html"),
              testing_support::HostilePageOf(static_cast<testing_support::HostilePage>(k),
                                             kSeedBytes));
    }

    GifFrame interlaced{30000, 30000};
    interlaced.interlaced = true;
    const std::string hugeFrame = Text(testing_support::OneColourGif(16, 16, {{30000, 30000}}));
    const std::string tenFrames =
        Text(testing_support::OneColourGif(4096, 4096, std::vector<GifFrame>(10, {4096, 4096})));
    const std::string scans = Text(testing_support::ProgressiveJpeg(64, 64, 1000));
    Write(images / "huge-frame.gif", hugeFrame);
    Write(images / "huge-interlaced-frame.gif",
          Text(testing_support::OneColourGif(16, 16, {interlaced})));
    Write(images / "ten-frames.gif", tenFrames);
    Write(images / "scans.jpg", scans);

    // A page of images of every kind, the background one of them.
    std::string page = "<body background=0><p>images:";
    for (int i = 0; i < 8; ++i)
        page += "<img src=" + std::to_string(i % 4) + (i % 2 ? " width=20>" : ">");
    page += "<embed src=a.nmz width=10 height=10><p>after";
    Write(pages / "images.page",
          page + kImageLine + Text(testing_support::OneColourGif(8, 8, {{8, 8, 2}})) + kImageLine +
              tenFrames + kImageLine + scans + kImageLine + hugeFrame.substr(0, 200000));
    return 0;
}
