// Reads arbitrary bytes as an HTML page and lays it out, as the browser does with a page it
// fetched.
#include <cstdint>
#include <string>
#include <string_view>

#include "browser/html_page.h"
#include "browser/page_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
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
