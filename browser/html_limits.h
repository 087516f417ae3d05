// What of a page the HTML parser is given. Gumbo's work on a tag grows with the square of its
// attributes (each is compared with every one before it); on the page, with the attributes merged
// into <html> and <body>, the formatting elements it copies and the depth of the elements open.
// So before it sees a page, what is past the limits of html_page.h is taken out of it: the rest
// of a tag's attributes (to its ">"), the rest of a long name or value, and start tags nested
// past kMaxNesting (their content stays). Everything else reaches the parser as written.
//
// The page is read as the parser's tokenizer reads it: tags, comments, scripts and other raw
// text (what elements are open decides where raw text begins: an element model follows the
// page, as the parser builds it, closely enough to tell). Inside comments and raw text, where
// a "<" and a letter would begin a tag had the page been read otherwise, the attributes are
// counted as such a tag's and limited too, never past the end of the comment or text: so no
// reading of the page gives the parser a tag of more attributes than the limits allow.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace browser {

struct LimitedHtml {
    std::string html;              // what the parser is given
    size_t droppedAttributes = 0;  // attributes taken out past a limit
    size_t cutValues = 0;          // names and values cut at their length limit
    size_t droppedTags = 0;        // start tags nested past the limit, taken out
};

LimitedHtml LimitHtml(std::string_view html);

}  // namespace browser
