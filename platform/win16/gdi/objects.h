// GDI's own state: the handle table of every GDI object, the records behind the handles, the
// system palette, and how a DC's colours and drawing target are resolved.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/surface.h"
#include "platform/win16/types.h"

namespace win16::gdi {

enum class ObjectType : uint8_t { Free, Pen, Brush, Font, Palette, Bitmap, DC };

struct PaletteData {
    std::vector<PALETTEENTRY> entries;
    // The system palette index each entry maps to on an 8-bit display.
    std::vector<uint8_t> systemIndex;
    // The system palette generation `systemIndex` was computed for; 0 = never.
    uint32_t mappedGeneration = 0;
    bool realized = false;  // by RealizePalette (not only a nearest-colour guess)
};

struct BitmapData {
    Surface surface;
    HDC selectedInto = 0;  // a bitmap lives in at most one memory DC
};

enum class DcKind : uint8_t { Memory, Window, Printer };

struct DcData {
    DcKind kind = DcKind::Memory;
    HWND hwnd = 0;
    // Window DCs: the further clip given at creation, and the window's place as last fetched.
    bool hasExtraClip = false;
    Region extraClip;
    bool targetValid = false;
    uint32_t targetGeneration = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    // Where drawing may land, in surface coordinates, and its bounds; refreshed with the target.
    std::vector<IRect> clip;
    IRect clipBounds;
    Surface page;             // a printer DC's page
    int32_t deviceBits = 24;  // the device's depth (GetDeviceCaps, CreateDIBitmap)

    HBITMAP bitmap = 0;
    HPEN pen = 0;
    HBRUSH brush = 0;
    HFONT font = 0;
    HPALETTE palette = 0;
    bool paletteBackground = false;  // selected with forceBackground
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int16_t bkMode = OPAQUE;
    int16_t polyFillMode = ALTERNATE;
    int32_t posX = 0;
    int32_t posY = 0;
};

// One handle-table slot. Pens and brushes live in the slot itself, so that creating and
// deleting one touches no heap; the larger records are owned through pointers.
struct Slot {
    ObjectType type = ObjectType::Free;
    bool stock = false;
    uint16_t nextFree = 0;
    uint16_t selectCount = 0;  // DCs this object is selected into
    int16_t style = 0;
    int16_t width = 0;
    COLORREF color = 0;
    std::unique_ptr<PaletteData> palette;
    std::unique_ptr<BitmapData> bitmap;
    DcData* dc = nullptr;  // from the DC pool
};

constexpr uint16_t kMaxObjects = 16000;

struct SystemPaletteSlot {
    PALETTEENTRY color{};
    bool used = false;  // static colours, and free entries taken by a realised palette
};

struct GdiState {
    std::vector<Slot> slots;  // index = handle; slot 0 unused
    uint16_t freeHead = 0;
    uint16_t freeTail = 0;
    std::array<HGDIOBJ, 16> stock{};  // by GetStockObject index; 0 where none
    HBITMAP defaultBitmap = 0;        // the 1x1 monochrome bitmap of new memory DCs
    std::vector<std::unique_ptr<DcData>> dcPool;
    std::vector<DcData*> freeDcs;
    int32_t displayBits = 24;
    std::array<SystemPaletteSlot, 256> systemPalette{};
    uint32_t systemPaletteGeneration = 1;
    HPALETTE foregroundPalette = 0;  // the palette last realised in the foreground; 0 = none
};

// The one GDI of the system (constant-initialised, so that no call pays a test of its
// construction). Every drawing call looks up a few handles: those are inline.
extern GdiState gdiState;
inline GdiState& State() {
    return gdiState;
}

// The slot of `h` when it holds an object; null otherwise.
inline Slot* LookupAny(HGDIOBJ h) {
    std::vector<Slot>& slots = gdiState.slots;
    if (h == 0 || h >= slots.size())
        return nullptr;
    Slot& s = slots[h];
    return s.type == ObjectType::Free ? nullptr : &s;
}
// The slot of `h` when it holds an object of `type`; null otherwise.
inline Slot* Lookup(HGDIOBJ h, ObjectType type) {
    Slot* s = LookupAny(h);
    return s && s->type == type ? s : nullptr;
}
inline DcData* LookupDC(HDC hdc) {
    Slot* s = Lookup(hdc, ObjectType::DC);
    return s ? s->dc : nullptr;
}
// Takes a free slot for a new object; 0 when the table is full.
HGDIOBJ AllocateSlot(ObjectType type);
void FreeSlot(HGDIOBJ h);

DcData* AllocateDcData();
void ReleaseDcData(DcData* dc);
// Gives a fresh DC its default objects (selecting them).
void InitDcDefaults(DcData& dc);
// Points a DC's field at `obj`, keeping the objects' selection counts.
void SelectInto(HGDIOBJ* field, HGDIOBJ obj);
// Drops the DC's selections of its objects.
void UnselectAll(DcData& dc);

// ---- Drawing targets --------------------------------------------------------------------------

// What a DC draws on, with its origin and clip in surface coordinates.
struct Target {
    Surface* surface = nullptr;
    int32_t originX = 0;
    int32_t originY = 0;
    const IRect* clip = nullptr;
    size_t clipCount = 0;
    IRect clipBounds;  // bounds of the clip, in the DC's own coordinates
};

// Calls fn(piece) for each part of `area` (DC coordinates) inside one rectangle of the clip, in
// surface coordinates.
template <typename Fn>
void ForEachClippedRect(const Target& t, const IRect& area, Fn fn) {
    IRect a = Intersect(area, t.clipBounds);
    if (a.Empty())
        return;
    const IRect onSurface{a.left + t.originX, a.top + t.originY, a.right + t.originX,
                          a.bottom + t.originY};
    for (size_t i = 0; i < t.clipCount; ++i) {
        IRect piece = Intersect(onSurface, t.clip[i]);
        if (!piece.Empty())
            fn(piece);
    }
}

// Calls fn(surfaceY, surfaceX0, surfaceX1) for each clipped row piece of `area` (DC coordinates).
template <typename Fn>
void ForEachClipped(const Target& t, const IRect& area, Fn fn) {
    ForEachClippedRect(t, area, [&fn](const IRect& piece) {
        for (int32_t y = piece.top; y < piece.bottom; ++y)
            fn(y, piece.left, piece.right);
    });
}

// For drawing into the DC; false when it has nothing to draw on.
bool DrawTarget(DcData& dc, Target* out);
// For reading from the DC: the whole surface, a window DC reading the screen at its place.
bool ReadTarget(DcData& dc, Target* out);

// ---- Colours -----------------------------------------------------------------------------------

// The RGB value of a COLORREF in this DC (PALETTEINDEX through its palette).
COLORREF ColorToRgb(const DcData& dc, COLORREF color);
// The raw pixel value of a COLORREF drawn through this DC on a surface of `bits` per pixel. At 8
// bits PALETTEINDEX and PALETTERGB go through the DC's palette, plain RGB to the nearest static
// colour.
uint32_t ColorToPixel(const DcData& dc, int32_t bits, COLORREF color);
// The raw pixel of an RGB value on a surface of `bits` per pixel, matched against the whole
// system palette at 8 bits.
uint32_t RgbToPixel(int32_t bits, COLORREF rgb);
// The nearest entry of a set of colours.
uint16_t NearestEntry(const PALETTEENTRY* entries, size_t count, COLORREF rgb);
// The palette's mapping into the system palette, made when missing or stale.
const std::vector<uint8_t>& SystemMapping(PaletteData& palette);

// Resets the system palette to its static colours (called at start).
void ResetSystemPalette();

}  // namespace win16::gdi
