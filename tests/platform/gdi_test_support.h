// Helpers for the GDI tests: a fresh system, a memory DC over a white bitmap, and pictures of
// pixels as text rows, so that an exact-pixel expectation reads like the picture it pins.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/system.h"

namespace gditest {

// A memory DC holding a white bitmap in the display's format.
struct Canvas {
    HDC dc = 0;
    HBITMAP bitmap = 0;
    HGDIOBJ previous = 0;
    int16_t width = 0;
    int16_t height = 0;
};

inline Canvas MakeCanvas(int16_t width, int16_t height) {
    Canvas c;
    c.width = width;
    c.height = height;
    c.dc = CreateCompatibleDC(0);
    c.bitmap = CreateCompatibleBitmap(0, width, height);
    c.previous = SelectObject(c.dc, c.bitmap);
    BitBlt(c.dc, 0, 0, width, height, 0, 0, 0, WHITENESS);
    return c;
}

inline void FreeCanvas(const Canvas& c) {
    SelectObject(c.dc, c.previous);
    DeleteDC(c.dc);
    DeleteObject(c.bitmap);
}

// The pixels of (x, y, w, h) in `dc`, one text row per pixel row: '.' white, '#' black, and
// the other colours by `legend`; '?' for a colour without a letter.
inline std::string Picture(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h,
                           const std::map<COLORREF, char>& legend = {}) {
    std::string out;
    for (int16_t row = y; row < y + h; ++row) {
        for (int16_t col = x; col < x + w; ++col) {
            const COLORREF c = GetPixel(dc, col, row);
            auto it = legend.find(c);
            if (it != legend.end())
                out += it->second;
            else if (c == RGB(255, 255, 255))
                out += '.';
            else if (c == RGB(0, 0, 0))
                out += '#';
            else
                out += '?';
        }
        out += '\n';
    }
    return out;
}

inline std::string Picture(const Canvas& c, const std::map<COLORREF, char>& legend = {}) {
    return Picture(c.dc, 0, 0, c.width, c.height, legend);
}

// A picture written as a raw string, one row per line; the blanks that indent each line and
// the line break right after the opening quote are not part of it.
inline std::string Art(const char* text) {
    std::string out;
    bool lineStart = true;
    for (const char* p = text; *p; ++p) {
        if (lineStart && (*p == ' ' || *p == '\t'))
            continue;
        if (p == text && *p == '\n')
            continue;
        out += *p;
        lineStart = *p == '\n';
    }
    return out;
}

// Counts the pixels of `dc` in (0, 0, w, h) that are not white.
inline int Inked(HDC dc, int16_t w, int16_t h) {
    int n = 0;
    for (int16_t y = 0; y < h; ++y)
        for (int16_t x = 0; x < w; ++x)
            if (GetPixel(dc, x, y) != RGB(255, 255, 255))
                ++n;
    return n;
}

class GdiTest : public ::testing::Test {
protected:
    void Start(int32_t width = 64, int32_t height = 48, int32_t bits = 24) {
        win16::SystemConfig config;
        config.screenWidth = width;
        config.screenHeight = height;
        config.screenBitsPerPixel = bits;
        win16::SystemStart(config);
    }
    void SetUp() override { Start(); }
};

}  // namespace gditest
