#include "player/nmz/nmz_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "player/core/drawing_state.h"
#include "player/core/error_banner.h"
#include "player/core/nmz_format.h"
#include "player/core/player_state.h"
#include "player/nmz/object_centres.h"

LoadedAnimation loadedAnimation;

void ResetLoadedAnimation() {
    loadedAnimation = LoadedAnimation{};
}

namespace {

// Reads up to `count` bytes; a read error counts as nothing read.
uint32_t ReadBytes(HFILE file, void* buffer, uint32_t count) {
    if (count == 0)
        return 0;
    const UINT got = _lread(file, buffer, static_cast<UINT>(count));
    return got == static_cast<UINT>(HFILE_ERROR) ? 0 : got;
}

// Reads `count` bytes of a block into `buffer`: as many as the buffer holds, and passes over the
// rest, so that the blocks after it are read from their place in the file. A missing buffer
// (an allocation that failed) takes nothing. Returns how many bytes of the block arrived.
uint32_t ReadBlockInto(HFILE file, std::span<uint8_t> buffer, uint32_t count) {
    const uint32_t kept = std::min<uint32_t>(count, static_cast<uint32_t>(buffer.size()));
    uint32_t arrived = ReadBytes(file, buffer.data(), kept);
    if (arrived < kept)
        return arrived;
    uint8_t scratch[1024];
    for (uint32_t left = count - kept; left > 0;) {
        const uint32_t want = std::min<uint32_t>(left, sizeof scratch);
        const uint32_t got = ReadBytes(file, scratch, want);
        arrived += got;
        if (got < want)
            break;
        left -= got;
    }
    return arrived;
}

int16_t Fail(HFILE file, int number) {
    _lclose(file);
    char message[32];
    std::snprintf(message, sizeof message, "File Error #%d", number);
    ShowErrorBanner(message);
    return -1;
}

bool MagicMatches(std::span<const uint8_t, kMagicSize> magic, const Magic& expected) {
    for (size_t i = 0; i < kMagicSize; ++i) {
        if (magic[i] != expected[i])
            return false;
    }
    return true;
}

// Builds the logical palette from the colour table and makes the current palette from it.
void InstallPalette(std::span<const uint8_t> colours) {
    for (int i = 0; i < 256; ++i) {
        const std::optional<PaletteEntry> e = PaletteEntryAt(colours, i);
        if (!e)
            break;
        SetPaletteColour(i, GetRed(*e), GetGreen(*e), GetBlue(*e));
    }
    if (drawing.currentPalette != 0)
        DeleteObject(drawing.currentPalette);
    drawing.currentPalette = 0;
    if (drawing.logPalette.size >= kLogPaletteBytes) {
        drawing.currentPalette =
            CreatePalette(reinterpret_cast<const LOGPALETTE*>(drawing.logPalette.data));
    }
}

}  // namespace

void ResetPlaybackState() {
    player.animationReady = 1;
    player.firstFrame = 1;
    player.recordIndex = 0;
    player.stepIndex = 0;
    player.markedRecord = -1;
}

int16_t LoadNmzFile(HWND /*window*/, const char* path) {
    // A path that does not fit currentFileName is not taken; the earlier path stays.
    if (path == nullptr || std::strlen(path) >= kCurrentFileNameSize ||
        !SetCurrentFileName(player, path)) {
        return -1;
    }
    if (ReadNmzFile() == -1)
        return -1;
    player.markedRecord = -1;
    ResetPlaybackState();
    return 0;
}

