// The PCF font reader: every byte and bit order it may meet, and damaged files, which must give
// an error and never a read outside the bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win16/gdi/pcf_reader.h"

namespace {

using win16::gdi::ParsePcf;
using win16::gdi::PcfFont;

// Builds small PCF fonts in memory and gives them to ParsePcf whole, cut short, or with one field
// overwritten. PcfWriter turns a list of Glyph values into a file: Build makes four tables one
// after another in a shared buffer, writing numbers with Int in the byte order that Format has
// just set, and then puts the contents list in front of them. Bits works out the rows a parsed
// glyph should hold, whatever layout the file used. The rows of one glyph must be equally long,
// because Width measures the first row only.
struct Glyph {
    int code;
    int8_t left, advance, ascent, descent;
    std::vector<std::string> rows;  // '#' for a set pixel
};

// Writes a small PCF file: table of contents, accelerators, metrics, bitmaps, encodings.
struct PcfWriter {
    // DamagedFieldsAreErrors computes its offsets and patch bytes from these defaults: big-endian,
    // uncompressed metrics and rows padded to 4 bytes. Changing one means reworking that test.
    bool msbBytes = true;
    bool msbBits = true;
    bool compressed = false;
    uint32_t padIndex = 2;  // rows padded to 1 << padIndex bytes
    std::vector<Glyph> glyphs;

    // Holds one table at a time; Build copies it into its list and clears it before starting the
    // next.
    std::vector<uint8_t> out;
    // The order Int uses at the moment. It differs from msbBytes while a format word or the
    // contents list is written, as those are little-endian in either kind of file.
    bool msb = false;

