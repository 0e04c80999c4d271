// Private scanning kernels over UTF-16 code units: counting and finding one or two values,
// eight code units per step where SSE2 is available.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Copies the leading run of plain words from `from` (n code units) to `to` and returns its
// length: printable ASCII (0x21..0x7E), and single spaces or tabs that have such a code unit right
// behind them, a tab written as a space. The code unit before `from` must not be a space or tab. It may also write code units behind the run, never more than n in all, so `to`
// needs room for n code units.
inline std::size_t copyPlainWordsRun(const unichar* from, std::size_t n, unichar* to) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lowest = broadcast(0x21), highest = broadcast(0x7E), space = broadcast(0x20), tab = broadcast(0x09);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i block = load(from + i);
        const __m128i tabs = _mm_cmpeq_epi16(block, tab);
        const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi16(block, space), tabs);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_or_si128(_mm_andnot_si128(tabs, block), _mm_and_si128(tabs, space)));
        const __m128i outside = _mm_or_si128(_mm_subs_epu16(block, highest), _mm_subs_epu16(lowest, block));
        const uint32_t printable = equalLanes(outside, zero);
        // A blank counts when the next lane is printable; a blank in the last lane stops the run.
        const uint32_t plain =
            printable | (static_cast<uint32_t>(_mm_movemask_epi8(blanks)) & (printable >> 2));
        if (plain != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~plain)) / 2;
    }
#endif
    for (; i < n; ++i) {
        const unichar c = from[i];
        const bool printable = c >= 0x21 && c <= 0x7E;
        const bool singleBlank = (c == 0x20 || c == 0x09) && i + 1 < n && from[i + 1] >= 0x21 && from[i + 1] <= 0x7E;
        if (!printable && !singleBlank) break;
        to[i] = singleBlank ? u' ' : c;
    }
    return i;
}

#if defined(__SSE2__)
// `block` with the ASCII capitals 'A'..'Z' turned into small letters; other lanes unchanged.
inline __m128i asciiLowercased(__m128i block) {
    const __m128i fromA = _mm_sub_epi16(block, broadcast(u'A'));  // below 'A' wraps to large values
    const __m128i capital = _mm_cmpeq_epi16(_mm_subs_epu16(fromA, broadcast(25)), _mm_setzero_si128());
    return _mm_add_epi16(block, _mm_and_si128(capital, broadcast(0x20)));
}
#endif

// The length of the common start of the n code units at a and at b: code units that are equal,
// or, with `asciiCaseBlind`, ASCII letters that differ only in case. Eight code units at a time
// where SSE2 is available, then one by one.
template <bool asciiCaseBlind = false>
inline std::size_t commonStart(const unichar* a, const unichar* b, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const auto equalAt = [a, b](std::size_t at) {
        const __m128i blockA = load(a + at), blockB = load(b + at);
        return asciiCaseBlind ? equalLanes(asciiLowercased(blockA), asciiLowercased(blockB))
                              : equalLanes(blockA, blockB);
    };
    for (; i + 8 <= n; i += 8) {
        const uint32_t equal = equalAt(i);
        if (equal != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~equal)) / 2;
    }
    // The last block ends at n and overlaps the ones before, whose code units are known equal.
    if (i < n && n >= 8) {
        const uint32_t equal = equalAt(n - 8) | ((1u << (2 * (i + 8 - n))) - 1);
        return equal == 0xFFFF ? n : n - 8 + static_cast<std::size_t>(__builtin_ctz(~equal)) / 2;
    }
#endif
    const auto same = [](unichar x, unichar y) {
        if (x == y) return true;
        const auto small = static_cast<unichar>(x | 0x20);
        return asciiCaseBlind && small == (y | 0x20) && static_cast<unichar>(small - u'a') <= 25;
    };
    while (i < n && same(a[i], b[i])) ++i;
    return i;
}

// Sets up to this size are searched by comparing blocks with each member (findFirstOfFew).
inline constexpr std::size_t fewMembers = 8;

// The index of the first of the n code units at `text` that equals a code unit of `members`
// (at most fewMembers of them), or noPosition.
inline std::size_t findFirstOfFew(const unichar* text, std::size_t n, std::u16string_view members) {
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i keys[fewMembers];
    const std::size_t m = std::min(members.size(), fewMembers);
    for (std::size_t k = 0; k < m; ++k) keys[k] = broadcast(members[k]);
    for (; i + 8 <= n; i += 8) {
        const __m128i block = load(text + i);
        __m128i hit = _mm_cmpeq_epi16(block, keys[0]);
        for (std::size_t k = 1; k < m; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi16(block, keys[k]));
        if (const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(hit)))
            return i + static_cast<std::size_t>(__builtin_ctz(mask)) / 2;
    }
#endif
    for (; i < n; ++i)
        if (members.find(text[i]) != std::u16string_view::npos) return i;
    return noPosition;
}

// Whether the n code units at `text` hold `a`. The blocks are combined and tested once, the last
// one ending at n: on short texts (file names) that costs no branch per block.
inline bool contains(const unichar* text, std::size_t n, unichar a) {
#if defined(__SSE2__)
    if (n >= 8) {
        const __m128i key = broadcast(a);
        __m128i found = _mm_cmpeq_epi16(load(text + n - 8), key);
        for (std::size_t i = 0; i + 8 < n; i += 8) found = _mm_or_si128(found, _mm_cmpeq_epi16(load(text + i), key));
        return _mm_movemask_epi8(found) != 0;
    }
#endif
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == a) return true;
    }
    return false;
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
    // The first block starts at 0 and overlaps the ones after, known to hold no `a`.
    if (i > 0 && n >= 8) {
        const uint32_t mask = equalLanes(load(text), key) & ((1u << (2 * i)) - 1);
        return mask == 0 ? noPosition : static_cast<std::size_t>(31 - __builtin_clz(mask)) / 2;
    }
#endif
    while (i > 0) {
        --i;
        if (text[i] == a) return i;
    }
    return noPosition;
}

}  // namespace halvik::detail
