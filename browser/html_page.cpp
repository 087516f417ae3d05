/*
 * Turns the text of a web page into a PageDocument: a flat list of flow items with the title,
 * links, embeds and body colours beside it. The text is first cut by bytes and by tags, then
 * passed through LimitHtml, parsed by Gumbo, and the tree is walked depth first. On the way down
 * an element adds its items and changes the context its content inherits; on the way up it adds
 * the closing ones. The tree points into the limited text, so both must last until the walk is
 * done. Whatever is cut on the way is noted in the document's leftOut.
 */
#include "browser/html_page.h"

#include <gumbo.h>
#include <strings.h>

#include <cctype>
#include <cstring>
#include <utility>

#include "browser/html_limits.h"
#include "browser/html_tag.h"
#include "browser/text_encoding.h"

namespace browser {

namespace {

// Upper bound for parsed lengths. ParseHtmlLength clamps to it after each digit, which also keeps
// its arithmetic far from overflow.
constexpr int32_t kMaxLength = 4096;

// Null when the attribute is absent; one written without a value gives an empty string. The
// pointer belongs to the Gumbo tree, so it must be copied before the tree is destroyed.
const char* AttributeOf(const GumboElement& e, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&e.attributes, name);
    return a ? a->value : nullptr;
}

// Copies a value out of the tree. strnlen stops at the bound, so a long value is not read to its
// end.
std::string CutValue(const char* value) {
    const size_t n = ::strnlen(value, kMaxAttributeBytes);
    return std::string(value, n);
}

// The whitespace of HTML, whatever the locale. A no-break space is not among it, so it survives
// the collapsing in AddText and TextOf.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// What the walk carries from an element to its content.
struct Context {
    // Index into the document's links, -1 outside a link.
    int32_t link = -1;
    // 1 to 6 inside a heading, 0 elsewhere.
    int16_t heading = 0;
    bool centered = false;
    bool preformatted = false;
};

// Good for one page: Read moves the document out at its end, so a second call would start from a
// moved-from one.
class Reader {
public:
    PageDocument Read(std::string_view html) {
        if (html.size() > kMaxHtmlBytes) {
            html = html.substr(0, kMaxHtmlBytes);
            doc_.cut = true;
            LeftOut("the page is cut after " + std::to_string(kMaxHtmlBytes) + " bytes");
        }
        // Counts each "<" followed by a letter or "/", in comments and scripts too, so it may
        // count more tags than the parser would see, not fewer. The increment stands last in the
        // condition so that only matches count; the cut falls just before tag kMaxTags + 1.
        size_t tags = 0;
        for (size_t i = 0; i + 1 < html.size(); ++i) {
            const char next = html[i + 1];
            if (html[i] == '<' && (std::isalpha(static_cast<unsigned char>(next)) || next == '/') &&
                ++tags > kMaxTags) {
                html = html.substr(0, i);
                doc_.cut = true;
                LeftOut("the page is cut after " + std::to_string(kMaxTags) + " tags");
                break;
            }
        }
        // The parser's elements point into the text they were read from.
        const LimitedHtml limited = LimitHtml(html);
        if (limited.droppedAttributes > 0)
            LeftOut(std::to_string(limited.droppedAttributes) + " attributes past the limits");
        if (limited.cutValues > 0) {
            LeftOut(std::to_string(limited.cutValues) + " names or values cut after " +
                    std::to_string(kMaxAttributeBytes) + " bytes");
        }
        if (limited.droppedTags > 0) {
            LeftOut(std::to_string(limited.droppedTags) + " elements nested deeper than " +
                    std::to_string(kMaxNesting));
        }
        GumboOptions options = kGumboDefaultOptions;
        // Gumbo is to record no parse errors; nothing here reads them, and a broken page could
        // produce a great many.
        options.max_errors = 0;
        GumboOutput* out =
            gumbo_parse_with_options(&options, limited.html.data(), limited.html.size());
        // Without a tree, the document still carries the notes on what was cut.
        if (!out)
            return std::move(doc_);
        Walk(out->root);
        gumbo_destroy_output(&options, out);
        // Noted after the walk, when the count is final, so that there is one note and not one for
        // each embed.
        if (doc_.droppedEmbeds > 0) {
            LeftOut(std::to_string(doc_.droppedEmbeds) + " embeds past the " +
                    std::to_string(kMaxEmbeds) + "th");
        }
        return std::move(doc_);
    }

private:
    // An element whose children are being visited. The context is the one Enter left for its
    // content, and Leave gets the same.
    struct Frame {
        const GumboNode* node;
        size_t next;  // next child to visit
        Context context;
    };

