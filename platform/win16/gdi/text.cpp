// Text: colours and background mode, DrawText, TextOut and measuring, in the system font.
//
// A line of text is one font height tall (ascent + descent), its top at the given y. In OPAQUE
// mode the box behind each line's characters is filled with the background colour first. The
// glyph rows are painted as runs of set bits.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win16/gdi/font.h"
#include "platform/win16/gdi/raster.h"
#include "platform/win16/internal.h"
#include "platform/win16/system.h"

namespace win16::gdi {

namespace {

// A character the font lacks falls back to the font's default character, and to null when there is
// none. TextWidth and PaintLine both skip a null glyph, so such a character takes no width and
// paints nothing.
const FontGlyph* GlyphOf(unsigned char c) {
    const FontData& f = kSystemFont;
    if (f.glyphs[c].present)
        return &f.glyphs[c];
    if (f.defaultChar >= 0)
        return &f.glyphs[f.defaultChar];
    return nullptr;
}

int32_t LineHeight() {
    return kSystemFont.ascent + kSystemFont.descent;
}

// Sums the same advances that PaintLine steps its pen by, so measured and painted widths agree.
// The cast to unsigned char keeps bytes above 127 from becoming negative indexes into the glyph
// table.
int32_t TextWidth(const char* s, size_t n) {
    int32_t w = 0;
    for (size_t i = 0; i < n; ++i)
        if (const FontGlyph* g = GlyphOf(static_cast<unsigned char>(s[i])))
            w += g->advance;
    return w;
}

// A negative count means the text ends at its NUL; otherwise the count is taken as given, without
// looking for a NUL. Null text has length 0 whatever the count.
size_t Length(const char* text, int16_t count) {
    if (!text)
        return 0;
    return count < 0 ? std::strlen(text) : static_cast<size_t>(count);
}

struct TextStyle {
    bool opaque = false;
    uint32_t text = 0;
    uint32_t background = 0;
};

// The DC's colours are turned into raw pixel values for the surface's depth once per call, since
// SpanPainter writes values as they are.
TextStyle StyleOf(const DcData& dc, const Target& t) {
    TextStyle s;
    s.opaque = dc.bkMode == OPAQUE;
    s.text = ColorToPixel(dc, t.surface->bitsPerPixel, dc.textColor);
    s.background = ColorToPixel(dc, t.surface->bitsPerPixel, dc.bkColor);
    return s;
}

// Paints `n` characters with their top-left at (x, y); `underline` marks characters to
// underline (may be null).
void PaintLine(SpanPainter& p, const TextStyle& style, int32_t x, int32_t y, const char* s,
               size_t n, const std::vector<bool>* underline, size_t underlineBase) {
    const FontData& f = kSystemFont;
    // The background goes down before any glyph, as it would otherwise erase them. Its width is
    // the sum of the advances, so an empty line gives an empty span and paints nothing.
    if (style.opaque) {
        p.SetValue(style.background);
        const int32_t w = TextWidth(s, n);
        for (int32_t row = y; row < y + LineHeight(); ++row)
            p.Span(row, x, int64_t{x} + w);
    }
    p.SetValue(style.text);
    const int32_t baseline = y + f.ascent;
    int32_t penX = x;
    for (size_t i = 0; i < n; ++i) {
        const FontGlyph* g = GlyphOf(static_cast<unsigned char>(s[i]));
        if (!g)
            continue;
        // Glyph rows are padded to whole bytes: a glyph 8 wide takes 1 byte a row, one 9 wide
        // takes 2.
        const size_t rowBytes = (size_t{g->width} + 7) / 8;
        const int32_t rows = g->ascent + g->descent;
        const int32_t left = penX + g->leftBearing;
        for (int32_t r = 0; r < rows; ++r) {
            const size_t at = g->offset + static_cast<size_t>(r) * rowBytes;
            // A row that would run past the font's bitmap data ends the glyph's rows; its
            // underline and its advance still follow.
            if (at + rowBytes > f.bitsSize)
                break;
            const uint8_t* bits = f.bits + at;
            // Row 0 lies the glyph's own ascent above the baseline, so glyphs of different heights
            // line up. With y = 10, a font ascent of 13 and a glyph ascent of 9, the baseline is
            // 23 and the glyph starts at row 14.
            const int32_t py = baseline - g->ascent + r;
            int32_t run = -1;
            // The loop goes one column past the glyph, where `on` is false without reading a bit,
            // so that a run touching the right edge is still closed. The leftmost pixel is the
            // high bit: a row of 0x70, 8 wide, opens a run at column 1 and closes it at 4,
            // painting columns 1 to 3.
            for (int32_t c = 0; c <= g->width; ++c) {
                const bool on = c < g->width && ((bits[c / 8] >> (7 - c % 8)) & 1) != 0;
                if (on && run < 0)
                    run = c;
                if (!on && run >= 0) {
                    p.Span(py, int64_t{left} + run, int64_t{left} + c);
                    run = -1;
                }
            }
        }
        // The flags cover DrawText's whole string while `i` counts from the start of this line,
        // hence the base. The mark spans the full advance, not just the glyph's pixels.
        if (underline && (*underline)[underlineBase + i])
            p.Span(baseline + 1, penX, int64_t{penX} + g->advance);
        penX += g->advance;
    }
}

struct Line {
    size_t start;
    size_t length;
    int32_t width;
};

// Splits the text into lines: at CR, LF and CR LF unless single-line; with word breaks also
// before a word that would pass `maxWidth`.
void BreakLines(const std::string& s, bool singleLine, bool wordBreak, int32_t maxWidth,
                std::vector<Line>* lines) {
    // Empty text still yields one empty line, so DrawText reports at least one line height. A line
    // break at the very end adds no further line, but one between two others gives an empty line.
    size_t pos = 0;
    const size_t n = s.size();
    for (;;) {
        size_t end = pos;
        if (!singleLine)
            while (end < n && s[end] != '\r' && s[end] != '\n')
                ++end;
        else
            end = n;
        // The hard line [pos, end), broken further at spaces when asked.
        size_t lineStart = pos;
        // Without word breaks this runs once per hard line. With them, at 8 pixels a character and
        // a maxWidth of 40, "aaa bb ccc" gives three lines: "aaa" is 24 and " bb" would make 48,
        // then "bb" is 16 and " ccc" would make 48.
        while (true) {
            size_t lineEnd = end;
            if (wordBreak) {
                size_t lastFit = lineStart;  // end of the last word that fits
                int32_t width = 0;           // of [lineStart, lastFit)
                while (lastFit < end) {
                    // Each step takes the spaces before a word together with the word, so it moves
                    // at least one character on. That, and keeping the first word whatever its
                    // width, guarantees that the outer loop ends.
                    size_t wordEnd = lastFit;
                    while (wordEnd < end && s[wordEnd] == ' ')
                        ++wordEnd;
                    while (wordEnd < end && s[wordEnd] != ' ')
                        ++wordEnd;
                    const int32_t wider = width + TextWidth(s.data() + lastFit, wordEnd - lastFit);
                    // The first word stays on the line however wide it is.
                    if (lastFit > lineStart && wider > maxWidth)
                        break;
                    width = wider;
                    lastFit = wordEnd;
                }
                lineEnd = lastFit;
            }
            // Spaces at the end of a wrapped line are left out of its length and width, so they
            // don't shift centred or right-aligned text.
            size_t trimmed = lineEnd;
            if (wordBreak)
                while (trimmed > lineStart && s[trimmed - 1] == ' ')
                    --trimmed;
            lines->push_back(Line{lineStart, trimmed - lineStart,
                                  TextWidth(s.data() + lineStart, trimmed - lineStart)});
            if (lineEnd >= end)
                break;
            lineStart = lineEnd;
            while (lineStart < end && s[lineStart] == ' ')
                ++lineStart;
            // Only spaces were left after the break, so they don't make a line of their own.
            if (lineStart >= end)
                break;
        }
        if (end >= n)
            break;
        // CR LF is skipped as one break, but LF CR counts as two. The check above ensures that
        // s[end] exists here.
        pos = end + (s[end] == '\r' && end + 1 < n && s[end + 1] == '\n' ? 2 : 1);
        if (pos >= n)
            break;
    }
}

}  // namespace

}  // namespace win16::gdi

