// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The value types every part of libhalvik speaks in: code units, ranges and the not-found marker.
#pragma once

#include <cstdint>
#include <string_view>

namespace halvik {

// One UTF-16 code unit. All lengths, indexes and counts of the library are in code units.
using unichar = char16_t;

// The location of a range or index result when nothing was found.
inline constexpr uint32_t NotFound = 0x7FFFFFFF;

// A run of code units: `location` is the index of the first, `length` how many.
struct Range {
    uint32_t location = 0;
    uint32_t length = 0;

    [[nodiscard]] constexpr uint32_t end() const { return location + length; }
    friend constexpr bool operator==(const Range&, const Range&) = default;
};

// The not-found range (NotFound, 0).
inline constexpr Range NotFoundRange{NotFound, 0};

// The one empty text that operations return when nothing is left.
inline constexpr std::u16string_view emptyString{};

}  // namespace halvik
