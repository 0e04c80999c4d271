// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Surrogate tests and code point stepping over UTF-16 text; lone surrogates stand for themselves.
#pragma once

#include <cstddef>
#include <string_view>

namespace halvik {

[[nodiscard]] constexpr bool isLeadSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
[[nodiscard]] constexpr bool isTrailSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point that begins at `index` (a lone surrogate gives its own value); advances
// `index` past it. `index` must be below text.size().
[[nodiscard]] constexpr char32_t nextCodePoint(std::u16string_view text, std::size_t& index) {
    const char16_t c = text[index++];
    if (isLeadSurrogate(c) && index < text.size() && isTrailSurrogate(text[index])) {
        return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (static_cast<char32_t>(text[index++]) - 0xDC00);
    }
    return c;
}

}  // namespace halvik
