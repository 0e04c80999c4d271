// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/predicates.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "base/ascii.h"
#include "halvik/chars/case_tables.h"
#include "halvik/chars/character_classes.h"
#include "text/case_folding.h"

namespace halvik {
namespace {

// toUpperAscii as one table: the umlaut letter, upper-cased in ASCII, or a space above 0x7F.
const unichar* upperAsciiTable() {
    // Built on the first call and kept for the life of the process; the initialization of a local
    // static is thread-safe.
    static const std::unique_ptr<const unichar[]> table = [] {
        const unichar* umlauts = initUmlautsCharsTable();
        auto entries = std::make_unique<unichar[]>(0x10000);
        // The counter is wider than a code unit: a 16-bit one would wrap from 0xFFFF to 0 and the
        // loop would not end.
        for (unsigned c = 0; c <= 0xFFFF; ++c) {
            const unichar plain = umlauts[c];
            // Code units without an ASCII form all share the space entry, so the table cannot tell
            // them apart.
            entries[c] = ascii::isAscii(plain) ? ascii::uppercased(plain) : u' ';
        }
        return std::unique_ptr<const unichar[]>(std::move(entries));
    }();
    return table.get();
}

// Like the two comparisons below, takes one length for both sides, so callers must have checked
// that n code units can be read from each.
bool asciiEqual(const unichar* a, const unichar* b, std::size_t n) {
    return detail::equalThroughTable(a, b, n, upperAsciiTable());
}

bool nonUmlautedEqual(const unichar* a, const unichar* b, std::size_t n) {
    return detail::equalThroughTable(a, b, n, initUpperUmlautsCharsTable());
}

bool noCaseEqual(const unichar* a, const unichar* b, std::size_t n) {
    return detail::equalFoldedSameLength(std::u16string_view(a, n), std::u16string_view(b, n));
}

// The code units of `range`, or nothing when the range does not lie wholly inside `text`. A
// zero-length range reads nothing, so it is the empty part wherever it lies.
std::optional<std::u16string_view> partOf(std::u16string_view text, Range range) {
    if (range.length == 0) return emptyString;
    // Testing the location first keeps the subtraction from wrapping, and subtracting avoids a sum
    // of location and length that could overflow. In a text of 5, location 3 with length 3 fails
    // because only 2 code units are left.
    if (range.location > text.size() || range.length > text.size() - range.location) return std::nullopt;
    return text.substr(range.location, range.length);
}

using Comparison = bool (*)(const unichar*, const unichar*, std::size_t);

bool rangeFoldedEqual(std::u16string_view text, Range range, std::optional<std::u16string_view> other,
                      Comparison equal) {
    // With the lengths equal here, the size of the part is also the size of other, so the
    // comparison stays inside both.
    if (!other || range.length != other->size()) return false;
    const auto part = partOf(text, range);
    return part && equal(part->data(), other->data(), part->size());
}

// False for a missing other, so callers may dereference it behind the &&.
bool sameLength(std::u16string_view text, std::optional<std::u16string_view> other) {
    return other && other->size() == text.size();
}

template <class Fold>
int32_t compareFolded(const unichar* chars1, uint32_t count1, const unichar* chars2, uint32_t count2, Fold fold) {
    const uint32_t common = std::min(count1, count2);
    for (uint32_t i = 0; i < common; ++i) {
        // Two 16-bit values subtracted as int32_t cannot overflow. The first difference decides
        // and is returned as it is, so callers get its size as well as its sign.
        const int32_t difference = int32_t{fold(chars1[i])} - int32_t{fold(chars2[i])};
        if (difference != 0) return difference;
    }
    // When the common part is equal, the shorter side comes first: counts 2 and 5 wrap to
    // 0xFFFFFFFD, which converts to -3.
    return static_cast<int32_t>(count1 - count2);
}

}  // namespace

bool containsWhiteCharacter(std::u16string_view text) {
    const CharacterBitmap& white = whiteCharacterSetRep();
    return std::any_of(text.begin(), text.end(), [&white](unichar c) { return white.contains(c); });
}

bool isAsciiString(std::u16string_view text) { return ascii::isAsciiText(text); }

bool isStringEmpty(std::optional<std::u16string_view> text) { return !text || text->empty(); }

bool isStringNotEmpty(std::optional<std::u16string_view> text) { return !isStringEmpty(text); }

// ASCII bytes have the top bit clear; an empty span passes.
bool isAsciiString(std::span<const uint8_t> bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return (byte & 0x80) != 0; });
}