    void Int(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            // Writing 11 in 4 bytes gives 00 00 00 0B when msb is set (shifts 24, 16, 8, 0) and 0B
            // 00 00 00 when it is not.
            const int shift = msb ? 8 * (n - 1 - i) : 8 * i;
            out.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    // Has to come first in each table: it writes the format word little-endian, then switches Int
    // to the table's own order for what follows.
    void Format(uint32_t extra) {
        msb = false;
        const uint32_t f = padIndex | (msbBytes ? 4u : 0u) | (msbBits ? 8u : 0u) | extra;
        Int(f, 4);
        msb = msbBytes;
    }
    static int Width(const Glyph& g) { return g.rows.empty() ? 0 : int(g.rows[0].size()); }

    std::vector<uint8_t> Build() {
        std::vector<std::vector<uint8_t>> tables;
        // Contents-list types, in the same order in which the tables are pushed below; the two are
        // matched by index.
        const uint32_t types[] = {1u << 8, 1u << 2, 1u << 3, 1u << 5};
        // Accelerators: flags, then the font's ascent and descent.
        out.clear();
        Format(0);
        for (int i = 0; i < 8; ++i)
            out.push_back(0);
        Int(11, 4);
        Int(3, 4);
        tables.push_back(out);
        // Metrics.
        out.clear();
        Format(compressed ? 0x100 : 0);
        // The compressed form also shortens the glyph count, from 4 bytes to 2.
        Int(glyphs.size(), compressed ? 2 : 4);
        for (const Glyph& g : glyphs) {
            // The second value is the right bearing, not the width, so the reader has to subtract:
            // 'g' is stored as left 1, right 11 for its 10 pixels.
            const int v[5] = {g.left, g.left + Width(g), g.advance, g.ascent, g.descent};
            for (int x : v) {
                // Compressed metrics are single bytes biased by 0x80, so 0 is stored as 128 and 11
                // as 139.
                if (compressed)
                    out.push_back(static_cast<uint8_t>(x + 0x80));
                else
                    Int(static_cast<uint16_t>(x), 2);
            }
            // The attributes word, which only the full form has; it brings each record to 12
            // bytes.
            if (!compressed)
                Int(0, 2);
        }
        tables.push_back(out);
        // Bitmaps.
        out.clear();
        Format(0);
        Int(glyphs.size(), 4);
        std::vector<uint8_t> data;
        std::vector<uint32_t> offsets;
        const size_t pad = size_t{1} << padIndex;
        for (const Glyph& g : glyphs) {
            offsets.push_back(static_cast<uint32_t>(data.size()));
            // Rounds the width up to whole padding units. Ten pixels take (10 + 31) / 32 * 4 = 4
            // bytes with 4-byte padding and (10 + 7) / 8 * 1 = 2 with 1-byte padding; an empty
            // glyph takes none.
            const size_t rowBytes = (Width(g) + pad * 8 - 1) / (pad * 8) * pad;
            for (const std::string& r : g.rows) {
                std::vector<uint8_t> row(rowBytes, 0);
                for (size_t x = 0; x < r.size(); ++x)
                    if (r[x] == '#')
                        row[x / 8] |= msbBits ? 0x80 >> (x % 8) : 1 << (x % 8);
                data.insert(data.end(), row.begin(), row.end());
            }
        }
        for (uint32_t o : offsets)
            Int(o, 4);
        // The format has a data size for each of the four paddings. Only the one in use is filled
        // in here, and the others are 0.
        for (uint32_t i = 0; i < 4; ++i)
            Int(i == padIndex ? data.size() : 0, 4);
        out.insert(out.end(), data.begin(), data.end());
        tables.push_back(out);
        // Encodings: characters 32-127 of byte row 0, default character 32.
        out.clear();
        Format(0);
        for (int v : {32, 127, 0, 0, 32})
            Int(static_cast<uint16_t>(v), 2);
        for (int c = 32; c <= 127; ++c) {
            // 0xFFFF marks a character without a glyph, which the reader should report as not
            // present.
            int index = 0xFFFF;
            for (size_t i = 0; i < glyphs.size(); ++i)
                if (glyphs[i].code == c)
                    index = static_cast<int>(i);
            Int(static_cast<uint16_t>(index), 2);
        }
        tables.push_back(out);

        std::vector<uint8_t> file = {1, 'f', 'c', 'p'};
        out.clear();
        msb = false;
        Int(tables.size(), 4);
        // The first table starts after the 8-byte header and four 16-byte entries, at 72. Tables
        // follow without gaps, so after compressed metrics the next one may start at an odd
        // offset.
        uint32_t offset = static_cast<uint32_t>(8 + 16 * tables.size());
        for (size_t i = 0; i < tables.size(); ++i) {
            Int(types[i], 4);
            Int(tables[i][0], 4);
            Int(tables[i].size(), 4);
            Int(offset, 4);
            offset += static_cast<uint32_t>(tables[i].size());
        }
        file.insert(file.end(), out.begin(), out.end());
        for (const auto& t : tables)
            file.insert(file.end(), t.begin(), t.end());
        return file;
    }
};

// A blank with no rows, a glyph that fits in one byte, and one 10 pixels wide with a left bearing
// and a descent, so that rows cross a byte boundary.
std::vector<Glyph> SampleGlyphs() {
    return {
        {32, 0, 4, 0, 0, {}},
        {'A', 0, 4, 3, 0, {".#.", "#.#", "###"}},
        {'g', 1, 11, 1, 2, {"#.......##", ".########.", "##.......#"}},
    };
}

// Expected rows are packed to whole bytes with the leftmost pixel in the top bit: "#.......##"
// gives 80 C0.
std::vector<uint8_t> Bits(const std::vector<std::string>& rows) {
    std::vector<uint8_t> out;
    for (const std::string& r : rows) {
        std::vector<uint8_t> row((r.size() + 7) / 8, 0);
        for (size_t x = 0; x < r.size(); ++x)
            if (r[x] == '#')
                row[x / 8] |= 0x80 >> (x % 8);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

TEST(PcfReader, ReadsEveryByteAndBitOrder) {
    // Each bit of variant switches one property, so 0 to 15 covers every combination of byte
    // order, bit order, metrics form and two paddings.
    for (int variant = 0; variant < 16; ++variant) {
        PcfWriter w;
        w.msbBytes = variant & 1;
        w.msbBits = variant & 2;
        w.compressed = variant & 4;
        w.padIndex = variant & 8 ? 0 : 2;
        w.glyphs = SampleGlyphs();
        const std::vector<uint8_t> file = w.Build();
        PcfFont font;
        std::string error;
        ASSERT_TRUE(ParsePcf(file.data(), file.size(), &font, &error)) << variant << ": " << error;
        EXPECT_EQ(font.ascent, 11);
        EXPECT_EQ(font.descent, 3);
        EXPECT_EQ(font.defaultChar, 32);
        EXPECT_TRUE(font.present['A']);
        EXPECT_FALSE(font.present['B']);
        // 200 lies outside the encoded range 32-127, while 'B' is inside it but has no glyph.
        EXPECT_FALSE(font.present[200]);
        for (const Glyph& g : w.glyphs) {
            const auto& got = font.glyphs[g.code];
            EXPECT_EQ(got.leftBearing, g.left) << variant;
            EXPECT_EQ(got.advance, g.advance) << variant;
            EXPECT_EQ(got.ascent, g.ascent) << variant;
            EXPECT_EQ(got.descent, g.descent) << variant;
            EXPECT_EQ(got.width, PcfWriter::Width(g)) << variant;
            EXPECT_EQ(got.rows, Bits(g.rows)) << variant << " glyph " << g.code;
        }
    }
}

TEST(PcfReader, EveryTruncationIsAnError) {
    PcfWriter w;
    w.glyphs = SampleGlyphs();
    const std::vector<uint8_t> file = w.Build();
    // Starts with no bytes at all and ends one byte short. Even that last cut has to fail, because
    // the encodings table reaches to the end of the file.
    for (size_t n = 0; n < file.size(); ++n) {
        // A copy of exactly n bytes, so that a read past them is caught by the sanitizers.
        std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(n));
        PcfFont font;
        std::string error;
        EXPECT_FALSE(ParsePcf(cut.data(), cut.size(), &font, &error)) << n;
        EXPECT_FALSE(error.empty()) << n;
    }
}

TEST(PcfReader, DamagedFieldsAreErrors) {
    PcfWriter w;
    w.glyphs = SampleGlyphs();
    const std::vector<uint8_t> good = w.Build();
    // Offsets of fields in the file as written (big-endian tables, little-endian contents list).
    const size_t toc = 8, tables = 8 + 16 * 4;
    // The accelerators take 20 bytes: format 4, flags 8, ascent 4, descent 4. The metrics
    // therefore start at 72 + 20 = 92.
    const size_t accel = tables, metrics = accel + 20;
    const size_t metricsCount = metrics + 4;
    const size_t firstMetric = metricsCount + 4;
    // Three uncompressed records of 12 bytes lie between, which puts the bitmaps at 100 + 36 =
    // 136.
    const size_t bitmaps = firstMetric + 3 * 12;
    struct Case {
        const char* what;
        // Offset from the start of the file; the bytes there are overwritten, never inserted, so
        // all other fields stay in place.
        size_t at;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"magic", 1, {'X'}},
        {"table count", 4, {0xFF, 0xFF, 0, 0}},
        {"table offset past the end", toc + 12, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"no metrics table", toc + 16, {0, 0, 0, 0}},
        {"negative ascent", accel + 12, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"metrics count", metricsCount, {0x7F, 0xFF, 0xFF, 0xFF}},
        {"glyph far too wide", firstMetric + 3 * 12 - 12 + 2, {0x7F, 0x00}},
        {"glyph with negative width", firstMetric + 12 + 2, {0x80, 0x00}},
        {"bitmap count differs", bitmaps + 4, {0, 0, 0, 9}},
        {"glyph offset past the data", bitmaps + 8 + 4, {0x00, 0xFF, 0xFF, 0xFF}},
        {"bitmap data size past the table", bitmaps + 8 + 12 + 8, {0x00, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> bad = good;
        // Keeps the copy below inside the buffer if the layout changes and an offset no longer
        // fits.
        ASSERT_LE(k.at + k.bytes.size(), bad.size()) << k.what;
        std::copy(k.bytes.begin(), k.bytes.end(), bad.begin() + static_cast<ptrdiff_t>(k.at));
        PcfFont font;
        std::string error;
        EXPECT_FALSE(ParsePcf(bad.data(), bad.size(), &font, &error)) << k.what;
    }
    PcfFont font;
    // The untouched file parses, so the failures above come from the patches. The error pointer
    // may be null, on success and on failure.
    EXPECT_TRUE(ParsePcf(good.data(), good.size(), &font, nullptr));
    EXPECT_FALSE(ParsePcf(nullptr, 100, &font, nullptr));
}

}  // namespace
