// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Private: case-insensitive equality of texts of equal length by table look-up, eight ASCII code
// units at a time where SSE2 is available, with ICU's full case folding only where a table
// cannot decide.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "halvik/types.h"

#include "base/simd.h"

namespace halvik::detail {

// True when `a` and `b`, of the same length in code units, are equal after full Unicode case
// folding (the same answer as equalsNoCase). Code units whose full folding is one code unit are
// compared by one table look-up each; from the first code point where the table cannot decide
// (a multi-unit folding such as 'ß' -> "ss", or a surrogate pair) on, equalsNoCase decides.
[[nodiscard]] bool equalFoldedSameLength(std::u16string_view a, std::u16string_view b);

enum class BlockOrder { equal, different, notAscii };

// The eight code units at `a` against those at `b` when all sixteen are ASCII: equal or different
// ignoring the case of 'A'-'Z'. Every folding table of the library agrees with that on ASCII.
inline BlockOrder compareAsciiBlockNoCase(const unichar* a, const unichar* b) {
#if HALVIK_SIMD
    const simd::Block x = simd::load(a);
    const simd::Block y = simd::load(b);
    if (simd::laneMask(simd::lacking(simd::either(x, y), 0xFF80)) != simd::allLanes) return BlockOrder::notAscii;
    const auto upper = [](simd::Block v) {
        return simd::subtract(v, simd::both(simd::between(v, u'a' - 1, u'z' + 1), simd::broadcast(0x20)));
    };
    const bool equal = simd::equalLanes(upper(x), upper(y)) == simd::allLanes;
    return equal ? BlockOrder::equal : BlockOrder::different;
#else
    (void)a;
    (void)b;
    return BlockOrder::notAscii;
#endif
}

// After a block that is not all ASCII, this many code units are compared through the table
// before the next vector test, so that text in other scripts does not pay for it on every block.
inline constexpr std::size_t tableStretch = 64;

// True when table[a[i]] == table[b[i]] for every i below n: one vector comparison per eight ASCII
// code units, else one look-up per code unit, without a branch inside a stretch. `table` must
// give ASCII letters their upper- or lower-case partner and every other ASCII code unit itself.
[[nodiscard]] inline bool equalThroughTable(const unichar* a, const unichar* b, std::size_t n, const unichar* table) {
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            const BlockOrder block = compareAsciiBlockNoCase(a + i, b + i);
            if (block == BlockOrder::different) return false;
            if (block == BlockOrder::equal) {
                i += 8;
                continue;
            }
        }
        unsigned difference = 0;
        for (const std::size_t end = std::min(i + tableStretch, n); i < end; ++i) {
            difference |= unsigned{table[a[i]]} ^ unsigned { table[b[i]] };
        }
        if (difference != 0) return false;
    }
    return true;
}

}  // namespace halvik::detail
