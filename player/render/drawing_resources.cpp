/*
 * Takes, builds and releases the memory blocks, the palette and the two bitmaps that `drawing`
 * holds. AllocateWorkBuffers has to run first, because ReleaseDrawingResources frees nothing until
 * `buffersAllocated` is set. UpdateLayout then records the view and its scale and, when the size
 * has changed, has BuildBitmaps remake the header and both bitmaps. The palette is made with them
 * only while `bitmapsReady` is 0, so it outlives a change of size. The release leaves
 * `bitmapsReady` set, and the next AllocateWorkBuffers clears it when the palette block is gone. A
 * failed allocation shows a banner and the work goes on.
 */
#include "player/render/drawing_resources.h"

#include <cmath>

#include "platform/win16/gdi.h"
#include "platform/win16/kernel.h"
#include "platform/win16/user.h"
#include "player/core/error_banner.h"
#include "player/core/little_endian.h"
#include "player/core/nmz_format.h"
#include "player/core/player_state.h"
#include "player/sound/mci_players.h"

namespace {

// One row of the default palette runs from its first to its last colour.
struct RowEnds {
    uint8_t first[3];  // red, green, blue
    uint8_t last[3];
};

// Row k fills palette entries 16k to 16k + 15: row 2 runs from entry 32, {253, 0, 0}, to entry 47,
// {108, 0, 0}.
constexpr RowEnds kDefaultRowEnds[16] = {
    {{0, 0, 0}, {255, 255, 255}},     {{253, 253, 253}, {255, 0, 0}},
    {{253, 0, 0}, {108, 0, 0}},       {{104, 0, 0}, {0, 255, 0}},
    {{0, 253, 0}, {255, 255, 255}},   {{253, 253, 253}, {0, 0, 255}},
    {{0, 0, 253}, {64, 0, 108}},      {{164, 0, 64}, {255, 0, 255}},
    {{253, 0, 253}, {0, 255, 255}},   {{0, 253, 253}, {84, 84, 0}},
    {{72, 78, 0}, {255, 255, 0}},     {{248, 248, 0}, {0, 64, 255}},
    {{255, 234, 200}, {126, 87, 64}}, {{255, 48, 200}, {98, 63, 52}},
    {{68, 57, 35}, {155, 215, 255}},  {{142, 225, 243}, {0, 80, 120}},
};

// The single-precision number nearest to 1/15.
constexpr float kRampFactor = 0.06666667f;

void SetBitmapHeader() {
    if (drawing.bitmapInfo.size < kBitmapInfoBytes)
        return;
    const int32_t evenWidth = drawing.bitmapWidth + (drawing.bitmapWidth & 1);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(drawing.bitmapInfo.data);
    header->biSize = kBitmapHeaderBytes;
    header->biWidth = drawing.bitmapWidth;
    header->biHeight = drawing.bitmapHeight;
    header->biPlanes = 1;
    header->biBitCount = 8;
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(static_cast<uint32_t>(evenWidth) *
                                             static_cast<uint32_t>(drawing.bitmapHeight));
    header->biXPelsPerMeter = 0;
    header->biYPelsPerMeter = 0;
    // At 8 bits per pixel, 0 stands for the full colour table of 256 entries.
    header->biClrUsed = 0;
    header->biClrImportant = 0;
}

// Both bitmaps are made from the header in `bitmapInfo`; without that block there is nothing
// to make them from, and they stay absent.
HBITMAP CreateWindowBitmap(HDC dc) {
    if (drawing.bitmapInfo.size < kBitmapInfoBytes)
        return 0;
    const auto* info = reinterpret_cast<const BITMAPINFO*>(drawing.bitmapInfo.data);
    // With flags of 0 and no bits, the pixels are left uninitialised and the colour table is not
    // read; the bitmap takes its size from the header and its colour format from `dc`.
    return CreateDIBitmap(dc, &info->bmiHeader, 0, nullptr, info, DIB_RGB_COLORS);
}

// Each bitmap is deleted when it exists, also when only one of the two could be made.
void DeleteWindowBitmaps() {
    if (drawing.backgroundBitmap != 0)
        DeleteObject(drawing.backgroundBitmap);
    if (drawing.bufferBitmap != 0)
        DeleteObject(drawing.bufferBitmap);
    // Cleared handles let this run again without deleting a bitmap twice.
    drawing.backgroundBitmap = 0;
    drawing.bufferBitmap = 0;
}

}  // namespace

