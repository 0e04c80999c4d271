// Private: the UTF-16 to UTF-8 encoding loop around a step that encodes eight units, shared by
// the sources built for each instruction set. Everything here has internal linkage, so that each
// source keeps a copy compiled for its own instructions and the linker never mixes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transcoding/transcode.h"

#include "simd/vectors.h"

namespace halvik::detail {
namespace {

constexpr std::size_t encodeBlockUnits = 16;
// The bytes a block step may write: 16 units of 3 bytes each, and the last 16-byte store of a
// step that starts 12 bytes before that end.
constexpr std::size_t encodeBlockRoom = 52;

constexpr bool isLead(uint32_t unit) { return unit >= 0xD800u && unit <= 0xDBFFu; }
constexpr bool isTrail(uint32_t unit) { return unit >= 0xDC00u && unit <= 0xDFFFu; }

#if HALVIK_SIMD
// The UTF-8 bytes of four code units in 32-bit lanes, none a surrogate: each lane holds its
// bytes in output order, and the masks tell which lanes are ASCII (1 byte) and which are below
// U+0800 (at most 2 bytes); the others take 3.
struct LaneBytes {
    __m128i bytes, isAscii, isTwo;
};

inline LaneBytes laneBytes(__m128i c) {
    const __m128i low6 = _mm_set1_epi32(0x3F);
    const __m128i last = _mm_and_si128(c, low6);
    const __m128i middle = _mm_and_si128(_mm_srli_epi32(c, 6), low6);
    const __m128i two =
        _mm_or_si128(_mm_or_si128(_mm_set1_epi32(0x80C0), _mm_srli_epi32(c, 6)), _mm_slli_epi32(last, 8));
    const __m128i three = _mm_or_si128(_mm_or_si128(_mm_set1_epi32(0x8080E0), _mm_srli_epi32(c, 12)),
                                       _mm_or_si128(_mm_slli_epi32(middle, 8), _mm_slli_epi32(last, 16)));
    const __m128i isAscii = _mm_cmplt_epi32(c, _mm_set1_epi32(0x80));
    const __m128i isTwo = _mm_cmplt_epi32(c, _mm_set1_epi32(0x800));
    const __m128i multi = _mm_or_si128(_mm_and_si128(isTwo, two), _mm_andnot_si128(isTwo, three));
    return {_mm_or_si128(_mm_and_si128(isAscii, c), _mm_andnot_si128(isAscii, multi)), isAscii, isTwo};
}

inline __m128i load(const char16_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// Whether every lane of `block` is ASCII.
inline bool allAscii(__m128i block) {
    const __m128i notAscii = _mm_and_si128(block, _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(notAscii, _mm_setzero_si128())) == 0xFFFF;
}

inline bool holdsSurrogate(__m128i block) {
    const __m128i top5 = _mm_and_si128(block, _mm_set1_epi16(static_cast<short>(0xF800)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(top5, _mm_set1_epi16(static_cast<short>(0xD800)))) != 0;
}

// Copies the ASCII units at `source` to bytes, 32 per step, while a whole step is ASCII and
// fits into `n` (the smaller of the units left and the room). Returns the units copied.
inline std::size_t narrowAsciiRun(const char16_t* source, std::size_t n, uint8_t* destination) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m128i a = load(source + i), b = load(source + i + 8);
        const __m128i c = load(source + i + 16), e = load(source + i + 24);
        if (!allAscii(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, e)))) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i + 16), _mm_packus_epi16(c, e));
    }
    return i;
}

// Encodes the 16 units at `source` at once when they are ASCII, else each half of eight that
// holds no surrogate with `encodeEight(units, destination)`, which returns the bytes it wrote.
// Stops before the first half that holds a surrogate (returning {0, 0} when that is the first).
// Needs 16 readable units and encodeBlockRoom writable bytes.
template <class EncodeEight>
inline Transcoded encodeBlock(const char16_t* source, uint8_t* destination, EncodeEight encodeEight) {
    const __m128i low = load(source), high = load(source + 8);
    if (allAscii(_mm_or_si128(low, high))) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm_packus_epi16(low, high));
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
    const char16_t* const end = source + length;
    auto* const begin = reinterpret_cast<uint8_t*>(destination);
    uint8_t* const destinationEnd = begin + capacity;
    const char16_t* s = source;
    uint8_t* d = begin;
    while (s < end) {
        const uint32_t c = *s;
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
        if (c < 0x80) {
            if (room < 1) break;
            *d++ = static_cast<uint8_t>(c);
            s += 1;
        } else if (c < 0x800) {
            if (room < 2) break;
            d[0] = static_cast<uint8_t>(0xC0u | (c >> 6));
            d[1] = static_cast<uint8_t>(0x80u | (c & 0x3Fu));
            d += 2;
            s += 1;
        } else if (!isLead(c) && !isTrail(c)) {
            if (room < 3) break;
            d[0] = static_cast<uint8_t>(0xE0u | (c >> 12));
            d[1] = static_cast<uint8_t>(0x80u | ((c >> 6) & 0x3Fu));
            d[2] = static_cast<uint8_t>(0x80u | (c & 0x3Fu));
            d += 3;
            s += 1;
        } else {
            if (!isLead(c) || end - s < 2 || !isTrail(s[1]) || room < 4) break;
            const uint32_t scalar = 0x10000u + ((c - 0xD800u) << 10) + (s[1] - 0xDC00u);
            d[0] = static_cast<uint8_t>(0xF0u | (scalar >> 18));
            d[1] = static_cast<uint8_t>(0x80u | ((scalar >> 12) & 0x3Fu));
            d[2] = static_cast<uint8_t>(0x80u | ((scalar >> 6) & 0x3Fu));
            d[3] = static_cast<uint8_t>(0x80u | (scalar & 0x3Fu));
            d += 4;
            s += 2;
        }
    }
    return {static_cast<std::size_t>(s - source), static_cast<std::size_t>(d - begin)};
}

}  // namespace
}  // namespace halvik::detail
