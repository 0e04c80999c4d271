// Private: finding the next feed, sixteen code units at a time where SSE2 is available.
#pragma once

#include <cstddef>

#include "halvik/chars/character_classes.h"
#include "halvik/types.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halvik::detail {

// The index of the first feed (see isFeed) in units[from, n), or n when there is none.
#if defined(__SSE2__)
// All ones in the lanes of `block` that may hold a feed: at most U+000D, U+2028/U+2029, U+FEFF or
// U+FFFC..U+FFFF. Only these lanes are looked at one code unit at a time.
inline __m128i feedCandidates(__m128i block) {
    const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(block, _mm_set1_epi16(0x000D)), _mm_setzero_si128());
    const __m128i separator = _mm_cmpeq_epi16(_mm_and_si128(block, _mm_set1_epi16(static_cast<short>(0xFFFE))),
                                              _mm_set1_epi16(0x2028));
    const __m128i ones = _mm_set1_epi16(-1);
    const __m128i specials = _mm_or_si128(_mm_cmpeq_epi16(_mm_or_si128(block, _mm_set1_epi16(0x0003)), ones),
                                          _mm_cmpeq_epi16(block, _mm_set1_epi16(static_cast<short>(0xFEFF))));
    return _mm_or_si128(_mm_or_si128(low, separator), specials);
}

// Finds the first feed among the eight code units at units[at] whose lanes are set in
// `candidates` (a byte mask from _mm_movemask_epi8); false when none of them is a feed.
inline bool firstFeedOfBlock(const unichar* units, std::size_t at, unsigned candidates, std::size_t& found) {
    for (; candidates != 0; candidates &= candidates - 1, candidates &= candidates - 1) {
        const std::size_t index = at + static_cast<unsigned>(__builtin_ctz(candidates)) / 2;
        if (isFeed(units[index])) {
            found = index;
            return true;
        }
    }
    return false;
}
#endif

// The index of the first feed (see isFeed) in units[from, n), or n when there is none.
inline std::size_t findFeed(const unichar* units, std::size_t from, std::size_t n) {
    std::size_t i = from;
#if defined(__SSE2__)
    std::size_t found;
    for (; i + 16 <= n; i += 16) {
        const __m128i first = feedCandidates(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i)));
        const __m128i second = feedCandidates(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8)));
        if (_mm_movemask_epi8(_mm_or_si128(first, second)) == 0) continue;
        if (firstFeedOfBlock(units, i, static_cast<unsigned>(_mm_movemask_epi8(first)), found)) return found;
        if (firstFeedOfBlock(units, i + 8, static_cast<unsigned>(_mm_movemask_epi8(second)), found)) return found;
    }
    for (; i + 8 <= n; i += 8) {
        const __m128i block = feedCandidates(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i)));
        if (firstFeedOfBlock(units, i, static_cast<unsigned>(_mm_movemask_epi8(block)), found)) return found;
    }
#endif
    for (; i < n; ++i) {
        if (isFeed(units[i])) return i;
    }
    return n;
}

}  // namespace halvik::detail
