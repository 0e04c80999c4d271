// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The ASCII classes the whole suite shares, over any code unit (char, char16_t, or an int that
// may hold -1 for "no character"). Only 'A'..'Z' and 'a'..'z' are letters and only '0'..'9'
// digits; every other unit, a char above 0x7F included, is neither.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace halvik::ascii {

// The unit's value as an unsigned number: a char above 0x7F is never taken for a negative one.
template <std::integral Unit>
[[nodiscard]] constexpr uint32_t valueOf(Unit c) {
    return static_cast<uint32_t>(static_cast<std::make_unsigned_t<Unit>>(c));
}

template <std::integral Unit>
[[nodiscard]] constexpr bool isAscii(Unit c) {
    return valueOf(c) <= 0x7F;
}
// One unsigned comparison each, in the unit's own width: units below the first of the range wrap
// around to large values. (Written out in each: a shared helper changes what the compiler makes
// of the hot loops that use them.)
template <std::integral Unit>
[[nodiscard]] constexpr bool isDigit(Unit c) {
    return static_cast<std::make_unsigned_t<Unit>>(c - Unit('0')) <= 9;
}
template <std::integral Unit>
[[nodiscard]] constexpr bool isUpper(Unit c) {
    return static_cast<std::make_unsigned_t<Unit>>(c - Unit('A')) <= 25;
}
template <std::integral Unit>
[[nodiscard]] constexpr bool isLower(Unit c) {
    return static_cast<std::make_unsigned_t<Unit>>(c - Unit('a')) <= 25;
}
// A capital or a small letter: setting bit 0x20 makes capitals small, and nothing else a letter.
template <std::integral Unit>
[[nodiscard]] constexpr bool isLetter(Unit c) {
    return ((valueOf(c) | 0x20u) - 'a') < 26;
}
template <std::integral Unit>
[[nodiscard]] constexpr bool isLetterOrDigit(Unit c) {
    return isLetter(c) || isDigit(c);
}
// White space as HTML and the Encoding Standard mean it: tab, LF, FF, CR and space (not VT).
template <std::integral Unit>
[[nodiscard]] constexpr bool isSpace(Unit c) {
    const uint32_t u = valueOf(c);
    return u <= ' ' && ((uint64_t{1} << u) &
                        ((1u << '\t') | (1u << '\n') | (1u << '\f') | (1u << '\r') | (uint64_t{1} << ' '))) != 0;
}

// 'A'..'Z' as small letters; every other unit as it is.
template <std::integral Unit>
[[nodiscard]] constexpr Unit lowercased(Unit c) {
    return isUpper(c) ? static_cast<Unit>(c + 0x20) : c;
}
// 'a'..'z' as capitals; every other unit as it is.
template <std::integral Unit>
[[nodiscard]] constexpr Unit uppercased(Unit c) {
    return isLower(c) ? static_cast<Unit>(c - 0x20) : c;
}

// The value of a hexadecimal digit ('0'..'9', 'a'..'f', 'A'..'F'), or -1 for any other unit.
template <std::integral Unit>
[[nodiscard]] constexpr int hexDigitValue(Unit c) {
    if (isDigit(c)) return static_cast<int>(valueOf(c) - '0');
    const uint32_t small = valueOf(c) | 0x20u;
    return small - 'a' < 6 ? static_cast<int>(small - 'a' + 10) : -1;
}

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
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), isAscii<char16_t>);
}

// Whether text[at, at + lowerText.size()) equals `lowerText`, written in small letters, ignoring
// ASCII case; false where text ends first.
template <class Char, class LowerChar>
[[nodiscard]] constexpr bool startsWithLower(std::basic_string_view<Char> text, std::size_t at,
                                             std::basic_string_view<LowerChar> lowerText) {
    if (at > text.size() || text.size() - at < lowerText.size()) return false;
    for (std::size_t i = 0; i < lowerText.size(); ++i) {
        if (lowercased(text[at + i]) != static_cast<Char>(lowerText[i])) return false;
    }
    return true;
}
[[nodiscard]] constexpr bool startsWithLower(std::u16string_view text, std::size_t at, std::string_view lowerText) {
    return startsWithLower<char16_t, char>(text, at, lowerText);
}
[[nodiscard]] constexpr bool startsWithLower(std::string_view text, std::size_t at, std::string_view lowerText) {
    return startsWithLower<char, char>(text, at, lowerText);
}

// Whether `text` equals `lowerText`, written in small letters, ignoring ASCII case.
template <class Char, class LowerChar>
[[nodiscard]] constexpr bool equalsLower(std::basic_string_view<Char> text,
                                         std::basic_string_view<LowerChar> lowerText) {
    return text.size() == lowerText.size() && startsWithLower(text, 0, lowerText);
}
[[nodiscard]] constexpr bool equalsLower(std::u16string_view text, std::string_view lowerText) {
    return equalsLower<char16_t, char>(text, lowerText);
}
[[nodiscard]] constexpr bool equalsLower(std::u16string_view text, std::u16string_view lowerText) {
    return equalsLower<char16_t, char16_t>(text, lowerText);
}
[[nodiscard]] constexpr bool equalsLower(std::string_view text, std::string_view lowerText) {
    return equalsLower<char, char>(text, lowerText);
}

}  // namespace halvik::ascii
