// An HTML page held as UTF-16, with the operations link scanners ask of it: its tags and their attributes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "halvik/types.h"
#include "host/html_tokenizer.h"

namespace halvik::scanner {

class HtmlPage {
public:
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
    // end of the page is none), until it returns true.
    template <class Handler>
    void parseXmlWithHandler(Handler&& handler) const {
        struct Sink : TokenSink {
            Handler& handler;
            explicit Sink(Handler& h) : handler(h) {}
            bool tag(const TagToken& token) { return handler(token); }
        } sink(handler);
        tokenize(text_, sink);
    }

    // The value of the first attribute of the start tag at `tagRange` whose name equals
    // `uppercaseName` ignoring ASCII case, with character references decoded (an attribute
    // without a value gives the empty text). Absent when the tag has no such attribute, is an
    // end tag, or `tagRange` is not exactly a tag of this page.
    [[nodiscard]] std::optional<std::u16string> attributeOfTagInRange(Range tagRange,
                                                                      std::u16string_view uppercaseName) const;

private:
    std::u16string text_;
    std::string encoding_;
};

}  // namespace halvik::scanner
