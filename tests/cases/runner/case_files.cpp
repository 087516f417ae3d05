// Writes the files the regression cases copy in beside their own pages, made by the project's
// own writers, so that no case keeps a binary file of its own:
//
//   site/               the example site: its pages, animations, music, sounds and tile
//   moving-square.nmz   a red square moving 40 units to the right over 20 steps, 64 x 48
//
// Usage: make_case_files FOLDER (the folder is made; its files are written again).

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "examples/site_content.h"
#include "tests/support/animation_files.h"
#include "tools/nmzwriter/nmz_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Usage: make_case_files FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::vector<SiteFile> files;
    for (SiteFile& f : ExampleSite())
        files.push_back({"site/" + f.name, std::move(f.bytes)});
    files.push_back({"moving-square.nmz", nmzwriter::Build(testing_support::MovingSquare())});

    std::error_code ec;
    for (const SiteFile& f : files) {
        const std::filesystem::path path = folder / f.name;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::string error;
        if (!nmzwriter::WriteFile(path.string(), f.bytes, &error)) {
            std::cerr << "make_case_files: " << error << "\n";
            return 1;
        }
    }
    return 0;
}
