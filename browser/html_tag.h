// A start tag as the HTML tokenizer reads it, a character at a time: which state each character
// leaves the tag in and what it does (begins an attribute, adds to its name or value, ends the
// tag). The page's limits and the reading of a plug-in's attributes from its start tag both
// follow it, so that both read a tag as the parser does.
#pragma once

#include <cstdint>

namespace browser {

inline bool IsTagSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

enum class TagState : uint8_t {
    Name,
    BeforeAttribute,
    AttributeName,
    AfterAttributeName,
    BeforeValue,
    DoubleQuoted,
    SingleQuoted,
    Unquoted,
    AfterQuoted,
    SelfClosing,
};

// What a character does to a tag in a state.
enum class TagEvent : uint8_t { None, AttributeStart, NameByte, ValueByte, End };

struct TagStep {
    TagState state;
    TagEvent event;
};

inline TagStep AdvanceTag(TagState s, char c) {
    const bool space = IsTagSpace(c);
    switch (s) {
        case TagState::Name:
            if (space)
                return {TagState::BeforeAttribute, TagEvent::None};
            if (c == '/')
                return {TagState::SelfClosing, TagEvent::None};
            if (c == '>')
                return {s, TagEvent::End};
            return {s, TagEvent::None};
        case TagState::AttributeName:
            if (space)
                return {TagState::AfterAttributeName, TagEvent::None};
            if (c == '/')
                return {TagState::SelfClosing, TagEvent::None};
            if (c == '=')
                return {TagState::BeforeValue, TagEvent::None};
            if (c == '>')
                return {s, TagEvent::End};
            return {s, TagEvent::NameByte};
        case TagState::AfterAttributeName:
            if (space)
                return {s, TagEvent::None};
            if (c == '/')
                return {TagState::SelfClosing, TagEvent::None};
            if (c == '=')
                return {TagState::BeforeValue, TagEvent::None};
            if (c == '>')
                return {s, TagEvent::End};
            return {TagState::AttributeName, TagEvent::AttributeStart};
        case TagState::BeforeValue:
            if (space)
                return {s, TagEvent::None};
            if (c == '"')
                return {TagState::DoubleQuoted, TagEvent::None};
            if (c == '\'')
                return {TagState::SingleQuoted, TagEvent::None};
            if (c == '>')
                return {s, TagEvent::End};
            return {TagState::Unquoted, TagEvent::ValueByte};
        case TagState::DoubleQuoted:
            if (c == '"')
                return {TagState::AfterQuoted, TagEvent::None};
            return {s, TagEvent::ValueByte};
        case TagState::SingleQuoted:
            if (c == '\'')
                return {TagState::AfterQuoted, TagEvent::None};
            return {s, TagEvent::ValueByte};
        case TagState::Unquoted:
            if (space)
                return {TagState::BeforeAttribute, TagEvent::None};
            if (c == '>')
                return {s, TagEvent::End};
            return {s, TagEvent::ValueByte};
        case TagState::BeforeAttribute:
        case TagState::AfterQuoted:
        case TagState::SelfClosing:
            // After a quoted value and after a "/" not followed by ">", the character is read
            // again as before an attribute.
            if (space)
                return {TagState::BeforeAttribute, TagEvent::None};
            if (c == '/')
                return {TagState::SelfClosing, TagEvent::None};
            if (c == '>')
                return {s, TagEvent::End};
            return {TagState::AttributeName, TagEvent::AttributeStart};
    }
    return {s, TagEvent::None};
}

}  // namespace browser
