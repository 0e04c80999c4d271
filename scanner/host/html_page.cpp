#include "host/html_page.h"

#include "host/ascii.h"
#include "host/page_decoding.h"

namespace halvik::scanner {

HtmlPage HtmlPage::fromBytes(std::string_view bytes) {
    DecodedPage decoded = decodePage(bytes);
    return HtmlPage(std::move(decoded.text), std::move(decoded.encoding));
}

std::optional<std::u16string> HtmlPage::attributeOfTagInRange(Range tagRange, std::u16string_view uppercaseName) const {
    const std::u16string_view text = text_;
    if (tagRange.length < 3 || tagRange.location >= text.size() || text.size() - tagRange.location < tagRange.length ||
        text[tagRange.location] != u'<' || !ascii::isAlpha(text[tagRange.location + 1])) {
        return std::nullopt;
    }
    const auto matches = [uppercaseName, text](Range name) {
        if (name.length != uppercaseName.size()) return false;
        for (uint32_t i = 0; i < name.length; ++i) {
            if (ascii::lower(text[name.location + i]) != ascii::lower(uppercaseName[i])) return false;
        }
        return true;
    };
    std::optional<Range> value;
    const TagScan scan = scanTag(text.substr(0, tagRange.end()), tagRange.location + 1, [&](Range name, Range found) {
        if (!value && matches(name)) value = found;
    });
    if (!scan.complete || scan.end != tagRange.end() || !value) return std::nullopt;
    return tokenText(text.substr(value->location, value->length), TextKind::attributeValue);
}

}  // namespace halvik::scanner
