// Logical palettes, the 8-bit display's system palette, and the resolution of colours.
//
// At 8 bits every pixel is an index into the system palette: 20 static colours at 0-9 and
// 246-255, and 236 free entries that realised palettes take. A realisation maps each entry of a
// logical palette to a system entry: one of the same colour already in use, else a free entry it
// takes, else the nearest colour there is. Only the palette of the active window (or of a window
// below it) is realised in the foreground: the free entries are all given up to it first, so it
// shows all of its colours; any other palette, or one selected as a background palette, gets
// what is left. A palette's entries keep the system indexes they were realised to until it is
// realised again, and the screen keeps its indexes, so a window that does not realise again
// shows whatever colours its indexes now hold. A palette never realised maps each entry to the
// nearest system colour. At 16 and 24 bits colours are stored as RGB.
//
// Colours at 8 bits: PALETTEINDEX names an entry of the DC's palette, PALETTERGB the entry of the
// DC's palette nearest to it, and a plain RGB value the nearest of the static colours.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "platform/win16/gdi/objects.h"
#include "platform/win16/internal.h"
#include "platform/win16/system.h"

namespace win16::gdi {

namespace {

constexpr PALETTEENTRY kStaticColors[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

constexpr int kFirstFree = 10;
constexpr int kEndFree = 246;
constexpr size_t kMaxEntries = 256;

bool SameRgb(const PALETTEENTRY& a, const PALETTEENTRY& b) {
    return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

int32_t Distance(const PALETTEENTRY& e, COLORREF rgb) {
    int32_t dr = int32_t{e.peRed} - GetRValue(rgb);
    int32_t dg = int32_t{e.peGreen} - GetGValue(rgb);
    int32_t db = int32_t{e.peBlue} - GetBValue(rgb);
    return dr * dr + dg * dg + db * db;
}

COLORREF EntryRgb(const PALETTEENTRY& e) {
    return RGB(e.peRed, e.peGreen, e.peBlue);
}

// The used system entry nearest to `rgb`.
uint8_t NearestSystemIndex(COLORREF rgb) {
    const GdiState& g = State();
    int32_t best = INT32_MAX;
    uint8_t index = 0;
    for (int i = 0; i < 256; ++i) {
        if (!g.systemPalette[i].used)
            continue;
        int32_t d = Distance(g.systemPalette[i].color, rgb);
        if (d < best) {
            best = d;
            index = static_cast<uint8_t>(i);
            if (d == 0)
                break;
        }
    }
    return index;
}

// The static colour nearest to `rgb`, as its system index.
uint8_t NearestStaticIndex(COLORREF rgb) {
    const uint16_t i = NearestEntry(kStaticColors, 20, rgb);
    return static_cast<uint8_t>(i < 10 ? i : i + 236);
}

PaletteData* PaletteOf(const DcData& dc) {
    Slot* s = Lookup(dc.palette, ObjectType::Palette);
    return s ? s->palette.get() : nullptr;
}

// Places the palette's entries into the system palette; returns the number of system entries
// whose colour changed.
UINT Realize(PaletteData& pal, bool foreground) {
    GdiState& g = State();
    if (foreground)
        for (int i = kFirstFree; i < kEndFree; ++i)
            g.systemPalette[i].used = false;
    UINT changed = 0;
    int nextFree = kFirstFree;
    pal.systemIndex.resize(pal.entries.size());
    for (size_t i = 0; i < pal.entries.size(); ++i) {
        const PALETTEENTRY& e = pal.entries[i];
        if (e.peFlags & PC_EXPLICIT) {
            pal.systemIndex[i] = static_cast<uint8_t>(e.peRed);
            continue;
        }
        const bool collapse = (e.peFlags & (PC_NOCOLLAPSE | PC_RESERVED)) == 0;
        int match = -1;
        if (collapse) {
            for (int s = 0; s < 256 && match < 0; ++s)
                if (g.systemPalette[s].used && SameRgb(g.systemPalette[s].color, e))
                    match = s;
        }
        if (match < 0) {
            while (nextFree < kEndFree && g.systemPalette[nextFree].used)
                ++nextFree;
            if (nextFree < kEndFree) {
                SystemPaletteSlot& slot = g.systemPalette[nextFree];
                if (!SameRgb(slot.color, e))
                    ++changed;
                slot.color = PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, 0};
                slot.used = true;
                match = nextFree++;
            } else {
                match = NearestSystemIndex(EntryRgb(e));
            }
        }
        pal.systemIndex[i] = static_cast<uint8_t>(match);
    }
    if (changed > 0)
        ++g.systemPaletteGeneration;
    pal.realized = true;
    pal.mappedGeneration = g.systemPaletteGeneration;
    return changed;
}

}  // namespace

void ResetSystemPalette() {
    GdiState& g = State();
    for (int i = 0; i < 256; ++i)
        g.systemPalette[i] = SystemPaletteSlot{};
    for (int i = 0; i < 10; ++i) {
        g.systemPalette[i] = SystemPaletteSlot{kStaticColors[i], true};
        g.systemPalette[246 + i] = SystemPaletteSlot{kStaticColors[10 + i], true};
    }
    g.systemPaletteGeneration = 1;
}

uint16_t NearestEntry(const PALETTEENTRY* entries, size_t count, COLORREF rgb) {
    int32_t best = INT32_MAX;
    uint16_t index = 0;
    for (size_t i = 0; i < count; ++i) {
        int32_t d = Distance(entries[i], rgb);
        if (d < best) {
            best = d;
            index = static_cast<uint16_t>(i);
            if (d == 0)
                break;
        }
    }
    return index;
}

const std::vector<uint8_t>& SystemMapping(PaletteData& pal) {
    const GdiState& g = State();
    if (pal.realized || pal.mappedGeneration == g.systemPaletteGeneration)
        return pal.systemIndex;
    pal.systemIndex.resize(pal.entries.size());
    for (size_t i = 0; i < pal.entries.size(); ++i)
        pal.systemIndex[i] = NearestSystemIndex(EntryRgb(pal.entries[i]));
    pal.mappedGeneration = g.systemPaletteGeneration;
    return pal.systemIndex;
}

COLORREF ColorToRgb(const DcData& dc, COLORREF color) {
    if ((color >> 24) == 0x01) {
        PaletteData* pal = PaletteOf(dc);
        if (!pal || pal->entries.empty())
            return 0;
        size_t i = color & 0xFFFF;
        if (i >= pal->entries.size())
            i = 0;
        return EntryRgb(pal->entries[i]);
    }
    return color & 0x00FFFFFF;
}

uint32_t RgbToPixel(int32_t bits, COLORREF rgb) {
    const uint32_t r = GetRValue(rgb), g = GetGValue(rgb), b = GetBValue(rgb);
    switch (bits) {
        case 1:
            // The nearer of black and white.
            return r * r + g * g + b * b >
                           (255 - r) * (255 - r) + (255 - g) * (255 - g) + (255 - b) * (255 - b)
                       ? 1u
                       : 0u;
        case 8:
            return NearestSystemIndex(rgb);
        case 16:
            return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        default:
            return (r << 16) | (g << 8) | b;
    }
}

uint32_t ColorToPixel(const DcData& dc, int32_t bits, COLORREF color) {
    if (bits != 8)
        return RgbToPixel(bits, ColorToRgb(dc, color));
    const uint32_t kind = color >> 24;
    PaletteData* pal = PaletteOf(dc);
    if ((kind != 0x01 && kind != 0x02) || !pal || pal->entries.empty())
        return NearestStaticIndex(color & 0x00FFFFFF);
    size_t i;
    if (kind == 0x01) {
        i = color & 0xFFFF;
        if (i >= pal->entries.size())
            i = 0;
    } else {
        i = NearestEntry(pal->entries.data(), pal->entries.size(), color & 0x00FFFFFF);
    }
    return SystemMapping(*pal)[i];
}

}  // namespace win16::gdi

namespace win16 {

COLORREF PixelToColor(const Surface& surface, uint32_t value) {
    switch (surface.bitsPerPixel) {
        case 1:
            return value ? RGB(255, 255, 255) : RGB(0, 0, 0);
        case 8: {
            const PALETTEENTRY& e = gdi::State().systemPalette[value & 0xFF].color;
            return RGB(e.peRed, e.peGreen, e.peBlue);
        }
        case 16: {
            uint32_t r = (value >> 11) & 31, g = (value >> 5) & 63, b = value & 31;
            return RGB(static_cast<BYTE>((r << 3) | (r >> 2)),
                       static_cast<BYTE>((g << 2) | (g >> 4)),
                       static_cast<BYTE>((b << 3) | (b >> 2)));
        }
        default:
            return RGB(static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 8),
                       static_cast<BYTE>(value));
    }
}

}  // namespace win16

