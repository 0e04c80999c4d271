#include "host/token_text.h"

#include "host/ascii.h"
#include "host/character_references.h"

namespace halvik::scanner {

void appendTokenText(std::u16string& out, std::u16string_view raw, TextKind kind) {
    const bool decodesReferences =
        kind == TextKind::data || kind == TextKind::rcdata || kind == TextKind::attributeValue;
    const bool replacesNul = kind != TextKind::data && kind != TextKind::cdata;
    const auto isSpecial = [&](char16_t c) {
        return (c == u'&' && decodesReferences) || c == u'\r' || (c == 0 && replacesNul);
    };
    std::size_t at = 0;
    while (at < raw.size()) {
        std::size_t runEnd = at;
        while (runEnd < raw.size() && !isSpecial(raw[runEnd])) ++runEnd;
        out.append(raw.substr(at, runEnd - at));  // what stays as written, in one piece
        at = runEnd;
        if (at >= raw.size()) break;
        const char16_t c = raw[at];
        if (c == u'&') {
            at = detail::decodeCharacterReference(raw, at, kind == TextKind::attributeValue, out);
        } else if (c == u'\r') {
            out.push_back(u'\n');
            at += (at + 1 < raw.size() && raw[at + 1] == u'\n') ? 2u : 1u;
        } else {
            out.push_back(u'\uFFFD');
            ++at;
        }
    }
}

std::u16string tokenText(std::u16string_view raw, TextKind kind) {
    std::u16string text;
    text.reserve(raw.size());
    appendTokenText(text, raw, kind);
    return text;
}

std::u16string tokenName(std::u16string_view raw) {
    std::u16string name(raw);
    for (char16_t& c : name) c = c == 0 ? u'\uFFFD' : ascii::lower(c);
    return name;
}

}  // namespace halvik::scanner
