/*
 * Fills an NmzSummary from two sources: the globals `drawing`, `loadedAnimation` and `player` as
 * the loader left them, and a second reading of the file through NmzFileBlocks. The globals must
 * still hold the load of the same path, so the summary has to be made before another load. Setting
 * the two sources against each other and against the player's limits gives the warnings.
 * ExplainLoaderMessage needs none of this state and only looks up the text for a refused file.
 */
#include "tools/klavox/info/nmz_summary.h"

#include <algorithm>
#include <optional>

#include "player/core/nmz_format.h"
#include "player/core/player_state.h"
#include "player/nmz/nmz_loader.h"
#include "player/render/drawing_resources.h"
#include "tools/klavox/shared/nmz_file_blocks.h"

namespace {

std::string Number(uint64_t n) {
    return std::to_string(n);
}

}  // namespace

// The counts are filled in before the file is opened, so after a false return `s` is only partly
// set and must not be used. Oddities in the animation become warnings and still return true.
bool DescribeLoadedAnimation(const std::string& path, NmzSummary& s, std::string& error) {
    s = NmzSummary{};
    // What the player holds.
    s.designWidth = drawing.designWidth;
    s.designHeight = drawing.designHeight;
    s.colourCount = kColourCount;  // the loader takes no other count
    s.objectCount = loadedAnimation.objectCount;
    // loadedPoints is one more than the number of elements.
    s.elementCount = loadedAnimation.loadedPoints - 1;
    s.recordCount = player.lastRecordIndex;

    // What only the file's headers say.
    NmzFileBlocks file;
    std::string why;
    // The file may have been changed or removed since the load, which is why opening it can fail
    // here.
    if (!file.Read(path, why)) {
        error = "cannot read " + path + " again as it was loaded: " + why;
        return false;
    }
    const std::optional<ObjectHeader> objectHeader = file.GetObjectHeader();
    const std::optional<AnimationHeader> animationHeader = file.GetAnimationHeader();
    // The loader refuses a file that ends inside either header, so a header missing now means that
    // the file has shrunk since.
    if (!objectHeader || !animationHeader) {
        error = "cannot read " + path + " again as it was loaded: it has become shorter";
        return false;
    }
    s.fileSize = file.FileSize();
    s.objectTableBytes = GetObjectTableBytes(*objectHeader);
    s.recordBytes = GetRecordBytes(*animationHeader);
    // Counts the bytes really present, which can be fewer than the s.recordBytes the header
    // claims.
    const uint64_t recordsInFile = file.Bytes(NmzBlock::Records).size();
    // With records at 5,000, 440 bytes of them and a file of 5,500 bytes, 60 are ignored.
    s.ignoredBytes = s.fileSize - (file.Offset(NmzBlock::Records) + recordsInFile);

    // The records as the player plays them.
    const std::span<const uint8_t> buffer = BlockBytes(drawing.animationBuffer);
    // A count of 900 is cut to 800, while s.recordCount keeps 900 for the warning below.
    const int16_t held = std::min(s.recordCount, kMaxRecords);
    for (int16_t i = 0; i < held; ++i) {
        const auto r = AnimationRecordAt(buffer, i);
        if (!r)
            break;
        // Taken from the player's buffer and not from the file, so a record the file lacks shows
        // what the buffer held in its place.
        s.records.push_back({GetObjectFrom(*r), GetObjectTo(*r), GetSteps(*r), GetRecordFlags(*r)});
    }

    std::vector<std::string>& w = s.warnings;
    if (s.designWidth < 1 || s.designHeight < 1) {
        w.push_back("the design size " + std::to_string(s.designWidth) + " x " +
                    std::to_string(s.designHeight) + " is not positive");
    }
    if (s.objectCount > kMaxObjects) {
        w.push_back("the object count " + std::to_string(s.objectCount) +
                    " is over the player's limit of 256");
    }
    // The product is taken in 32 bits: the header's byte count has only 16, and a product cut to
    // that size could match it by chance. A table that is too long is reported as well as one that
    // is too short.
    if (s.objectTableBytes != static_cast<uint32_t>(s.objectCount) * ObjectRecord::kSize) {
        w.push_back("the object table has " + Number(s.objectTableBytes) + " bytes where " +
                    std::to_string(s.objectCount) + " objects need " +
                    Number(static_cast<uint64_t>(s.objectCount) * ObjectRecord::kSize));
    }
    if (s.objectTableBytes > kMaxObjectTableBytes) {
        w.push_back(
            "the object table is over the player's limit of 4,096 bytes; it keeps the "
            "first 4,096");
    }
    if (s.elementCount > kMaxDrawElements) {
        w.push_back("the element count " + Number(s.elementCount) +
                    " is over the player's limit of 16,383; it reads " +
                    Number(file.Length(NmzBlock::DrawFunctions)) + " bytes of draw functions");
    }
    if (s.recordCount > kMaxRecords) {
        w.push_back("the record count " + std::to_string(s.recordCount) +
                    " is over the player's limit of 800; it plays the first 800");
    }
    if (s.recordBytes != static_cast<uint32_t>(s.recordCount) * AnimationRecord::kSize) {
        w.push_back("the record block has " + Number(s.recordBytes) + " bytes where " +
                    std::to_string(s.recordCount) + " records need " +
                    Number(static_cast<uint64_t>(s.recordCount) * AnimationRecord::kSize));
    }
    if (s.recordBytes > kMaxRecordBytes) {
        w.push_back("the record block is over the player's limit of 35,200 bytes");
    }
    if (recordsInFile < s.recordBytes) {
        w.push_back("the file ends inside the animation records (" + Number(recordsInFile) +
                    " of " + Number(s.recordBytes) + " bytes)");
    }
    // The division drops a record that is only partly there. This warning can come without the one
    // above: a header that claims bytes for 8 records while the count says 10 has its whole block
    // in the file, yet only 8 of the 10 are complete.
    const uint64_t completeInFile = recordsInFile / AnimationRecord::kSize;
    if (completeInFile < s.records.size()) {
        w.push_back("only " + Number(completeInFile) + " of " + Number(s.records.size()) +
                    " records are wholly in the file; the rest play as the buffer held them");
    }
    for (size_t i = 0; i < s.records.size(); ++i) {
        const RecordSummary& r = s.records[i];
        // With 4 objects, 3 is the last valid number and 4 is outside. A record gets one such
        // warning even if both its objects are outside.
        const auto outside = [&](int16_t object) { return object < 0 || object >= s.objectCount; };
        if (outside(r.objectFrom) || outside(r.objectTo)) {
            w.push_back("record " + Number(i) + " names an object outside 0 to " +
                        std::to_string(s.objectCount - 1));
        }
        if (r.steps < 1) {
            w.push_back("record " + Number(i) + " has " + std::to_string(r.steps) +
                        " steps and draws nothing");
        }
    }
    return true;
}

// Matches the prefix and then the number as text.
std::string ExplainLoaderMessage(const std::string& message) {
    // The index is the loader's error number, so the order must not change; entry 0 only fills the
    // place of a number that has no meaning.
    static constexpr const char* kMeanings[] = {
        "",
        "the file ends inside the file header",
        "the file does not start with \"NMZ01\": it is not an .nmz animation",
        "the colour count is not 256",
        "the file ends inside the palette",
        "the file ends inside the object header",
        "the object header does not start with \"BDD01\"",
        "the object count is below 1",
        "the file ends inside the draw-function array",
        "the file ends inside the animation header",
        "the animation header does not start with \"ANM01\"",
        "the record count is below 1",
    };
    constexpr std::string_view kPrefix = "File Error #";
    if (!message.starts_with(kPrefix))
        return "";
    const std::string number = message.substr(kPrefix.size());
    // Comparing text avoids parsing: "File Error #3" finds the colour count, while "03", "12" or
    // trailing characters match nothing and give an empty string.
    for (size_t n = 1; n < std::size(kMeanings); ++n) {
        if (number == std::to_string(n))
            return kMeanings[n];
    }
    return "";
}
