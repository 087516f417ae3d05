// A page read from HTML: what the layout places (text, breaks, rules, images, embeds) in page
// order, and what the body says about colours and its background. Parsing is gumbo's (the HTML5
// algorithm, so tag soup parses as browsers parse it); everything is bounded: the bytes and tags
// read, what the parser is given (html_limits.h), the embeds kept and the flow's length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win16/types.h"

namespace browser {

constexpr size_t kMaxHtmlBytes = 2 << 20;  // the rest of a longer page is not read
constexpr size_t kMaxEmbeds = 256;         // later EMBED elements are dropped
constexpr size_t kMaxFlowItems = 200000;   // the rest of the page is dropped
// Tags read: the rest of a page of more is cut.
constexpr size_t kMaxTags = 8192;
// What the HTML parser is given of a page (see html_limits.h): attributes of a tag as written,
// repeated ones too (the player is given the first 256 of an EMBED); later ones are dropped.
constexpr size_t kMaxAttributes = 256;
constexpr size_t kMaxAttributeBytes = 8192;   // a longer name or value is cut
constexpr size_t kMaxPageAttributes = 65536;  // in all the page's tags
// <html> and <body> tags merge their attributes into one element each: this many in all.
constexpr size_t kMaxMergedAttributes = 256;
// The parser copies an A element, with its attributes, wherever the link it opened goes on.
constexpr size_t kMaxLinkAttributes = 16;
constexpr size_t kMaxLinkAttributeBytes = 2048;
// The other formatting elements (B, I, FONT...) keep no attributes: the page shows nothing of
// them, and so copies of them are alike and the parser keeps at most three open of each.
// Elements nested deeper than this are left out, their content kept.
constexpr size_t kMaxNesting = 256;

struct Attribute {
    std::string name;  // as gumbo reports it: lower case
    std::string value;
};

struct EmbedElement {
    std::vector<Attribute> attributes;  // in page order, values as written
    std::string src;
    std::string type;
    int32_t width = -1;  // -1: not given
    int32_t height = -1;
    bool hidden = false;
};

enum class FlowKind {
    Text,       // `text`: whitespace collapsed to single spaces (kept in <pre>)
    Break,      // <br>: ends the line; on an empty line, leaves an empty line
    Block,      // the edge of a block: ends the line when something is on it
    Paragraph,  // ends the line and leaves a blank line, once
    Rule,       // a horizontal rule on a line of its own
    Image,      // `src`, `width` x `height` (-1: not given), `text` the alt text
    Embed,      // `embed`: index into PageDocument::embeds
};

struct FlowItem {
    FlowKind kind = FlowKind::Text;
    std::string text;
    std::string src;
    int32_t width = -1;
    int32_t height = -1;
    int32_t embed = -1;
    int32_t link = -1;    // index into PageDocument::links, -1 outside a link
    int16_t heading = 0;  // 1 to 6 inside a heading
    bool centered = false;
    bool preformatted = false;
};

struct PageDocument {
    std::string title;
    std::string baseHref;  // the first <base href>, as written
    std::optional<COLORREF> background;
    std::optional<COLORREF> text;
    std::optional<COLORREF> link;
    std::string backgroundImage;  // the body's background attribute, as written
    std::vector<FlowItem> items;
    std::vector<EmbedElement> embeds;
    std::vector<std::string> links;  // hrefs as written
    size_t droppedEmbeds = 0;
    bool cut = false;  // the page was longer than the limits allow
    // What was left out of the page past the limits, a sentence each, for the event log.
    std::vector<std::string> leftOut;
};

PageDocument ParsePage(std::string_view html);

// The attributes of a start tag as written in the page ("<embed src=a anim=b anim=c>"), in
// order and with repeated names kept; names in lower case, character references decoded.
std::vector<Attribute> ScanStartTagAttributes(std::string_view tag);

// An HTML colour: "#RRGGBB", "RRGGBB", "#RGB" or one of the sixteen named colours.
std::optional<COLORREF> ParseHtmlColour(std::string_view text);

// A dimension attribute: leading digits (at most 4096); nullopt when there are none.
std::optional<int32_t> ParseHtmlLength(std::string_view text);

}  // namespace browser
