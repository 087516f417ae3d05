// Reads arbitrary bytes as an HTML page and lays it out, as the browser does with a page it
// fetched: in the character set the bytes name, or one a server might have named (chosen by the
// input's length).
#include <cstdint>
#include <string>
#include <string_view>

#include "browser/html_page.h"
#include "browser/page_layout.h"
#include "browser/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kDeclared[] = {"",          "",         "utf-8",       "windows-1252",
                                            "shift_jis", "utf-16le", "iso-2022-jp", "x-unknown"};
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string html =
        browser::PageTextToUtf8(bytes, browser::PageCharset(bytes, kDeclared[size % 8]));
    const browser::PageDocument doc = browser::ParsePage(html);
    browser::FontMeasure font;
    font.width = [](const std::string& s) { return static_cast<int32_t>(s.size()) * 7; };
    const browser::PageLayout layout = browser::LayoutPage(
        doc, 640, font, [](const browser::FlowItem& item, int32_t* w, int32_t* h) {
            *w = item.width >= 0 ? item.width : 16;
            *h = item.height >= 0 ? item.height : 16;
        });
    if (layout.height > browser::kMaxPageHeight || doc.embeds.size() > browser::kMaxEmbeds)
        __builtin_trap();
    return 0;
}