int16_t AllocateWorkBuffers() {
    struct Buffer {
        GlobalBlock* block;
        uint32_t bytes;
        const char* message;
    };
    const Buffer buffers[] = {
        {&drawing.drawFunctionBuffer, kDrawFunctionBufferBytes, "No Memory for Draw Functions"},
        {&drawing.objectBuffer, kObjectBufferBytes, "No Memory for Objects"},
        {&drawing.fillFunctionBuffer, kFillFunctionBufferBytes, "No Memory for Fill Functions"},
        {&drawing.animationBuffer, kAnimationBufferBytes, "No Memory for Animation"},
    };
    for (const Buffer& b : buffers) {
        if (!TakeGlobalBlock(*b.block, GMEM_MOVEABLE | GMEM_ZEROINIT, b.bytes))
            ShowErrorBanner(b.message);
    }

    // Until a file is loaded, the record at the last index plays 30 empty steps.
    std::span<uint8_t> records = BlockBytes(drawing.animationBuffer);
    // A negative index is skipped, since the cast to size_t below would turn it into a huge
    // offset.
    const int64_t index = player.lastRecordIndex;
    if (index >= 0) {
        WriteI16(
            records,
            static_cast<size_t>(index) * AnimationRecord::kSize + AnimationRecord::kStepsOffset,
            30);
    }

    // After a teardown within the same library load the palette, the header and the bitmaps are
    // gone although `bitmapsReady` still says they were made: make the next layout build them
    // all again.
    if (drawing.bitmapsReady && drawing.logPalette.handle == 0) {
        drawing.bitmapsReady = 0;
        // A layout size of 0 by 0 differs from any real view size, so UpdateLayout calls
        // BuildBitmaps even if the window has kept its size.
        drawing.layoutWidth = 0;
        drawing.layoutHeight = 0;
    }

    // Set even when a block could not be taken, so that the release still frees the others.
    drawing.buffersAllocated = 1;
    return 0;
}

void UpdateLayout(HWND window, int16_t left, int16_t top, int16_t width, int16_t height) {
    // A design size of 0 or below gives no scale: the picture is then drawn one design unit per
    // pixel.
    const double designW = drawing.designWidth > 0 ? static_cast<uint32_t>(drawing.designWidth)
                                                   : (width != 0 ? width : 1);
    const double designH = drawing.designHeight > 0 ? static_cast<uint32_t>(drawing.designHeight)
                                                    : (height != 0 ? height : 1);
    // A view 320 wide for a design 640 wide gives 0.5. Without a design width it is 320 / 320 = 1,
    // and an empty view divides by 1 and gives 0.
    drawing.viewScaleX = static_cast<float>(width / designW);
    drawing.viewScaleY = static_cast<float>(height / designH);
    drawing.viewLeft = left;
    drawing.viewTop = top;
    drawing.viewWidth = width;
    drawing.viewHeight = height;
    // A move without a change of size keeps the bitmaps. After a rebuild the window stays hidden;
    // showing it again is left to the caller.
    if (window != 0 && (width != drawing.layoutWidth || height != drawing.layoutHeight)) {
        ShowWindow(window, SW_HIDE);
        // SetBitmapHeader reads these two, so they must be stored before BuildBitmaps runs.
        drawing.bitmapWidth = width;
        drawing.bitmapHeight = height;
        BuildBitmaps(window);
    }
    drawing.layoutWidth = width;
    drawing.layoutHeight = height;
}

int16_t BuildBitmaps(HWND window) {
    ReleaseGlobalBlock(drawing.bitmapInfo);
    // The block is not zeroed: SetBitmapHeader writes every header field, and the colour table
    // behind them stays unset.
    if (!TakeGlobalBlock(drawing.bitmapInfo, GMEM_MOVEABLE, kBitmapInfoBytes))
        ShowErrorBanner("No Memory 2");
    SetBitmapHeader();

    if (!drawing.bitmapsReady) {
        ReleaseGlobalBlock(drawing.logPalette);
        if (TakeGlobalBlock(drawing.logPalette, GMEM_MOVEABLE | GMEM_ZEROINIT, kLogPaletteBytes)) {
            std::span<uint8_t> pal = BlockBytes(drawing.logPalette);
            // CreatePalette takes the number of entries and the version from the block, so both
            // must be in place before CreateDefaultPalette runs.
            WriteU16(pal, kLogPaletteCountOffset, 256);
            WriteU16(pal, kLogPaletteVersionOffset, kLogPaletteVersion);
        } else {
            ShowErrorBanner("No Memory 3");
        }
        // The order matters: CreateDefaultPalette reads the row ends back from the entries written
        // here.
        SetPaletteRowEnds();
        CreateDefaultPalette(window);
    }

    const HDC dc = GetDC(window);
    // GDI does not delete a bitmap that is still selected into a DC, so drawing code must have put
    // its DCs' earlier bitmaps back by now.
    DeleteWindowBitmaps();
    drawing.backgroundBitmap = CreateWindowBitmap(dc);
    if (drawing.backgroundBitmap == 0)
        ShowErrorBanner("No Memory 6");
    drawing.bufferBitmap = CreateWindowBitmap(dc);
    if (drawing.bufferBitmap == 0)
        ShowErrorBanner("No Memory 6b");
    if (drawing.backgroundBitmap == 0)
        ShowErrorBanner("Bitmap failed");
    if (drawing.bufferBitmap == 0)
        ShowErrorBanner("Bitmap Buffer failed");
    ReleaseDC(window, dc);
    drawing.bitmapsReady = 1;
    return 0;
}

