// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "host/token_text.h"

#include "base/ascii.h"
#include "host/character_references.h"
#include "host/code_unit_search.h"

namespace halvik::scanner {

namespace {

// Where the next code unit at or after `from` is that may read as something else.
std::size_t nextSpecial(std::u16string_view raw, std::size_t from) {
    return findFirstOf(raw.data(), from, raw.size(), u'&', u'\r', u'\0');
}

// Appends `raw` read as `kind`, the first code unit that may read otherwise being at `at`.
void appendFrom(std::u16string& out, std::u16string_view raw, TextKind kind, std::size_t at) {
    const bool decodesReferences =
        kind == TextKind::data || kind == TextKind::rcdata || kind == TextKind::attributeValue;
    const bool replacesNul = kind != TextKind::data && kind != TextKind::cdata;
    std::size_t written = 0;  // raw[written, at) stays as written and is appended in one piece
    for (; at < raw.size(); at = nextSpecial(raw, at)) {
        const char16_t c = raw[at];
        if ((c == u'&' && !decodesReferences) || (c == 0 && !replacesNul)) {
            ++at;
            continue;
        }
        out.append(raw.substr(written, at - written));
        if (c == u'&') {
            at = detail::decodeCharacterReference(raw, at, kind == TextKind::attributeValue, out);
        } else if (c == u'\r') {
            out.push_back(u'\n');
            at += (at + 1 < raw.size() && raw[at + 1] == u'\n') ? 2u : 1u;
        } else {
            out.push_back(u'\uFFFD');
            ++at;
        }
        written = at;
    }
    out.append(raw.substr(written));
}

}  // namespace

void appendTokenText(std::u16string& out, std::u16string_view raw, TextKind kind) {
    appendFrom(out, raw, kind, nextSpecial(raw, 0));
}

std::u16string tokenText(std::u16string_view raw, TextKind kind) {
    std::u16string text;
    text.reserve(raw.size());
    appendTokenText(text, raw, kind);
    return text;
}

std::u16string_view tokenTextIn(std::u16string& scratch, std::u16string_view raw, TextKind kind) {
    const std::size_t first = nextSpecial(raw, 0);
    if (first == raw.size()) return raw;
    scratch.clear();
    appendFrom(scratch, raw, kind, first);
    return scratch;
}

std::u16string tokenName(std::u16string_view raw) {
    std::u16string name(raw);
    for (char16_t& c : name) c = c == 0 ? u'\uFFFD' : ascii::lowercased(c);
    return name;
}

}  // namespace halvik::scanner
