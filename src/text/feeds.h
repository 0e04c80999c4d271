// Private: finding the next feed, eight code units at a time where SSE2 is available.
#pragma once

#include <cstddef>

#include "halvik/chars/character_classes.h"
#include "halvik/types.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halvik::detail {

// The index of the first feed (see isFeed) in units[from, n), or n when there is none.
inline std::size_t findFeed(const unichar* units, std::size_t from, std::size_t n) {
    std::size_t i = from;
#if defined(__SSE2__)
    // A block may hold a feed when one of its code units is at most U+000D, U+2028/U+2029, U+FEFF
    // or U+FFFC; only such blocks are looked at one code unit at a time.
    const __m128i zero = _mm_setzero_si128();
    const __m128i lastControl = _mm_set1_epi16(0x000D);
    const __m128i evenMask = _mm_set1_epi16(static_cast<short>(0xFFFE));
    const __m128i separators = _mm_set1_epi16(0x2028);
    const __m128i byteOrderMark = _mm_set1_epi16(static_cast<short>(0xFEFF));
    const __m128i objectReplacement = _mm_set1_epi16(static_cast<short>(0xFFFC));
    for (; i + 8 <= n; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(block, lastControl), zero);
        const __m128i separator = _mm_cmpeq_epi16(_mm_and_si128(block, evenMask), separators);
        const __m128i high = _mm_or_si128(_mm_cmpeq_epi16(block, byteOrderMark), _mm_cmpeq_epi16(block, objectReplacement));
        unsigned candidates = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, separator), high)));
        while (candidates != 0) {
            const std::size_t at = i + static_cast<unsigned>(__builtin_ctz(candidates)) / 2;
            if (isFeed(units[at])) return at;
            candidates &= candidates - 1;  // the two mask bits of one code unit
            candidates &= candidates - 1;
        }
    }
#endif
    for (; i < n; ++i) {
        if (isFeed(units[i])) return i;
    }
    return n;
}

}  // namespace halvik::detail
