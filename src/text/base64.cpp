// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace halvik {
namespace {

constexpr char16_t alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr uint32_t latin1Byte(char16_t c) { return c <= 0xFF ? c : uint32_t{'?'}; }

// Each 12-bit value as its two Base64 characters laid out as two code units in memory, so that
// one look-up writes both.
constexpr std::array<uint32_t, 4096> characterPairs = [] {
    constexpr unsigned firstShift = std::endian::native == std::endian::little ? 0 : 16;
    std::array<uint32_t, 4096> pairs{};
    for (uint32_t bits = 0; bits < pairs.size(); ++bits)
        pairs[bits] = uint32_t{alphabet[bits >> 6]} << firstShift | uint32_t{alphabet[bits & 63]} << (16 - firstShift);
    return pairs;
}();

void writePair(char16_t* to, uint32_t bits) {
    const uint32_t pair = characterPairs[bits];
    std::memcpy(to, &pair, sizeof pair);
}

}  // namespace

std::u16string encodebase64(std::u16string_view text) {
    const std::size_t n = text.size();
    const std::size_t whole = n / 3, rest = n % 3;
    std::u16string out(whole * 4 + (rest == 0 ? 0 : rest + 1), u'\0');
    char16_t* to = out.data();
    const char16_t* from = text.data();
    for (std::size_t group = 0; group < whole; ++group, from += 3, to += 4) {
        const uint32_t bits = latin1Byte(from[0]) << 16 | latin1Byte(from[1]) << 8 | latin1Byte(from[2]);
        writePair(to, bits >> 12);
        writePair(to + 2, bits & 0xFFF);
    }
    if (rest > 0) {
        const uint32_t bits = latin1Byte(from[0]) << 16 | (rest == 2 ? latin1Byte(from[1]) << 8 : 0);
        to[0] = alphabet[bits >> 18];
        to[1] = alphabet[(bits >> 12) & 63];
        if (rest == 2) to[2] = alphabet[(bits >> 6) & 63];
    }
    return out;
}

}  // namespace halvik
