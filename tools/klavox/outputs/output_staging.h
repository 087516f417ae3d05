// The files a render writes, written under temporary names and put in place only once the whole
// render has succeeded: what was written is removed again when it fails or is stopped.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The name of frame k in a folder of frames: frame-0000.png, frame-0001.png, ...
std::string FrameName(int32_t k);
// Whether `name` is such a name.
bool IsFrameName(const std::string& name);

class OutputStaging {
public:
    OutputStaging() = default;
    OutputStaging(const OutputStaging&) = delete;
    OutputStaging& operator=(const OutputStaging&) = delete;
    // Removes what was staged unless Commit succeeded.
    ~OutputStaging();

    // Frames go to a hidden folder inside `dir` (made, with the folders above it, when missing)
    // until the end; with `replaceOldFrames` the frames already in `dir` go then. False, with a
    // message that names `dir`, when it is not a folder or cannot be written.
    bool PrepareFrameFolder(const std::string& dir, bool replaceOldFrames, std::string& error);
    // Where frame k is written until the end; it counts as written from then on.
    std::string StageFrame(int32_t k);

    // Where a file is written until the end, when it is put in place as `path`.
    std::string StageFile(const std::string& path);

    // Puts everything in place. False, with a message, when something cannot be moved.
    bool Commit(std::string& error);

private:
    bool RemoveOldFrames(std::string& error);
    void Discard();

    std::string dir_, staging_;
    std::vector<std::pair<std::string, std::string>> files_;  // staged, final
    std::vector<std::string> madeDirs_;  // the folders made for the frames, the deepest last
    bool replaceOldFrames_ = false;
    int32_t frames_ = 0;
    bool committed_ = false;
};
