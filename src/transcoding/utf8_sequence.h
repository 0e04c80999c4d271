// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Private: one UTF-8 sequence read on its own, by the rules of Unicode's table of well-formed
// byte sequences. The transcoder reads whole runs with simdutf and comes here only where that
// stops: at an ill-formed sequence, or where a destination has no room left for a whole run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvik::detail {

struct Utf8Sequence {
    char32_t point = 0;  // the code point of a well-formed sequence, else U+FFFD
    std::size_t length = 0;
    bool wellFormed = false;
};

// The sequence at the start of bytes[0, available), available > 0. A well-formed one gives its
// code point and length (1 to 4). An ill-formed one, or one cut off by `available`, gives the
// length of its maximal subpart: the lead byte and the continuation bytes that could still have
// begun a well-formed sequence (at least 1), which a replacing decoder turns into one U+FFFD.
// "\xE2\x82" gives length 2; "\xC0\xAF" gives length 1 (C0 begins no sequence).
constexpr Utf8Sequence readUtf8Sequence(const unsigned char* bytes, std::size_t available) {
    const uint32_t lead = bytes[0];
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
    if (available < 2 || bytes[1] < low || bytes[1] > high) return {U'\uFFFD', 1, false};
    point = (point << 6) | (bytes[1] & 0x3Fu);
    for (std::size_t length = 2; length < needed; ++length) {
        if (length == available || (bytes[length] & 0xC0u) != 0x80u) return {U'\uFFFD', length, false};
        point = (point << 6) | (bytes[length] & 0x3Fu);
    }
    return {point, needed, true};
}

}  // namespace halvik::detail
