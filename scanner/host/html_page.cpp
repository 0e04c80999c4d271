// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "host/html_page.h"

#include "base/ascii.h"
#include "host/page_decoding.h"

namespace halvik::scanner {

HtmlPage HtmlPage::fromBytes(std::string_view bytes) {
    DecodedPage decoded = decodePage(bytes);
    return HtmlPage(std::move(decoded.text), std::move(decoded.encoding));
}

// One per thread, so parses running on different threads do not see each other's current tag.
thread_local const HtmlPage::HandledTag* HtmlPage::handledTag_ = nullptr;

// The outer tag is saved before it is replaced, so scopes nest: when an inner one ends, the outer
// tag is current again.
HtmlPage::HandlingScope::HandlingScope(const HandledTag* tag) : outer_(handledTag_) { handledTag_ = tag; }

HtmlPage::HandlingScope::~HandlingScope() { handledTag_ = outer_; }

std::optional<std::u16string> HtmlPage::attributeOfTagInRange(Range tagRange, std::u16string_view uppercaseName) const {
    const std::optional<std::u16string_view> written = attributeAsWritten(tagRange, uppercaseName);
    if (!written) return std::nullopt;
    return tokenText(*written, TextKind::attributeValue);
}

// Answers from the tag being handled when the range is exactly that tag, otherwise scans the tag
// again. The view points into the page's text, with character references still undecoded.
std::optional<std::u16string_view> HtmlPage::attributeAsWritten(Range tagRange,
                                                                std::u16string_view uppercaseName) const {
    const std::u16string_view text = text_;
    const auto matches = [uppercaseName, text](Range name) {
        if (name.length != uppercaseName.size()) return false;
        for (uint32_t i = 0; i < name.length; ++i) {
            if (ascii::lowercased(text[name.location + i]) != ascii::lowercased(uppercaseName[i])) return false;
        }
        return true;
    };
    const auto asWritten = [text](Range value) { return text.substr(value.location, value.length); };
    const HandledTag* handled = handledTag_;
    // The page is compared too, because equal ranges in two pages name different tags.
    if (handled != nullptr && handled->page == this && handled->tag == tagRange) {
        for (uint32_t i = 0; i < handled->count; ++i) {
            // The first of duplicate attributes wins, as in the scan below.
            if (matches(handled->attributes[i].first)) return asWritten(handled->attributes[i].second);
        }
        return std::nullopt;
    }
    // The shortest tag, "<a>", has three code units. Checking the location before subtracting
    // keeps the subtraction from wrapping, and end() is used only after these checks.
    if (tagRange.length < 3 || tagRange.location >= text.size() || text.size() - tagRange.location < tagRange.length ||
        text[tagRange.location] != u'<' || !ascii::isLetter(text[tagRange.location + 1])) {
        return std::nullopt;
    }
    std::optional<Range> value;
    // Cutting the text at the range's end keeps the scan inside it, while positions still count
    // from the start of the page.
    const TagScan scan = scanTag(text.substr(0, tagRange.end()), tagRange.location + 1, [&](Range name, Range found) {
        if (!value && matches(name)) value = found;
    });
    // The range must cover exactly one whole tag: for "<a href=x>b>" the scan stops before the
    // range does, so nothing is returned.
    if (!scan.complete || scan.end != tagRange.end() || !value) return std::nullopt;
    return asWritten(*value);
}

}  // namespace halvik::scanner
