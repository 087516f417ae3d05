/*
 * Prepares pictures for drawing and paints the part of a page that falls in an update rectangle.
 * MakePageBitmap stores a picture either as bytes dithered to the palette's cube or as a GDI
 * bitmap, and Painter::Picture draws whichever form it finds. PaintPage works from back to front:
 * background, rules, boxes, then text. Layout positions become view positions by taking scrollY
 * from y; x is used as it is, as there is no sideways scrolling. GDI objects made while painting
 * are freed before the helper that made them returns.
 */
#include "browser/page_paint.h"

#include <algorithm>

#include "browser/page_palette.h"
#include "platform/win16/gdi.h"
#include "platform/win16/user.h"

namespace browser {

namespace {

// Keeps a coordinate within 16 bits, where a plain cast could wrap: 40000 would turn into -25536
// and land on the other side of the view.
int16_t Clamp16(int32_t v) {
    return static_cast<int16_t>(std::clamp(v, -32000, 32000));
}

// The header of a picture dithered onto the cube: 8-bit top-down rows whose colour table names
// the cube's entries of the DC's palette (DIB_PAL_COLORS).
struct CubeDibInfo {
    // `info` passes this struct off as a BITMAPINFO, so the header must stay first with the table
    // right behind it.
    BITMAPINFOHEADER header{};
    WORD table[kCubeEntries]{};

    CubeDibInfo(int32_t width, int32_t height) {
        header.biSize = sizeof(BITMAPINFOHEADER);
        header.biWidth = width;
        // A negative height marks the rows as top-down, the order in which MakePageBitmap writes
        // them.
        header.biHeight = -height;
        header.biPlanes = 1;
        header.biBitCount = 8;
        header.biCompression = BI_RGB;
        // Zero here would mean a full table of 256 entries for 8-bit pixels, whatever the length
        // of `table`.
        header.biClrUsed = kCubeEntries;
        for (int i = 0; i < kCubeEntries; ++i)
            table[i] = static_cast<WORD>(i);
    }
    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// What a page's painting draws with: the DC and the palette its colours go through.
struct Painter {
    HDC dc;
    HPALETTE palette;

    void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, COLORREF colour) const {
        const RECT r{Clamp16(left), Clamp16(top), Clamp16(right), Clamp16(bottom)};
        const HBRUSH brush = CreateSolidBrush(PageColour(palette, colour));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }

    void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, COLORREF colour) const {
        const HPEN pen = CreatePen(PS_SOLID, 1, PageColour(palette, colour));
        const HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, Clamp16(x0), Clamp16(y0), nullptr);
        LineTo(dc, Clamp16(x1), Clamp16(y1));
        // The pen must be out of the DC before it is deleted.
        SelectObject(dc, old);
        DeleteObject(pen);
    }

    void TextColour(COLORREF colour) const { SetTextColor(dc, PageColour(palette, colour)); }

