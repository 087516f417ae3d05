#include "browser/html_limits.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "browser/html_page.h"
#include "browser/html_tag.h"

namespace browser {

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `in` holds `lower` (in lower case) at `at`, letters in any case.
bool HasAt(std::string_view in, size_t at, std::string_view lower) {
    if (at + lower.size() > in.size())
        return false;
    for (size_t k = 0; k < lower.size(); ++k) {
        if (Lower(in[at + k]) != lower[k])
            return false;
    }
    return true;
}

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// How far a tag has come: its attributes, the bytes of the name or value being read and of all
// its names and values.
struct TagCount {
    TagState state = TagState::Name;
    uint32_t attributes = 0;
    uint32_t bytes = 0;
    uint32_t tagBytes = 0;

    void Take(const TagStep& s) {
        state = s.state;
        if (s.event == TagEvent::AttributeStart) {
            ++attributes;
            bytes = 1;
            ++tagBytes;
        } else if (s.event == TagEvent::NameByte || s.event == TagEvent::ValueByte) {
            ++bytes;
            ++tagBytes;
        } else if (s.state == TagState::BeforeValue) {
            bytes = 0;
        }
    }
};

// The limits of one tag: attributes, and bytes of a name or value.
struct TagLimits {
    uint32_t attributes = kMaxAttributes;
    uint32_t tagBytes = UINT32_MAX;
};

enum class Cut : uint8_t { None, RestOfTag, RestOfNameOrValue };

// Whether `c` takes a tag past its limits (`pageLeft`: attributes the page may still have).
Cut CutFor(const TagCount& t, char c, const TagLimits& limits, size_t pageLeft) {
    const TagEvent e = AdvanceTag(t.state, c).event;
    if (e == TagEvent::AttributeStart &&
        (t.attributes >= limits.attributes || t.tagBytes >= limits.tagBytes || pageLeft == 0))
        return Cut::RestOfTag;
    if ((e == TagEvent::NameByte || e == TagEvent::ValueByte) &&
        (t.bytes >= kMaxAttributeBytes || t.tagBytes >= limits.tagBytes))
        return Cut::RestOfNameOrValue;
    return Cut::None;
}

// ---- The elements open, as the parser builds them
// ------------------------------------------------

enum class Space : uint8_t { Html, Svg, MathMl };

// How the text after a start tag is read.
enum class Text : uint8_t { Markup, Script, Raw, Plain };

// Names whose end tags and start tags the parser handles alike enough for these groups.
bool IsVoid(std::string_view n) {
    return OneOf(
        n, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
            "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

bool IsFormatting(std::string_view n) {
    return OneOf(n, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike",
                     "strong", "tt", "u"});
}

// Elements whose end tags stop the parser looking further down the open elements.
bool IsScopeEdge(std::string_view n) {
    return OneOf(
        n, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"});
}

bool IsSpecial(std::string_view n) {
    return IsScopeEdge(n) ||
           OneOf(n, {"address",   "area",       "article",  "aside",    "base",       "basefont",
                     "bgsound",   "blockquote", "body",     "br",       "button",     "center",
                     "col",       "colgroup",   "dd",       "details",  "dir",        "div",
                     "dl",        "dt",         "embed",    "fieldset", "figcaption", "figure",
                     "footer",    "form",       "frame",    "frameset", "h1",         "h2",
                     "h3",        "h4",         "h5",       "h6",       "head",       "header",
                     "hgroup",    "hr",         "iframe",   "img",      "input",      "li",
                     "link",      "listing",    "main",     "menu",     "meta",       "nav",
                     "noembed",   "noframes",   "noscript", "ol",       "p",          "param",
                     "plaintext", "pre",        "script",   "section",  "select",     "source",
                     "style",     "summary",    "tbody",    "textarea", "tfoot",      "thead",
                     "title",     "tr",         "track",    "ul",       "wbr",        "xmp"});
}

// Start tags that close an open paragraph.
bool ClosesParagraph(std::string_view n) {
    return OneOf(n,
                 {"address", "article",  "aside", "blockquote", "center",     "details", "dialog",
                  "dir",     "div",      "dl",    "fieldset",   "figcaption", "figure",  "footer",
                  "header",  "hgroup",   "main",  "menu",       "nav",        "ol",      "p",
                  "section", "summary",  "ul",    "h1",         "h2",         "h3",      "h4",
                  "h5",      "h6",       "pre",   "listing",    "form",       "table",   "hr",
                  "xmp",     "plaintext"});
}

// Start tags that leave foreign (SVG or MathML) content.
bool LeavesForeign(std::string_view n) {
    return OneOf(
        n, {"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
            "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
            "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
            "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
            "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var",  "font"});
}

bool IsHeading(std::string_view n) {
    return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6';
}

// The elements open as the parser would have them, from the tags read: enough to tell where raw
// text begins and how deep elements nest. What it cannot tell exactly it takes for more open.
class ElementModel {
public:
    // What a start tag opens; false when it is to be left out: nested past kMaxNesting.
    bool Start(const std::string& n, bool selfClosing, Text* text) {
        *text = Text::Markup;
        if (Foreign()) {
            if (!LeavesForeign(n))
                return selfClosing || Push(n, open_.back().space);
            while (Foreign())
                open_.pop_back();
        }
        if (frameset_) {
            if (n == "noframes")
                *text = Text::Raw;
            return n != "frameset" || Push(n, Space::Html);
        }
        if (HasSelect()) {
            if (n == "script") {
                *text = Text::Script;
            } else if (n == "select" || n == "input" || n == "keygen" || n == "textarea") {
                PopTo("select");
                if (n == "select")
                    return true;
            } else if (n == "option" || n == "optgroup") {
                if (Current("option"))
                    open_.pop_back();
                if (n == "optgroup" && Current("optgroup"))
                    open_.pop_back();
                return Push(n, Space::Html);
            } else if (n != "template") {
                return true;  // not read in a selection list
            }
        }
        if (n == "html" || n == "head" || n == "body")
            return true;
        if (n == "frameset") {
            if (framesetOk_)
                frameset_ = true;
            return Push(n, Space::Html);
        }
        if (!OneOf(n, {"meta", "link", "base", "title", "style", "script", "noscript", "template",
                       "basefont", "bgsound"}))
            framesetOk_ = false;
        if (n == "svg" || n == "math")
            return selfClosing || Push(n, n == "svg" ? Space::Svg : Space::MathMl);
        if (ClosesParagraph(n) && InScope("p", true))
            PopTo("p");
        if (IsHeading(n) && !open_.empty() && IsHeading(open_.back().name))
            open_.pop_back();
        if (n == "li")
            CloseListItem({"li"});
        if (n == "dd" || n == "dt")
            CloseListItem({"dd", "dt"});
        if (n == "option" && Current("option"))
            open_.pop_back();
        if (n == "td" || n == "th")
            PopToInTable({"td", "th"});
        if (n == "tr")
            PopToInTable({"tr"});
        if (n == "tbody" || n == "thead" || n == "tfoot")
            PopToInTable({"tbody", "thead", "tfoot"});
        // Rows and cells straight in a table are put in a body and a row of their own.
        if ((n == "tr" || n == "td" || n == "th") && Current("table") &&
            !Push("tbody", Space::Html))
            return false;
        if ((n == "td" || n == "th") &&
            (Current("tbody") || Current("thead") || Current("tfoot")) && !Push("tr", Space::Html))
            return false;
        if (n == "a" || n == "nobr")
            EndFormatting(n);
        if (IsVoid(n))
            return true;
        if (n == "script")
            *text = Text::Script;
        else if (OneOf(n, {"style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"}))
            *text = Text::Raw;
        else if (n == "plaintext")
            *text = Text::Plain;
        if (!Push(n, Space::Html)) {
            *text = Text::Markup;
            return false;
        }
        return true;
    }

    void End(const std::string& n) {
        // In foreign content an end tag closes the element of its name, if one is open there.
        for (size_t k = open_.size(); k-- > 0 && open_[k].space != Space::Html;) {
            if (open_[k].name == n) {
                open_.resize(k);
                return;
            }
        }
        if (n == "html" || n == "body" || n == "head" || n == "br")
            return;
        if (n == "form") {
            for (size_t k = open_.size(); k-- > 0 && !open_[k].edge;) {
                if (open_[k].name == "form") {
                    open_.erase(open_.begin() + static_cast<ptrdiff_t>(k));
                    return;
                }
            }
            return;
        }
        if (IsFormatting(n)) {
            EndFormatting(n);
            return;
        }
        if (n == "p") {
            if (InScope("p", true))
                PopTo("p");
            return;
        }
        if (IsHeading(n)) {
            for (size_t k = open_.size(); k-- > 0 && !open_[k].edge;) {
                if (IsHeading(open_[k].name)) {
                    open_.resize(k);
                    return;
                }
            }
            return;
        }
        // Any other: the nearest element of its name, unless a special element (or, for a
        // special one, an edge of scope) stands above it.
        const bool special = IsSpecial(n);
        for (size_t k = open_.size(); k-- > 0;) {
            if (open_[k].name == n) {
                open_.resize(k);
                return;
            }
            if (special ? open_[k].edge : open_[k].special)
                return;
        }
    }

    void SawText() { framesetOk_ = false; }

    bool Foreign() const {
        if (open_.empty() || open_.back().space == Space::Html)
            return false;
        // Where HTML goes on inside foreign content.
        const std::string& n = open_.back().name;
        return !(open_.back().space == Space::Svg
                     ? OneOf(n, {"foreignobject", "desc", "title"})
                     : OneOf(n, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"}));
    }

private:
    bool Push(const std::string& n, Space space) {
        if (open_.size() >= kMaxNesting)
            return false;
        open_.push_back({n, space, space == Space::Html && IsScopeEdge(n),
                         space == Space::Html && IsSpecial(n)});
        return true;
    }

    bool Current(std::string_view n) const { return !open_.empty() && open_.back().name == n; }

    bool HasSelect() const {
        for (const auto& e : open_) {
            if (e.special && e.name == "select")
                return true;
        }
        return false;
    }

    bool InScope(std::string_view n, bool button) const {
        for (size_t k = open_.size(); k-- > 0;) {
            if (open_[k].name == n)
                return true;
            if (open_[k].edge || (button && open_[k].name == "button"))
                return false;
        }
        return false;
    }

    void PopTo(std::string_view n) {
        for (size_t k = open_.size(); k-- > 0;) {
            if (open_[k].name == n) {
                open_.resize(k);
                return;
            }
        }
    }

    // <li>, <dd>, <dt>: the open one is closed, unless a special element other than address,
    // div and p stands above it.
    void CloseListItem(std::initializer_list<std::string_view> names) {
        PopToNearest(names, [](const Open& e) {
            return e.special && e.name != "address" && e.name != "div" && e.name != "p";
        });
    }

    // A cell, row or section closes the one open in its table.
    void PopToInTable(std::initializer_list<std::string_view> names) {
        PopToNearest(names, [](const Open& e) {
            return e.name == "table" || e.name == "template" || e.name == "html";
        });
    }

    // Closes the nearest open element of one of `names`, unless `stops` holds for an element
    // above it.
    template <typename Stop>
    void PopToNearest(std::initializer_list<std::string_view> names, Stop stops) {
        for (size_t k = open_.size(); k-- > 0;) {
            if (std::find(names.begin(), names.end(), open_[k].name) != names.end()) {
                open_.resize(k);
                return;
            }
            if (stops(open_[k]))
                return;
        }
    }

    // A formatting element's end (or an <a> or <nobr> while one is open): it is closed if no
    // edge of scope stands above it; the elements above it stay open unless none is special.
    void EndFormatting(std::string_view n) {
        bool special = false;
        for (size_t k = open_.size(); k-- > 0;) {
            const std::string& at = open_[k].name;
            if (at == n) {
                if (special)
                    open_.erase(open_.begin() + static_cast<ptrdiff_t>(k));
                else
                    open_.resize(k);
                return;
            }
            if (open_[k].edge)
                return;
            special = special || open_[k].special;
        }
    }

    struct Open {
        std::string name;
        Space space;
        bool edge;     // an edge of scope
        bool special;  // an HTML element of the special kind
    };
    std::vector<Open> open_;
    bool framesetOk_ = true;
    bool frameset_ = false;
};

// ---- The page -----------------------------------------------------------------------------------

// What limits a start tag's attributes, by its name.
TagLimits LimitsOf(std::string_view name, bool end, size_t mergedLeft) {
    TagLimits l;
    if (end)
        return l;
    if (name == "html" || name == "body") {
        l.attributes = static_cast<uint32_t>(std::min<size_t>(kMaxAttributes, mergedLeft));
    } else if (name == "a") {
        l.attributes = kMaxLinkAttributes;
        l.tagBytes = kMaxLinkAttributeBytes;
    } else if (IsFormatting(name)) {
        l.attributes = 0;
    }
    return l;
}

class PageLimiter {
public:
    PageLimiter(std::string_view in, LimitedHtml* result) : in_(in), r_(*result) {
        r_.html.reserve(in.size());
    }

    void Run() {
        while (i_ < in_.size()) {
            switch (text_) {
                case Text::Markup:
                    Markup();
                    break;
                case Text::Script:
                case Text::Raw:
                    RawText();
                    break;
                case Text::Plain:
                    // The rest is text: nothing in it is read as a tag on any reading.
                    r_.html.append(in_.substr(i_));
                    i_ = in_.size();
                    break;
            }
        }
    }

private:
    // Text and what begins with "<", as the tokenizer reads it outside raw text.
    void Markup() {
        const void* lt = std::memchr(in_.data() + i_, '<', in_.size() - i_);
        const size_t to =
            lt ? static_cast<size_t>(static_cast<const char*>(lt) - in_.data()) : in_.size();
        for (size_t k = i_; k < to && !textSeen_; ++k)
            textSeen_ = !IsTagSpace(in_[k]);
        if (textSeen_)
            model_.SawText();
        r_.html.append(in_.data() + i_, to - i_);
        i_ = to;
        if (i_ == in_.size())
            return;
        const char next = i_ + 1 < in_.size() ? in_[i_ + 1] : '\0';
        const char third = i_ + 2 < in_.size() ? in_[i_ + 2] : '\0';
        if (IsAsciiLetter(next)) {
            Tag(false);
        } else if (next == '/' && IsAsciiLetter(third)) {
            Tag(true);
        } else if (in_.substr(i_, 4) == "<!--") {
            Comment();
        } else if (in_.substr(i_, 9) == "<![CDATA[" && model_.Foreign()) {
            Copy(9);
            Region(in_.size(), "]>", "]]>");
        } else if (next == '!' || next == '?' || (next == '/' && third != '>' && third != '\0')) {
            // A doctype or a bogus comment, to the next ">".
            const size_t gt = in_.find('>', i_);
            Region(gt == std::string_view::npos ? in_.size() : gt + 1, ">", {});
        } else {
            Copy(1);
        }
    }

    void Copy(size_t n) {
        n = std::min(n, in_.size() - i_);
        r_.html.append(in_.data() + i_, n);
        i_ += n;
    }

    // A tag from its "<": its attributes limited, the model told; a start tag nested too deep is
    // left out whole.
    void Tag(bool end) {
        const size_t from = r_.html.size();
        Copy(end ? 2 : 1);
        std::string name;
        TagCount t;
        TagLimits limits;
        bool named = false, selfClosing = false, closed = false;
        while (i_ < in_.size()) {
            const char c = in_[i_];
            if (named) {
                if (const Cut cut = CutFor(t, c, limits, pageLeft_); cut != Cut::None) {
                    i_ = Skip(t, cut, in_.size(), {});
                    continue;
                }
                if (t.state == TagState::DoubleQuoted || t.state == TagState::SingleQuoted) {
                    // The value's bytes within its limits, at once.
                    const size_t quote =
                        in_.find(t.state == TagState::DoubleQuoted ? '"' : '\'', i_);
                    const size_t room = std::min<size_t>(
                        kMaxAttributeBytes - std::min<size_t>(t.bytes, kMaxAttributeBytes),
                        limits.tagBytes - std::min(t.tagBytes, limits.tagBytes));
                    const size_t n =
                        std::min((quote == std::string_view::npos ? in_.size() : quote) - i_, room);
                    if (n > 1) {
                        Copy(n - 1);
                        t.bytes += static_cast<uint32_t>(n - 1);
                        t.tagBytes += static_cast<uint32_t>(n - 1);
                        continue;
                    }
                }
            }
            const TagStep s = AdvanceTag(t.state, c);
            r_.html.push_back(c);
            ++i_;
            if (s.event == TagEvent::End) {
                selfClosing = t.state == TagState::SelfClosing;
                closed = true;
                break;
            }
            if (!named) {
                if (s.state == TagState::Name) {
                    // Longer names are no element's the model knows.
                    if (name.size() < 64)
                        name.push_back(Lower(c));
                    continue;
                }
                named = true;
                limits = LimitsOf(name, end, mergedLeft_);
            }
            if (s.event == TagEvent::AttributeStart) {
                --pageLeft_;
                if (!end && (name == "html" || name == "body"))
                    --mergedLeft_;
            }
            t.Take(s);
        }
        Text text = Text::Markup;
        if (closed && !end && !model_.Start(name, selfClosing, &text)) {
            ++r_.droppedTags;
            r_.html.resize(from);
            // A "<" read as text just before would begin a tag with what follows: it goes too.
            if (!r_.html.empty() && r_.html.back() == '<')
                r_.html.pop_back();
            return;
        }
        if (closed && end)
            model_.End(name);
        text_ = text;
        rawEnd_ = name;
        escape_ = Escape::None;
    }

    // Takes out, from i_, the rest of a tag's attributes (to its ">", which stays) or the rest of
    // a name or value, as the tag `t` reads them, up to `end` and to the first character of
    // `stops`; returns where to go on.
    size_t Skip(const TagCount& t, Cut cut, size_t end, std::string_view stops) {
        size_t i = i_;
        TagState state = t.state;
        const TagState inside = AdvanceTag(state, in_[i]).state;
        r_.cutValues += cut == Cut::RestOfNameOrValue;
        for (; i < end && stops.find(in_[i]) == std::string_view::npos; ++i) {
            const TagStep s = AdvanceTag(state, in_[i]);
            if (s.event == TagEvent::End || (cut == Cut::RestOfNameOrValue && s.state != inside))
                break;
            r_.droppedAttributes += s.event == TagEvent::AttributeStart;
            state = s.state;
        }
        return i;
    }

    // A comment, from "<!--" to the "-->" or "--!>" the tokenizer finds in what it is given;
    // "<!-->" and "<!--->" end at once.
    void Comment() {
        Copy(4);
        if (i_ < in_.size() && in_[i_] == '>') {
            Copy(1);
            return;
        }
        if (in_.substr(i_, 2) == "->") {
            Copy(2);
            return;
        }
        Region(in_.size(), "-!>", "-->");
    }

    // Raw text (a script, a style, a title...) up to the end tag of its element: in a script,
    // "<!--" begins an escape in which "<script" begins a second one; in the second, the end tag
    // only ends it, and "-->" ends either.
    void RawText() {
        const std::string close = "</" + rawEnd_;
        const auto delimited = [&](size_t at) {
            return at >= in_.size() || IsTagSpace(in_[at]) || in_[at] == '/' || in_[at] == '>';
        };
        size_t k = i_;
        for (; k < in_.size(); ++k) {
            const char ch = in_[k];
            if (text_ == Text::Script && ch == '-' && escape_ != Escape::None &&
                in_.substr(k, 3) == "-->") {
                escape_ = Escape::None;
                continue;
            }
            if (ch != '<')
                continue;
            const bool endTag = HasAt(in_, k, close) && delimited(k + close.size());
            if (text_ != Text::Script) {
                if (endTag)
                    break;
                continue;
            }
            if (endTag) {
                if (escape_ != Escape::Double)
                    break;
                escape_ = Escape::Single;
            } else if (escape_ == Escape::None && in_.substr(k, 4) == "<!--") {
                escape_ = Escape::Single;
            } else if (escape_ == Escape::Single && HasAt(in_, k, "<script") && delimited(k + 7)) {
                escape_ = Escape::Double;
            }
        }
        Region(k, text_ == Text::Script ? "<-!>" : "<", {});
        text_ = Text::Markup;
    }

    // Text the tokenizer does not read as tags, from i_ to `end` or to the first `ender` in what
    // is given of it: where a "<" and a letter would begin a tag on another reading, its
    // attributes are limited as a tag's, but nothing is taken out past a character of `stops`
    // (one that may end the text) or past the text, and the readings end with it.
    void Region(size_t end, std::string_view stops, std::string_view ender) {
        const size_t from = r_.html.size();
        std::vector<TagCount> readings;
        bool afterLt = false, afterLtSlash = false;
        while (i_ < end) {
            if (readings.empty() && !afterLt && !afterLtSlash && ender.empty()) {
                const void* lt = std::memchr(in_.data() + i_, '<', end - i_);
                const size_t to =
                    lt ? static_cast<size_t>(static_cast<const char*>(lt) - in_.data()) : end;
                r_.html.append(in_.data() + i_, to - i_);
                i_ = to;
                if (i_ == end)
                    break;
            }
            const char c = in_[i_];
            // A character that takes a reading past a limit goes, with what follows on that
            // reading, up to the next character that may end the text.
            if (stops.find(c) == std::string_view::npos) {
                Cut cut = Cut::None;
                for (const TagCount& t : readings) {
                    cut = CutFor(t, c, TagLimits{}, pageLeft_);
                    if (cut != Cut::None) {
                        i_ = Skip(t, cut, end, stops);
                        break;
                    }
                }
                if (cut != Cut::None)
                    continue;
            }
            r_.html.push_back(c);
            ++i_;
            bool started = false;
            size_t kept = 0;
            for (TagCount t : readings) {
                const TagStep s = AdvanceTag(t.state, c);
                if (s.event == TagEvent::End)
                    continue;
                started = started || s.event == TagEvent::AttributeStart;
                t.Take(s);
                readings[kept++] = t;
            }
            readings.resize(kept);
            pageLeft_ -= started && pageLeft_ > 0;
            if (IsAsciiLetter(c) && (afterLt || afterLtSlash))
                readings.push_back(TagCount{});
            afterLtSlash = c == '/' && afterLt;
            afterLt = c == '<';
            // Readings in one state go on alike: one is kept, with the larger counts.
            for (size_t k = 0; k < readings.size(); ++k) {
                for (size_t j = k + 1; j < readings.size();) {
                    if (readings[j].state == readings[k].state) {
                        readings[k].attributes =
                            std::max(readings[k].attributes, readings[j].attributes);
                        readings[k].bytes = std::max(readings[k].bytes, readings[j].bytes);
                        readings.erase(readings.begin() + static_cast<ptrdiff_t>(j));
                    } else {
                        ++j;
                    }
                }
            }
            if (!ender.empty() && EndsWith(from, ender))
                return;
        }
    }

    // Whether what is given since `from` ends with `ender` (a comment's "-->" also as "--!>").
    bool EndsWith(size_t from, std::string_view ender) const {
        const std::string_view given = std::string_view(r_.html).substr(from);
        if (given.size() >= ender.size() && given.substr(given.size() - ender.size()) == ender)
            return true;
        return ender == "-->" && given.size() >= 4 && given.substr(given.size() - 4) == "--!>";
    }

    enum class Escape : uint8_t { None, Single, Double };

    std::string_view in_;
    size_t i_ = 0;
    LimitedHtml& r_;
    ElementModel model_;
    Text text_ = Text::Markup;
    std::string rawEnd_;
    Escape escape_ = Escape::None;
    bool textSeen_ = false;
    size_t pageLeft_ = kMaxPageAttributes;
    size_t mergedLeft_ = kMaxMergedAttributes;
};

}  // namespace

LimitedHtml LimitHtml(std::string_view html) {
    LimitedHtml result;
    PageLimiter(html, &result).Run();
    return result;
}

}  // namespace browser
