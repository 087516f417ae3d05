// Painting a laid-out page with GDI: the background colour or the background image tiled from
// the page's origin (so it scrolls with the page), rules, images (or a box of their size), grey
// boxes with a caption for embeds no plug-in took, and the text in the system font; on a palette
// display through the page palette.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser/html_page.h"
#include "browser/page_layout.h"
#include "platform/win16/types.h"

namespace browser {

// A picture of the page: a device bitmap, or on a palette display its pixels dithered onto the
// page palette's cube (drawn through the palette as it is realized at each paint, so that the
// picture follows the system palette when the page is repainted).
struct PageBitmap {
    HBITMAP bitmap = 0;
    std::vector<uint8_t> cube;  // top-down rows of cube entries, each padded to 4 bytes
    int32_t width = 0;
    int32_t height = 0;
    bool Present() const { return bitmap != 0 || !cube.empty(); }
};

struct PagePicture {
    COLORREF background = RGB(192, 192, 192);
    COLORREF text = RGB(0, 0, 0);
    COLORREF link = RGB(0, 0, 238);
    HPALETTE palette = 0;               // the page palette on a palette display (page_palette.h)
    PageBitmap tile;                    // the background image
    std::vector<PageBitmap> images;     // by layout box
    std::vector<bool> embedTaken;       // by embed: a plug-in window stands there
    std::vector<std::string> captions;  // by embed: the caption of an unhandled embed
};

// Makes the picture of 0x00RRGGBB pixels: dithered onto the cube with `dither`, else a device
// bitmap; none (not Present) when it cannot.
PageBitmap MakePageBitmap(int32_t width, int32_t height, const std::vector<uint32_t>& rgb,
                          bool dither);
void FreePageBitmap(PageBitmap& bitmap);

// Paints the part `update` (view coordinates) of the view of `layout` scrolled to `scrollY`,
// through the picture's palette when it has one (realized in the background first).
void PaintPage(HDC dc, const RECT& update, int32_t scrollY, const PageLayout& layout,
               const PagePicture& picture);

}  // namespace browser
