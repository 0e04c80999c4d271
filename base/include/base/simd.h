// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The vocabulary of the vector kernels of the library and the scanner, eight UTF-16 code units
// (one 16-byte block) per step. HALVIK_SIMD is 1 where the processor has SSE2 and the build has
// not turned vectors off (the HALVIK_NO_SIMD option, defined for every target that links the
// base); every kernel keeps a scalar loop, which then does all the work, so that build compiles
// and tests the scalar paths. Besides code units, a block holds 16 bytes (tag names packed into
// bytes); the bitwise operations (either, both, bothUnless, choose) serve both lane widths.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && !defined(HALVIK_NO_SIMD)
#define HALVIK_SIMD 1
#include <emmintrin.h>
#else
#define HALVIK_SIMD 0
#endif

#if HALVIK_SIMD
namespace halvik::simd {
// Internal linkage: a source built for more instructions would keep its own copies, which the
// linker then never hands to code that must run without them.
namespace {

using Block = __m128i;

// Code units in one block.
inline constexpr std::size_t blockUnits = 8;
// The lane mask (see laneMask) of a block whose every lane is set.
inline constexpr uint32_t allLanes = 0xFFFF;

inline Block load(const char16_t* at) { return _mm_loadu_si128(reinterpret_cast<const Block*>(at)); }
inline void store(char16_t* at, Block block) { _mm_storeu_si128(reinterpret_cast<Block*>(at), block); }
inline Block broadcast(char16_t value) { return _mm_set1_epi16(static_cast<short>(value)); }
inline Block zero() { return _mm_setzero_si128(); }
inline Block add(Block a, Block b) { return _mm_add_epi16(a, b); }
inline Block subtract(Block a, Block b) { return _mm_sub_epi16(a, b); }

// All ones in the lanes where a and b are equal.
inline Block equal(Block a, Block b) { return _mm_cmpeq_epi16(a, b); }
// All ones in the lanes where `block` lies in low..low + span; below low wraps to large values.
inline Block inRange(Block block, Block low, Block span) {
    return equal(_mm_subs_epu16(subtract(block, low), span), zero());
}
inline Block inRange(Block block, char16_t low, char16_t span) {
    return inRange(block, broadcast(low), broadcast(span));
}
inline Block either(Block a, Block b) { return _mm_or_si128(a, b); }
inline Block both(Block a, Block b) { return _mm_and_si128(a, b); }
// All ones in the lanes of `block` above `low` and below `high`, compared as signed: for lanes
// known to be below U+8000, one instruction shorter than inRange.
inline Block between(Block block, char16_t low, char16_t high) {
    return both(_mm_cmpgt_epi16(block, broadcast(low)), _mm_cmplt_epi16(block, broadcast(high)));
}
// The lanes of `a` with those set in `unless` cleared.
inline Block bothUnless(Block a, Block unless) { return _mm_andnot_si128(unless, a); }
// All ones in the lanes that have none of `bits` set: lacking(block, 0xFF80) finds ASCII.
inline Block lacking(Block block, char16_t bits) { return equal(both(block, broadcast(bits)), zero()); }
// `a` where `select` is set, else `b`.
inline Block choose(Block select, Block a, Block b) {
    return _mm_or_si128(_mm_and_si128(select, a), _mm_andnot_si128(select, b));
}

// The top bit of each of the 16 bytes: byte k is bit k.
inline uint32_t topBits(Block bytes) { return static_cast<uint32_t>(_mm_movemask_epi8(bytes)); }
// Two bits per lane, set where the lane is all ones; lane k is bits 2k and 2k + 1.
inline uint32_t laneMask(Block lanes) { return topBits(lanes); }
inline uint32_t equalLanes(Block a, Block b) { return laneMask(equal(a, b)); }
// One bit per lane of two blocks of all-ones or all-zeros lanes: lane k of `low` is bit k, lane k
// of `high` bit 8 + k.
inline uint32_t unitMask(Block low, Block high) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}
// The first and the last lane set in a lane mask that is not zero.
// (Halved as unsigned: the bit index is never negative, and no sign extension is needed.)
inline std::size_t firstLane(uint32_t mask) { return static_cast<unsigned>(__builtin_ctz(mask)) / 2; }
inline std::size_t lastLane(uint32_t mask) { return static_cast<unsigned>(31 - __builtin_clz(mask)) / 2; }

// Bytes: 16 a block.
inline Block loadBytes(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const Block*>(at)); }
// The code units of `low` then of `high` as 16 bytes: those up to U+00FF as they are, those up to
// U+7FFF as 0xFF and the rest (negative as signed) as 0.
inline Block narrowToBytes(Block low, Block high) { return _mm_packus_epi16(low, high); }
inline Block broadcastByte(uint8_t value) { return _mm_set1_epi8(static_cast<char>(value)); }
inline Block addBytes(Block a, Block b) { return _mm_add_epi8(a, b); }
// All ones in the bytes that lie in low..low + span; below low wraps to large values.
inline Block inRangeBytes(Block bytes, uint8_t low, uint8_t span) {
    return _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(bytes, broadcastByte(low)), broadcastByte(span)), zero());
}
// The first and the last eight bytes as a word each, the first byte lowest.
inline uint64_t lowWord(Block bytes) { return static_cast<uint64_t>(_mm_cvtsi128_si64(bytes)); }
inline uint64_t highWord(Block bytes) { return lowWord(_mm_unpackhi_epi64(bytes, bytes)); }

}  // namespace
}  // namespace halvik::simd
#endif
