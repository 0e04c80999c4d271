// Finding code units in UTF-16 text, sixteen at a time where the processor has SSE2: the scans
// of the tokenizer and of token text, which run over the whole page.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halvik::scanner {

// The index of the first of `needles` in t[from, end), or `end`.
template <class Index, class... Needles>
Index findFirstOf(const char16_t* t, Index from, Index end, Needles... needles) {
    Index at = from;
#if defined(__SSE2__)
    const auto matches = [&](const char16_t* block) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        return (_mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(needles))) | ...);
    };
    for (; end - at >= 16; at += 16) {
        const auto mask =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(matches(t + at), matches(t + at + 8))));
        if (mask != 0) return at + static_cast<Index>(__builtin_ctz(mask));
    }
#endif
    for (; at < end; ++at) {
        if (((t[at] == needles) || ...)) return at;
    }
    return end;
}

}  // namespace halvik::scanner
