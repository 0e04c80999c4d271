// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "host/character_references.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/ascii.h"
#include "host/encoding_tables.h"
#include "named_character_references.h"

namespace halvik::scanner::detail {
namespace {

void appendCodePoint(std::u16string& out, char32_t point) {
    if (point < 0x10000) {
        out.push_back(static_cast<char16_t>(point));
    } else {
        point -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
    }
}

std::size_t decodeNumeric(std::u16string_view raw, std::size_t ampersand, std::u16string& out) {
    std::size_t at = ampersand + 2;  // past "&#"
    const bool hex = at < raw.size() && (raw[at] == u'x' || raw[at] == u'X');
    if (hex) ++at;
    const std::size_t digitsStart = at;
    char32_t value = 0;
    bool tooLarge = false;
    for (; at < raw.size(); ++at) {
        const char16_t c = raw[at];
        const int digit = hex ? ascii::hexDigitValue(c) : ascii::isDigit(c) ? c - u'0' : -1;
        if (digit < 0) break;
        value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(digit);
        if (value > 0x10FFFF) {
            tooLarge = true;
            value = 0x110000;  // stays out of range however many digits follow
        }
    }
    if (at == digitsStart) {  // "&#" or "&#x" without digits is text
        out.append(raw.substr(ampersand, at - ampersand));
        return at;
    }
    if (at < raw.size() && raw[at] == u';') ++at;
    if (value == 0 || tooLarge || (value >= 0xD800 && value <= 0xDFFF)) {
        value = 0xFFFD;
    } else if (value >= 0x80 && value <= 0x9F) {
        // read as Windows-1252, as browsers do
        value = whatwg::singleByteIndex(whatwg::Encoding::windows_1252)[value - 0x80];
    }
    appendCodePoint(out, value);
    return at;
}

struct NameRun {
    const NamedCharacterReference* begin;
    const NamedCharacterReference* end;
};

// The run of table entries for each first letter, so a look-up starts among a few dozen names.
const std::array<NameRun, 128>& runsByFirstLetter() {
    static const std::array<NameRun, 128> runs = [] {
        std::array<NameRun, 128> byLetter{};
        const NamedCharacterReference* entry = std::begin(namedCharacterReferences);
        for (std::size_t letter = 0; letter < byLetter.size(); ++letter) {
            byLetter[letter].begin = entry;
            while (entry != std::end(namedCharacterReferences) && static_cast<std::size_t>(entry->name[0]) == letter) {
                ++entry;
            }
            byLetter[letter].end = entry;
        }
        return byLetter;
    }();
    return runs;
}

// The longest name of the table that the text after the '&' begins with, or nullptr. The table is
// sorted, so the names sharing the first k code units form one run in which a name of exactly k
// code units comes first; each step narrows the run by the next code unit.
const NamedCharacterReference* longestNamedReference(std::u16string_view rest) {
    if (rest.empty() || rest[0] > 0x7F) return nullptr;
    const NameRun run = runsByFirstLetter()[rest[0]];
    const NamedCharacterReference* low = run.begin;
    const NamedCharacterReference* high = run.end;
    if (low == high) return nullptr;
    const NamedCharacterReference* best = low->name.size() == 1 ? low : nullptr;
    const std::size_t limit = std::min(rest.size(), longestCharacterReferenceName);
    for (std::size_t k = 1; k < limit; ++k) {
        const char16_t c = rest[k];
        if (c > 0x7F) break;
        const auto key = static_cast<char>(c);
        low = std::partition_point(low, high, [&](const NamedCharacterReference& entry) {
            return entry.name.size() <= k || entry.name[k] < key;
        });
        high =
            std::partition_point(low, high, [&](const NamedCharacterReference& entry) { return entry.name[k] == key; });
        if (low == high) break;
        if (low->name.size() == k + 1) best = low;
    }
    return best;
}

}  // namespace

std::size_t decodeCharacterReference(std::u16string_view raw, std::size_t ampersand, bool inAttribute,
                                     std::u16string& out) {
    const std::size_t next = ampersand + 1;
    if (next < raw.size() && raw[next] == u'#') return decodeNumeric(raw, ampersand, out);
    if (raw.substr(next, 4) == u"amp;") {  // by far the most common, in links above all
        out.push_back(u'&');
        return next + 4;
    }
    if (next < raw.size() && ascii::isLetterOrDigit(raw[next])) {
        if (const NamedCharacterReference* match = longestNamedReference(raw.substr(next))) {
            const std::size_t end = next + match->name.size();
            const bool hasSemicolon = match->name.back() == ';';
            const bool keepAsWritten = inAttribute && !hasSemicolon && end < raw.size() &&
                                       (raw[end] == u'=' || ascii::isLetterOrDigit(raw[end]));
            if (keepAsWritten) {
                out.append(raw.substr(ampersand, end - ampersand));
            } else {
                appendCodePoint(out, match->first);
                if (match->second != 0) appendCodePoint(out, match->second);
            }
            return end;
        }
    }
    out.push_back(u'&');
    return next;
}

}  // namespace halvik::scanner::detail
