// Private scanning kernels over UTF-16 code units: counting and finding one or two values,
// eight code units per step where SSE2 is available.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "halvik/types.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halvik::detail {

inline constexpr std::size_t noPosition = static_cast<std::size_t>(-1);

#if defined(__SSE2__)
// The bit mask of the lanes of `block` equal to `key` (two bits per 16-bit lane).
inline uint32_t equalLanes(__m128i block, __m128i key) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, key)));
}
inline __m128i load(const unichar* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline __m128i broadcast(unichar value) { return _mm_set1_epi16(static_cast<short>(value)); }
#endif

// How many of the n code units at `text` equal `a` or `b` (pass a == b to count one value).
inline std::size_t countEither(const unichar* text, std::size_t n, unichar a, unichar b) {
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i keyA = broadcast(a), keyB = broadcast(b);
    // Per-lane counters in 16 bits: flushed every 255 blocks at most, so no lane overflows.
    while (i + 8 <= n) {
        __m128i lanes = _mm_setzero_si128();
        const std::size_t stop = i + 8 * std::min<std::size_t>((n - i) / 8, 255);
        for (; i < stop; i += 8) {
            const __m128i block = load(text + i);
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(block, keyA), _mm_cmpeq_epi16(block, keyB));
            lanes = _mm_sub_epi16(lanes, hit);  // a hit lane is all ones, i.e. -1
        }
        alignas(16) uint16_t sums[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), lanes);
        for (uint16_t sum : sums) count += sum;
    }
#endif
    for (; i < n; ++i) count += (text[i] == a || text[i] == b) ? 1u : 0u;
    return count;
}

// The index of the first of the n code units at `text` equal to `a`, or noPosition.
inline std::size_t findFirst(const unichar* text, std::size_t n, unichar a) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i key = broadcast(a);
    for (; i + 8 <= n; i += 8) {
        if (const uint32_t mask = equalLanes(load(text + i), key)) return i + static_cast<std::size_t>(__builtin_ctz(mask)) / 2;
    }
#endif
    for (; i < n; ++i)
        if (text[i] == a) return i;
    return noPosition;
}

// The index of the last of the n code units at `text` equal to `a`, or noPosition.
inline std::size_t findLast(const unichar* text, std::size_t n, unichar a) {
    std::size_t i = n;
#if defined(__SSE2__)
    const __m128i key = broadcast(a);
    for (; i >= 8; i -= 8) {
        if (const uint32_t mask = equalLanes(load(text + i - 8), key))
            return i - 8 + static_cast<std::size_t>(31 - __builtin_clz(mask)) / 2;
    }
#endif
    while (i > 0) {
        --i;
        if (text[i] == a) return i;
    }
    return noPosition;
}

}  // namespace halvik::detail
