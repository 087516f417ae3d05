// The GDI handle table, stock objects, pens, brushes, selection and deletion.
//
// Every GDI object, DCs included, has a slot in one fixed table whose index is its 16-bit
// handle. Free slots form a first-in first-out list, so a freed handle is reused as late as
// possible and a stale handle most likely meets a free slot. Pens and brushes are held in the
// slot itself: creating and deleting one is O(1) and touches no heap.
#include "platform/win16/gdi/objects.h"

#include <cstring>
#include <version>

#include "platform/win16/internal.h"
#include "platform/win16/system.h"

namespace win16::gdi {

// Constant-initialised where the standard library's vector allows it (a constexpr constructor),
// so no call pays a test of its construction; elsewhere (the web build's library) it is
// initialised before main like any global, which is safe because no static initializer draws.
#if defined(__cpp_lib_constexpr_vector)
constinit GdiState gdiState{};
#else
GdiState gdiState{};
#endif

namespace {

GdiState& Storage() {
    return gdiState;
}

HGDIOBJ MakeStockBrush(COLORREF color, int16_t style) {
    HGDIOBJ h = AllocateSlot(ObjectType::Brush);
    Slot& s = State().slots[h];
    s.stock = true;
    s.style = style;
    s.color = color;
    return h;
}

HGDIOBJ MakeStockPen(COLORREF color, int16_t style) {
    HGDIOBJ h = AllocateSlot(ObjectType::Pen);
    Slot& s = State().slots[h];
    s.stock = true;
    s.style = style;
    s.width = 1;
    s.color = color;
    return h;
}

void ResetGdi(const SystemConfig& config) {
    GdiState& g = Storage();
    g = GdiState{};
    g.slots.resize(kMaxObjects + 1);
    for (uint16_t i = 1; i <= kMaxObjects; ++i)
        g.slots[i].nextFree = i < kMaxObjects ? static_cast<uint16_t>(i + 1) : 0;
    g.freeHead = 1;
    g.freeTail = kMaxObjects;
    g.displayBits = config.screenBitsPerPixel;
    ResetSystemPalette();

    g.stock[WHITE_BRUSH] = MakeStockBrush(RGB(255, 255, 255), BS_SOLID);
    g.stock[LTGRAY_BRUSH] = MakeStockBrush(RGB(192, 192, 192), BS_SOLID);
    g.stock[GRAY_BRUSH] = MakeStockBrush(RGB(128, 128, 128), BS_SOLID);
    g.stock[DKGRAY_BRUSH] = MakeStockBrush(RGB(64, 64, 64), BS_SOLID);
    g.stock[BLACK_BRUSH] = MakeStockBrush(RGB(0, 0, 0), BS_SOLID);
    g.stock[NULL_BRUSH] = MakeStockBrush(0, BS_NULL);
    g.stock[WHITE_PEN] = MakeStockPen(RGB(255, 255, 255), PS_SOLID);
    g.stock[BLACK_PEN] = MakeStockPen(RGB(0, 0, 0), PS_SOLID);
    g.stock[NULL_PEN] = MakeStockPen(0, PS_NULL);

    HGDIOBJ font = AllocateSlot(ObjectType::Font);
    g.slots[font].stock = true;
    g.stock[SYSTEM_FONT] = font;

    // The default palette: the twenty static colours of the system palette.
    HGDIOBJ pal = AllocateSlot(ObjectType::Palette);
    Slot& ps = g.slots[pal];
    ps.stock = true;
    ps.palette = std::make_unique<PaletteData>();
    for (int i = 0; i < 256; ++i) {
        if (i >= 10 && i < 246)
            continue;
        ps.palette->entries.push_back(g.systemPalette[i].color);
        ps.palette->systemIndex.push_back(static_cast<uint8_t>(i));
    }
    ps.palette->realized = true;
    g.stock[DEFAULT_PALETTE] = pal;

    // The 1x1 monochrome bitmap every memory DC starts with; shared, like the other stock
    // objects, so it may sit in many DCs at once.
    HGDIOBJ bm = AllocateSlot(ObjectType::Bitmap);
    Slot& bs = g.slots[bm];
    bs.stock = true;
    bs.bitmap = std::make_unique<BitmapData>();
    bs.bitmap->surface.Resize(1, 1, 1);
    g.defaultBitmap = bm;
}

internal::ResetRegistration reg{30, ResetGdi};

}  // namespace

HGDIOBJ AllocateSlot(ObjectType type) {
    GdiState& g = Storage();
    uint16_t h = g.freeHead;
    if (h == 0)
        return 0;
    Slot& s = g.slots[h];
    g.freeHead = s.nextFree;
    if (g.freeHead == 0)
        g.freeTail = 0;
    s.type = type;
    s.stock = false;
    s.nextFree = 0;
    s.selectCount = 0;
    s.style = 0;
    s.width = 0;
    s.color = 0;
    return h;
}

void FreeSlot(HGDIOBJ h) {
    GdiState& g = Storage();
    Slot& s = g.slots[h];
    s.type = ObjectType::Free;
    s.palette.reset();
    s.bitmap.reset();
    s.dc = nullptr;
    s.nextFree = 0;
    if (g.freeTail != 0)
        g.slots[g.freeTail].nextFree = h;
    else
        g.freeHead = h;
    g.freeTail = h;
}

DcData* AllocateDcData() {
    GdiState& g = Storage();
    if (!g.freeDcs.empty()) {
        DcData* dc = g.freeDcs.back();
        g.freeDcs.pop_back();
        return dc;
    }
    g.dcPool.push_back(std::make_unique<DcData>());
    return g.dcPool.back().get();
}

void ReleaseDcData(DcData* dc) {
    // Keep the vectors' storage for the next DC; reset everything else.
    std::vector<IRect> clip = std::move(dc->clip);
    Region extra = std::move(dc->extraClip);
    clip.clear();
    extra.rects.clear();
    *dc = DcData{};
    dc->clip = std::move(clip);
    dc->extraClip = std::move(extra);
    Storage().freeDcs.push_back(dc);
}

void SelectInto(HGDIOBJ* field, HGDIOBJ obj) {
    GdiState& g = Storage();
    if (*field != 0 && g.slots[*field].selectCount > 0)
        --g.slots[*field].selectCount;
    *field = obj;
    if (obj != 0)
        ++g.slots[obj].selectCount;
}

void InitDcDefaults(DcData& dc) {
    GdiState& g = Storage();
    SelectInto(&dc.pen, g.stock[BLACK_PEN]);
    SelectInto(&dc.brush, g.stock[WHITE_BRUSH]);
    SelectInto(&dc.font, g.stock[SYSTEM_FONT]);
    SelectInto(&dc.palette, g.stock[DEFAULT_PALETTE]);
    if (dc.kind == DcKind::Memory) {
        SelectInto(&dc.bitmap, g.defaultBitmap);
    }
}

void UnselectAll(DcData& dc) {
    GdiState& g = Storage();
    if (dc.bitmap != 0) {
        Slot& b = g.slots[dc.bitmap];
        if (b.bitmap && !b.stock)
            b.bitmap->selectedInto = 0;
    }
    SelectInto(&dc.pen, 0);
    SelectInto(&dc.brush, 0);
    SelectInto(&dc.font, 0);
    SelectInto(&dc.palette, 0);
    SelectInto(&dc.bitmap, 0);
}

}  // namespace win16::gdi

