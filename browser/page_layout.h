// The flow layout of a page: words in the system font, wrapped at the view's width; images and
// embeds as inline boxes standing on the baseline; breaks, paragraphs, headings, centring and
// rules. Positions are page coordinates, the page's top left at 0, 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "browser/html_page.h"

namespace browser {

constexpr int32_t kPageMargin = 8;
// Nothing is placed below this: coordinates of the system are 16-bit.
constexpr int32_t kMaxPageHeight = 30000;
// An embed without a width or height.
constexpr int32_t kDefaultEmbedSide = 64;
// An image that could not be shown, without a width or height: a broken image's box.
constexpr int32_t kBrokenImageSide = 24;

struct FontMeasure {
    int32_t height = 16;
    int32_t ascent = 13;
    // Width of a piece of text in pixels.
    std::function<int32_t(const std::string&)> width;
};

struct PlacedText {
    int32_t x = 0, y = 0, width = 0, height = 0;  // y: the top of the text
    std::string text;
    int32_t link = -1;
    int16_t heading = 0;
};

enum class BoxKind { Image, Embed };

struct PlacedBox {
    BoxKind kind = BoxKind::Image;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t item = -1;   // index into PageDocument::items
    int32_t embed = -1;  // for an embed: index into PageDocument::embeds
    int32_t link = -1;
};

struct PlacedRule {
    int32_t x = 0, y = 0, width = 0;
};

struct PageLayout {
    std::vector<PlacedText> texts;
    std::vector<PlacedBox> boxes;
    std::vector<PlacedRule> rules;
    int32_t height = 0;  // of the page's content, margins included
};

// The size an image item takes: its width and height attributes where given, else the image's
// own size (`natural`, 0 x 0 when it could not be read).
using ImageSize = std::function<void(const FlowItem& item, int32_t* width, int32_t* height)>;

PageLayout LayoutPage(const PageDocument& doc, int32_t viewWidth, const FontMeasure& font,
                      const ImageSize& imageSize);

}  // namespace browser
