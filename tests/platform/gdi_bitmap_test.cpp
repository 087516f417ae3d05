// Device bitmaps from DIB descriptions: the display's format, the conversion of bottom-up and
// top-down rows of every depth, colour tables by RGB and by palette index, zero sides, and headers
// that are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win16/internal.h"
#include "tests/platform/gdi_test_support.h"

namespace {

using gditest::Art;
using gditest::GdiTest;
using gditest::Picture;

// A BITMAPINFO block: the header followed by `colors` table entries of 4 bytes.
struct DibInfo {
    // Header and colour table sit in one block, as the GDI calls expect. The pointers from
    // header() and info() lead into this vector, so they hold only while the DibInfo lives and the
    // vector keeps its size.
    std::vector<uint8_t> bytes;
    DibInfo(int32_t w, int32_t h, WORD bits, const std::vector<RGBQUAD>& colors = {}) {
        // The table gets room for at least one entry, because BITMAPINFO itself declares one. A
        // DIB without colours therefore takes 40 + 4 bytes, and one with four colours 40 + 16.
        bytes.resize(sizeof(BITMAPINFOHEADER) + 4 * std::max<size_t>(colors.size(), 1));
        // The colour count goes into biClrUsed, so a table shorter than the depth allows is
        // announced as such. The image size stays 0, which is permitted for BI_RGB rows.
        BITMAPINFOHEADER hdr{40, w, h, 1, bits, BI_RGB, 0, 0, 0, static_cast<DWORD>(colors.size()),
                             0};
        std::memcpy(bytes.data(), &hdr, sizeof hdr);
        if (!colors.empty())
            std::memcpy(bytes.data() + sizeof hdr, colors.data(), 4 * colors.size());
    }
    // Writes through this pointer change the block that info() returns, which is how tests alter a
    // header after construction.
    BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(bytes.data()); }
    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(bytes.data()); }
};

// RGBQUAD stores blue first, then green, red and a reserved byte, so red has its 255 in third
// place.
const RGBQUAD kBlack{0, 0, 0, 0}, kWhite{255, 255, 255, 0}, kRed{0, 0, 255, 0}, kBlue{255, 0, 0, 0};
// Black and white need no entry: the expected pictures show them as # and . even where no legend
// is passed.
const std::map<COLORREF, char> kLegend = {{RGB(255, 0, 0), 'r'}, {RGB(0, 0, 255), 'b'}};

// Reads a bitmap back as text by selecting it into a memory DC of its own. The bitmap still
// belongs to the caller afterwards.
std::string PictureOf(HBITMAP bm, int16_t w, int16_t h) {
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, bm);
    std::string p = Picture(dc, 0, 0, w, h, kLegend);
    // The old bitmap goes back in before the DC is deleted, so that the caller's bitmap is no
    // longer selected anywhere.
    SelectObject(dc, old);
    DeleteDC(dc);
    return p;
}