    // Depth first without recursion: a page of nested elements cannot exhaust the stack.
    void Walk(const GumboNode* root) {
        std::vector<Frame> stack;
        Context top;
        if (!Enter(root, top))
            return;
        stack.push_back(Frame{root, 0, top});
        while (!stack.empty()) {
            Frame& f = stack.back();
            // Reading the element member of the union is valid because Enter accepts only element
            // and template nodes, and a node gets a frame only after Enter returned true.
            const GumboVector& children = f.node->v.element.children;
            // Once the flow is full the remaining children are passed over and the stack unwinds;
            // what Leave would add then is dropped by Add.
            if (f.next >= children.length || Full()) {
                Leave(f.node, f.context);
                stack.pop_back();
                continue;
            }
            const auto* child = static_cast<const GumboNode*>(children.data[f.next++]);
            // A copy, so that what Enter changes for this child's content does not reach its
            // siblings.
            Context context = f.context;
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
                child->type == GUMBO_NODE_CDATA) {
                AddText(child->v.text.text, context);
            } else if ((child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) &&
                       Enter(child, context)) {
                // This may move the stack's storage and leave f dangling, so f must not be used
                // after it.
                stack.push_back(Frame{child, 0, context});
            }
        }
    }

    // Has a side effect: the first time the limit is found reached, it marks the document as cut
    // and adds the note. flowFull_ keeps later calls from repeating the note.
    bool Full() {
        if (doc_.items.size() < kMaxFlowItems)
            return false;
        if (!flowFull_)
            LeftOut("the page is cut after " + std::to_string(kMaxFlowItems) + " flow items");
        flowFull_ = doc_.cut = true;
        return true;
    }

    void LeftOut(std::string what) { doc_.leftOut.push_back(std::move(what)); }

    // Every flow item enters the document here, which is what holds the limit on items and gives
    // each its link, heading and alignment from the context.
    void Add(FlowItem item, const Context& c) {
        if (Full())
            return;
        item.link = c.link;
        item.heading = c.heading;
        item.centered = c.centered;
        item.preformatted = c.preformatted;
        doc_.items.push_back(std::move(item));
    }

    void AddKind(FlowKind kind, const Context& c) {
        FlowItem item;
        item.kind = kind;
        Add(std::move(item), c);
    }

    // Outside preformatted text a run of whitespace becomes one space, also at either end, since
    // the neighbouring word may be in another node: "one " followed by a bold "two" must not
    // become "onetwo". Preformatted text is split at its line ends: "ab", newline, tab, "c" gives
    // the text "ab", a break and the text " c".
    void AddText(const char* text, const Context& c) {
        std::string s;
        if (c.preformatted) {
            // Lines of preformatted text end in breaks; tabs become spaces.
            for (const char* p = text; *p; ++p) {
                if (*p == '\n') {
                    // An empty line adds its break alone, without an empty text before it.
                    if (!s.empty()) {
                        FlowItem item;
                        item.text = std::move(s);
                        Add(std::move(item), c);
                        // A moved-from string has unspecified content, so it is emptied before the
                        // next line is gathered.
                        s.clear();
                    }
                    AddKind(FlowKind::Break, c);
                } else if (*p != '\r') {
                    s += *p == '\t' ? ' ' : *p;
                }
            }
        } else {
            bool space = false;
            for (const char* p = text; *p; ++p) {
                if (IsSpace(*p)) {
                    space = true;
                    continue;
                }
                if (space)
                    s += ' ';
                space = false;
                s += *p;
            }
            // Whitespace at the end has no character after it to write it out, so it is added
            // here. A node of whitespace alone thus becomes a single space.
            if (space)
                s += ' ';
        }
        if (s.empty())
            return;
        FlowItem item;
        item.text = std::move(s);
        Add(std::move(item), c);
    }

    // Only "center" is looked for, in any case. Other alignments leave the inherited one as it is,
    // so a left-aligned block inside a centred one stays centred.
    static bool AlignsCenter(const GumboElement& e) {
        const char* align = AttributeOf(e, "align");
        return align && ::strcasecmp(align, "center") == 0;
    }