int16_t ReadNmzFile() {
    const std::string_view name = GetCurrentFileName(player);
    char path[kCurrentFileNameSize];
    std::memcpy(path, name.data(), name.size());
    path[name.size()] = '\0';
    OFSTRUCT info;
    const HFILE file = OpenFile(path, &info, OF_READ);
    if (file == HFILE_ERROR)
        return -1;

    uint8_t fileHeaderBytes[FileHeader::kSize];
    if (ReadBytes(file, fileHeaderBytes, sizeof fileHeaderBytes) < FileHeader::kSize)
        return Fail(file, 1);
    const FileHeader fileHeader{fileHeaderBytes};
    if (!MagicMatches(GetMagic(fileHeader), kFileMagic))
        return Fail(file, 2);
    if (GetColourCount(fileHeader) != kColourCount)
        return Fail(file, 3);
    drawing.designWidth = GetDesignWidth(fileHeader);
    drawing.designHeight = GetDesignHeight(fileHeader);

    // The palette goes straight into the colour table; colours that do not arrive keep the
    // bytes they had. Without a colour table the bytes pass through a scratch table.
    uint8_t scratchColours[kPaletteSize] = {};
    std::span<uint8_t> colours = ColorTable();
    if (colours.empty())
        colours = scratchColours;
    if (ReadBytes(file, colours.data(), kPaletteSize) < kPaletteSize)
        ShowErrorBanner("File Error #4");
    InstallPalette(colours);

    uint8_t objectHeaderBytes[ObjectHeader::kSize];
    if (ReadBytes(file, objectHeaderBytes, sizeof objectHeaderBytes) < ObjectHeader::kSize)
        return Fail(file, 5);
    const ObjectHeader objectHeader{objectHeaderBytes};
    if (!MagicMatches(GetMagic(objectHeader), kObjectMagic))
        return Fail(file, 6);
    const int16_t objectCount = GetObjectCount(objectHeader);
    if (objectCount < 1)
        return Fail(file, 7);

    // The object table: the count that arrives is not checked, and a table larger than the
    // buffer keeps its first 256 records.
    ReadBlockInto(file, BlockBytes(drawing.objectBuffer), GetObjectTableBytes(objectHeader));

    // The draw-function array is sized in 16-bit arithmetic from the low half of the count, so
    // it never exceeds 65,532 bytes.
    const uint32_t elementCount = GetElementCount(objectHeader);
    const uint16_t arrayBytes = static_cast<uint16_t>(static_cast<uint16_t>(elementCount) * 4u);
    if (ReadBlockInto(file, BlockBytes(drawing.drawFunctionBuffer), arrayBytes) != arrayBytes)
        return Fail(file, 8);
    loadedAnimation.objectCount = objectCount;
    loadedAnimation.loadedPoints = elementCount + 1;
    const int16_t centres = std::min<int16_t>(objectCount, kMaxObjects);
    for (int16_t i = 0; i < centres; ++i)
        ComputeObjectCentre(i);

    uint8_t animationHeaderBytes[AnimationHeader::kSize];
    if (ReadBytes(file, animationHeaderBytes, sizeof animationHeaderBytes) < AnimationHeader::kSize)
        return Fail(file, 9);
    const AnimationHeader animationHeader{animationHeaderBytes};
    if (!MagicMatches(GetMagic(animationHeader), kAnimationMagic))
        return Fail(file, 10);
    const int16_t recordCount = GetRecordCount(animationHeader);
    if (recordCount < 1)
        return Fail(file, 11);

    // Nothing after the records is read, so a block larger than the buffer is simply cut.
    std::span<uint8_t> records = BlockBytes(drawing.animationBuffer);
    // The record after the last one is played before playback wraps. It is cleared first, so
    // that it plays as in a freshly taken buffer (no steps, nothing drawn) and not as a record an
    // earlier, longer file left there; a record block that reaches it still fills it.
    const size_t afterLast = static_cast<size_t>(recordCount) * AnimationRecord::kSize;
    if (afterLast + AnimationRecord::kSize <= records.size())
        std::memset(records.data() + afterLast, 0, AnimationRecord::kSize);
    const uint32_t recordBytes =
        std::min<uint32_t>(GetRecordBytes(animationHeader), static_cast<uint32_t>(records.size()));
    ReadBytes(file, records.data(), recordBytes);
    player.lastRecordIndex = recordCount;

    _lclose(file);
    loadedAnimation.fileLoaded = 1;
    player.recordIndex = 0;
    player.stepIndex = 0;
    return 0;
}
