/*
 * Turns a page's items into placed texts, boxes and rules in one pass from top to bottom. Run
 * hands each item to Place; words and boxes gather on an open line through Add, with x counted
 * from the line's start and y not yet known. EndLine then closes the line: only there are the
 * baseline and the centring known, so it goes back over the line's pieces and gives them their
 * final positions. Whatever starts a new line must go through EndLine first, as it also resets the
 * line's state.
 */
#include "browser/page_layout.h"

#include <algorithm>

#include "browser/text_encoding.h"

namespace browser {

namespace {

class Flow {
public:
    Flow(const PageDocument& doc, int32_t viewWidth, const FontMeasure& font,
         const ImageSize& imageSize)
        : doc_(doc), font_(font), imageSize_(imageSize) {
        // At least 1, however narrow the view: a width of 10 would otherwise leave 10 - 16 = -6.
        avail_ = std::max(viewWidth - 2 * kPageMargin, 1);
        y_ = kPageMargin;
        space_ = std::max(font_.width(" "), 1);
    }

    PageLayout Run() {
        for (size_t i = 0; i < doc_.items.size() && y_ < kMaxPageHeight; ++i)
            Place(static_cast<int32_t>(i), doc_.items[i]);
        // The last line is still open when the items run out; without this its pieces would keep
        // positions relative to the line.
        EndLine();
        layout_.height = std::min(y_ + kPageMargin, kMaxPageHeight);
        // The layout is moved out, so a Flow is good for one Run.
        return std::move(layout_);
    }

private:
    // A member of the open line. `ascent` is how far it rises above the baseline: the font's
    // ascent for a word, the full height for a box.
    struct Piece {
        bool box;
        size_t index;  // into layout_.texts or layout_.boxes
        int32_t ascent;
    };

    void Place(int32_t index, const FlowItem& item) {
        switch (item.kind) {
            case FlowKind::Text:
                PlaceText(item);
                break;
            case FlowKind::Break:
                // EndLine adds no height for an empty line, so a break there adds it here: of two
                // breaks after a word, the first ends its line and the second leaves a blank one.
                if (pieces_.empty())
                    y_ += font_.height;
                EndLine();
                blank_ = false;
                break;
            case FlowKind::Block:
                EndLine();
                break;
            case FlowKind::Paragraph:
                EndLine();
                // `blank_` makes paragraph marks in a row leave one blank line, not several, and
                // the page's top gets none.
                if (!blank_ && y_ > kPageMargin)
                    y_ += font_.height;
                blank_ = true;
                break;
            case FlowKind::Rule:
                EndLine();
                layout_.rules.push_back(PlacedRule{kPageMargin, y_ + 4, avail_});
                y_ += 10;
                blank_ = false;
                break;
            case FlowKind::Image: {
                int32_t w = 0, h = 0;
                imageSize_(item, &w, &h);
                PlaceBox(BoxKind::Image, index, -1, item, w, h);
                break;
            }
            case FlowKind::Embed: {
                if (item.embed < 0 || static_cast<size_t>(item.embed) >= doc_.embeds.size())
                    break;
                const EmbedElement& e = doc_.embeds[item.embed];
                // A hidden embed still gets a box, of size 0 x 0, so it keeps its entry in the
                // layout.
                const int32_t w = e.hidden ? 0 : (e.width >= 0 ? e.width : kDefaultEmbedSide);
                const int32_t h = e.hidden ? 0 : (e.height >= 0 ? e.height : kDefaultEmbedSide);
                PlaceBox(BoxKind::Embed, index, item.embed, item, w, h);
                break;
            }
        }
    }