    // Handles the start of an element; false when its content is not shown.
    bool Enter(const GumboNode* node, Context& c) {
        // The context arrives as the parent's and leaves as that of the element's content. Items
        // added before it is changed still carry the parent's, so the order within each case
        // matters. When this returns false the whole subtree is skipped and Leave is not called
        // for the element.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            return false;
        const GumboElement& e = node->v.element;
        switch (e.tag) {
            case GUMBO_TAG_SCRIPT:
            case GUMBO_TAG_STYLE:
            case GUMBO_TAG_NOEMBED:
            case GUMBO_TAG_TEMPLATE:
            case GUMBO_TAG_IFRAME:
            case GUMBO_TAG_SELECT:
            case GUMBO_TAG_TEXTAREA:
                return false;
            case GUMBO_TAG_TITLE:
                // The first title with any text wins; an empty one leaves room for a later one.
                if (doc_.title.empty())
                    doc_.title = TextOf(node);
                return false;
            case GUMBO_TAG_BASE:
                if (const char* href = AttributeOf(e, "href"); href && doc_.baseHref.empty())
                    doc_.baseHref = CutValue(href);
                return false;
            case GUMBO_TAG_BODY:
                ReadBody(e);
                return true;
            case GUMBO_TAG_BR:
                AddKind(FlowKind::Break, c);
                return false;
            case GUMBO_TAG_HR:
                AddKind(FlowKind::Rule, c);
                return false;
            case GUMBO_TAG_IMG: {
                FlowItem item;
                item.kind = FlowKind::Image;
                if (const char* src = AttributeOf(e, "src"))
                    item.src = CutValue(src);
                if (const char* alt = AttributeOf(e, "alt"))
                    item.text = CutValue(alt);
                item.width = Length(e, "width");
                item.height = Length(e, "height");
                Add(std::move(item), c);
                return false;
            }
            case GUMBO_TAG_EMBED:
                AddEmbed(e, c);
                return false;
            case GUMBO_TAG_A:
                if (const char* href = AttributeOf(e, "href")) {
                    // The index is taken before the push, so it is that of the link about to be
                    // added. An anchor without href adds none and leaves the context's link
                    // unchanged.
                    c.link = static_cast<int32_t>(doc_.links.size());
                    doc_.links.push_back(CutValue(href));
                }
                return true;
            case GUMBO_TAG_CENTER:
                AddKind(FlowKind::Block, c);
                c.centered = true;
                return true;
            case GUMBO_TAG_P:
                AddKind(FlowKind::Paragraph, c);
                if (AlignsCenter(e))
                    c.centered = true;
                return true;
            case GUMBO_TAG_H1:
            case GUMBO_TAG_H2:
            case GUMBO_TAG_H3:
            case GUMBO_TAG_H4:
            case GUMBO_TAG_H5:
            case GUMBO_TAG_H6:
                AddKind(FlowKind::Paragraph, c);
                // Relies on Gumbo numbering the six heading tags in sequence: for H3 this is 1 + 2
                // = 3.
                c.heading = static_cast<int16_t>(1 + (e.tag - GUMBO_TAG_H1));
                if (AlignsCenter(e))
                    c.centered = true;
                return true;
            case GUMBO_TAG_PRE:
            case GUMBO_TAG_LISTING:
            case GUMBO_TAG_XMP:
                AddKind(FlowKind::Paragraph, c);
                c.preformatted = true;
                return true;
            case GUMBO_TAG_DIV:
            case GUMBO_TAG_TABLE:
            case GUMBO_TAG_TR:
            case GUMBO_TAG_UL:
            case GUMBO_TAG_OL:
            case GUMBO_TAG_DL:
            case GUMBO_TAG_DT:
            case GUMBO_TAG_DD:
            case GUMBO_TAG_BLOCKQUOTE:
            case GUMBO_TAG_ADDRESS:
            case GUMBO_TAG_FORM:
                AddKind(FlowKind::Block, c);
                if (AlignsCenter(e))
                    c.centered = true;
                return true;
            case GUMBO_TAG_LI: {
                // The bullet is ordinary text after the block's start. Numbered lists get the same
                // one, as the kind of list is not looked at.
                AddKind(FlowKind::Block, c);
                FlowItem bullet;
                bullet.text = "* ";
                Add(std::move(bullet), c);
                return true;
            }
            // Other elements, inline ones among them, add nothing themselves; their content is
            // shown in the inherited context.
            default:
                return true;
        }
    }

