// Running `klavox` in-process, and files and folders that live for one test.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/klavox/klavox_cli.h"
#include "tools/nmzwriter/nmz_writer.h"

namespace klavox_test {

struct Outcome {
    int status;
    std::string out, err;
};

// The folder that holds drive C: (the browser's cache among it) for every klavox run of this test
// program: its own, so that test programs running side by side, and other renders on the
// machine, never share a cache file. Removed when the program ends.
inline std::string OwnDataFolder() {
    return ::testing::TempDir() + "klavox_" + std::to_string(getpid()) + "_data";
}
inline const bool kOwnDataFolder = [] {
    setenv("XDG_DATA_HOME", OwnDataFolder().c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(OwnDataFolder(), ignored);
    });
    return true;
}();

inline Outcome Klavox(std::vector<std::string> args) {
    args.insert(args.begin(), "klavox");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = RunKlavox(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

// A path of its own for one test, under the test temp folder; the process id keeps the test
// programs that CTest runs side by side apart.
inline std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "klavox_" + std::to_string(getpid()) + "_" + name;
}

// A file's bytes; empty when it cannot be read.
inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file written for one test and removed after it.
struct TempFile {
    std::string path;
    TempFile(const std::string& name, const nmzwriter::File& file) : path(TempPath(name)) {
        std::string error;
        EXPECT_TRUE(nmzwriter::WriteFile(path, nmzwriter::Build(file), &error)) << error;
    }
    ~TempFile() { std::remove(path.c_str()); }
};

// A folder path for one test, removed with everything in it after the test.
struct TempFolder {
    std::string path;
    explicit TempFolder(const std::string& name) : path(TempPath(name)) {
        std::filesystem::remove_all(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

// A picture as 0x00RRGGBB pixels, row by row.
struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> rgb;
    bool operator==(const Frame&) const = default;
};

// The pictures a GIF viewer shows, frame after frame: each image drawn over the last, and the
// delay of each.
struct DecodedGif {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Frame> frames;
    std::vector<int> delays;
    bool loopsForever = false;
};

inline bool DecodeGif(const std::string& path, DecodedGif& out) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr)
        return false;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return false;
    }
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    Frame canvas{out.width, out.height,
                 std::vector<uint32_t>(static_cast<size_t>(out.width) * out.height)};
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        if (map == nullptr || d.Left < 0 || d.Top < 0 || d.Left + d.Width > out.width ||
            d.Top + d.Height > out.height) {
            DGifCloseFile(gif, &error);
            return false;
        }
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index >= map->ColorCount) {
                    DGifCloseFile(gif, &error);
                    return false;
                }
                const GifColorType c = map->Colors[index];
                canvas.rgb[static_cast<size_t>(d.Top + y) * out.width + d.Left + x] =
                    (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
            }
        }
        out.frames.push_back(canvas);
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, i, &control);
        out.delays.push_back(control.DelayTime);
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = image.ExtensionBlocks[e];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::equal(b.Bytes, b.Bytes + 11, "NETSCAPE2.0")) {
                const ExtensionBlock& loop = image.ExtensionBlocks[e + 1];
                out.loopsForever = loop.ByteCount == 3 && loop.Bytes[1] == 0 && loop.Bytes[2] == 0;
            }
        }
    }
    DGifCloseFile(gif, &error);
    return true;
}

}  // namespace klavox_test
