// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Tag names packed into two words, so that the tree context tells two names apart, or finds a
// name among the known ones, with one comparison instead of a loop over letters; and the test
// whether two names are written alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/ascii.h"
#include "base/simd.h"
#include "halvik/types.h"

namespace halvik::scanner {

// A name of 1 to 16 code units from '!' to '~', ASCII letters lower-cased, a byte each with the
// rest zero. Every known element name is one. Any other name packs to `unpacked` (all zero),
// which equals no packed name: such names are compared letter by letter.
struct PackedName {
    uint64_t low = 0;
    uint64_t high = 0;
    [[nodiscard]] bool isPacked() const { return low != 0; }
    friend bool operator==(const PackedName&, const PackedName&) = default;
};

inline constexpr std::size_t packedNameLength = 16;
inline constexpr PackedName unpacked{};

// Packs name[0, length) one code unit at a time.
template <class Char>
constexpr PackedName packedName(const Char* name, std::size_t length) {
    if (length == 0 || length > packedNameLength) return unpacked;
    uint64_t words[2] = {0, 0};
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint32_t>(ascii::lowercased(name[i]));
        if (c - 0x21u > 0x7Eu - 0x21u) return unpacked;  // outside '!'..'~'
        words[i / 8] |= uint64_t{c} << (8 * (i % 8));
    }
    return PackedName{words[0], words[1]};
}

#if HALVIK_SIMD
// Sixteen bytes that keep the first `length` (1 to 16) bytes of a block and clear the rest.
inline const uint8_t* keptBytesFor(std::size_t length) {
    static constexpr uint8_t keptBytes[2 * packedNameLength] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return keptBytes + packedNameLength - length;
}
#endif

// Packs the name at `name` in `text` (of `textLength` code units). Tags are read over the whole
// page, so where 16 code units can be read it does the letters all at once.
inline PackedName packedName(const char16_t* text, [[maybe_unused]] std::size_t textLength, Range name) {
    const char16_t* at = text + name.location;
#if HALVIK_SIMD
    if (name.length - 1 < packedNameLength && textLength - name.location >= packedNameLength) {
        using namespace simd;
        // Code units past U+00FF narrow to 0xFF or 0, neither of them from '!' to '~'.
        const Block bytes = narrowToBytes(load(at), load(at + blockUnits));
        const uint32_t inName = (1u << name.length) - 1;
        if (~topBits(inRangeBytes(bytes, '!', '~' - '!')) & inName) return unpacked;
        const Block lowered = addBytes(bytes, both(inRangeBytes(bytes, 'A', 'Z' - 'A'), broadcastByte(0x20)));
        const Block packed = both(lowered, loadBytes(keptBytesFor(name.length)));
        return PackedName{lowWord(packed), highWord(packed)};
    }
#endif
    return packedName(at, name.length);
}

// Whether the names at `a` and `b` in `text` (of `textLength` code units) are written alike, code
// unit for code unit: the cheap test that an end tag of the current node nearly always passes.
inline bool isWrittenAlike(const char16_t* text, [[maybe_unused]] std::size_t textLength, Range a, Range b) {
    if (a.length != b.length) return false;
#if HALVIK_SIMD
    if (a.length <= simd::blockUnits && textLength - a.location >= simd::blockUnits &&
        textLength - b.location >= simd::blockUnits) {
        const uint32_t same = simd::equalLanes(simd::load(text + a.location), simd::load(text + b.location));
        const uint32_t inName = (1u << (2 * a.length)) - 1;
        return (same & inName) == inName;
    }
#endif
    for (uint32_t i = 0; i < a.length; ++i) {
        if (text[a.location + i] != text[b.location + i]) return false;
    }
    return true;
}

}  // namespace halvik::scanner