    // Draws `width` x `height` pixels of the picture's top-left corner at each of the places
    // that `at(i)` gives for i = 0, 1, ... until it gives false.
    template <typename At>
    void Picture(const PageBitmap& picture, int32_t width, int32_t height, At at) const {
        // Pictures are cropped, not scaled: in a box larger than the picture the rest keeps the
        // background, and in a smaller one only the top-left part shows.
        const auto w = static_cast<int16_t>(std::min(width, picture.width));
        const auto h = static_cast<int16_t>(std::min(height, picture.height));
        int32_t x = 0, y = 0;
        if (!picture.cube.empty()) {
            const CubeDibInfo info(picture.width, picture.height);
            for (int i = 0; at(i, &x, &y); ++i)
                SetDIBitsToDevice(dc, Clamp16(x), Clamp16(y), w, h, 0, 0, 0,
                                  static_cast<UINT>(picture.height), picture.cube.data(),
                                  info.info(), DIB_PAL_COLORS);
            return;
        }
        const HDC memory = CreateCompatibleDC(dc);
        // The bitmap is selected once for all the places, which spares a tiled background a memory
        // DC for each tile; it is deselected before the DC goes.
        const HGDIOBJ old = SelectObject(memory, picture.bitmap);
        for (int i = 0; at(i, &x, &y); ++i)
            BitBlt(dc, Clamp16(x), Clamp16(y), w, h, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
    }
};

// Both ranges leave out their bottom, so a strip that merely touches the update rectangle does not
// overlap it. Only the vertical extent is tested.
bool Overlaps(const RECT& update, int32_t top, int32_t bottom) {
    return bottom > update.top && top < update.bottom;
}

void PaintBackground(const Painter& paint, const RECT& update, int32_t scrollY,
                     const PagePicture& p) {
    // Besides covering a page without a tile, this keeps zero out of the divisions below.
    if (!p.tile.Present() || p.tile.width <= 0 || p.tile.height <= 0) {
        paint.Fill(update.left, update.top, update.right, update.bottom, p.background);
        return;
    }
    // Tiles start at the page's origin: the first row of tiles may begin above the view.
    const int32_t firstRow = (update.top + scrollY) / p.tile.height * p.tile.height - scrollY;
    const int32_t firstColumn = update.left / p.tile.width * p.tile.width;
    const int32_t columns = (update.right - firstColumn + p.tile.width - 1) / p.tile.width;
    // Rounded up so that a partly covered last row is drawn. With update 10 to 60, scrollY 100 and
    // tiles 32 high, firstRow is 110 / 32 * 32 - 100 = -4, and (60 + 4 + 31) / 32 gives 2 rows,
    // from -4 to 60.
    const int32_t rows = (update.bottom - firstRow + p.tile.height - 1) / p.tile.height;
    paint.Picture(p.tile, p.tile.width, p.tile.height, [&](int i, int32_t* x, int32_t* y) {
        if (columns <= 0 || i >= int64_t{columns} * rows)
            return false;
        *x = firstColumn + i % columns * p.tile.width;
        *y = firstRow + i / columns * p.tile.height;
        return true;
    });
}

}  // namespace

// The pixel count must match the sides exactly, as the loops and the bitmap call read width x
// height pixels; otherwise an empty PageBitmap comes back. A bitmap made here is to be released
// with FreePageBitmap.
PageBitmap MakePageBitmap(int32_t width, int32_t height, const std::vector<uint32_t>& rgb,
                          bool dither) {
    PageBitmap result;
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height)
        return result;
    if (dither) {
        // DIB rows are padded to a multiple of 4 bytes: a width of 5 takes 8.
        const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
        result.cube.assign(stride * static_cast<size_t>(height), 0);
        for (int32_t y = 0; y < height; ++y) {
            const uint32_t* row = rgb.data() + static_cast<size_t>(y) * width;
            uint8_t* out = result.cube.data() + stride * static_cast<size_t>(y);
            for (int32_t x = 0; x < width; ++x)
                out[x] = DitherToCube(row[x], x, y);
        }
    } else {
        const HDC screen = GetDC(0);
        result.bitmap = win16::CreateBitmapFromRgb(screen, width, height, rgb.data());
        ReleaseDC(0, screen);
    }
    // The sides are set only when there are pixels to go with them, so a failed bitmap keeps its
    // default size.
    if (result.Present()) {
        result.width = width;
        result.height = height;
    }
    return result;
}

void FreePageBitmap(PageBitmap& bitmap) {
    if (bitmap.bitmap != 0)
        DeleteObject(bitmap.bitmap);
    // Clears the deleted handle along with the sides and the cube, so the caller is not left
    // holding it.
    bitmap = PageBitmap{};
}

