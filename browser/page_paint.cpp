#include "browser/page_paint.h"

#include <algorithm>

#include "platform/win16/gdi.h"
#include "platform/win16/user.h"

namespace browser {

namespace {

int16_t Clamp16(int32_t v) {
    return static_cast<int16_t>(std::clamp(v, -32000, 32000));
}

void Fill(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, COLORREF colour) {
    const RECT r{Clamp16(left), Clamp16(top), Clamp16(right), Clamp16(bottom)};
    const HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void Line(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1, COLORREF colour) {
    const HPEN pen = CreatePen(PS_SOLID, 1, colour);
    const HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, Clamp16(x0), Clamp16(y0), nullptr);
    LineTo(dc, Clamp16(x1), Clamp16(y1));
    SelectObject(dc, old);
    DeleteObject(pen);
}

bool Overlaps(const RECT& update, int32_t top, int32_t bottom) {
    return bottom > update.top && top < update.bottom;
}

void PaintBackground(HDC dc, const RECT& update, int32_t scrollY, const PagePicture& p) {
    if (p.tile.bitmap == 0 || p.tile.width <= 0 || p.tile.height <= 0) {
        Fill(dc, update.left, update.top, update.right, update.bottom, p.background);
        return;
    }
    const HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memory, p.tile.bitmap);
    // Tiles start at the page's origin: the first row of tiles may begin above the view.
    const int32_t firstRow = (update.top + scrollY) / p.tile.height * p.tile.height - scrollY;
    const int32_t firstColumn = update.left / p.tile.width * p.tile.width;
    for (int32_t y = firstRow; y < update.bottom; y += p.tile.height) {
        for (int32_t x = firstColumn; x < update.right; x += p.tile.width) {
            BitBlt(dc, Clamp16(x), Clamp16(y), static_cast<int16_t>(p.tile.width),
                   static_cast<int16_t>(p.tile.height), memory, 0, 0, SRCCOPY);
        }
    }
    SelectObject(memory, old);
    DeleteDC(memory);
}

}  // namespace

PageBitmap MakePageBitmap(int32_t width, int32_t height, const std::vector<uint32_t>& rgb) {
    PageBitmap result;
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height)
        return result;
    const HDC screen = GetDC(0);
    result.bitmap = win16::CreateBitmapFromRgb(screen, width, height, rgb.data());
    ReleaseDC(0, screen);
    if (result.bitmap != 0) {
        result.width = width;
        result.height = height;
    }
    return result;
}

void FreePageBitmap(PageBitmap& bitmap) {
    if (bitmap.bitmap != 0)
        DeleteObject(bitmap.bitmap);
    bitmap = PageBitmap{};
}

void PaintPage(HDC dc, const RECT& update, int32_t scrollY, const PageLayout& layout,
               const PagePicture& picture) {
    PaintBackground(dc, update, scrollY, picture);
    for (const PlacedRule& r : layout.rules) {
        const int32_t y = r.y - scrollY;
        if (!Overlaps(update, y, y + 2))
            continue;
        Line(dc, r.x, y, r.x + r.width, y, RGB(128, 128, 128));
        Line(dc, r.x, y + 1, r.x + r.width, y + 1, RGB(255, 255, 255));
    }
    for (size_t i = 0; i < layout.boxes.size(); ++i) {
        const PlacedBox& b = layout.boxes[i];
        const int32_t top = b.y - scrollY;
        if (b.width == 0 || b.height == 0 || !Overlaps(update, top, top + b.height))
            continue;
        if (b.kind == BoxKind::Image) {
            const PageBitmap* image = i < picture.images.size() ? &picture.images[i] : nullptr;
            if (image && image->bitmap) {
                const HDC memory = CreateCompatibleDC(dc);
                const HGDIOBJ old = SelectObject(memory, image->bitmap);
                BitBlt(dc, Clamp16(b.x), Clamp16(top),
                       static_cast<int16_t>(std::min(b.width, image->width)),
                       static_cast<int16_t>(std::min(b.height, image->height)), memory, 0, 0,
                       SRCCOPY);
                SelectObject(memory, old);
                DeleteDC(memory);
            } else {
                // An image that could not be read: a framed box of its size.
                Line(dc, b.x, top, b.x + b.width - 1, top, RGB(128, 128, 128));
                Line(dc, b.x, top, b.x, top + b.height - 1, RGB(128, 128, 128));
                Line(dc, b.x + b.width - 1, top, b.x + b.width - 1, top + b.height,
                     RGB(255, 255, 255));
                Line(dc, b.x, top + b.height - 1, b.x + b.width - 1, top + b.height - 1,
                     RGB(255, 255, 255));
            }
            continue;
        }
        const bool taken = b.embed >= 0 &&
                           static_cast<size_t>(b.embed) < picture.embedTaken.size() &&
                           picture.embedTaken[b.embed];
        if (taken)
            continue;  // the page under a plug-in's window is the page's background
        Fill(dc, b.x, top, b.x + b.width, top + b.height, RGB(128, 128, 128));
        if (b.embed >= 0 && static_cast<size_t>(b.embed) < picture.captions.size()) {
            RECT r{Clamp16(b.x + 2), Clamp16(top + 2), Clamp16(b.x + b.width - 2),
                   Clamp16(top + b.height - 2)};
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(255, 255, 255));
            const std::string& caption = picture.captions[b.embed];
            DrawText(dc, caption.c_str(),
                     static_cast<int16_t>(std::min<size_t>(caption.size(), 255)), &r,
                     DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
        }
    }
    SetBkMode(dc, TRANSPARENT);
    for (const PlacedText& t : layout.texts) {
        const int32_t top = t.y - scrollY;
        if (!Overlaps(update, top, top + t.height))
            continue;
        const COLORREF colour = t.link >= 0 ? picture.link : picture.text;
        SetTextColor(dc, colour);
        const auto n = static_cast<int16_t>(std::min<size_t>(t.text.size(), 1024));
        TextOut(dc, Clamp16(t.x), Clamp16(top), t.text.c_str(), n);
        // Headings of the first three levels stand out, drawn twice a pixel apart.
        if (t.heading >= 1 && t.heading <= 3)
            TextOut(dc, Clamp16(t.x + 1), Clamp16(top), t.text.c_str(), n);
        if (t.link >= 0)
            Line(dc, t.x, top + t.height - 2, t.x + t.width, top + t.height - 2, colour);
    }
}

}  // namespace browser