    void PlaceText(const FlowItem& item) {
        const std::string& s = item.text;
        size_t at = 0;
        while (at < s.size()) {
            if (s[at] == ' ') {
                // In preformatted text every space counts; elsewhere one between words.
                if (item.preformatted) {
                    lineWidth_ += space_;
                } else {
                    // Only noted here, and added when the next word or box lands on the same line.
                    // A run of spaces thus counts once, spaces at a line's start vanish, and a
                    // space ending one item still parts it from the next.
                    pendingSpace_ = !pieces_.empty();
                }
                ++at;
                continue;
            }
            size_t end = s.find(' ', at);
            if (end == std::string::npos)
                end = s.size();
            std::string word = Utf8ToSystemText(std::string_view(s).substr(at, end - at));
            at = end;
            const int32_t w = font_.width(word);
            const int32_t gap = pendingSpace_ ? space_ : 0;
            // With 100 available, 60 used, a gap of 4 and a word of 40, 104 is too much: the word
            // starts a new line and the gap is dropped. A word wider than the whole line is placed
            // anyway when the line is empty.
            if (!pieces_.empty() && !item.preformatted && lineWidth_ + gap + w > avail_) {
                EndLine();
            } else {
                lineWidth_ += gap;
            }
            pendingSpace_ = false;
            PlacedText t;
            t.x = lineWidth_;
            t.width = w;
            t.height = font_.height;
            t.text = std::move(word);
            t.link = item.link;
            t.heading = item.heading;
            layout_.texts.push_back(std::move(t));
            Add(Piece{false, layout_.texts.size() - 1, font_.ascent}, w, item.centered);
        }
    }

    void PlaceBox(BoxKind kind, int32_t index, int32_t embed, const FlowItem& item, int32_t w,
                  int32_t h) {
        w = std::clamp(w, 0, 4096);
        h = std::clamp(h, 0, 4096);
        const int32_t gap = pendingSpace_ ? space_ : 0;
        if (!pieces_.empty() && lineWidth_ + gap + w > avail_) {
            EndLine();
        } else {
            lineWidth_ += gap;
        }
        pendingSpace_ = false;
        PlacedBox b;
        b.kind = kind;
        b.x = lineWidth_;
        b.width = w;
        b.height = h;
        b.item = index;
        b.embed = embed;
        b.link = item.link;
        layout_.boxes.push_back(b);
        Add(Piece{true, layout_.boxes.size() - 1, h}, w, item.centered);
    }

    void Add(const Piece& piece, int32_t width, bool centered) {
        // The first piece decides whether the whole line is centred.
        if (pieces_.empty())
            centered_ = centered;
        pieces_.push_back(piece);
        lineWidth_ += width;
        ascent_ = std::max(ascent_, piece.ascent);
        // Boxes stand on the baseline and add nothing below it, so a line of boxes alone has no
        // descent.
        if (!piece.box)
            descent_ = std::max(descent_, font_.height - font_.ascent);
    }

    void EndLine() {
        if (!pieces_.empty()) {
            // A line of 200 in 584 moves right by 192; one that is too wide stays at the margin.
            const int32_t shift = centered_ ? std::max((avail_ - lineWidth_) / 2, 0) : 0;
            for (const Piece& p : pieces_) {
                // Tops differ so that baselines meet: beside a box 40 high, a word of ascent 13
                // starts 27 below the line's top.
                const int32_t top = y_ + ascent_ - p.ascent;
                if (p.box) {
                    PlacedBox& b = layout_.boxes[p.index];
                    b.x += kPageMargin + shift;
                    b.y = top;
                } else {
                    PlacedText& t = layout_.texts[p.index];
                    t.x += kPageMargin + shift;
                    t.y = top;
                }
            }
            y_ += ascent_ + descent_;
            blank_ = false;
        }
        // Reset even when the line has no pieces, since preformatted spaces may have widened it.
        pieces_.clear();
        lineWidth_ = 0;
        ascent_ = 0;
        descent_ = 0;
        pendingSpace_ = false;
        centered_ = false;
    }

    const PageDocument& doc_;
    const FontMeasure& font_;
    const ImageSize& imageSize_;
    PageLayout layout_;
    int32_t avail_ = 1;
    int32_t y_ = 0;
    int32_t space_ = 1;
    std::vector<Piece> pieces_;
    int32_t lineWidth_ = 0;
    int32_t ascent_ = 0;
    int32_t descent_ = 0;
    bool pendingSpace_ = false;
    bool centered_ = false;
    bool blank_ = true;  // the last vertical space was a blank line (or the page's top)
};

}  // namespace

PageLayout LayoutPage(const PageDocument& doc, int32_t viewWidth, const FontMeasure& font,
                      const ImageSize& imageSize) {
    return Flow(doc, viewWidth, font, imageSize).Run();
}

}  // namespace browser
