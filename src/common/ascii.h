// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Private: the library's ASCII helpers on UTF-16 code units. Only 'A'..'Z' and 'a'..'z' are
// letters and only '0'..'9' digits here; every other code unit is neither.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace halvik::detail::ascii {

[[nodiscard]] constexpr bool isAscii(char16_t c) { return c <= 0x7F; }
// One unsigned comparison each: code units below the first wrap around to large values.
[[nodiscard]] constexpr bool isDigit(char16_t c) { return static_cast<char16_t>(c - u'0') <= 9; }
[[nodiscard]] constexpr bool isUpper(char16_t c) { return static_cast<char16_t>(c - u'A') <= 25; }
[[nodiscard]] constexpr bool isLower(char16_t c) { return static_cast<char16_t>(c - u'a') <= 25; }
[[nodiscard]] constexpr bool isLetterOrDigit(char16_t c) { return isUpper(c) || isLower(c) || isDigit(c); }

// 'A'..'Z' as small letters; every other code unit as it is.
[[nodiscard]] constexpr char16_t lowercased(char16_t c) { return isUpper(c) ? static_cast<char16_t>(c + 0x20) : c; }
// 'a'..'z' as capitals; every other code unit as it is.
[[nodiscard]] constexpr char16_t uppercased(char16_t c) { return isLower(c) ? static_cast<char16_t>(c - 0x20) : c; }

// Whether every code unit of `text` is ASCII. Blocks of 16 code units are tested with one branch
// each, which lets the compiler vectorise.
[[nodiscard]] inline bool isAsciiText(std::u16string_view text) {
    constexpr std::size_t blockSize = 16;
    std::size_t i = 0;
    for (; i + blockSize <= text.size(); i += blockSize) {
        unsigned bits = 0;
        for (std::size_t k = i; k < i + blockSize; ++k) bits |= text[k];
        if (bits > 0x7F) return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), isAscii);
}

}  // namespace halvik::detail::ascii
