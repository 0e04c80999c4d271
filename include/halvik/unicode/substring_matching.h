// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The Unicode matching engine of substring search: finding and replacing text under search options
// (case, canonical equivalence, direction). The operations most callers want, around a selection
// and yes/no, are in halvik/text/substring_search.h, which includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "halvik/types.h"

namespace halvik {

// Search options as bits, with the fixed values callers combine and store.
enum SearchOptions : uint32_t {
    LiteralSearch = 0,
    CaseInsensitiveSearch = 1,  // full case folding on both sides ('STRASSE' finds "straße")
    BackwardsSearch = 4,        // the match nearest the end of the searched range
    NonLiteralSearch = 16,      // canonically equivalent forms match ('é' finds "e\u0301")
};

// The first (or, backwards, the last) occurrence of `pattern` lying wholly inside `within` of
// `text`, or NotFoundRange. An empty pattern is never found. `within` is clamped to the text.
// Without options the comparison is by code unit. With CaseInsensitiveSearch and/or
// NonLiteralSearch a match begins and ends on code point boundaries, the two sides are compared
// after full case folding and/or canonical decomposition, and with NonLiteralSearch a match
// neither begins nor ends inside a combining sequence (no combining mark right after it).
[[nodiscard]] Range findString(std::u16string_view text, std::u16string_view pattern, Range within,
                               uint32_t options = LiteralSearch);

// findString over the whole text.
[[nodiscard]] Range findString(std::u16string_view text, std::u16string_view pattern, uint32_t options = LiteralSearch);

// Replaces every occurrence of `target`, found left to right without overlap, by
// `replacement`; replacements are not searched again. Returns the number replaced. An empty
// target replaces nothing. One pass: the text is rebuilt once, not shifted per occurrence.
uint32_t replaceOccurrences(std::u16string& text, std::u16string_view target, std::u16string_view replacement,
                            uint32_t options = LiteralSearch);

}  // namespace halvik