using namespace win16::gdi;

HGDIOBJ GetStockObject(int16_t index) {
    WIN16_TRACE("GetStockObject", "%d", index);
    if (index < 0 || index > DEFAULT_PALETTE)
        return 0;
    return State().stock[static_cast<size_t>(index)];
}

int16_t GetObjectType(HGDIOBJ obj) {
    WIN16_TRACE("GetObjectType", "%u", obj);
    const Slot* s = LookupAny(obj);
    if (!s)
        return 0;
    switch (s->type) {
        case ObjectType::Pen:
            return OBJ_PEN;
        case ObjectType::Brush:
            return OBJ_BRUSH;
        case ObjectType::Font:
            return OBJ_FONT;
        case ObjectType::Palette:
            return OBJ_PAL;
        case ObjectType::Bitmap:
            return OBJ_BITMAP;
        case ObjectType::DC:
            return s->dc->kind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
        case ObjectType::Free:
            break;
    }
    return 0;
}

HPEN CreatePen(int16_t style, int16_t width, COLORREF color) {
    WIN16_TRACE("CreatePen", "%d, %d, 0x%08X", style, width, color);
    if (win16::ShouldFail(win16::FaultPoint::CreatePen))
        return 0;
    if (style < PS_SOLID || style > PS_INSIDEFRAME)
        return 0;
    HGDIOBJ h = AllocateSlot(ObjectType::Pen);
    if (h == 0)
        return 0;
    Slot& s = State().slots[h];
    s.style = style;
    // Widths 0 and 1 (and the meaningless negative ones) draw one pixel wide.
    s.width = width <= 1 ? int16_t{1} : width;
    s.color = color;
    return h;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    WIN16_TRACE("CreateSolidBrush", "0x%08X", color);
    if (win16::ShouldFail(win16::FaultPoint::CreateSolidBrush))
        return 0;
    HGDIOBJ h = AllocateSlot(ObjectType::Brush);
    if (h == 0)
        return 0;
    Slot& s = State().slots[h];
    s.style = BS_SOLID;
    s.color = color;
    return h;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
    WIN16_TRACE("SelectObject", "%u, %u", hdc, obj);
    if (win16::ShouldFail(win16::FaultPoint::SelectObject))
        return 0;
    DcData* dc = LookupDC(hdc);
    Slot* s = LookupAny(obj);
    if (!dc || !s)
        return 0;
    HGDIOBJ previous = 0;
    switch (s->type) {
        case ObjectType::Pen:
            previous = dc->pen;
            SelectInto(&dc->pen, obj);
            return previous;
        case ObjectType::Brush:
            previous = dc->brush;
            SelectInto(&dc->brush, obj);
            return previous;
        case ObjectType::Font:
            previous = dc->font;
            SelectInto(&dc->font, obj);
            return previous;
        case ObjectType::Bitmap: {
            if (dc->kind != DcKind::Memory)
                return 0;
            if (obj == dc->bitmap)
                return obj;
            BitmapData& b = *s->bitmap;
            if (!s->stock && b.selectedInto != 0)
                return 0;
            // Monochrome bitmaps go into any memory DC; colour ones only into a DC of their
            // device's depth.
            if (b.surface.bitsPerPixel != 1 && b.surface.bitsPerPixel != dc->deviceBits)
                return 0;
            previous = dc->bitmap;
            Slot& old = State().slots[previous];
            if (old.bitmap && !old.stock)
                old.bitmap->selectedInto = 0;
            if (!s->stock)
                b.selectedInto = hdc;
            SelectInto(&dc->bitmap, obj);
            return previous;
        }
        default:
            // Palettes go through SelectPalette; DCs cannot be selected.
            return 0;
    }
}