TEST_F(GdiTest, InitialisedDibRowsAreConvertedBottomUpOrTopDown) {
    struct Case {
        // Pixels are packed from the high bits down. In the 4-bit case 0x12, 0x00, 0x10 gives the
        // indexes 1 2 0 0 1, drawn as rb..r, and the last nibble is unused. In the 1-bit case ten
        // pixels take two bytes, padded to four.
        WORD bits;
        int32_t w, h;
        std::vector<RGBQUAD> colors;
        std::vector<uint8_t> rows;  // bottom row first, each padded to 4 bytes
        // The picture lists the top row first, so for a positive height its lines come in the
        // opposite order to the rows above.
        std::string picture;
    } cases[] = {
        {8,
         3,
         2,
         {kBlack, kWhite, kRed, kBlue},
         {2, 3, 1, 0xEE, /* top: */ 0, 9, 2, 0xEE},  // 9 is past the table: entry 0
         Art(R"(
            ##r
            rb.
         )")},
        {4,
         5,
         2,
         {kWhite, kRed, kBlue},
         {0x12, 0x00, 0x10, 0, /* top: */ 0x21, 0x02, 0x20, 0},
         Art(R"(
            br.bb
            rb..r
         )")},
        {1,
         10,
         2,
         {kWhite, kBlack},
         {0b10100000, 0b01000000, 0, 0, /* top: */ 0b00000001, 0b11000000, 0, 0},
         Art(R"(
            .......###
            #.#......#
         )")},
        {24,
         2,
         2,
         {},
         {0, 0, 255, 255, 0, 0, 0, 0, /* top: */ 255, 255, 255, 0, 0, 0, 0, 0},
         Art(R"(
            .#
            rb
         )")},
        // A negative height: the same 8-bit rows as the first case, read top row first.
        {8,
         3,
         -2,
         {kBlack, kWhite, kRed, kBlue},
         {2, 3, 1, 0xEE, /* bottom: */ 0, 9, 2, 0xEE},
         Art(R"(
            rb.
            ##r
         )")},
    };
    for (Case& k : cases) {
        // Started without arguments, the display has the 24 bits a pixel that the check below
        // expects for DIBs of every depth.
        Start();
        DibInfo dib(k.w, k.h, k.bits, k.colors);
        HDC screen = win16::internal::CreateWindowDC(0, nullptr);
        HBITMAP bm = CreateDIBitmap(screen, dib.header(), CBM_INIT, k.rows.data(), dib.info(),
                                    DIB_RGB_COLORS);
        ASSERT_NE(bm, 0) << k.bits;
        BITMAP info{};
        GetObject(bm, sizeof info, &info);
        EXPECT_EQ(info.bmBitsPixel, 24);  // the display's format, whatever the DIB's
        // The sign of the height only tells the row order; a DIB of height -2 still makes a bitmap
        // 2 rows high.
        EXPECT_EQ(info.bmHeight, std::abs(k.h));
        EXPECT_EQ(PictureOf(bm, static_cast<int16_t>(k.w), static_cast<int16_t>(std::abs(k.h))),
                  k.picture)
            << k.bits << " bits, height " << k.h;
    }
}

TEST_F(GdiTest, DibColourTablesMayIndexTheDcsPalette) {
    std::vector<uint8_t> entries = {40, 0, 0, 0};  // one palette entry: (40, 0, 0)
    // A LOGPALETTE written out byte by byte, low byte first: version 0x0300, then a count of one
    // entry. The entry that follows holds red, green, blue and flags.
    std::vector<uint8_t> block = {0x00, 0x03, 1, 0};
    block.insert(block.end(), entries.begin(), entries.end());
    HPALETTE pal = CreatePalette(reinterpret_cast<const LOGPALETTE*>(block.data()));
    HDC dc = CreateCompatibleDC(0);
    // The palette must be selected before the bitmap is made, since the table's indexes are looked
    // up in this DC.
    SelectPalette(dc, pal, FALSE);
    // A table of WORD indexes: 0 names the palette's entry.
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 4, 0);
    BITMAPINFOHEADER hdr{40, 1, 1, 1, 8, BI_RGB, 0, 0, 0, 1, 0};
    std::memcpy(info.data(), &hdr, sizeof hdr);
    const uint8_t pixel[4] = {0, 0, 0, 0};
    HBITMAP bm = CreateDIBitmap(dc, &hdr, CBM_INIT, pixel,
                                reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_PAL_COLORS);
    ASSERT_NE(bm, 0);
    // The surface gives red in the high byte: 40 is 0x28, hence 0x280000. Had the zeroed table
    // been read as RGB colours, the pixel would be black.
    EXPECT_EQ(win16::SurfaceOfBitmap(bm)->Get(0, 0), 0x280000u);
    // 7 is neither DIB_RGB_COLORS nor DIB_PAL_COLORS, and an unknown colour use makes no bitmap.
    EXPECT_EQ(CreateDIBitmap(dc, &hdr, CBM_INIT, pixel,
                             reinterpret_cast<const BITMAPINFO*>(info.data()), 7),
              0);
}

// A DIB rectangle drawn straight into a DC: its source rectangle counted from the DIB's
// bottom-left corner (top-left for a top-down DIB), a band of its rows, and the destination's
// clip; rows and columns the DIB does not have leave the DC alone.
TEST_F(GdiTest, DibBitsAreDrawnIntoADcFromTheirSourceRectangle) {
    // Four columns, three rows; in memory from the bottom row up.
    const std::vector<RGBQUAD> colors = {kBlack, kRed, kBlue, kWhite};
    // Each row is four 8-bit pixels and so already a multiple of 4 bytes, without padding. The
    // values index the colours above.
    const uint8_t bottomUp[12] = {
        1, 1, 2, 2,  // bottom: r r b b
        0, 1, 2, 3,  // middle: # r b .
        2, 0, 0, 1,  // top:    b # # r
    };
    const uint8_t topDown[12] = {2, 0, 0, 1, 0, 1, 2, 3, 1, 1, 2, 2};
    struct Case {
        const char* what;
        int32_t height;  // of the DIB: negative for top-down rows
        // Destination corner and size, then the source corner. In the second case srcX 2 and srcY
        // 0 with a size of 2 x 2 take the right half of the bottom and middle rows: b. above bb.
        int16_t x, y, w, h, srcX, srcY;
        // The band: the number of the first row that the bits hold, and how many rows follow.
        UINT startScan, scanLines;
        // The expected result counts the rows taken from the band, not those that become visible:
        // the case partly outside still returns 3, the one-row band 1, and a band starting past
        // the last row 0.
        int16_t want;
        const char* picture;
    } cases[] = {
        {"whole", 3, 1, 1, 4, 3, 0, 0, 0, 3, 3, R"(
            ......
            .b##r.
            .#rb..
            .rrbb.
            ......
         )"},
        {"lower right, from the bottom", 3, 0, 0, 2, 2, 2, 0, 0, 3, 3, R"(
            b.....
            bb....
            ......
            ......
            ......
         )"},
        {"a band of the middle row alone", 3, 1, 1, 4, 3, 0, 0, 1, 1, 1, R"(
            ......
            ......
            .#rb..
            ......
            ......
         )"},
        {"top-down rows counted from the top", -3, 0, 0, 3, 2, 1, 1, 0, 3, 3, R"(
            rb....
            rbb...
            ......
            ......
            ......
         )"},
        {"partly outside the DIB and the DC", 3, -1, 2, 6, 3, -1, 1, 0, 3, 3, R"(
            ......
            ......
            ......
            b##r..
            #rb...
         )"},
        {"band past the DIB's rows", 3, 0, 0, 4, 3, 0, 0, 3, 2, 0, R"(
            ......
            ......
            ......
            ......
            ......
         )"},
    };
    for (const Case& k : cases) {
        gditest::Canvas c = gditest::MakeCanvas(6, 5);
        DibInfo dib(4, k.height, 8, colors);
        const uint8_t* bits = k.height < 0 ? topDown : bottomUp;
        // The bits must point at the band's first row, not at the DIB's. A start of 1 skips 4
        // bytes; a start of 3 would reach the array's end at 12, so the pointer then stays at the
        // beginning.
        bits += 4 * k.startScan < sizeof bottomUp ? 4 * k.startScan : 0;
        EXPECT_EQ(SetDIBitsToDevice(c.dc, k.x, k.y, k.w, k.h, k.srcX, k.srcY, k.startScan,
                                    k.scanLines, bits, dib.info(), DIB_RGB_COLORS),
                  k.want)
            << k.what;
        EXPECT_EQ(Picture(c, kLegend), Art(k.picture)) << k.what;
        gditest::FreeCanvas(c);
    }
}

TEST_F(GdiTest, UninitialisedDibBitmapsHaveTheHeadersSizeInTheDisplaysFormat) {
    // The DIB stays at 8 bits while the display changes, so the depth found below can only come
    // from the display.
    for (int32_t bits : {8, 16, 24}) {
        Start(64, 48, bits);
        // The player's header for a window 301 x 200: its image size is not the padded one.
        DibInfo dib(301, 200, 8);
        // Rows of 301 bytes are padded to 304, which would make 60,800 bytes; the header says
        // 60,400 and must be accepted all the same.
        dib.header()->biSizeImage = 302 * 200;
        HDC screen = win16::internal::CreateWindowDC(0, nullptr);
        // Without CBM_INIT no pixels are read, so the bits may be null.
        HBITMAP bm = CreateDIBitmap(screen, dib.header(), 0, nullptr, dib.info(), DIB_RGB_COLORS);
        ASSERT_NE(bm, 0);
        BITMAP info{};
        ASSERT_EQ(GetObject(bm, sizeof info, &info), static_cast<int16_t>(sizeof info));
        EXPECT_EQ(info.bmWidth, 301);
        EXPECT_EQ(info.bmHeight, 200);
        EXPECT_EQ(info.bmBitsPixel, bits);
        EXPECT_EQ(info.bmPlanes, 1);
        HDC mem = CreateCompatibleDC(screen);
        EXPECT_NE(SelectObject(mem, bm), 0);
        win16::internal::DeleteWindowDC(screen);
    }
}

TEST_F(GdiTest, DibHeadersWithAZeroOrNegativeSideMakeBitmaps) {
    // The player makes its bitmaps for a window 0 rows high (a page's music-only player).
    struct Case {
        const char* what;
        int32_t w, h;
        // A zero side gives a bitmap of one monochrome pixel, whatever the other side is, instead
        // of a failure.
        int16_t wantW, wantH;
        BYTE bits;
    } cases[] = {
        {"zero height", 100, 0, 1, 1, 1},
        {"zero width", 0, 30, 1, 1, 1},
        {"zero width and height", 0, 0, 1, 1, 1},
        {"zero width, negative height", 0, -30, 1, 1, 1},
        {"negative height: top-down rows", 100, -30, 100, 30, 24},
        {"one row", 100, 1, 100, 1, 24},
    };
    HDC screen = win16::internal::CreateWindowDC(0, nullptr);
    // The largest case is 100 x 30 at 8 bits, and 100 needs no padding, so 3,000 bytes suffice.
    const std::vector<uint8_t> bits(100 * 30);  // enough rows for every case
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DibInfo dib(k.w, k.h, 8, std::vector<RGBQUAD>(256));
        // Zero sides must work with and without initial pixels, since the two ways differ in
        // whether rows are converted.
        for (DWORD init : {DWORD{0}, DWORD{CBM_INIT}}) {
            HBITMAP bm =
                CreateDIBitmap(screen, dib.header(), init, bits.data(), dib.info(), DIB_RGB_COLORS);
            ASSERT_NE(bm, 0);
            BITMAP info{};
            GetObject(bm, sizeof info, &info);
            EXPECT_EQ(info.bmWidth, k.wantW);
            EXPECT_EQ(info.bmHeight, k.wantH);
            EXPECT_EQ(info.bmBitsPixel, k.bits);
            HDC mem = CreateCompatibleDC(screen);
            EXPECT_NE(SelectObject(mem, bm), 0);
            // The DC goes first, because a bitmap still selected into a DC should not be deleted.
            DeleteDC(mem);
            DeleteObject(bm);
        }
    }
    win16::internal::DeleteWindowDC(screen);
}

TEST_F(GdiTest, HostileDibHeadersMakeNoBitmap) {
    struct Case {
        const char* what;
        // Changes one aspect of a header that is otherwise valid, so that a refusal can be traced
        // to it. Note that 8000 x 8000 keeps each side within 8192 and fails on its 64,000,000
        // pixels alone.
        void (*spoil)(BITMAPINFOHEADER&);
    } cases[] = {
        {"negative width", [](BITMAPINFOHEADER& h) { h.biWidth = -5; }},
        {"negative width, zero height",
         [](BITMAPINFOHEADER& h) { h.biWidth = -5, h.biHeight = 0; }},
        {"wider than 8192", [](BITMAPINFOHEADER& h) { h.biWidth = 8193; }},
        {"more than 8192 rows top-down", [](BITMAPINFOHEADER& h) { h.biHeight = -8193; }},
        {"most negative height", [](BITMAPINFOHEADER& h) { h.biHeight = INT32_MIN; }},
        {"huge", [](BITMAPINFOHEADER& h) { h.biWidth = h.biHeight = 0x7FFFFFFF; }},
        {"too many pixels", [](BITMAPINFOHEADER& h) { h.biWidth = h.biHeight = 8000; }},
        {"two planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }},
        {"odd depth", [](BITMAPINFOHEADER& h) { h.biBitCount = 7; }},
        {"compressed", [](BITMAPINFOHEADER& h) { h.biCompression = 1; }},
        {"short header", [](BITMAPINFOHEADER& h) { h.biSize = 12; }},
        {"absurd header size", [](BITMAPINFOHEADER& h) { h.biSize = 0xFFFFFFFF; }},
        {"more colours than the depth has", [](BITMAPINFOHEADER& h) { h.biClrUsed = 257; }},
    };
    const uint8_t bits[64] = {};
    gditest::Canvas canvas = gditest::MakeCanvas(4, 4);
    for (const Case& k : cases) {
        DibInfo dib(4, 4, 8, std::vector<RGBQUAD>(256));
        // Zero stands for the full table of the depth, 256 entries at 8 bits, which the block
        // really holds.
        dib.header()->biClrUsed = 0;
        k.spoil(*dib.header());
        EXPECT_EQ(CreateDIBitmap(0, dib.header(), CBM_INIT, bits, dib.info(), DIB_RGB_COLORS), 0)
            << k.what;
        EXPECT_EQ(
            SetDIBitsToDevice(canvas.dc, 0, 0, 4, 4, 0, 0, 0, 4, bits, dib.info(), DIB_RGB_COLORS),
            0)
            << k.what;
    }
    // The canvas is still all white, so the refused calls drew nothing before they returned 0.
    EXPECT_EQ(Picture(canvas), std::string(4, '.') + "\n" + std::string(4, '.') + "\n" +
                                   std::string(4, '.') + "\n" + std::string(4, '.') + "\n");
    DibInfo dib(4, 4, 8);
    EXPECT_EQ(CreateDIBitmap(0, nullptr, 0, nullptr, nullptr, DIB_RGB_COLORS), 0);
    EXPECT_EQ(CreateDIBitmap(0, dib.header(), CBM_INIT, nullptr, dib.info(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(CreateDIBitmap(0, dib.header(), CBM_INIT, bits, nullptr, DIB_RGB_COLORS), 0);
    // 999 names no DC. The next call differs only in passing 0, which is accepted, so the handle
    // is what causes this refusal; that call also shows that the info may be null when no pixels
    // are given.
    EXPECT_EQ(CreateDIBitmap(999, dib.header(), 0, nullptr, nullptr, DIB_RGB_COLORS), 0);
    EXPECT_NE(CreateDIBitmap(0, dib.header(), 0, nullptr, nullptr, DIB_RGB_COLORS), 0);
}

TEST_F(GdiTest, CompatibleBitmapSizes) {
    HDC screen = win16::internal::CreateWindowDC(0, nullptr);
    struct Case {
        int16_t w, h;
        // A wanted width of 0 marks a size that must be refused. That differs from a zero side,
        // which yields the 1 x 1 bitmap. 8192 is the longest side allowed, yet 8192 x 8192 is
        // refused for its total.
        int16_t wantW, wantH;
        BYTE bits;
    } cases[] = {
        {10, 20, 10, 20, 24},         {0, 20, 1, 1, 1},   {10, 0, 1, 1, 1},     {-1, 5, 0, 0, 0},
        {8192, 2048, 8192, 2048, 24}, {8193, 1, 0, 0, 0}, {8192, 8192, 0, 0, 0}};
    for (const Case& k : cases) {
        HBITMAP bm = CreateCompatibleBitmap(screen, k.w, k.h);
        if (k.wantW == 0) {
            EXPECT_EQ(bm, 0) << k.w << "x" << k.h;
            continue;
        }
        ASSERT_NE(bm, 0) << k.w << "x" << k.h;
        BITMAP info{};
        GetObject(bm, sizeof info, &info);
        EXPECT_EQ(info.bmWidth, k.wantW);
        EXPECT_EQ(info.bmHeight, k.wantH);
        EXPECT_EQ(info.bmBitsPixel, k.bits);
        DeleteObject(bm);
    }
    EXPECT_EQ(CreateCompatibleBitmap(777, 4, 4), 0);
    win16::internal::DeleteWindowDC(screen);
}

}  // namespace
