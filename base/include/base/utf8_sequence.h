// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Reading one UTF-8 sequence on its own, by the rules of Unicode's table of well-formed byte
// sequences: no overlong forms, no surrogates, nothing above U+10FFFF. For code that steps over
// bytes a character at a time, and for bulk decoders where they stop. Writing one is writeUtf8
// (halvik/chars/utf8.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace halvik::utf8 {

struct Sequence {
    char32_t point = 0;  // the code point of a well-formed sequence, else U+FFFD
    std::size_t length = 0;
    bool wellFormed = false;
};

[[nodiscard]] constexpr bool isContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// The sequence that begins at bytes[at], at < bytes.size(). A well-formed one gives its code
// point and length (1 to 4). An ill-formed one, or one cut off by the end of `bytes`, gives the
// length of its maximal subpart: the lead byte and the continuation bytes that could still have
// begun a well-formed sequence (at least 1), which a replacing decoder turns into one U+FFFD.
// "\xE2\x82" gives length 2; "\xC0\xAF" gives length 1 (C0 begins no sequence).
[[nodiscard]] constexpr Sequence readSequence(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) -> uint32_t { return static_cast<unsigned char>(bytes[at + i]); };
    const std::size_t available = bytes.size() - at;
    const uint32_t lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t needed = 0;
    uint32_t low = 0x80, high = 0xBF;  // the range of the second byte
    uint32_t point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 2;
        point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 3;
        point = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // below: overlong
        if (lead == 0xED) high = 0x9F;  // above: surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 4;
        point = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;   // below: overlong
        if (lead == 0xF4) high = 0x8F;  // above: past U+10FFFF
    } else {
        return {U'\uFFFD', 1, false};  // a continuation byte, C0, C1 or F5 to FF
    }
    if (available < 2 || byte(1) < low || byte(1) > high) return {U'\uFFFD', 1, false};
    point = (point << 6) | (byte(1) & 0x3Fu);
    for (std::size_t length = 2; length < needed; ++length) {
        if (length == available || !isContinuation(static_cast<unsigned char>(byte(length)))) {
            return {U'\uFFFD', length, false};
        }
        point = (point << 6) | (byte(length) & 0x3Fu);
    }
    return {point, needed, true};
}

}  // namespace halvik::utf8
