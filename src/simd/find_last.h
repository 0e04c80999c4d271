// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Private: finding the last code unit of a value, a block at a time. Shared by the character
// search of the text layer and by the paths' last components, which natural-order sorts ask for
// in every comparison and so need it inline.
#pragma once

#include <cstddef>

#include "base/simd.h"

namespace halvik::simd {

inline constexpr std::size_t noPosition = static_cast<std::size_t>(-1);

// The index of the last of the n code units at `text` equal to one of `needles`, or noPosition.
template <class... Needles>
inline std::size_t findLast(const char16_t* text, std::size_t n, Needles... needles) {
    std::size_t i = n;
#if HALVIK_SIMD
    const auto matches = [&](const char16_t* block) {
        const Block units = load(block);
        Block found = zero();
        ((found = either(found, equal(units, broadcast(needles)))), ...);
        return laneMask(found);
    };
    for (; i >= blockUnits; i -= blockUnits) {
        if (const uint32_t mask = matches(text + i - blockUnits)) return i - blockUnits + lastLane(mask);
    }
    // The first block starts at 0 and overlaps the ones after, known to hold none of the needles.
    if (i > 0 && n >= blockUnits) {
        const uint32_t mask = matches(text) & ((1u << (2 * i)) - 1);
        return mask == 0 ? noPosition : lastLane(mask);
    }
#endif
    while (i > 0) {
        --i;
        if (((text[i] == needles) || ...)) return i;
    }
    return noPosition;
}

}  // namespace halvik::simd