    // Adds what separates an element from what follows it, in the context of its content but
    // without the link, so that a closing break or space is not part of one.
    void Leave(const GumboNode* node, const Context& inner) {
        const GumboElement& e = node->v.element;
        Context c = inner;
        c.link = -1;
        switch (e.tag) {
            case GUMBO_TAG_P:
            case GUMBO_TAG_H1:
            case GUMBO_TAG_H2:
            case GUMBO_TAG_H3:
            case GUMBO_TAG_H4:
            case GUMBO_TAG_H5:
            case GUMBO_TAG_H6:
            case GUMBO_TAG_PRE:
            case GUMBO_TAG_LISTING:
            case GUMBO_TAG_XMP:
                c.heading = 0;
                AddKind(FlowKind::Paragraph, c);
                break;
            // List items, terms and definitions are not among these: the block that the next one
            // starts with, or the end of the list, separates them.
            case GUMBO_TAG_CENTER:
            case GUMBO_TAG_DIV:
            case GUMBO_TAG_TABLE:
            case GUMBO_TAG_TR:
            case GUMBO_TAG_UL:
            case GUMBO_TAG_OL:
            case GUMBO_TAG_DL:
            case GUMBO_TAG_BLOCKQUOTE:
            case GUMBO_TAG_ADDRESS:
            case GUMBO_TAG_FORM:
                AddKind(FlowKind::Block, c);
                break;
            case GUMBO_TAG_TD:
            case GUMBO_TAG_TH: {
                // Cells of a flattened table stand one after the other, a space apart.
                FlowItem space;
                space.text = " ";
                Add(std::move(space), c);
                break;
            }
            default:
                break;
        }
    }

    // An attribute that is absent leaves its field of the document untouched.
    void ReadBody(const GumboElement& e) {
        if (const char* v = AttributeOf(e, "bgcolor"))
            doc_.background = ParseHtmlColour(v);
        if (const char* v = AttributeOf(e, "text"))
            doc_.text = ParseHtmlColour(v);
        if (const char* v = AttributeOf(e, "link"))
            doc_.link = ParseHtmlColour(v);
        if (const char* v = AttributeOf(e, "background"))
            doc_.backgroundImage = CutValue(v);
    }

    // -1 stands for a length that is absent or does not begin with a number, which keeps it apart
    // from a written 0.
    static int32_t Length(const GumboElement& e, const char* name) {
        const char* v = AttributeOf(e, name);
        if (!v)
            return -1;
        return ParseHtmlLength(v).value_or(-1);
    }

    void AddEmbed(const GumboElement& e, const Context& c) {
        // Past the limit an embed is only counted: it gets neither an entry nor a flow item.
        if (doc_.embeds.size() >= kMaxEmbeds) {
            ++doc_.droppedEmbeds;
            return;
        }
        EmbedElement embed;
        // The HTML parser keeps only the first of repeated attributes, but a plug-in is given
        // every attribute as written ("anim" once per playlist entry): they are read from the
        // element's own start tag in the page.
        if (e.original_tag.data && e.original_tag.length > 0) {
            embed.attributes = ScanStartTagAttributes(
                std::string_view(e.original_tag.data, e.original_tag.length));
        } else {
            // Without a start tag in the source, the parser's own list is taken, in which repeated
            // names are already gone.
            for (unsigned i = 0; i < e.attributes.length && i < kMaxAttributes; ++i) {
                const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
                embed.attributes.push_back(Attribute{CutValue(a->name), CutValue(a->value)});
            }
        }
        // These fields come from the tree, so for a repeated attribute the first one counts here,
        // even though the list above holds them all.
        if (const char* v = AttributeOf(e, "src"))
            embed.src = CutValue(v);
        if (const char* v = AttributeOf(e, "type"))
            embed.type = AsciiLower(CutValue(v));
        embed.width = Length(e, "width");
        embed.height = Length(e, "height");
        // Presence alone hides the embed: an empty value is neither "false" nor "no".
        if (const char* v = AttributeOf(e, "hidden"))
            embed.hidden = ::strcasecmp(v, "false") != 0 && ::strcasecmp(v, "no") != 0;
        FlowItem item;
        item.kind = FlowKind::Embed;
        // The index and size are taken before the embed is pushed and moved from.
        item.embed = static_cast<int32_t>(doc_.embeds.size());
        item.width = embed.width;
        item.height = embed.height;
        doc_.embeds.push_back(std::move(embed));
        Add(std::move(item), c);
    }