void SetPaletteRowEnds() {
    for (int i = 0; i < 256; ++i) {
        std::span<uint8_t> entry = LogPaletteEntry(i);
        // The fourth byte of an entry holds its flags; 0 asks for ordinary colour matching.
        if (!entry.empty())
            entry[3] = 0;
    }
    for (int k = 0; k < 16; ++k) {
        const RowEnds& row = kDefaultRowEnds[k];
        SetPaletteColour(16 * k, row.first[0], row.first[1], row.first[2]);
        SetPaletteColour(16 * k + 15, row.last[0], row.last[1], row.last[2]);
    }
}

void CreateDefaultPalette(HWND window) {
    // Each row is a straight ramp between its two ends, read back from the logical palette.
    for (int k = 0; k < 16; ++k) {
        std::span<uint8_t> firstEntry = LogPaletteEntry(16 * k);
        std::span<uint8_t> lastEntry = LogPaletteEntry(16 * k + 15);
        if (firstEntry.empty() || lastEntry.empty())
            break;
        uint8_t first[3], last[3];
        for (int c = 0; c < 3; ++c) {
            first[c] = firstEntry[c];
            last[c] = lastEntry[c];
        }
        for (int j = 0; j < 16; ++j) {
            uint8_t value[3];
            for (int c = 0; c < 3; ++c) {
                const double step = (static_cast<double>(last[c]) - first[c]) * kRampFactor;
                // kRampFactor lies slightly above 1/15, so the last step overshoots a little. A
                // rise from 0 to 255 reaches 255.00001 and is cut to 255; row 2's red, falling
                // from 253 to 108, reaches 107.99999 and is stored as 107. A fall to 0 ends just
                // below 0, which truncation toward zero makes 0.
                value[c] = static_cast<uint8_t>(std::trunc(first[c] + j * step));
            }
            SetPaletteColour(16 * k + j, value[0], value[1], value[2]);
        }
    }

    if (drawing.currentPalette != 0)
        DeleteObject(drawing.currentPalette);
    drawing.currentPalette = 0;
    if (const LOGPALETTE* record = LogPaletteRecord())
        drawing.currentPalette = CreatePalette(record);
    if (drawing.currentPalette == 0) {
        ShowErrorBanner("No Palette");
        return;
    }

    drawing.windowDC = GetDC(window);
    if (drawing.windowDC == 0)
        return;
    // Selected with FALSE, a palette counts as the foreground palette only while its window has
    // the input focus, so the focus is set before the palette is realized.
    SetFocus(window);
    // The palette held before is kept for ReleaseDrawingResources to select back.
    drawing.savedPalette = SelectPalette(drawing.windowDC, drawing.currentPalette, FALSE);
    RealizePalette(drawing.windowDC);
    ReleaseDC(window, drawing.windowDC);
    drawing.windowDC = 0;
    if (player.backgroundMode)
        PostMessage(HWND_BROADCAST, WM_PALETTECHANGED, window, 0);
}

void ReleaseDrawingResources() {
    // The timer is stopped ahead of the buffer check, so it ends even when no buffers were taken.
    if (player.timerId != 0) {
        KillTimer(player.pluginWindow, player.timerId);
        player.timerId = 0;
    }
    if (!drawing.buffersAllocated)
        return;
    if (player.musicOpen)
        CloseMusic();
    if (player.waveOpen)
        CloseWave();

    ReleaseGlobalBlock(drawing.drawFunctionBuffer);
    ReleaseGlobalBlock(drawing.objectBuffer);
    ReleaseGlobalBlock(drawing.fillFunctionBuffer);
    ReleaseGlobalBlock(drawing.animationBuffer);
    ReleaseGlobalBlock(drawing.logPalette);
    ReleaseGlobalBlock(drawing.bitmapInfo);
    DeleteWindowBitmaps();
    drawing.buffersAllocated = 0;

    // `bitmapsReady` is still set from BuildBitmaps here; it must not be cleared earlier in this
    // function, or the saved palette would not come back.
    if (drawing.savedPalette != 0 && player.pluginWindow != 0 && drawing.bitmapsReady) {
        drawing.windowDC = GetDC(player.pluginWindow);
        // The saved palette replaces the current one in the DC before the current one is deleted.
        SelectPalette(drawing.windowDC, drawing.savedPalette, FALSE);
        RealizePalette(drawing.windowDC);
        // The handle is forgotten with the palette, so that nothing later deletes or selects
        // a handle that may by then name another object.
        DeleteObject(drawing.currentPalette);
        drawing.currentPalette = 0;
        ReleaseDC(player.pluginWindow, drawing.windowDC);
        drawing.windowDC = 0;
    }
    if (player.backgroundMode && player.browserWindow != 0)
        PostMessage(HWND_BROADCAST, WM_PALETTECHANGED, player.pluginWindow, 0);
}