using namespace win16::gdi;

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    WIN16_TRACE("SetTextColor", "%u, 0x%08X", hdc, color);
    DcData* dc = LookupDC(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF previous = dc->textColor;
    dc->textColor = color;
    return previous;
}

COLORREF GetTextColor(HDC hdc) {
    WIN16_TRACE("GetTextColor", "%u", hdc);
    DcData* dc = LookupDC(hdc);
    return dc ? dc->textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    WIN16_TRACE("SetBkColor", "%u, 0x%08X", hdc, color);
    DcData* dc = LookupDC(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF previous = dc->bkColor;
    dc->bkColor = color;
    return previous;
}

COLORREF GetBkColor(HDC hdc) {
    WIN16_TRACE("GetBkColor", "%u", hdc);
    DcData* dc = LookupDC(hdc);
    return dc ? dc->bkColor : CLR_INVALID;
}

// An unknown mode is refused with 0 and leaves the DC's mode as it was.
int16_t SetBkMode(HDC hdc, int16_t mode) {
    WIN16_TRACE("SetBkMode", "%u, %d", hdc, mode);
    DcData* dc = LookupDC(hdc);
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int16_t previous = dc->bkMode;
    dc->bkMode = mode;
    return previous;
}

int16_t GetBkMode(HDC hdc) {
    WIN16_TRACE("GetBkMode", "%u", hdc);
    DcData* dc = LookupDC(hdc);
    return dc ? dc->bkMode : int16_t{0};
}

namespace {

// One observer serves all DCs; null means none is called.
win16::DrawTextObserver drawTextObserver = nullptr;

}  // namespace

void win16::SetDrawTextObserver(DrawTextObserver observer) {
    drawTextObserver = observer;
}

int16_t DrawText(HDC hdc, const char* text, int16_t count, RECT* rect, UINT format) {
    WIN16_TRACE("DrawText", "%u, \"%.*s\", %d, %u", hdc, static_cast<int>(Length(text, count)),
                text ? text : "", count, format);
    DcData* dc = LookupDC(hdc);
    if (!dc || !rect)
        return 0;
    const size_t n = Length(text, count);
    // The observer gets the text before '&' is processed, also for calls that only measure. The
    // string is a temporary, so the pointer is good only during the call.
    if (drawTextObserver && text)
        drawTextObserver(win16::internal::WindowOfDC(hdc), std::string(text, n).c_str());

    // '&' marks the next character to underline and "&&" stands for '&', unless DT_NOPREFIX.
    std::string s;
    // Runs parallel to `s`, one flag per kept character: "&A&&B" becomes "A&B" with only the first
    // flag set. A lone '&' at the end is dropped.
    std::vector<bool> underline;
    s.reserve(n);
    underline.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        bool mark = false;
        if (c == '&' && !(format & DT_NOPREFIX)) {
            if (++i >= n)
                break;
            c = text[i];
            mark = c != '&';
        }
        s.push_back(c);
        underline.push_back(mark);
    }

    const bool singleLine = (format & DT_SINGLELINE) != 0;
    const int32_t boxWidth = int32_t{rect->right} - rect->left;
    std::vector<Line> lines;
    BreakLines(s, singleLine, (format & DT_WORDBREAK) != 0, boxWidth, &lines);
    const int32_t lineHeight = LineHeight();
    const int32_t height = lineHeight * static_cast<int32_t>(lines.size());

    // Measuring paints nothing: it moves only the right and bottom edges, to fit the widest line
    // and all the lines. Word breaks have already used the old width. Results are capped to fit 16
    // bits.
    if (format & DT_CALCRECT) {
        int32_t widest = 0;
        for (const Line& l : lines)
            widest = std::max(widest, l.width);
        rect->right = static_cast<int16_t>(std::min<int32_t>(rect->left + widest, INT16_MAX));
        rect->bottom = static_cast<int16_t>(std::min<int32_t>(rect->top + height, INT16_MAX));
        return static_cast<int16_t>(std::min<int32_t>(height, INT16_MAX));
    }

    int32_t y = rect->top;
    // DT_BOTTOM wins over DT_VCENTER, and both need DT_SINGLELINE. A box from 10 to 40 with a line
    // height of 16 centres the line at 10 + (30 - 16) / 2 = 17; a box shorter than the line gives
    // a start above its top.
    if (singleLine && (format & DT_BOTTOM))
        y = rect->bottom - lineHeight;
    else if (singleLine && (format & DT_VCENTER))
        y = rect->top + (int32_t{rect->bottom} - rect->top - lineHeight) / 2;

    Target t;
    // With nothing to draw on, the caller still gets the text's height.
    if (!DrawTarget(*dc, &t))
        return static_cast<int16_t>(std::min<int32_t>(height, INT16_MAX));
    SpanPainter painter(t, 0);
    if (!(format & DT_NOCLIP))
        painter.Restrict(win16::IRect{rect->left, rect->top, rect->right, rect->bottom});
    const TextStyle style = StyleOf(*dc, t);
    for (const Line& l : lines) {
        // Later lines lie lower still, so the loop can stop here. Lines wholly above the bounds
        // are skipped further down, but must still advance `y`.
        if (y >= painter.Bounds().bottom)
            break;
        int32_t x = rect->left;
        // A line wider than the box gets a negative offset and overhangs both sides when centred,
        // or the left side when right-aligned.
        if (format & DT_CENTER)
            x = rect->left + (boxWidth - l.width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - l.width;
        if (y + lineHeight > painter.Bounds().top)
            PaintLine(painter, style, x, y, s.data() + l.start, l.length, &underline, l.start);
        y += lineHeight;
    }
    return static_cast<int16_t>(std::min<int32_t>(height, INT16_MAX));
}

// Unlike DrawText, this refuses a negative count and interprets nothing: '&', CR and LF go through
// the glyph lookup like any other character.
BOOL TextOut(HDC hdc, int16_t x, int16_t y, const char* text, int16_t count) {
    WIN16_TRACE("TextOut", "%u, %d, %d, \"%.*s\", %d", hdc, x, y,
                static_cast<int>(Length(text, count)), text ? text : "", count);
    DcData* dc = LookupDC(hdc);
    if (!dc || !text || count < 0)
        return FALSE;
    Target t;
    if (!DrawTarget(*dc, &t))
        return TRUE;
    SpanPainter painter(t, 0);
    PaintLine(painter, StyleOf(*dc, t), x, y, text, static_cast<size_t>(count), nullptr, 0);
    return TRUE;
}

DWORD GetTextExtent(HDC hdc, const char* text, int16_t count) {
    WIN16_TRACE("GetTextExtent", "%u, %d", hdc, count);
    if (!LookupDC(hdc) || !text || count < 0)
        return 0;
    // The width goes in the low word and the height in the high one: 50 by 16 gives 0x00100032.
    // The cap keeps a wide text from wrapping round in its 16 bits.
    const int32_t w = TextWidth(text, static_cast<size_t>(count));
    return static_cast<DWORD>(
        MAKELONG(static_cast<WORD>(std::min<int32_t>(w, 0xFFFF)), static_cast<WORD>(LineHeight())));
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* out) {
    WIN16_TRACE("GetTextMetrics", "%u", hdc);
    if (!LookupDC(hdc) || !out)
        return FALSE;
    const FontData& f = kSystemFont;
    // Filled aside and copied out at the end, with fields not set below left at zero.
    TEXTMETRIC m{};
    m.tmHeight = static_cast<int16_t>(LineHeight());
    m.tmAscent = f.ascent;
    m.tmDescent = f.descent;
    // -1 stands for no glyph found yet, which ends up as 0 in the first and last character fields.
    int first = -1, last = -1, widest = 0;
    for (int c = 0; c < 256; ++c) {
        if (!f.glyphs[c].present)
            continue;
        if (first < 0)
            first = c;
        last = c;
        widest = std::max<int>(widest, f.glyphs[c].advance);
    }
    const FontGlyph& x = f.glyphs[static_cast<unsigned char>('x')];
    // The advance of 'x' serves as the average width; a font without that glyph reports its widest
    // advance instead.
    m.tmAveCharWidth = x.present ? x.advance : static_cast<int16_t>(widest);
    m.tmMaxCharWidth = static_cast<int16_t>(widest);
    m.tmWeight = 700;
    m.tmFirstChar = static_cast<BYTE>(first < 0 ? 0 : first);
    m.tmLastChar = static_cast<BYTE>(last < 0 ? 0 : last);
    m.tmDefaultChar = static_cast<BYTE>(f.defaultChar < 0 ? ' ' : f.defaultChar);
    m.tmBreakChar = ' ';
    m.tmPitchAndFamily = 0x21;  // variable pitch, Swiss family
    m.tmCharSet = 0;            // ANSI
    m.tmDigitizedAspectX = 96;
    m.tmDigitizedAspectY = 96;
    *out = m;
    return TRUE;
}
