// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Private: the UTF-16 to UTF-8 encoding loop around a step that encodes eight units, shared by
// the sources built for each instruction set. Everything here has internal linkage, so that each
// source keeps a copy compiled for its own instructions and the linker never mixes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "halvik/chars/utf8.h"
#include "transcoding/transcode.h"

#include "simd/vectors.h"

namespace halvik::detail {
namespace {

constexpr std::size_t encodeBlockUnits = 16;
// The bytes a block step may write: 16 units of 3 bytes each, and the last 16-byte store of a
// step that starts 12 bytes before that end.
constexpr std::size_t encodeBlockRoom = 52;

#if HALVIK_SIMD
// The UTF-8 bytes of four code units in 32-bit lanes, none a surrogate: each lane holds its
// bytes in output order, and the masks tell which lanes are ASCII (1 byte) and which are below
// U+0800 (at most 2 bytes); the others take 3.
struct LaneBytes {
    simd::Block bytes, isAscii, isTwo;
};

inline LaneBytes laneBytes(simd::Block c) {
    using namespace simd;
    const Block low6 = broadcast32(0x3F);
    const Block last = both(c, low6);
    const Block middle = both(shiftRight32<6>(c), low6);
    const Block two = either(either(broadcast32(0x80C0), shiftRight32<6>(c)), shiftLeft32<8>(last));
    const Block three = either(either(broadcast32(0x8080E0), shiftRight32<12>(c)),
                               either(shiftLeft32<8>(middle), shiftLeft32<16>(last)));
    const Block isAscii = less32(c, broadcast32(0x80));
    const Block isTwo = less32(c, broadcast32(0x800));
    return {choose(isAscii, c, choose(isTwo, two, three)), isAscii, isTwo};
}

// Whether every lane of `block` is ASCII.
inline bool allAscii(simd::Block block) { return simd::laneMask(simd::lacking(block, 0xFF80)) == simd::allLanes; }

inline bool holdsSurrogate(simd::Block block) {
    return simd::equalLanes(simd::both(block, simd::broadcast(0xF800)), simd::broadcast(0xD800)) != 0;
}

// Copies the ASCII units at `source` to bytes, 32 per step, while a whole step is ASCII and
// fits into `n` (the smaller of the units left and the room). Returns the units copied.
inline std::size_t narrowAsciiRun(const char16_t* source, std::size_t n, uint8_t* destination) {
    using namespace simd;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const Block a = load(source + i), b = load(source + i + 8);
        const Block c = load(source + i + 16), e = load(source + i + 24);
        if (!allAscii(either(either(a, b), either(c, e)))) break;
        storeBytes(destination + i, narrowToBytes(a, b));
        storeBytes(destination + i + 16, narrowToBytes(c, e));
    }
    return i;
}

// Encodes the 16 units at `source` at once when they are ASCII, else each half of eight that
// holds no surrogate with `encodeEight(units, destination)`, which returns the bytes it wrote.
// Stops before the first half that holds a surrogate (returning {0, 0} when that is the first).
// Needs 16 readable units and encodeBlockRoom writable bytes.
template <class EncodeEight>
inline Transcoded encodeBlock(const char16_t* source, uint8_t* destination, EncodeEight encodeEight) {
    const simd::Block low = simd::load(source), high = simd::load(source + 8);
    if (allAscii(simd::either(low, high))) {
        simd::storeBytes(destination, simd::narrowToBytes(low, high));
        return {encodeBlockUnits, encodeBlockUnits};
    }
    if (holdsSurrogate(low)) return {};
    const std::size_t written = encodeEight(low, destination);
    if (holdsSurrogate(high)) return {8, written};
    return {encodeBlockUnits, written + encodeEight(high, destination + written)};
}
#endif

// UTF-16 to UTF-8 as detail::utf16ToUtf8 describes, blocks of 16 units through encodeBlock
// with `encodeEight` while they and their largest output fit.
template <class EncodeEight>
Transcoded encodeUtf8(const char16_t* source, std::size_t length, char* destination, std::size_t capacity,
                      [[maybe_unused]] EncodeEight encodeEight) {
    const std::u16string_view text(source, length);
    const char16_t* const end = source + length;
    auto* const begin = reinterpret_cast<uint8_t*>(destination);
    uint8_t* const destinationEnd = begin + capacity;
    const char16_t* s = source;
    uint8_t* d = begin;
    while (s < end) {
        const auto room = destinationEnd - d;
#if HALVIK_SIMD
        if (end - s >= static_cast<std::ptrdiff_t>(encodeBlockUnits) &&
            room >= static_cast<std::ptrdiff_t>(encodeBlockRoom)) {
            const Transcoded block = encodeBlock(s, d, encodeEight);
            s += block.read;
            d += block.written;
            if (block.written == encodeBlockUnits && block.read == encodeBlockUnits) {
                // An ASCII block: a longer run may follow.
                const auto units = static_cast<std::size_t>(end - s);
                const auto bytes = static_cast<std::size_t>(destinationEnd - d);
                const std::size_t run = narrowAsciiRun(s, units < bytes ? units : bytes, d);
                s += run;
                d += run;
            }
            if (block.read > 0) continue;
        }
#endif
        std::size_t next = static_cast<std::size_t>(s - source);
        const char32_t point = nextCodePoint(text, next);
        if (point >= 0xD800 && point <= 0xDFFF) break;  // a lone surrogate
        if (room < static_cast<std::ptrdiff_t>(utf8Length(point))) break;
        d += writeUtf8(point, reinterpret_cast<char*>(d));
        s = source + next;
    }
    return {static_cast<std::size_t>(s - source), static_cast<std::size_t>(d - begin)};
}

}  // namespace
}  // namespace halvik::detail
