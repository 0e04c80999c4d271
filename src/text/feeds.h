// Private: finding the feeds of a text, sixteen code units at a time where SSE2 is available.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halvik/chars/character_classes.h"
#include "halvik/types.h"

#include "simd/vectors.h"

namespace halvik::detail {

#if HALVIK_SIMD
// All ones in the lanes of `block` that hold a feed (see isFeed).
inline __m128i feedLanes(__m128i block) {
    const auto is = [](__m128i units, unichar value) {
        return _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(value)));
    };
    // With the lowest bit set, U+000C matches U+000D and U+2028 matches U+2029.
    const __m128i odd = _mm_or_si128(block, _mm_set1_epi16(1));
    const __m128i lineEnds = _mm_or_si128(is(odd, 0x000D), is(block, 0x000A));
    const __m128i separators = _mm_or_si128(is(odd, 0x2029), is(block, 0x0003));
    const __m128i marks = _mm_or_si128(is(block, 0xFFFC), is(block, 0xFEFF));
    return _mm_or_si128(_mm_or_si128(lineEnds, separators), marks);
}

// The feeds among the 16 code units at `units`, bit k for unit k.
inline uint32_t feedBits(const unichar* units) {
    const __m128i first = feedLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units)));
    const __m128i second = feedLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8)));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(first, second)));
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