    // The text content of an element (for the title), whitespace collapsed, bounded.
    static std::string TextOf(const GumboNode* node) {
        std::string out;
        const GumboVector& children = node->v.element.children;
        // The bound is checked between children, so the last one may run past it; the cut at the
        // end makes the limit exact.
        for (unsigned i = 0; i < children.length && out.size() < 1024; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
                out += child->v.text.text;
        }
        std::string collapsed;
        bool space = false;
        for (char ch : out) {
            if (IsSpace(ch)) {
                // Leading whitespace is dropped because nothing has been collected yet, and
                // trailing whitespace because a pending space is written only before a further
                // character. Two spaces, "My", a newline, "page" and a space give "My page".
                space = !collapsed.empty();
                continue;
            }
            if (space)
                collapsed += ' ';
            space = false;
            collapsed += ch;
        }
        return collapsed.substr(0, 1024);
    }

    PageDocument doc_;
    bool flowFull_ = false;
};

// Appends the character a reference at `s` stands for (&amp; &lt; &gt; &quot; &apos; &nbsp; and
// numeric ones) and returns its length; 0 when it is none of these (the "&" stands for itself).
size_t DecodeReference(std::string_view s, std::string& out) {
    // The names include their semicolon, so a named reference without one does not match. Case is
    // ignored.
    static constexpr std::pair<const char*, const char*> kNamed[] = {
        {"&amp;", "&"},   {"&lt;", "<"},   {"&gt;", ">"},
        {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", "\xC2\xA0"}};
    for (const auto& [name, text] : kNamed) {
        const size_t n = std::strlen(name);
        if (s.size() >= n && ::strncasecmp(s.data(), name, n) == 0) {
            out += text;
            return n;
        }
    }
    // A numeric reference needs at least "&", "#" and one character more, which also makes reading
    // s[2] valid.
    if (s.size() < 3 || s[1] != '#')
        return 0;
    size_t i = 2;
    const bool hex = s[i] == 'x' || s[i] == 'X';
    if (hex)
        ++i;
    uint32_t code = 0;
    const size_t digitsFrom = i;
    // At most seven digits are read: enough for the highest code point, 1114111 in decimal, while
    // seven hex digits stay below 2 to the 28th, so the code cannot overflow.
    for (; i < s.size() && i < digitsFrom + 7; ++i) {
        const int d = hex ? HexDigitValue(s[i])
                          : (std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0' : -1);
        if (d < 0)
            break;
        code = code * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    }
    if (i == digitsFrom)
        return 0;
    // The semicolon belongs to the reference if it is there, but a number without one is decoded
    // too.
    if (i < s.size() && s[i] == ';')
        ++i;
    // Zero, numbers past the last code point and surrogates have no valid character to give, so
    // they become the replacement character.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    // UTF-8, as gumbo gives every other text of the page.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // For 0x20AC the three bytes are E2, 82 and AC: the top 4 bits, the middle 6 and the low
        // 6.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return i;
}

std::string DecodeValue(std::string_view v) {
    std::string out;
    // The loop header does not advance i: each pass does, by the length of a reference or by one
    // character. An "&" that begins no known reference is copied as it stands.
    for (size_t i = 0; i < v.size() && out.size() < kMaxAttributeBytes;) {
        if (v[i] == '&') {
            const size_t n = DecodeReference(v.substr(i), out);
            if (n > 0) {
                i += n;
                continue;
            }
        }
        out += v[i++];
    }
    // The last reference may add up to four bytes when only one was left, so the result can be
    // three bytes too long here.
    if (out.size() > kMaxAttributeBytes)
        out.resize(kMaxAttributeBytes);
    return out;
}

}  // namespace

// Gives the attributes in the order written, repeated names included, with names in lower case and
// values decoded. It steps through the tag with the same AdvanceTag that LimitHtml counts with, so
// both agree on where an attribute begins.
std::vector<Attribute> ScanStartTagAttributes(std::string_view tag) {
    std::vector<Attribute> attributes;
    if (!tag.empty() && tag.front() == '<')
        tag.remove_prefix(1);
    // Each name and value as the tokenizer reads it; a value is decoded when its attribute ends.
    std::string name, value;
    bool open = false;
    // An attribute is complete only when the next one starts or the tag ends, so this runs at both
    // points. The open flag makes it do nothing before the first attribute.
    const auto finish = [&] {
        if (open)
            attributes.push_back(Attribute{AsciiLower(name), DecodeValue(value)});
        open = false;
    };
    TagState state = TagState::Name;
    for (const char c : tag) {
        const TagStep step = AdvanceTag(state, c);
        state = step.state;
        if (step.event == TagEvent::End)
            break;
        if (step.event == TagEvent::AttributeStart) {
            finish();
            // Checked after finish, so the completed attribute is counted. Leaving here with open
            // false means the last finish adds nothing, and the list stays within kMaxAttributes.
            if (attributes.size() >= kMaxAttributes)
                break;
            open = true;
            // The event comes with the first character of the name, which must be kept.
            name.assign(1, c);
            value.clear();
        } else if (step.event == TagEvent::NameByte && name.size() < kMaxAttributeBytes) {
            name += c;
        } else if (step.event == TagEvent::ValueByte) {
            // Gathered in full here, since the limit applies to the decoded value, in DecodeValue.
            value += c;
        }
    }
    finish();
    return attributes;
}

namespace {}  // namespace

PageDocument ParsePage(std::string_view html) {
    return Reader().Read(html);
}

// Accepts a name from the table in any case, or three or six hex digits with or without "#", with
// whitespace around either. Anything else gives no colour, so the caller can tell it from black.
std::optional<COLORREF> ParseHtmlColour(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    static constexpr std::pair<const char*, COLORREF> kNamed[] = {
        {"black", RGB(0, 0, 0)},      {"silver", RGB(192, 192, 192)}, {"gray", RGB(128, 128, 128)},
        {"grey", RGB(128, 128, 128)}, {"white", RGB(255, 255, 255)},  {"maroon", RGB(128, 0, 0)},
        {"red", RGB(255, 0, 0)},      {"purple", RGB(128, 0, 128)},   {"fuchsia", RGB(255, 0, 255)},
        {"green", RGB(0, 128, 0)},    {"lime", RGB(0, 255, 0)},       {"olive", RGB(128, 128, 0)},
        {"yellow", RGB(255, 255, 0)}, {"navy", RGB(0, 0, 128)},       {"blue", RGB(0, 0, 255)},
        {"teal", RGB(0, 128, 128)},   {"aqua", RGB(0, 255, 255)},
    };
    const std::string lower = AsciiLower(text);
    for (const auto& [name, colour] : kNamed) {
        if (lower == name)
            return colour;
    }
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    int d[6];
    if (text.size() == 3) {
        for (int i = 0; i < 3; ++i) {
            // Each digit is doubled, as in CSS: "f80" is read as "ff8800", which is 255, 136, 0.
            d[2 * i] = d[2 * i + 1] = HexDigitValue(text[i]);
        }
    } else if (text.size() == 6) {
        for (int i = 0; i < 6; ++i)
            d[i] = HexDigitValue(text[i]);
    } else {
        return std::nullopt;
    }
    // One check for both forms: HexDigitValue's negative result for a character that is no hex
    // digit must not reach the arithmetic below.
    for (int v : d) {
        if (v < 0)
            return std::nullopt;
    }
    return RGB(static_cast<BYTE>(d[0] * 16 + d[1]), static_cast<BYTE>(d[2] * 16 + d[3]),
               static_cast<BYTE>(d[4] * 16 + d[5]));
}

// Reads the digits at the start and ignores what follows, so "120px" gives 120 and "50%" gives 50.
// A sign is not accepted: "-5" has no leading digit and gives nothing, like an empty text.
std::optional<int32_t> ParseHtmlLength(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    int32_t value = 0;
    bool any = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        any = true;
        // Clamped at each digit and not at the end, so a long number cannot overflow: "99999" goes
        // 9, 99, 999, 4096, and then 40969 is cut to 4096 again.
        value = std::min<int32_t>(value * 10 + (text[i] - '0'), kMaxLength);
    }
    if (!any)
        return std::nullopt;
    return value;
}

}  // namespace browser