using namespace win16::gdi;

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    WIN16_TRACE("CreatePalette", "%s", palette ? "palette" : "NULL");
    if (win16::ShouldFail(win16::FaultPoint::CreatePalette))
        return 0;
    if (!palette || palette->palVersion != 0x300)
        return 0;
    const size_t count = palette->palNumEntries;
    if (count == 0 || count > kMaxEntries)
        return 0;
    HGDIOBJ h = AllocateSlot(ObjectType::Palette);
    if (h == 0)
        return 0;
    auto data = std::make_unique<PaletteData>();
    data->entries.resize(count);
    // The entries run on past the declared one-element array.
    const auto* bytes =
        reinterpret_cast<const uint8_t*>(palette) + offsetof(LOGPALETTE, palPalEntry);
    std::memcpy(data->entries.data(), bytes, count * sizeof(PALETTEENTRY));
    State().slots[h].palette = std::move(data);
    return h;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground) {
    WIN16_TRACE("SelectPalette", "%u, %u, %d", hdc, palette, forceBackground);
    if (win16::ShouldFail(win16::FaultPoint::SelectPalette))
        return 0;
    DcData* dc = LookupDC(hdc);
    if (!dc || !Lookup(palette, ObjectType::Palette))
        return 0;
    HPALETTE previous = dc->palette;
    SelectInto(&dc->palette, palette);
    dc->paletteBackground = forceBackground != 0;
    return previous;
}

