// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Private: finding the feeds of a text, sixteen code units at a time where SSE2 is available.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halvik/chars/character_classes.h"
#include "halvik/types.h"

#include "base/simd.h"

namespace halvik::detail {

#if HALVIK_SIMD
// All ones in the lanes of `block` that hold a feed (see isFeed).
inline simd::Block feedLanes(simd::Block block) {
    const auto is = [](simd::Block units, unichar value) { return simd::equal(units, simd::broadcast(value)); };
    // With the lowest bit set, U+000C matches U+000D and U+2028 matches U+2029.
    const simd::Block odd = simd::either(block, simd::broadcast(1));
    const simd::Block lineEnds = simd::either(is(odd, 0x000D), is(block, 0x000A));
    const simd::Block separators = simd::either(is(odd, 0x2029), is(block, 0x0003));
    const simd::Block marks = simd::either(is(block, 0xFFFC), is(block, 0xFEFF));
    return simd::either(simd::either(lineEnds, separators), marks);
}

// The feeds among the 16 code units at `units`, bit k for unit k.
inline uint32_t feedBits(const unichar* units) {
    return simd::unitMask(feedLanes(simd::load(units)), feedLanes(simd::load(units + simd::blockUnits)));
}
#endif

// Calls visit(index) for the index of each feed in units[0, n), in order.
template <class Visit>
inline void forEachFeed(const unichar* units, std::size_t n, Visit visit) {
    std::size_t i = 0;
#if HALVIK_SIMD
    for (; i + 16 <= n; i += 16) {
        for (uint32_t feeds = feedBits(units + i); feeds != 0; feeds &= feeds - 1)
            visit(i + static_cast<std::size_t>(__builtin_ctz(feeds)));
    }
#endif
    for (; i < n; ++i) {
        if (isFeed(units[i])) visit(i);
    }
}

// The index of the first feed in units[from, n), or n when there is none.
inline std::size_t findFeed(const unichar* units, std::size_t from, std::size_t n) {
    std::size_t i = from;
#if HALVIK_SIMD
    for (; i + 16 <= n; i += 16) {
        if (const uint32_t feeds = feedBits(units + i)) return i + static_cast<std::size_t>(__builtin_ctz(feeds));
    }
#endif
    for (; i < n; ++i) {
        if (isFeed(units[i])) return i;
    }
    return n;
}

}  // namespace halvik::detail
