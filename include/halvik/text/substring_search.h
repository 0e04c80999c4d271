// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Substring search: where a text occurs and whether it occurs at all. Here: the next or previous
// occurrence around a selection, with wrap-around, and containsSubstring. Included with it, the
// Unicode matching engine below these (halvik/unicode/substring_matching.h): findString in a
// range under SearchOptions, and replaceOccurrences. Single code units are found by
// halvik/text/character_search.h, texts replaced by halvik/text/replacing.h.
#pragma once

#include <optional>
#include <string_view>

#include "halvik/types.h"
#include "halvik/unicode/substring_matching.h"

namespace halvik {

// Matching is the engine's findString:
// - case-sensitive: code unit by code unit; case-insensitive: both sides by full Unicode case
//   folding ("STRASSE" finds "straße"), a match beginning and ending on code point boundaries;
// - non-literal: canonically equivalent forms match ("é" finds "e\u0301"), and a match neither
//   begins nor ends inside a combining sequence;
// - an empty or absent search text is never found.

// The occurrence of `search` nearest after (direction true) or before (direction false) the
// selection `inRange`, or NotFoundRange. The selection itself is never searched: a match lies wholly
// before or wholly after it, so searching again from the previous match finds the next one.
// Forward searches from the selection's end to the end of the text, then, with `wrap` and a
// selection that does not end at 0, from the start to the selection's start. Backward finds the
// last match before the selection, then, with `wrap` and a selection that ends before the end,
// the last match after it. A selection reaching past the end of the text is cut at the end.
// In "abcabc", "abc" forward from the selection (0, 3) is (3, 3); from (3, 3) with wrap (0, 3).
[[nodiscard]] Range findString(std::u16string_view text, std::optional<std::u16string_view> search, Range inRange,
                               bool caseSensitive, bool direction, bool wrap);
[[nodiscard]] Range findString(std::u16string_view text, std::optional<std::u16string_view> search, Range inRange,
                               bool caseSensitive, bool nonLiteral, bool direction, bool wrap);

// True when `search` occurs in `text` (case-sensitive unless told otherwise, literal unless
// nonLiteral); false for an absent or empty `search` and for an empty `text`.
[[nodiscard]] bool containsSubstring(std::u16string_view text, std::optional<std::u16string_view> search);
[[nodiscard]] bool containsSubstring(std::u16string_view text, std::optional<std::u16string_view> search,
                                     bool caseSensitive);
[[nodiscard]] bool containsSubstring(std::u16string_view text, std::optional<std::u16string_view> search,
                                     bool caseSensitive, bool nonLiteral);

}  // namespace halvik
