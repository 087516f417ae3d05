// GDI: device contexts, bitmaps, palettes, pens, brushes, stock objects, drawing, blits, text.
//
// The calls keep the platform's names, argument orders and constants. Coordinates are 16-bit;
// everything drawn is clipped to the DC's surface and clip region, whatever the arguments.
// Pixel rules: pixel centres lie at integer + 0.5; fills take a pixel when its centre is inside
// (left and top edges in, right and bottom edges out); one-pixel lines leave out their last pixel;
// wider pens stroke with round ends; Ellipse and Rectangle boxes exclude their right and bottom.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win16/surface.h"
#include "platform/win16/types.h"

// ---- Constants -------------------------------------------------------------------------------

// Stock objects (GetStockObject).
constexpr int16_t WHITE_BRUSH = 0;
constexpr int16_t LTGRAY_BRUSH = 1;
constexpr int16_t GRAY_BRUSH = 2;
constexpr int16_t DKGRAY_BRUSH = 3;
constexpr int16_t BLACK_BRUSH = 4;
constexpr int16_t NULL_BRUSH = 5;
constexpr int16_t HOLLOW_BRUSH = NULL_BRUSH;
constexpr int16_t WHITE_PEN = 6;
constexpr int16_t BLACK_PEN = 7;
constexpr int16_t NULL_PEN = 8;
constexpr int16_t SYSTEM_FONT = 13;
constexpr int16_t DEFAULT_PALETTE = 15;

// Pen styles.
constexpr int16_t PS_SOLID = 0;
constexpr int16_t PS_DASH = 1;
constexpr int16_t PS_DOT = 2;
constexpr int16_t PS_DASHDOT = 3;
constexpr int16_t PS_DASHDOTDOT = 4;
constexpr int16_t PS_NULL = 5;
constexpr int16_t PS_INSIDEFRAME = 6;

// Brush styles (LOGBRUSH).
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;

// Polygon fill modes.
constexpr int16_t ALTERNATE = 1;
constexpr int16_t WINDING = 2;

// Background modes.
constexpr int16_t TRANSPARENT = 1;
constexpr int16_t OPAQUE = 2;

// Raster operations (BitBlt).
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// GetDeviceCaps indexes and raster capabilities.
constexpr int16_t HORZRES = 8;
constexpr int16_t VERTRES = 10;
constexpr int16_t BITSPIXEL = 12;
constexpr int16_t PLANES = 14;
constexpr int16_t NUMCOLORS = 24;
constexpr int16_t RASTERCAPS = 38;
constexpr int16_t LOGPIXELSX = 88;
constexpr int16_t LOGPIXELSY = 90;
constexpr int16_t SIZEPALETTE = 104;
constexpr int16_t NUMRESERVED = 106;
constexpr int16_t COLORRES = 108;
constexpr int16_t RC_BITBLT = 0x0001;
constexpr int16_t RC_BITMAP64 = 0x0008;
constexpr int16_t RC_DI_BITMAP = 0x0080;
constexpr int16_t RC_PALETTE = 0x0100;
constexpr int16_t RC_DIBTODEV = 0x0200;

// Device-independent bitmaps.
constexpr DWORD BI_RGB = 0;
constexpr DWORD CBM_INIT = 4;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;

// Palette entry flags.
constexpr BYTE PC_RESERVED = 0x01;
constexpr BYTE PC_EXPLICIT = 0x02;
constexpr BYTE PC_NOCOLLAPSE = 0x04;

// DrawText formats.
constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;

// GetPixel and SetPixel outside the clip.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Object types (GetObjectType).
constexpr int16_t OBJ_PEN = 1;
constexpr int16_t OBJ_BRUSH = 2;
constexpr int16_t OBJ_DC = 3;
constexpr int16_t OBJ_PAL = 5;
constexpr int16_t OBJ_FONT = 6;
constexpr int16_t OBJ_BITMAP = 7;
constexpr int16_t OBJ_MEMDC = 10;

constexpr COLORREF PALETTERGB(BYTE r, BYTE g, BYTE b) {
    return 0x02000000u | RGB(r, g, b);
}

// ---- Records ---------------------------------------------------------------------------------

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

// The colour table follows the header; with DIB_PAL_COLORS its entries are 16-bit indexes into
// the DC's palette instead.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);

// palNumEntries entries follow the two words.
struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};
static_assert(sizeof(LOGPALETTE) == 8);

struct BITMAP {
    int16_t bmType;
    int16_t bmWidth;
    int16_t bmHeight;
    int16_t bmWidthBytes;
    BYTE bmPlanes;
    BYTE bmBitsPixel;
    void* bmBits;
};

struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
};

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    int16_t lbHatch;
};

