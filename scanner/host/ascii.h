// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The ASCII operations the HTML and encoding rules are written in, for bytes and UTF-16 alike.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace halvik::scanner::ascii {

// HTML white space: tab, LF, FF, CR and space.
template <class Char>
constexpr bool isSpace(Char c) {
    const auto u = static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
    return u <= ' ' && ((uint64_t{1} << u) &
                        ((1u << '\t') | (1u << '\n') | (1u << '\f') | (1u << '\r') | (uint64_t{1} << ' '))) != 0;
}

template <class Char>
constexpr bool isAlpha(Char c) {
    return static_cast<uint32_t>((static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(c)) | 0x20u) - 'a') <
           26;
}

template <class Char>
constexpr bool isAlphanumeric(Char c) {
    return isAlpha(c) || (c >= Char('0') && c <= Char('9'));
}

template <class Char>
constexpr Char lower(Char c) {
    return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c + ('a' - 'A')) : c;
}

// True when text[at, at + lowerText.size()) equals `lowerText` (lower case) ignoring ASCII case.
template <class Char, class LowerChar>
constexpr bool startsWithLower(std::basic_string_view<Char> text, std::size_t at,
                               std::basic_string_view<LowerChar> lowerText) {
    if (at > text.size() || text.size() - at < lowerText.size()) return false;
    for (std::size_t i = 0; i < lowerText.size(); ++i) {
        if (lower(text[at + i]) != static_cast<Char>(lowerText[i])) return false;
    }
    return true;
}

constexpr bool startsWithLower(std::u16string_view text, std::size_t at, std::string_view lowerText) {
    return startsWithLower<char16_t, char>(text, at, lowerText);
}
constexpr bool startsWithLower(std::string_view text, std::size_t at, std::string_view lowerText) {
    return startsWithLower<char, char>(text, at, lowerText);
}

// True when `text` equals `lowerText` (lower case) ignoring ASCII case.
template <class Char, class LowerChar>
constexpr bool equalsLower(std::basic_string_view<Char> text, std::basic_string_view<LowerChar> lowerText) {
    return text.size() == lowerText.size() && startsWithLower(text, 0, lowerText);
}

constexpr bool equalsLower(std::u16string_view text, std::string_view lowerText) {
    return equalsLower<char16_t, char>(text, lowerText);
}
constexpr bool equalsLower(std::u16string_view text, std::u16string_view lowerText) {
    return equalsLower<char16_t, char16_t>(text, lowerText);
}
constexpr bool equalsLower(std::string_view text, std::string_view lowerText) {
    return equalsLower<char, char>(text, lowerText);
}

}  // namespace halvik::scanner::ascii