BOOL DeleteObject(HGDIOBJ obj) {
    WIN16_TRACE("DeleteObject", "%u", obj);
    Slot* s = LookupAny(obj);
    if (!s || s->stock || s->type == ObjectType::DC)
        return FALSE;
    if (s->selectCount > 0)
        return FALSE;
    if (obj == State().foregroundPalette)
        State().foregroundPalette = 0;
    FreeSlot(obj);
    return TRUE;
}

int16_t GetObject(HGDIOBJ obj, int16_t size, void* out) {
    WIN16_TRACE("GetObject", "%u, %d", obj, size);
    Slot* s = LookupAny(obj);
    if (!s || !out || size <= 0)
        return 0;
    auto copy = [&](const void* src, size_t n) -> int16_t {
        size_t k = n < static_cast<size_t>(size) ? n : static_cast<size_t>(size);
        std::memcpy(out, src, k);
        return static_cast<int16_t>(k);
    };
    switch (s->type) {
        case ObjectType::Pen: {
            LOGPEN p{static_cast<UINT>(s->style), POINT{s->width, 0}, s->color};
            return copy(&p, sizeof p);
        }
        case ObjectType::Brush: {
            LOGBRUSH b{static_cast<UINT>(s->style), s->color, 0};
            return copy(&b, sizeof b);
        }
        case ObjectType::Bitmap: {
            win16::Surface& sf = s->bitmap->surface;
            BITMAP b{};
            b.bmType = 0;
            b.bmWidth = static_cast<int16_t>(sf.width);
            b.bmHeight = static_cast<int16_t>(sf.height);
            // Device bitmap rows as the platform counts them: whole 16-bit words.
            int32_t rowBits = sf.width * (sf.bitsPerPixel == 24 ? 24 : sf.bitsPerPixel);
            b.bmWidthBytes = static_cast<int16_t>((rowBits + 15) / 16 * 2);
            b.bmPlanes = 1;
            b.bmBitsPixel = static_cast<BYTE>(sf.bitsPerPixel);
            b.bmBits = nullptr;
            return copy(&b, sizeof b);
        }
        case ObjectType::Palette: {
            WORD n = static_cast<WORD>(s->palette->entries.size());
            return copy(&n, sizeof n);
        }
        default:
            return 0;
    }
}