UINT RealizePalette(HDC hdc) {
    WIN16_TRACE("RealizePalette", "%u", hdc);
    DcData* dc = LookupDC(hdc);
    if (!dc || dc->deviceBits != 8)
        return 0;
    Slot* s = Lookup(dc->palette, ObjectType::Palette);
    if (!s || s->stock)
        return 0;  // the default palette is the static colours themselves
    GdiState& g = State();
    // A window DC's palette comes to the foreground when the window is (or lies below) the
    // active window; a memory DC's when it is the palette already in the foreground.
    bool foreground = false;
    HWND window = 0;
    if (!dc->paletteBackground) {
        if (dc->kind == DcKind::Window) {
            const win16::internal::WindowSystemHooks& hooks =
                win16::internal::GetWindowSystemHooks();
            foreground = hooks.inActiveWindow && hooks.inActiveWindow(dc->hwnd);
        } else if (dc->kind == DcKind::Memory) {
            foreground = dc->palette == g.foregroundPalette;
        }
    }
    if (dc->kind == DcKind::Window)
        window = dc->hwnd;
    const UINT changed = Realize(*s->palette, foreground);
    if (foreground)
        g.foregroundPalette = dc->palette;
    if (changed > 0) {
        const win16::internal::WindowSystemHooks& hooks = win16::internal::GetWindowSystemHooks();
        if (hooks.systemPaletteChanged)
            hooks.systemPaletteChanged(window);
    }
    return changed;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
    WIN16_TRACE("GetNearestPaletteIndex", "%u, 0x%08X", palette, color);
    Slot* s = Lookup(palette, ObjectType::Palette);
    if (!s)
        return 0;
    const auto& e = s->palette->entries;
    return NearestEntry(e.data(), e.size(), color & 0x00FFFFFF);
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out) {
    WIN16_TRACE("GetPaletteEntries", "%u, %u, %u", palette, start, count);
    Slot* s = Lookup(palette, ObjectType::Palette);
    if (!s || !out)
        return 0;
    const auto& e = s->palette->entries;
    if (start >= e.size())
        return 0;
    UINT n = static_cast<UINT>(std::min<size_t>(count, e.size() - start));
    std::memcpy(out, e.data() + start, n * sizeof(PALETTEENTRY));
    return n;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
    WIN16_TRACE("SetPaletteEntries", "%u, %u, %u", palette, start, count);
    Slot* s = Lookup(palette, ObjectType::Palette);
    if (!s || s->stock || !entries)
        return 0;
    PaletteData& p = *s->palette;
    if (start >= p.entries.size())
        return 0;
    UINT n = static_cast<UINT>(std::min<size_t>(count, p.entries.size() - start));
    std::memcpy(p.entries.data() + start, entries, n * sizeof(PALETTEENTRY));
    // The new colours are not in the system palette until the palette is realised again.
    p.realized = false;
    p.mappedGeneration = 0;
    return n;
}

UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* out) {
    WIN16_TRACE("GetSystemPaletteEntries", "%u, %u, %u", hdc, start, count);
    DcData* dc = LookupDC(hdc);
    if (!dc || dc->deviceBits != 8 || !out || start >= 256)
        return 0;
    UINT n = static_cast<UINT>(std::min<UINT>(count, static_cast<UINT>(256 - start)));
    for (UINT i = 0; i < n; ++i)
        out[i] = State().systemPalette[start + i].color;
    return n;
}
