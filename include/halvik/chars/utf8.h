// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The UTF-8 form of single code points, and the UTF-8 length of UTF-16 text.
#pragma once

#include <cstddef>
#include <string_view>

#include "halvik/chars/utf16.h"

namespace halvik {

// The number of bytes writeUtf8 writes for `c` (1 to 4). A surrogate value takes 3.
[[nodiscard]] constexpr std::size_t utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of `c` (at most U+10FFFF) to `out` and returns its length. A surrogate
// value gets the 3-byte form of its own value (ED A0 80 to ED BF BF), which is not well-formed
// UTF-8: callers that need well-formed output substitute lone surrogates first.
// writeUtf8(U'é', out) writes C3 A9 and returns 2.
constexpr std::size_t writeUtf8(char32_t c, char* out) {
    const std::size_t length = utf8Length(c);
    if (length == 1) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    // The continuation bytes, last first, six bits each (unrolled: encoders call this per character).
    switch (length) {
        case 4: out[3] = static_cast<char>(0x80 | (c & 0x3F)), c >>= 6; [[fallthrough]];
        case 3: out[2] = static_cast<char>(0x80 | (c & 0x3F)), c >>= 6; [[fallthrough]];
        default: out[1] = static_cast<char>(0x80 | (c & 0x3F)), c >>= 6;
    }
    out[0] = static_cast<char>(((0xF00u >> length) & 0xFFu) | c);  // C0, E0 or F0 and the top bits
    return length;
}

// The number of UTF-8 bytes of `text`: a surrogate pair takes 4, a lone surrogate 3 (as its
// own value or as U+FFFD, encodeUtf8Replacing's substitute, alike). utf8Length(u"aé") is 3.
[[nodiscard]] constexpr std::size_t utf8Length(std::u16string_view text) {
    std::size_t length = 0;
    for (std::size_t index = 0; index < text.size();) length += utf8Length(nextCodePoint(text, index));
    return length;
}

}  // namespace halvik