void PaintPage(HDC dc, const RECT& update, int32_t scrollY, const PageLayout& layout,
               const PagePicture& picture) {
    // Comes before any drawing, since the cube's pixels are indices into the DC's palette.
    RealizePagePalette(dc, picture.palette);
    const Painter paint{dc, picture.palette};
    PaintBackground(paint, update, scrollY, picture);
    for (const PlacedRule& r : layout.rules) {
        const int32_t y = r.y - scrollY;
        // A rule is two pixels high, a grey line over a white one.
        if (!Overlaps(update, y, y + 2))
            continue;
        paint.Line(r.x, y, r.x + r.width, y, RGB(128, 128, 128));
        paint.Line(r.x, y + 1, r.x + r.width, y + 1, RGB(255, 255, 255));
    }
    for (size_t i = 0; i < layout.boxes.size(); ++i) {
        const PlacedBox& b = layout.boxes[i];
        const int32_t top = b.y - scrollY;
        // Empty boxes, such as those of hidden embeds, have nothing to draw.
        if (b.width == 0 || b.height == 0 || !Overlaps(update, top, top + b.height))
            continue;
        if (b.kind == BoxKind::Image) {
            // `images` runs parallel to layout.boxes, not to the document's items; a box past its
            // end is drawn as a broken image.
            const PageBitmap* image = i < picture.images.size() ? &picture.images[i] : nullptr;
            if (image && image->Present()) {
                paint.Picture(*image, b.width, b.height, [&](int n, int32_t* x, int32_t* y) {
                    *x = b.x;
                    *y = top;
                    return n == 0;
                });
            } else {
                // An image that could not be read: a framed box of its size.
                paint.Line(b.x, top, b.x + b.width - 1, top, RGB(128, 128, 128));
                paint.Line(b.x, top, b.x, top + b.height - 1, RGB(128, 128, 128));
                // LineTo leaves out its end point, so running to top + height is what fills the
                // bottom right corner pixel.
                paint.Line(b.x + b.width - 1, top, b.x + b.width - 1, top + b.height,
                           RGB(255, 255, 255));
                paint.Line(b.x, top + b.height - 1, b.x + b.width - 1, top + b.height - 1,
                           RGB(255, 255, 255));
            }
            continue;
        }
        // An embed without an entry in `embedTaken` counts as not taken, and gets the grey box and
        // its caption if it has one.
        const bool taken = b.embed >= 0 &&
                           static_cast<size_t>(b.embed) < picture.embedTaken.size() &&
                           picture.embedTaken[b.embed];
        if (taken)
            continue;  // the page under a plug-in's window is the page's background
        paint.Fill(b.x, top, b.x + b.width, top + b.height, RGB(128, 128, 128));
        if (b.embed >= 0 && static_cast<size_t>(b.embed) < picture.captions.size()) {
            RECT r{Clamp16(b.x + 2), Clamp16(top + 2), Clamp16(b.x + b.width - 2),
                   Clamp16(top + b.height - 2)};
            SetBkMode(dc, TRANSPARENT);
            paint.TextColour(RGB(255, 255, 255));
            const std::string& caption = picture.captions[b.embed];
            // The length is capped before the cast, so a long caption cannot become a negative
            // count.
            DrawText(dc, caption.c_str(),
                     static_cast<int16_t>(std::min<size_t>(caption.size(), 255)), &r,
                     DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
        }
    }
    // Set here as well, since the caption branch may not have run; otherwise the words could be
    // drawn on opaque blocks over the background.
    SetBkMode(dc, TRANSPARENT);
    for (const PlacedText& t : layout.texts) {
        const int32_t top = t.y - scrollY;
        if (!Overlaps(update, top, top + t.height))
            continue;
        const COLORREF colour = t.link >= 0 ? picture.link : picture.text;
        paint.TextColour(colour);
        const auto n = static_cast<int16_t>(std::min<size_t>(t.text.size(), 1024));
        TextOut(dc, Clamp16(t.x), Clamp16(top), t.text.c_str(), n);
        // Headings of the first three levels stand out, drawn twice a pixel apart.
        if (t.heading >= 1 && t.heading <= 3)
            TextOut(dc, Clamp16(t.x + 1), Clamp16(top), t.text.c_str(), n);
        // The underline of a link, in the text's own colour: for a word 16 high at 100 it is drawn
        // at 114, inside the word's height.
        if (t.link >= 0)
            paint.Line(t.x, top + t.height - 2, t.x + t.width, top + t.height - 2, colour);
    }
}

}  // namespace browser
