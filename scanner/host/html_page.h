// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// An HTML page held as UTF-16, with the operations link scanners ask of it: its tags and their attributes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "halvik/types.h"
#include "host/html_tokenizer.h"

namespace halvik::scanner {

class HtmlPage {
public:
    // The filter of parseXmlWithHandler that admits every tag.
    struct AllTags {
        bool operator()(const TagToken&) const { return true; }
    };

    explicit HtmlPage(std::u16string text, std::string encoding = {})
        : text_(std::move(text)), encoding_(std::move(encoding)) {}

    // The page decoded from its bytes as decodePage does.
    [[nodiscard]] static HtmlPage fromBytes(std::string_view bytes);

    [[nodiscard]] std::u16string_view text() const { return text_; }
    // The encoding the page was decoded from; empty for a page made from text.
    [[nodiscard]] const std::string& encoding() const { return encoding_; }

    // Calls `handler(const TagToken&)` for every start and end tag in document order, as a
    // browser's tokenizer reads them with scripting off (nothing inside comments, CDATA sections,
    // or the scripts, styles, titles and text areas of HTML content is a tag; a tag cut off by the
    // end of the page is none), until it returns true. Only the tags for which
    // `admits(const TagToken&)` is true reach the handler.
    template <class Handler, class Admits = AllTags>
    void parseXmlWithHandler(Handler&& handler, Admits admits = {}) const {
        struct Sink : TokenSink {
            Handler& handler;
            Admits& admits;
            HandledTag handled;
            Sink(Handler& h, Admits& a, const HtmlPage& page) : handler(h), admits(a) { handled.page = &page; }
            void attribute(Range name, Range value) {
                if (handled.count < HandledTag::capacity) {
                    handled.attributes[handled.count] = {name, value};
                }
                ++handled.count;
            }
            bool tag(const TagToken& token) {
                handled.tag = token.tag;
                const bool stop = admits(token) && handle(token);
                handled.count = 0;  // the next start tag's attributes follow
                return stop;
            }
            bool handle(const TagToken& token) {
                if (token.isEndTag || handled.count > HandledTag::capacity) {
                    // Nothing to offer: an end tag has no attributes, and a tag with too many is
                    // read again. The handled tag of an outer parse, if any, is another tag.
                    return handler(token);
                }
                const HandlingScope scope(&handled);
                return handler(token);
            }
        } sink(handler, admits, *this);
        tokenize(text_, sink);
    }

    // The value of the first attribute of the start tag at `tagRange` whose name equals
    // `uppercaseName` ignoring ASCII case, with character references decoded (an attribute
    // without a value gives the empty text). Absent when the tag has no such attribute, is an
    // end tag, or `tagRange` is not exactly a tag of this page.
    [[nodiscard]] std::optional<std::u16string> attributeOfTagInRange(Range tagRange,
                                                                      std::u16string_view uppercaseName) const;
    // The same attribute's value as written, character references not yet decoded (read it with
    // appendTokenText and TextKind::attributeValue).
    [[nodiscard]] std::optional<std::u16string_view> attributeAsWritten(Range tagRange,
                                                                        std::u16string_view uppercaseName) const;

private:
    // The start tag a handler is being called for, with the attributes the tokenizer read, so that
    // asking for one of them during the call does not read the tag again.
    struct HandledTag {
        static constexpr uint32_t capacity = 32;  // a tag with more is read again when asked
        const HtmlPage* page = nullptr;
        Range tag;
        uint32_t count = 0;
        std::array<std::pair<Range, Range>, capacity> attributes;  // name and value as written
    };
    // Makes `tag` the handled tag of this thread for its lifetime. Per thread,
    // so pages parsed at once on several threads, or a parse within a handler, never mix.
    class HandlingScope {
    public:
        explicit HandlingScope(const HandledTag* tag);
        ~HandlingScope();
        HandlingScope(const HandlingScope&) = delete;
        HandlingScope& operator=(const HandlingScope&) = delete;

    private:
        const HandledTag* outer_;
    };
    static thread_local const HandledTag* handledTag_;

    std::u16string text_;
    std::string encoding_;
};

}  // namespace halvik::scanner
