// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Finding code units in UTF-16 text a block at a time, in the library's vector vocabulary: the
// scans of the tokenizer and of token text, which run over the whole page, and the comparison
// that sorts the links found, which often share long beginnings.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "base/simd.h"

namespace halvik::scanner {

namespace detail {

#if HALVIK_SIMD
// The lanes of the block at `block` that hold one of `needles`.
template <class... Needles>
simd::Block blockMatches(const char16_t* block, Needles... needles) {
    const simd::Block units = simd::load(block);
    simd::Block found = simd::zero();
    ((found = simd::either(found, simd::equal(units, simd::broadcast(needles)))), ...);
    return found;
}
#endif

// findFirstOf over the rest t[at, end) (less than two blocks) of a run that began at `from`.
// Out of line: the long scans over the page reach it only at the page's end.
template <class Index, class... Needles>
[[gnu::noinline]] Index findFirstOfInRest(const char16_t* t, Index from, Index at, Index end, Needles... needles) {
#if HALVIK_SIMD
    // A run of a block or more ends in blocks, the last one ending at `end` and overlapping
    // code units already searched (none of which matched).
    constexpr Index block = simd::blockUnits;
    if (end - from >= block) {
        if (end - at > block) {
            if (const uint32_t mask = simd::laneMask(blockMatches(t + at, needles...)))
                return at + static_cast<Index>(simd::firstLane(mask));
        }
        const Index last = end - block;
        const uint32_t mask = simd::laneMask(blockMatches(t + last, needles...));
        return mask != 0 ? last + static_cast<Index>(simd::firstLane(mask)) : end;
    }
#else
    static_cast<void>(from);
#endif
    for (; at < end; ++at) {
        if (((t[at] == needles) || ...)) return at;
    }
    return end;
}

}  // namespace detail

// The index of the first of `needles` in t[from, end), or `end`.
template <class Index, class... Needles>
Index findFirstOf(const char16_t* t, Index from, Index end, Needles... needles) {
    Index at = from;
#if HALVIK_SIMD
    constexpr Index step = 2 * simd::blockUnits;
    for (; end - at >= step; at += step) {
        const uint32_t mask = simd::unitMask(detail::blockMatches(t + at, needles...),
                                             detail::blockMatches(t + at + simd::blockUnits, needles...));
        if (mask != 0) return at + static_cast<Index>(__builtin_ctz(mask));
    }
#endif
    return at < end ? detail::findFirstOfInRest(t, from, at, end, needles...) : end;
}

// Whether `a` sorts before `b` by code unit (as std::u16string's operator< does).
inline bool precedesByCodeUnit(std::u16string_view a, std::u16string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t at = 0;
#if HALVIK_SIMD
    for (; common - at >= simd::blockUnits; at += simd::blockUnits) {
        const uint32_t differing =
            ~simd::equalLanes(simd::load(a.data() + at), simd::load(b.data() + at)) & simd::allLanes;
        if (differing != 0) {
            at += simd::firstLane(differing);
            return a[at] < b[at];
        }
    }
#endif
    for (; at < common; ++at) {
        if (a[at] != b[at]) return a[at] < b[at];
    }
    return a.size() < b.size();
}

}  // namespace halvik::scanner
