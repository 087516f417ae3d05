// Device contexts: memory DCs, window DCs (made for USER), printer DCs, device capabilities,
// and what each kind draws on.
#include <algorithm>

#include "platform/win16/gdi/objects.h"
#include "platform/win16/internal.h"
#include "platform/win16/system.h"

namespace win16::gdi {

namespace {

// Each page side must be from 1 to this, which also lets GetDeviceCaps return either one in an
// int16_t without loss.
constexpr int32_t kMaxPage = 8192;

// The handle is the index of the DC's slot in State().slots. Returns 0 when no slot can be had,
// and the callers pass that on as their own failure.
HDC NewDC(DcKind kind, int32_t deviceBits) {
    HDC h = AllocateSlot(ObjectType::DC);
    if (h == 0)
        return 0;
    DcData* dc = AllocateDcData();
    dc->kind = kind;
    dc->deviceBits = deviceBits;
    State().slots[h].dc = dc;
    InitDcDefaults(*dc);
    return h;
}

// Takes the handle unchecked, so callers look it up as a DC first. Objects are unselected while
// the DC's data still exists, and the slot goes last because the data is reached through it.
void FreeDC(HDC h) {
    DcData* dc = State().slots[h].dc;
    UnselectAll(*dc);
    ReleaseDcData(dc);
    FreeSlot(h);
}

// Fetches a window DC's origin and visible area again when the window layout has changed.
void RefreshWindowTarget(DcData& dc) {
    const internal::WindowSystemHooks& hooks = internal::GetWindowSystemHooks();
    // Without the hook the generation stays 0, so an area once fetched is kept for as long as
    // targetValid holds.
    uint32_t generation = hooks.layoutGeneration ? hooks.layoutGeneration() : 0;
    if (dc.targetValid && generation == dc.targetGeneration)
        return;
    // Marked valid before the fetch, so a failed one is remembered too: a window that is gone is
    // not asked about again until the generation changes.
    dc.targetValid = true;
    dc.targetGeneration = generation;

    Surface& screen = ScreenSurface();
    internal::WindowTarget target;
    if (dc.hwnd == 0) {
        target.originX = 0;
        target.originY = 0;
        target.clip.rects.assign(1, screen.Bounds());
    } else if (!hooks.getWindowTarget || !hooks.getWindowTarget(dc.hwnd, &target)) {
        // The window is gone: draw nothing, read where it was.
        target.originX = dc.originX;
        target.originY = dc.originY;
        // The empty list leaves dc.clip empty, which makes DrawTarget fail, while ReadTarget
        // ignores the clip and still uses the origin kept above.
        target.clip.rects.clear();
    }
    dc.originX = target.originX;
    dc.originY = target.originY;
    dc.clip.clear();
    for (const IRect& r : target.clip.rects) {
        // Clip rectangles are in surface coordinates and must stay on the screen: {-10, 0, 50, 20}
        // becomes {0, 0, 50, 20}.
        IRect onScreen = Intersect(r, screen.Bounds());
        if (onScreen.Empty())
            continue;
        if (!dc.hasExtraClip) {
            dc.clip.push_back(onScreen);
            continue;
        }
        // Every overlap of a visible rectangle with an extra one becomes its own piece, so two
        // visible and three extra rectangles give up to six. An extra clip with no rectangles
        // leaves nothing to draw on.
        for (const IRect& e : dc.extraClip.rects) {
            IRect both = Intersect(onScreen, e);
            if (!both.Empty())
                dc.clip.push_back(both);
        }
    }
    dc.clipBounds = BoundsOf(dc.clip);
}

// A memory DC's bitmap is looked up by handle on each call, so the result is null when the handle
// no longer names a bitmap.
Surface* SurfaceOf(DcData& dc) {
    switch (dc.kind) {
        case DcKind::Memory: {
            Slot* b = Lookup(dc.bitmap, ObjectType::Bitmap);
            return b ? &b->bitmap->surface : nullptr;
        }
        case DcKind::Window:
            return &ScreenSurface();
        case DcKind::Printer:
            return &dc.page;
    }
    return nullptr;
}

}  // namespace

// False means there is nothing to draw on, which BitBlt and Ellipse treat as success.
bool DrawTarget(DcData& dc, Target* out) {
    Surface* s = SurfaceOf(dc);
    if (!s || s->width <= 0 || s->height <= 0)
        return false;
    if (dc.kind == DcKind::Window) {
        RefreshWindowTarget(dc);
    } else {
        // A memory or printer DC draws on the whole surface: set again only when it changed.
        const IRect whole = s->Bounds();
        const IRect& c = dc.clipBounds;
        if (dc.clip.size() != 1 || dc.originX != 0 || dc.originY != 0 || c.left != 0 ||
            c.top != 0 || c.right != whole.right || c.bottom != whole.bottom) {
            dc.originX = 0;
            dc.originY = 0;
            dc.clip.assign(1, whole);
            dc.clipBounds = whole;
        }
    }
    if (dc.clip.empty())
        return false;
    out->surface = s;
    out->originX = dc.originX;
    out->originY = dc.originY;
    // Points into the DC's own list, so the target must not be used after that list is next
    // rebuilt.
    out->clip = dc.clip.data();
    out->clipCount = dc.clip.size();
    const IRect& b = dc.clipBounds;
    // From surface to DC coordinates: with the origin at (100, 50), {100, 50, 300, 200} becomes
    // {0, 0, 200, 150}.
    out->clipBounds =
        IRect{b.left - dc.originX, b.top - dc.originY, b.right - dc.originX, b.bottom - dc.originY};
    return true;
}

// Gives no clip list, so the result serves for reading only; CopyFrom takes clipBounds as the
// extent of the source.
bool ReadTarget(DcData& dc, Target* out) {
    Surface* s = SurfaceOf(dc);
    if (!s || s->width <= 0 || s->height <= 0)
        return false;
    if (dc.kind == DcKind::Window)
        RefreshWindowTarget(dc);
    out->surface = s;
    out->originX = dc.kind == DcKind::Window ? dc.originX : 0;
    out->originY = dc.kind == DcKind::Window ? dc.originY : 0;
    out->clip = nullptr;
    out->clipCount = 0;
    // The whole surface in DC coordinates: a 640 by 480 screen with the origin at (100, 50) gives
    // {-100, -50, 540, 430}.
    out->clipBounds =
        IRect{-out->originX, -out->originY, s->width - out->originX, s->height - out->originY};
    return true;
}

}  // namespace win16::gdi

