// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/substring_search.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "halvik/unicode/substring_matching.h"

namespace halvik {
namespace {

// Finds the next or previous occurrence of a string around a given range, optionally wrapping, and
// tells whether a text contains one. The flags become option bits, the parts before and after the
// range are clamped to the text, and findString with options does the matching. Positions are
// 32-bit, so a longer length is capped here.
uint32_t lengthOf(std::u16string_view text) {
    return static_cast<uint32_t>(std::min<std::size_t>(text.size(), std::numeric_limits<uint32_t>::max()));
}

uint32_t searchOptions(bool caseSensitive, bool nonLiteral, bool direction) {
    // A true direction means forwards, so only false sets the backwards bit.
    return (caseSensitive ? 0u : uint32_t{CaseInsensitiveSearch}) | (nonLiteral ? uint32_t{NonLiteralSearch} : 0u) |
           (direction ? 0u : uint32_t{BackwardsSearch});
}

}  // namespace

Range findString(std::u16string_view text, std::optional<std::u16string_view> search, Range inRange, bool caseSensitive,
                 bool nonLiteral, bool direction, bool wrap) {
    if (!search) return NotFoundRange;
    const uint32_t options = searchOptions(caseSensitive, nonLiteral, direction);
    const uint32_t length = lengthOf(text);
    const uint32_t start = std::min(inRange.location, length);
    // The sum is taken in 64 bits: in 32 bits, 4294967290 + 10 would wrap to 4 and put the end
    // before the start.
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{inRange.location} + inRange.length, length));
    // Both parts leave out inRange, so a match that is currently selected is not found again at
    // once. With "abcabc" and inRange {3, 3}, before is {0, 3} and after is {6, 0}; a forward
    // search for "abc" wraps and finds 0.
    const Range before{0, start};
    const Range after{end, length - end};

    const Range first = findString(text, *search, direction ? after : before, options);
    if (first.location != NotFound || !wrap) return first;
    // In these cases the other part is empty, so wrapping has nothing to search.
    if (direction ? end == 0 : end == length) return NotFoundRange;
    return findString(text, *search, direction ? before : after, options);
}

Range findString(std::u16string_view text, std::optional<std::u16string_view> search, Range inRange, bool caseSensitive,
                 bool direction, bool wrap) {
    return findString(text, search, inRange, caseSensitive, false, direction, wrap);
}

bool containsSubstring(std::u16string_view text, std::optional<std::u16string_view> search, bool caseSensitive,
                       bool nonLiteral) {
    return search && findString(text, *search, searchOptions(caseSensitive, nonLiteral, true)).location != NotFound;
}

bool containsSubstring(std::u16string_view text, std::optional<std::u16string_view> search, bool caseSensitive) {
    // An empty text contains nothing here, not even an empty search string.
    return !text.empty() && containsSubstring(text, search, caseSensitive, false);
}

bool containsSubstring(std::u16string_view text, std::optional<std::u16string_view> search) {
    return containsSubstring(text, search, true);
}

}  // namespace halvik