bool isSpaceString(std::u16string_view text) { return charactersPartOfSet(text, spaceCharacterSetRep()); }

bool isWhiteString(std::u16string_view text) { return charactersPartOfSet(text, whiteCharacterSetRep()); }

// Looks for one upper-case letter, at least one lower-case letter, then upper and lower again. In
// "FooBar" k stops at 3, and B and a complete the match. Whatever follows those two is not
// examined, so "FooBar 12" matches as well.
bool isMashedWord(std::u16string_view text) {
    const std::size_t n = text.size();
    const CharacterBitmap& upper = upperCharacterSetRep();
    const CharacterBitmap& lower = lowerCharacterSetRep();
    if (n < 3 || !upper.contains(text[0])) return false;
    std::size_t k = 1;
    while (k < n && lower.contains(text[k])) ++k;
    // k + 1 < n keeps both look-ups inside the text: "AbC" stops at k = 2 and fails here.
    return k >= 2 && k + 1 < n && upper.contains(text[k]) && lower.contains(text[k + 1]);
}

bool isUmlautedString(std::u16string_view text) {
    const unichar* umlauts = initUmlautsCharsTable();
    return std::any_of(text.begin(), text.end(), [umlauts](unichar c) { return umlauts[c] != c; });
}

// Case is folded without changing the length, so texts of different length are unequal at once:
// "STRASSE" does not match "straße".
bool isEqualToStringNoCase(std::u16string_view text, std::optional<std::u16string_view> other) {
    return sameLength(text, other) && noCaseEqual(text.data(), other->data(), text.size());
}

bool isAsciiEqualToStringNoCase(std::u16string_view text, std::optional<std::u16string_view> other) {
    return sameLength(text, other) && asciiEqual(text.data(), other->data(), text.size());
}

bool isNonUmlautedEqualToStringNoCase(std::u16string_view text, std::optional<std::u16string_view> other) {
    return sameLength(text, other) && nonUmlautedEqual(text.data(), other->data(), text.size());
}

bool hasPrefixNoCase(std::u16string_view text, std::optional<std::u16string_view> prefix) {
    // An empty prefix is no prefix here, unlike with starts_with; hasSuffixNoCase treats an empty
    // suffix the same way.
    if (!prefix || prefix->empty() || text.size() < prefix->size()) return false;
    return noCaseEqual(text.data(), prefix->data(), prefix->size());
}

bool hasSuffixNoCase(std::u16string_view text, std::optional<std::u16string_view> suffix) {
    if (!suffix || suffix->empty() || text.size() < suffix->size()) return false;
    // The size check above keeps the start from wrapping: a suffix of 3 in a text of 10 is
    // compared from index 7.
    return noCaseEqual(text.data() + (text.size() - suffix->size()), suffix->data(), suffix->size());
}

// An empty other equals a zero-length range even when its location lies beyond the text, because
// partOf accepts such a range anywhere.
bool rangeIsEqualTo(std::u16string_view text, Range range, std::optional<std::u16string_view> other) {
    if (!other || range.length != other->size()) return false;
    const auto part = partOf(text, range);
    return part && *part == *other;
}

bool rangeIsEqualToNoCase(std::u16string_view text, Range range, std::optional<std::u16string_view> other) {
    return rangeFoldedEqual(text, range, other, noCaseEqual);
}

bool rangeIsAsciiEqualToNoCase(std::u16string_view text, Range range, std::optional<std::u16string_view> other) {
    return rangeFoldedEqual(text, range, other, asciiEqual);
}

bool rangeIsNonUmlautedEqualToNoCase(std::u16string_view text, Range range, std::optional<std::u16string_view> other) {
    return rangeFoldedEqual(text, range, other, nonUmlautedEqual);
}

// Orders by code unit value, not by alphabet or code point: "Z" against "a" gives 0x5A - 0x61 =
// -7, and surrogates sort before U+E000. Zero means equal content and equal counts.
int32_t compareCharacters(const unichar* chars1, uint32_t count1, const unichar* chars2, uint32_t count2) noexcept {
    return compareFolded(chars1, count1, chars2, count2, [](unichar c) { return c; });
}

int32_t caseInsensitiveCompareCharacters(const unichar* chars1, uint32_t count1, const unichar* chars2,
                                         uint32_t count2) noexcept {
    // Both sides go through the upper-case table, so "a" against "Z" compares 0x41 with 0x5A and
    // gives -25.
    const unichar* upper = initUpperCharsTable();
    return compareFolded(chars1, count1, chars2, count2, [upper](unichar c) { return upper[c]; });
}

}  // namespace halvik
