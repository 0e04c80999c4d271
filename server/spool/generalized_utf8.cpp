// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "spool/generalized_utf8.h"

#include "halvik/chars/utf8.h"

#include <cstdint>
#include <cstring>

namespace halvik::server::detail {

namespace {

// Whether the four code units from `at` are all ASCII, for the fast paths over long plain texts.
bool fourAsciiUnitsAt(std::u16string_view text, size_t at) {
    uint64_t units = 0;
    std::memcpy(&units, text.data() + at, sizeof units);
    return (units & 0xFF80'FF80'FF80'FF80u) == 0;
}

bool eightAsciiBytesAt(const unsigned char* bytes) {
    uint64_t chunk = 0;
    std::memcpy(&chunk, bytes, sizeof chunk);
    return (chunk & 0x8080'8080'8080'8080u) == 0;
}

// A multi-byte sequence: how many continuation bytes follow its lead byte, the value bits of the
// lead, and the smallest value it may spell (anything below has a shorter, canonical form).
struct Sequence {
    size_t continuations;
    uint32_t leadBits;
    uint32_t smallest;
};

// std::nullopt for a byte that starts no sequence: a continuation byte, C0, C1 (only overlong
// forms begin with them) and F5 to FF (past U+10FFFF).
std::optional<Sequence> sequenceStartedBy(uint32_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return Sequence{1, lead & 0x1F, 0x80};
    if (lead >= 0xE0 && lead <= 0xEF) return Sequence{2, lead & 0x0F, 0x800};
    if (lead >= 0xF0 && lead <= 0xF4) return Sequence{3, lead & 0x07, 0x10000};
    return std::nullopt;
}

}  // namespace

// A lone surrogate's own 3-byte form is just as long as the U+FFFD the library's encoder writes
// for it, so the library's count holds for this encoding too.
size_t generalizedUtf8Length(std::u16string_view text) { return utf8Length(text); }

// Not the library's encodeUtf8Replacing: that one substitutes lone surrogates, and the spool
// must give every text back exactly. writeUtf8 gives each its own 3-byte form instead.
void encodeGeneralizedUtf8(std::u16string_view text, char* out) {
    for (size_t i = 0; i < text.size();) {
        if (i + 4 <= text.size() && fourAsciiUnitsAt(text, i)) {
            for (size_t end = i + 4; i < end; ++i) *out++ = static_cast<char>(text[i]);
            continue;
        }
        out += writeUtf8(nextCodePoint(text, i), out);
    }
}

std::optional<std::u16string> decodeGeneralizedUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    // Every byte but a continuation byte starts a code unit, and a 4-byte lead starts two: the
    // exact length of a well-formed text, and never less than a malformed one reaches before it
    // is refused.
    size_t units = 0;
    for (size_t i = 0; i < size; ++i) units += size_t{(bytes[i] & 0xC0) != 0x80} + size_t{bytes[i] >= 0xF0};
    std::u16string decoded(units, u'\0');
    char16_t* out = decoded.data();
    for (size_t i = 0; i < size;) {
        if (i + 8 <= size && eightAsciiBytesAt(bytes + i)) {
            for (size_t end = i + 8; i < end; ++i) *out++ = bytes[i];
            continue;
        }
        const uint32_t lead = bytes[i];
        if (lead < 0x80) {
            *out++ = static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        const std::optional<Sequence> sequence = sequenceStartedBy(lead);
        if (!sequence) return std::nullopt;
        const size_t continuations = sequence->continuations;
        if (continuations >= size - i) return std::nullopt;
        uint32_t code = sequence->leadBits;
        for (size_t k = 1; k <= continuations; ++k) {
            const uint32_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80) return std::nullopt;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < sequence->smallest || code > 0x10FFFF) return std::nullopt;
        if (code >= 0x10000) {
            *out++ = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(code);
        }
        i += 1 + continuations;
    }
    return decoded;
}

}  // namespace halvik::server::detail
