// Painting a laid-out page with GDI: the background colour or the background image tiled from
// the page's origin (so it scrolls with the page), rules, images (or a box of their size), grey
// boxes with a caption for embeds no plug-in took, and the text in the system font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser/html_page.h"
#include "browser/page_layout.h"
#include "platform/win16/types.h"

namespace browser {

struct PageBitmap {
    HBITMAP bitmap = 0;  // 0: none
    int32_t width = 0;
    int32_t height = 0;
};

struct PagePicture {
    COLORREF background = RGB(192, 192, 192);
    COLORREF text = RGB(0, 0, 0);
    COLORREF link = RGB(0, 0, 238);
    PageBitmap tile;                    // the background image
    std::vector<PageBitmap> images;     // by layout box
    std::vector<bool> embedTaken;       // by embed: a plug-in window stands there
    std::vector<std::string> captions;  // by embed: the caption of an unhandled embed
};

// Makes a device bitmap of 0x00RRGGBB pixels; 0 when it cannot.
PageBitmap MakePageBitmap(int32_t width, int32_t height, const std::vector<uint32_t>& rgb);
void FreePageBitmap(PageBitmap& bitmap);

// Paints the part `update` (view coordinates) of the view of `layout` scrolled to `scrollY`.
void PaintPage(HDC dc, const RECT& update, int32_t scrollY, const PageLayout& layout,
               const PagePicture& picture);

}  // namespace browser