namespace win16::internal {

using namespace win16::gdi;

HDC CreateWindowDC(HWND hwnd, const Region* extraClip) {
    if (hwnd != 0) {
        const WindowSystemHooks& hooks = GetWindowSystemHooks();
        // Only shows that the window exists; the area itself is fetched at the first draw or read.
        WindowTarget probe;
        if (!hooks.getWindowTarget || !hooks.getWindowTarget(hwnd, &probe))
            return 0;
    }
    HDC h = NewDC(DcKind::Window, State().displayBits);
    if (h == 0)
        return 0;
    DcData& dc = *State().slots[h].dc;
    dc.hwnd = hwnd;
    // Kept apart from the rectangles, so that an empty region, which hides everything, differs
    // from no region at all.
    dc.hasExtraClip = extraClip != nullptr;
    if (extraClip)
        dc.extraClip.rects = extraClip->rects;
    dc.targetValid = false;
    return h;
}

bool DeleteWindowDC(HDC hdc) {
    DcData* dc = LookupDC(hdc);
    if (!dc || dc->kind != DcKind::Window)
        return false;
    FreeDC(hdc);
    return true;
}

// A result of 0 is ambiguous: the handle is not a window DC, or it is one for the whole screen.
HWND WindowOfDC(HDC hdc) {
    DcData* dc = LookupDC(hdc);
    return dc && dc->kind == DcKind::Window ? dc->hwnd : 0;
}

}  // namespace win16::internal

namespace win16 {

using namespace win16::gdi;

HDC CreatePrinterDC(int32_t width, int32_t height) {
    WIN16_TRACE("CreatePrinterDC", "%d, %d", width, height);
    if (width < 1 || height < 1 || width > kMaxPage || height > kMaxPage)
        return 0;
    HDC h = NewDC(DcKind::Printer, 24);
    if (h == 0)
        return 0;
    DcData& dc = *State().slots[h].dc;
    dc.page.Resize(width, height, 24);
    dc.page.Fill(dc.page.Bounds(), 0x00FFFFFF);
    return h;
}

const Surface* SurfaceOfDC(HDC hdc) {
    DcData* dc = LookupDC(hdc);
    if (!dc || dc->kind == DcKind::Window)
        return nullptr;
    return SurfaceOf(*dc);
}

}  // namespace win16

using namespace win16::gdi;

HDC CreateCompatibleDC(HDC hdc) {
    WIN16_TRACE("CreateCompatibleDC", "%u", hdc);
    // Handle 0 stands for the display. Otherwise the other DC's device depth is taken, not its
    // bitmap's, so a printer DC gives 24.
    int32_t bits = State().displayBits;
    if (hdc != 0) {
        DcData* other = LookupDC(hdc);
        if (!other)
            return 0;
        bits = other->deviceBits;
    }
    return NewDC(DcKind::Memory, bits);
}

BOOL DeleteDC(HDC hdc) {
    WIN16_TRACE("DeleteDC", "%u", hdc);
    DcData* dc = LookupDC(hdc);
    // Window DCs go back through ReleaseDC or EndPaint.
    if (!dc || dc->kind == DcKind::Window)
        return FALSE;
    FreeDC(hdc);
    return TRUE;
}

int16_t GetDeviceCaps(HDC hdc, int16_t index) {
    WIN16_TRACE("GetDeviceCaps", "%u, %d", hdc, index);
    DcData* dc = LookupDC(hdc);
    if (!dc)
        return 0;
    const bool printer = dc->kind == DcKind::Printer;
    const int32_t bits = dc->deviceBits;
    const bool palette = bits == 8;
    switch (index) {
        case HORZRES:
            // A memory DC reports the screen's size here, whatever bitmap it holds.
            return static_cast<int16_t>(printer ? dc->page.width : win16::ScreenSurface().width);
        case VERTRES:
            return static_cast<int16_t>(printer ? dc->page.height : win16::ScreenSurface().height);
        case BITSPIXEL:
            return static_cast<int16_t>(bits);
        case PLANES:
            return 1;
        case NUMCOLORS:
            return palette ? int16_t{20} : int16_t{-1};
        case RASTERCAPS:
            return static_cast<int16_t>(RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV |
                                        (palette ? RC_PALETTE : 0));
        case LOGPIXELSX:
        case LOGPIXELSY:
            return printer ? int16_t{300} : int16_t{96};
        case SIZEPALETTE:
            return palette ? int16_t{256} : int16_t{0};
        case NUMRESERVED:
            return palette ? int16_t{20} : int16_t{0};
        case COLORRES:
            return static_cast<int16_t>(palette ? 18 : bits);
        default:
            return 0;
    }
}
