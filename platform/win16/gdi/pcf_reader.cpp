/*
 * Turns the bytes of a PCF font into a PcfFont holding the glyphs of characters 0-255 as
 * most-significant-bit-first rows. The table of contents is read first, then the accelerators,
 * metrics, encodings and bitmaps, in that order whatever their order in the file, because the
 * encodings are checked against the metrics count and the bitmaps need both. Each table gets its
 * own Reader, which turns a read past the table's end into a lasting failure that the parser tests
 * after a group of reads. The first problem found ends parsing with false and a message.
 */
#include "platform/win16/gdi/pcf_reader.h"

#include <algorithm>

namespace win16::gdi {

namespace {

constexpr uint32_t kAccelerators = 1u << 1;
constexpr uint32_t kMetrics = 1u << 2;
constexpr uint32_t kBitmaps = 1u << 3;
constexpr uint32_t kEncodings = 1u << 5;
constexpr uint32_t kBdfAccelerators = 1u << 8;

// Bits of a table's format word. The byte order bit governs both the integers Reader decodes and
// the layout of the bitmap bytes; the bit order bit matters to the bitmaps alone.
constexpr uint32_t kCompressedMetrics = 0x100;
constexpr uint32_t kByteMsbFirst = 1u << 2;
constexpr uint32_t kBitMsbFirst = 1u << 3;

// Ceilings on what the file may claim. The metrics array is sized from the claimed count before
// its entries are read, so the limit also bounds that allocation.
constexpr uint32_t kMaxTables = 64;
constexpr int32_t kMaxGlyphs = 65536;
constexpr int32_t kMaxGlyphSide = 256;

// Bounds-checked reading of one table: a cursor over [begin, end) of the file.
class Reader {
public:
    Reader(const uint8_t* data, size_t begin, size_t end) : data_(data), pos_(begin), end_(end) {}

    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }

    uint32_t U32() { return static_cast<uint32_t>(Bytes(4)); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int16_t I16() { return static_cast<int16_t>(Bytes(2)); }
    uint16_t U16() { return static_cast<uint16_t>(Bytes(2)); }
    uint8_t U8() { return static_cast<uint8_t>(Bytes(1)); }
    // Reads the table's format word, always least significant byte first.
    // Reads the table's format word, always least significant byte first, and takes the
    // table's byte order from it.
    uint32_t Format() {
        msb_ = false;
        uint32_t f = U32();
        msb_ = (f & kByteMsbFirst) != 0;
        return f;
    }
    // pos_ never passes end_, so the unsigned subtraction cannot wrap; comparing pos_ + n with
    // end_ could overflow for a huge n.
    bool Has(size_t n) const { return ok_ && end_ - pos_ >= n; }

private:
    uint64_t Bytes(size_t n) {
        if (!Has(n)) {
            ok_ = false;
            // Failure sticks: ok_ stays false and later reads give 0, so a caller may read a whole
            // group of fields and test ok() once.
            pos_ = end_;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            uint64_t b = data_[pos_ + i];
            // The bytes 01 02 give 0x0102 most significant first and 0x0201 least significant
            // first.
            v |= msb_ ? b << (8 * (n - 1 - i)) : b << (8 * i);
        }
        pos_ += n;
        return v;
    }

    const uint8_t* data_;
    size_t pos_;
    size_t end_;
    bool msb_ = false;
    bool ok_ = true;
};

// Where one table lies in the file. A type of 0 means not found, which works because the wanted
// types are all nonzero.
struct Table {
    uint32_t type = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// A glyph's box around its origin: right is exclusive, so the width is right - left, and descent
// counts downwards, so the height is ascent + descent.
struct Metric {
    int16_t left, right, advance, ascent, descent;
};

// Returns false in every case so that a caller can report and leave in one statement; error may be
// null.
bool Fail(std::string* error, const char* message) {
    if (error)
        *error = message;
    return false;
}

}  // namespace

// out must not be null. It is reset first and filled as tables are read, so after a false return
// it may hold part of a font.
bool ParsePcf(const uint8_t* data, size_t size, PcfFont* out, std::string* error) {
    *out = PcfFont{};
    if (!data || size < 8 || data[0] != 1 || data[1] != 'f' || data[2] != 'c' || data[3] != 'p')
        return Fail(error, "not a PCF font");
    Reader head(data, 4, size);
    const uint32_t count = head.U32();
    if (count == 0 || count > kMaxTables)
        return Fail(error, "bad table count");
    Table metrics, bitmaps, encodings, accel;
    for (uint32_t i = 0; i < count; ++i) {
        Table t;
        t.type = head.U32();
        head.U32();  // the format, repeated at the start of the table
        t.size = head.U32();
        t.offset = head.U32();
        if (!head.ok())
            return Fail(error, "truncated table of contents");
        // Checked before the subtraction below, which would otherwise wrap. With the size then
        // clipped, offset + size never exceeds the file, as each Reader requires.
        if (t.offset > size)
            return Fail(error, "table outside file");
        // Writers round the last table's size up past the end of the file; read what is there.
        if (t.size > size - t.offset)
            t.size = static_cast<uint32_t>(size - t.offset);
        if (t.type == kMetrics)
            metrics = t;
        if (t.type == kBitmaps)
            bitmaps = t;
        if (t.type == kEncodings)
            encodings = t;
        // The BDF accelerators win wherever they stand in the contents; the plain ones are taken
        // only while no accelerator table has been found.
        if (t.type == kBdfAccelerators || (t.type == kAccelerators && accel.type == 0))
            accel = t;
    }
    if (metrics.type == 0 || bitmaps.type == 0 || encodings.type == 0 || accel.type == 0)
        return Fail(error, "missing table");

    // Font ascent and descent.
    {
        Reader r(data, accel.offset, accel.offset + size_t{accel.size});
        r.Format();
        for (int i = 0; i < 8; ++i)
            r.U8();
        const int32_t ascent = r.I32(), descent = r.I32();
        if (!r.ok() || ascent < 0 || descent < 0 || ascent > kMaxGlyphSide ||
            descent > kMaxGlyphSide)
            return Fail(error, "bad accelerators");
        out->ascent = static_cast<int16_t>(ascent);
        out->descent = static_cast<int16_t>(descent);
    }

    // Metrics of every glyph.
    std::vector<Metric> metric;
    {
        Reader r(data, metrics.offset, metrics.offset + size_t{metrics.size});
        const uint32_t format = r.Format();
        const bool compressed = (format & kCompressedMetrics) != 0;
        const int32_t n = compressed ? r.I16() : r.I32();
        if (!r.ok() || n < 0 || n > kMaxGlyphs)
            return Fail(error, "bad metrics count");
        metric.resize(static_cast<size_t>(n));
        for (Metric& m : metric) {
            if (compressed) {
                // Compressed fields are bytes biased by 0x80: 0x85 means 5 and 0x7E means -2.
                m.left = static_cast<int16_t>(r.U8() - 0x80);
                m.right = static_cast<int16_t>(r.U8() - 0x80);
                m.advance = static_cast<int16_t>(r.U8() - 0x80);
                m.ascent = static_cast<int16_t>(r.U8() - 0x80);
                m.descent = static_cast<int16_t>(r.U8() - 0x80);
            } else {
                m.left = r.I16();
                m.right = r.I16();
                m.advance = r.I16();
                m.ascent = r.I16();
                m.descent = r.I16();
                r.U16();  // attributes
            }
        }
        if (!r.ok())
            return Fail(error, "truncated metrics");
    }

    // Which glyph each character 0-255 has.
    std::array<int32_t, 256> glyphOf;
    // -1 marks a character without a glyph; the bitmap loop skips it and present stays false.
    glyphOf.fill(-1);
    {
        Reader r(data, encodings.offset, encodings.offset + size_t{encodings.size});
        r.Format();
        const int32_t min2 = r.I16(), max2 = r.I16(), min1 = r.I16(), max1 = r.I16();
        const int32_t defaultChar = r.U16();
        if (!r.ok() || min2 < 0 || max2 < min2 || max2 > 255 || min1 < 0 || max1 < min1 ||
            max1 > 255)
            return Fail(error, "bad encodings");
        // With min1 above 0 the table has no characters 0-255, so the font is accepted with none
        // present.
        if (min1 == 0) {
            // Only the first row of byte1 = 0 holds characters 0-255.
            for (int32_t c = min2; c <= max2; ++c) {
                const uint16_t g = r.U16();
                if (!r.ok())
                    return Fail(error, "truncated encodings");
                // An index past the metrics counts as no glyph, which keeps the later lookups in
                // metric and offsets in range.
                if (g != 0xFFFF && g < metric.size())
                    glyphOf[static_cast<size_t>(c)] = g;
            }
        }
        if (defaultChar < 256)
            out->defaultChar = defaultChar;
    }

    // The bitmaps.
    {
        Reader r(data, bitmaps.offset, bitmaps.offset + size_t{bitmaps.size});
        const uint32_t format = r.Format();
        const int32_t n = r.I32();
        if (!r.ok() || n < 0 || static_cast<size_t>(n) != metric.size())
            return Fail(error, "bitmap count differs from metrics");
        std::vector<uint32_t> offsets(static_cast<size_t>(n));
        for (uint32_t& o : offsets)
            o = r.U32();
        uint32_t sizes[4];
        // The table gives one data size for each of the four row paddings; the low two format bits
        // pick the one in use.
        for (uint32_t& s : sizes)
            s = r.U32();
        if (!r.ok())
            return Fail(error, "truncated bitmap table");
        const uint32_t padIndex = format & 3;
        const uint32_t pad = 1u << padIndex;
        const uint32_t unit = 1u << ((format >> 4) & 3);
        const bool byteMsb = (format & kByteMsbFirst) != 0;
        const bool bitMsb = (format & kBitMsbFirst) != 0;
        const size_t dataStart = r.pos();
        const size_t dataSize = sizes[padIndex];
        if (!r.Has(dataSize))
            return Fail(error, "bitmap data outside table");
        // Both are powers of two, so a unit no wider than the padding divides each row evenly, and
        // the byte swap below stays inside its row.
        if (unit > pad)
            return Fail(error, "scan unit wider than the row padding");

        for (int c = 0; c < 256; ++c) {
            const int32_t g = glyphOf[static_cast<size_t>(c)];
            if (g < 0)
                continue;
            const Metric& m = metric[static_cast<size_t>(g)];
            const int32_t w = m.right - m.left;
            const int32_t h = m.ascent + m.descent;
            if (w < 0 || h < 0 || w > kMaxGlyphSide || h > kMaxGlyphSide)
                return Fail(error, "bad glyph size");
            // Source rows are padded to whole pads, output rows to whole bytes: a width of 9 with
            // a pad of 4 takes 4 bytes in the file and 2 in the result.
            const size_t srcRow = (static_cast<size_t>(w) + pad * 8 - 1) / (pad * 8) * pad;
            const size_t outRow = (static_cast<size_t>(w) + 7) / 8;
            const size_t offset = offsets[static_cast<size_t>(g)];
            // Testing offset first keeps dataSize - offset from wrapping; h is already known not
            // to be negative when it is converted to unsigned here.
            if (offset > dataSize || srcRow * h > dataSize - offset)
                return Fail(error, "glyph bitmap outside data");
            PcfGlyph& glyph = out->glyphs[static_cast<size_t>(c)];
            glyph.leftBearing = m.left;
            glyph.advance = m.advance;
            glyph.width = static_cast<int16_t>(w);
            glyph.ascent = m.ascent;
            glyph.descent = m.descent;
            glyph.rows.assign(outRow * h, 0);
            const uint8_t* src = data + dataStart + offset;
            for (int32_t y = 0; y < h; ++y) {
                for (size_t i = 0; i < outRow; ++i) {
                    size_t at = y * srcRow + i;
                    // Bytes stored least significant first swap within each scan unit.
                    if (!byteMsb && unit > 1)
                        at = at / unit * unit + (unit - 1 - at % unit);
                    uint8_t b = src[at];
                    if (!bitMsb) {
                        uint8_t rev = 0;
                        // Mirrors the byte, so 0x01 becomes 0x80 and the leftmost pixel lands in
                        // the top bit.
                        for (int k = 0; k < 8; ++k)
                            rev |= ((b >> k) & 1) << (7 - k);
                        b = rev;
                    }
                    glyph.rows[y * outRow + i] = b;
                }
                // Clear the bits past the glyph's width.
                if (w % 8 != 0)
                    glyph.rows[y * outRow + outRow - 1] &= 0xFF << (8 - w % 8);
            }
            out->present[static_cast<size_t>(c)] = true;
        }
    }
    // Done after the bitmaps because present is filled there; a default character without a glyph
    // could not be drawn in place of another.
    if (out->defaultChar >= 0 && !out->present[static_cast<size_t>(out->defaultChar)])
        out->defaultChar = -1;
    return true;
}

}  // namespace win16::gdi
