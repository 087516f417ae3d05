#include "tests/support/hostile_files.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace testing_support {

std::string PageWithAttributes(size_t count, const std::string& src, const std::string& after) {
    std::string page = "<html><body><embed src=" + src;
    for (size_t i = 0; i < count; ++i)
        page += " a" + std::to_string(i) + "=v" + std::to_string(i);
    return page + ">" + after + "</body></html>";
}

namespace {

std::string Names(int n, const std::string& prefix) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += " " + prefix + std::to_string(i);
    return s;
}

// `head`, then `unit(i)` for i = 0, 1, ... until the page is `bytes` long.
template <typename Unit>
std::string Fill(std::string page, size_t bytes, Unit unit) {
    for (int i = 0; page.size() < bytes; ++i)
        page += unit(i);
    page.resize(bytes);
    return page;
}

std::string Repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

}  // namespace

std::string HostilePageOf(HostilePage kind, size_t bytes) {
    const std::string a256 = Names(256, "a");
    const auto text = [](int) { return std::string("text text "); };
    switch (kind) {
        case HostilePage::AttributeTags:
            return Fill("", bytes, [&](int) { return "<span" + a256 + ">x</span>"; });
        case HostilePage::MergedBodies:
            return Fill("", bytes, [](int i) {
                return "<body" + Names(256, "b" + std::to_string(i) + "_") + ">";
            });
        case HostilePage::ReopenedFormatting:
            return Fill("", bytes,
                        [&](int i) { return "<p><b t" + std::to_string(i) + a256 + ">x"; });
        case HostilePage::NestedFormatting:
            return Fill(Repeated("<b>", 4000), bytes, text);
        case HostilePage::DeepDivisions:
            return Fill(Repeated("<div>", 8000) + "<b>", bytes, text);
        case HostilePage::CopiedLink:
            return Fill("<p><a href=\"" + std::string(4000, 'h') + "\"" + Names(20, "x") + ">x",
                        bytes, [](int) { return std::string("<p>x"); });
        case HostilePage::TextInTable:
            return Fill("<table>", bytes, text);
        case HostilePage::NestedTables:
            return Fill(Repeated("<table><tr><td><a href=x>", 500), bytes, text);
    }
    return {};
}

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// The LZW codes of `pixels` pixels of one colour with 2-bit minimum codes (clear 4, end 5): after
// each clear, the colour's code and then every code as the decoder defines it (each one pixel
// longer than the one before), so that n codes stand for n(n+1)/2 pixels. The table is cleared
// before it fills. The bit width follows the decoder's: one more once its table holds 2^width
// codes.
std::vector<uint8_t> OneColourLzw(uint64_t pixels, uint8_t colour) {
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int pending = 0;
    int width = 3;
    int next = 6;
    bool first = true;
    const auto emit = [&](int code) {
        bits |= static_cast<uint32_t>(code) << pending;
        pending += width;
        while (pending >= 8) {
            bytes.push_back(static_cast<uint8_t>(bits & 0xFF));
            bits >>= 8;
            pending -= 8;
        }
        if (code == 4) {
            width = 3;
            next = 6;
            first = true;
            return;
        }
        if (!first && next < 4096 && ++next == (1 << width) && width < 12)
            ++width;
        first = false;
    };
    emit(4);
    uint64_t length = 1;  // of the next code
    while (pixels > 0) {
        if (next >= 4000) {
            emit(4);
            length = 1;
        }
        if (pixels < length) {
            // The rest: the code of a run of that length, defined already.
            emit(pixels == 1 ? colour : static_cast<int>(4 + pixels));
            break;
        }
        emit(length == 1 ? colour : next);
        pixels -= length;
        ++length;
    }
    emit(5);
    if (pending > 0)
        bytes.push_back(static_cast<uint8_t>(bits & 0xFF));
    return bytes;
}

}  // namespace

std::vector<uint8_t> OneColourGif(uint16_t screenWidth, uint16_t screenHeight,
                                  const std::vector<GifFrame>& frames) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, screenWidth);
    Put16(out, screenHeight);
    out.insert(out.end(), {0x91, 0, 0});  // a global table of 4 colours
    out.insert(out.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    for (const GifFrame& f : frames) {
        out.push_back(0x2C);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, f.width);
        Put16(out, f.height);
        out.push_back(f.interlaced ? 0x40 : 0);
        out.push_back(2);
        const std::vector<uint8_t> lzw =
            OneColourLzw(static_cast<uint64_t>(f.width) * f.height, f.colour);
        for (size_t at = 0; at < lzw.size(); at += 255) {
            const size_t n = std::min<size_t>(255, lzw.size() - at);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), lzw.begin() + static_cast<ptrdiff_t>(at),
                       lzw.begin() + static_cast<ptrdiff_t>(at + n));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

std::vector<uint8_t> ProgressiveJpeg(int width, int height, int extraScans) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            row[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(x * 255 / width);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(y * 255 / height);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>((x + y) & 0xFF);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> file(buffer, buffer + size);
    std::free(buffer);
    // The last scan runs from the last SOS marker to the EOI at the end; in the entropy-coded
    // data a 0xFF is always followed by 0 or a restart marker, so FF DA is a marker.
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xDA)
            lastScan = i;
    }
    const std::vector<uint8_t> scan(file.begin() + static_cast<ptrdiff_t>(lastScan),
                                    file.end() - 2);
    file.resize(file.size() - 2);
    for (int i = 0; i < extraScans; ++i)
        file.insert(file.end(), scan.begin(), scan.end());
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
}

}  // namespace testing_support
