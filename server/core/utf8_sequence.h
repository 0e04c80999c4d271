// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Stepping over UTF-8 text one well-formed sequence at a time, so that scanners can tell text
// from stray bytes without decoding the whole input first.
#pragma once

#include <cstddef>
#include <string_view>

namespace halvik::server {

struct Utf8Sequence {
    char32_t codePoint = 0;
    std::size_t length = 0;  // 0: the bytes at the index are no well-formed sequence
};

// The sequence that begins at `index` (below text.size()), well-formed as RFC 3629 defines it:
// no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut off by the end.
[[nodiscard]] constexpr Utf8Sequence utf8SequenceAt(std::string_view text, std::size_t index) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(index);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    unsigned char lowest = 0x80, highest = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) lowest = 0xA0;
        if (lead == 0xED) highest = 0x9F;  // U+D800 to U+DFFF are surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) lowest = 0x90;
        if (lead == 0xF4) highest = 0x8F;  // nothing above U+10FFFF
    } else {
        return {};
    }
    if (text.size() - index < length) return {};
    char32_t codePoint = lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(index + i);
        if (next < (i == 1 ? lowest : 0x80) || next > (i == 1 ? highest : 0xBF)) return {};
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return {codePoint, length};
}

}  // namespace halvik::server
