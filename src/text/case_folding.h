// Private: case-insensitive equality of texts of equal length by table look-up, with ICU's full
// case folding only where a table cannot decide.
#pragma once

#include <string_view>

#include "halvik/types.h"

namespace halvik::detail {

// True when `a` and `b`, of the same length in code units, are equal after full Unicode case
// folding (the same answer as equalsNoCase). Code units whose full folding is one code unit are
// compared by one table look-up each; from the first code point where the table cannot decide
// (a multi-unit folding such as 'ß' -> "ss", or a surrogate pair) on, equalsNoCase decides.
[[nodiscard]] bool equalFoldedSameLength(std::u16string_view a, std::u16string_view b);

// True when table[a[i]] == table[b[i]] for every i below n: one look-up per code unit.
[[nodiscard]] inline bool equalThroughTable(const unichar* a, const unichar* b, std::size_t n, const unichar* table) {
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i] && table[a[i]] != table[b[i]]) return false;
    }
    return true;
}

}  // namespace halvik::detail
