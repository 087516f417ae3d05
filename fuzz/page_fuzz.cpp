// A whole page with its images, as the browser shows it: read in the character set it names (or
// one a server might have named, chosen by the input's length), its background and images
// fetched and decoded within one budget for the page, and laid out at 640 pixels. The input is
// the page, then its images, each after a line "--klx-image--"; the page's src=N names the Nth.
// The budget is a sixteenth of the browser's, so that every input ends in milliseconds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browser/html_page.h"
#include "browser/page_images.h"
#include "browser/page_layout.h"
#include "browser/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kDeclared[] = {"", "utf-8", "windows-1252", "shift_jis"};
    static constexpr std::string_view kImageLine = "\n--klx-image--\n";
    std::vector<std::string_view> parts;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (size_t at; (at = rest.find(kImageLine)) != std::string_view::npos;) {
        parts.push_back(rest.substr(0, at));
        rest.remove_prefix(at + kImageLine.size());
    }
    parts.push_back(rest);

    const std::string_view bytes = parts[0];
    const browser::PageDocument doc = browser::ParsePage(
        browser::PageTextToUtf8(bytes, browser::PageCharset(bytes, kDeclared[size % 4])));
    browser::ImageBudget budget;
    budget.pixels /= 16;
    budget.work /= 16;
    browser::ImageSource source;
    source.resolve = [](const std::string& src) { return src; };
    source.fetch = [&](const std::string& url) {
        browser::ImageFile file;
        file.error = "no such image";
        size_t n = 0;
        if (url.empty() || url.size() > 4)
            return file;
        for (char c : url) {
            if (c < '0' || c > '9')
                return file;
            n = n * 10 + static_cast<size_t>(c - '0');
        }
        if (n + 1 >= parts.size())
            return file;
        file.ok = true;
        file.bytes.assign(parts[n + 1].begin(), parts[n + 1].end());
        return file;
    };
    const browser::PageImages images =
        browser::LoadPageImages(doc, RGB(192, 192, 192), budget, source);

    int64_t kept = 0;
    const auto check = [&](const browser::DecodedImage& image) {
        if (image.rgb.size() != static_cast<size_t>(image.width) * image.height)
            __builtin_trap();
        kept += int64_t{image.width} * image.height;
    };
    if (images.background)
        check(*images.background);
    for (const auto& [item, image] : images.items)
        check(image);
    if (kept > budget.pixels || images.items.size() > browser::kMaxImagesPerPage)
        __builtin_trap();

    browser::FontMeasure font;
    font.width = [](const std::string& s) { return static_cast<int32_t>(s.size()) * 7; };
    const browser::PageLayout layout = browser::LayoutPage(
        doc, 640, font, [&](const browser::FlowItem& item, int32_t* w, int32_t* h) {
            const auto it = images.items.find(static_cast<int32_t>(&item - doc.items.data()));
            const browser::ImageExtent natural =
                it != images.items.end() ? browser::ImageExtent{it->second.width, it->second.height}
                                         : browser::ImageExtent{};
            const browser::ImageExtent box =
                browser::ImageBoxSize(item, it != images.items.end() ? &natural : nullptr);
            *w = box.width;
            *h = box.height;
        });
    if (layout.height > browser::kMaxPageHeight || doc.embeds.size() > browser::kMaxEmbeds)
        __builtin_trap();
    return 0;
}