struct TEXTMETRIC {
    int16_t tmHeight;
    int16_t tmAscent;
    int16_t tmDescent;
    int16_t tmInternalLeading;
    int16_t tmExternalLeading;
    int16_t tmAveCharWidth;
    int16_t tmMaxCharWidth;
    int16_t tmWeight;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
    int16_t tmOverhang;
    int16_t tmDigitizedAspectX;
    int16_t tmDigitizedAspectY;
};

// ---- Device contexts -------------------------------------------------------------------------

// A memory DC compatible with `hdc` (0: the display). It holds a 1x1 monochrome bitmap until
// another bitmap is selected.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int16_t GetDeviceCaps(HDC hdc, int16_t index);
int16_t GetObjectType(HGDIOBJ obj);

// ---- Objects ---------------------------------------------------------------------------------

HGDIOBJ GetStockObject(int16_t index);
// Returns the object it replaces, or 0 when the object cannot be selected (a palette goes
// through SelectPalette; a bitmap only into a memory DC and into one at a time).
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
// A stock object, or one selected into a DC, is not deleted: FALSE.
BOOL DeleteObject(HGDIOBJ obj);
// Copies the object's description (BITMAP, LOGPEN, LOGBRUSH, or a WORD entry count for a
// palette) into `out`, at most `size` bytes; returns the bytes copied, 0 on failure.
int16_t GetObject(HGDIOBJ obj, int16_t size, void* out);

HPEN CreatePen(int16_t style, int16_t width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);

// ---- Bitmaps ---------------------------------------------------------------------------------

// A device bitmap in the display's format. With CBM_INIT the DIB `bits` described by `info` (1,
// 4, 8, 16, 24 or 32 bits per pixel, BI_RGB; rows bottom-up, or top-down when biHeight is
// negative) are converted into it. A negative biHeight makes a bitmap of -biHeight rows; a zero
// width or height makes a 1x1 monochrome bitmap, as CreateCompatibleBitmap does for a zero size.
// Returns 0 for a header it refuses (a negative width, sides above 8192, more than 16M pixels,
// other planes or compressions).
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
// Draws the DIB rectangle of `width` x `height` pixels whose lower-left corner is (srcX, srcY)
// (counted from the bottom of a bottom-up DIB, from the top of a top-down one) at (x, y) of the
// DC. `bits` holds `scanLines` rows from row `startScan` on (counted the same way); rows not
// there and pixels outside the DIB are left alone. DIB_RGB_COLORS colours are matched to the
// DC's palette, DIB_PAL_COLORS table entries are indexes into it. Returns the number of rows
// given, or 0 for a refused header or colour use (as CreateDIBitmap refuses them).
int16_t SetDIBitsToDevice(HDC hdc, int16_t x, int16_t y, int16_t width, int16_t height,
                          int16_t srcX, int16_t srcY, UINT startScan, UINT scanLines,
                          const void* bits, const BITMAPINFO* info, UINT usage);
// A bitmap in the format of what `hdc` draws on: for a memory DC the bitmap selected into it
// (monochrome while it holds its default bitmap). A zero size gives a 1x1 monochrome bitmap.
HBITMAP CreateCompatibleBitmap(HDC hdc, int16_t width, int16_t height);

// ---- Palettes --------------------------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* palette);
// With forceBackground FALSE, a DC of the active window (or of a window below it) realizes its
// palette in the foreground, and so does a memory DC holding the palette that is in the
// foreground; everything else is realized in the background.
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground);
// At 8 bits, maps the DC's palette into the system palette and returns the number of system
// palette entries that changed; without a system palette it returns 0. A foreground realization
// takes the entries of the same colour there are, then the free entries (all but the twenty
// static ones are given up to it first), then the nearest colour; a background one the same
// without anything given up. When entries changed, every top-level window hears
// WM_PALETTECHANGED with the DC's window (0 for a memory DC) in wParam.
UINT RealizePalette(HDC hdc);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* out);

// ---- Drawing ---------------------------------------------------------------------------------

int16_t SetPolyFillMode(HDC hdc, int16_t mode);
int16_t GetPolyFillMode(HDC hdc);
BOOL Polygon(HDC hdc, const POINT* points, int16_t count);
BOOL MoveToEx(HDC hdc, int16_t x, int16_t y, POINT* old);
BOOL LineTo(HDC hdc, int16_t x, int16_t y);
BOOL Ellipse(HDC hdc, int16_t left, int16_t top, int16_t right, int16_t bottom);
BOOL Rectangle(HDC hdc, int16_t left, int16_t top, int16_t right, int16_t bottom);
BOOL BitBlt(HDC dst, int16_t x, int16_t y, int16_t width, int16_t height, HDC src, int16_t srcX,
            int16_t srcY, DWORD rop);
COLORREF SetPixel(HDC hdc, int16_t x, int16_t y, COLORREF color);
COLORREF GetPixel(HDC hdc, int16_t x, int16_t y);

// ---- Text ------------------------------------------------------------------------------------

COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int16_t SetBkMode(HDC hdc, int16_t mode);
int16_t GetBkMode(HDC hdc);
// Returns the height of the text in pixels, 0 on failure. `count` -1 means NUL-terminated.
int16_t DrawText(HDC hdc, const char* text, int16_t count, RECT* rect, UINT format);
BOOL TextOut(HDC hdc, int16_t x, int16_t y, const char* text, int16_t count);
// Width in the low word, height in the high word.
DWORD GetTextExtent(HDC hdc, const char* text, int16_t count);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* out);

// ---- Our own services: printing, images -------------------------------------------------------

namespace win16 {

// A printer DC drawing on a white 24-bit page of `width` x `height` pixels (1..8192 each).
HDC CreatePrinterDC(int32_t width, int32_t height);
// The page of a printer DC, or the bitmap selected into a memory DC; null for other DCs.
const Surface* SurfaceOfDC(HDC hdc);
// The pixels of a bitmap; null for other handles.
const Surface* SurfaceOfBitmap(HBITMAP bitmap);

// A bitmap compatible with `hdc` of `width` x `height` pixels from `rgb`: 0x00RRGGBB words, row
// by row from the top (width * height of them). 0 when either side is not positive or the bitmap
// cannot be made.
HBITMAP CreateBitmapFromRgb(HDC hdc, int32_t width, int32_t height, const uint32_t* rgb);

// The colour of a raw pixel value of a surface (8-bit surfaces through the system palette).
COLORREF PixelToColor(const Surface& surface, uint32_t value);
// The part of `part` inside the surface as 0x00RRGGBB words, row by row.
std::vector<uint32_t> SurfaceToRgb(const Surface& surface, const IRect& part);
// The same into `out`, which keeps its storage from frame to frame.
void ReadSurfaceRgb(const Surface& surface, const IRect& part, std::vector<uint32_t>* out);
// Reads a surface a row at a time as 0x00RRGGBB words; made once per picture (it holds the
// system palette's colours for 8-bit surfaces), valid while the surface and palette stay.
class SurfaceRgbReader {
public:
    explicit SurfaceRgbReader(const Surface& surface);
    // Columns [x0, x1) of row y, the part inside the surface, into out[0 ...].
    void Row(int32_t y, int32_t x0, int32_t x1, uint32_t* out) const;

    // The colours of all 256 values of an 8-bit surface; empty for deeper ones.
    const std::vector<uint32_t>& Table() const { return table_; }

private:
    const Surface& surface_;
    std::vector<uint32_t> table_;
};

// Keeps a frame of a surface's area up to date from read to read, converting only what was
// written since the last read (the surface's changed bounds, which it takes), or everything on
// the first read, for a new area or surface, and when an 8-bit surface's palette colours changed.
// One reader per surface: another reader would take the changes from it.
class FrameReader {
public:
    // The area of the surface as 0x00RRGGBB words, row by row; valid until the next Read.
    const std::vector<uint32_t>& Read(Surface& surface, const IRect& area);
    // The part of the frame the last Read brought up to date, with (0, 0) at the area's top-left:
    // the rest is, pixel for pixel, as the Read before left it. All of it on a first read (or a
    // new area, surface or palette), empty when nothing was written.
    const IRect& Updated() const { return updated_; }

private:
    const Surface* surface_ = nullptr;
    IRect area_;
    IRect updated_;
    std::vector<uint32_t> table_;
    std::vector<uint32_t> frame_;
};

// How much a PNG file is compressed: zlib's level, from 0 (the pixels stored as they are) to 9
// (smallest and slowest). The rows are written unfiltered, which for pictures of flat areas gives
// the smallest files at every level; level 2 writes them fastest, and smaller than level 1.
constexpr int kMinPngCompression = 0;
constexpr int kMaxPngCompression = 9;
constexpr int kDefaultPngCompression = 2;

// Writes the surface, or the part of it inside `part`, as a PNG file: indexed when it shows at
// most 256 colours, RGB when more; the same pixels either way.
bool SaveSurfacePng(const Surface& surface, const IRect* part, const char* path,
                    int compression = kDefaultPngCompression);
bool SaveBitmapPng(HBITMAP bitmap, const char* path);
// What a DC shows: a memory or printer DC its surface; a window DC the screen under its
// visible area. `part`, in the DC's coordinates, limits it.
bool SaveDcPng(HDC hdc, const RECT* part, const char* path);
// For front ends: told of the text of every DrawText call and the window whose device context
// it draws on (0 for a DC of no window); null for none.
using DrawTextObserver = void (*)(HWND window, const char* text);
void SetDrawTextObserver(DrawTextObserver observer);

// Reads an 8-bit RGB or RGBA PNG file as 0x00RRGGBB words (for golden images).
bool LoadPngRgb(const char* path, int32_t* width, int32_t* height, std::vector<uint32_t>* rgb);

}  // namespace win16
