// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// UTF-8 <-> UTF-16 and the single-byte codecs: ASCII runs 16 or 32 code units at a time with
// SSE2 (always present on x86-64), portable scalar code elsewhere. Beyond ASCII, decoding goes
// one character at a time and encoding eight units at a time (utf16_to_utf8.h), with SSSE3
// shuffles where the processor has them.
#include "transcoding/transcode.h"
#include "transcoding/utf16_to_utf8.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "halvik/chars/utf16.h"
#include "simd/vectors.h"

namespace halvik::detail {
namespace {

constexpr std::size_t blockSize = 16;

constexpr bool isContinuation(uint32_t byte) { return (byte & 0xC0u) == 0x80u; }

// Widens the ASCII bytes at `source` into units, 32 per step, while a whole step is ASCII and
// fits into `n` (the smaller of the bytes left and the room). Returns the bytes widened.
inline std::size_t widenAsciiRun([[maybe_unused]] const uint8_t* source, [[maybe_unused]] std::size_t n,
                                 [[maybe_unused]] char16_t* destination) {
    std::size_t i = 0;
#if HALVIK_SIMD
    for (; i + 32 <= n; i += 32) {
        const simd::Block a = simd::loadBytes(source + i);
        const simd::Block b = simd::loadBytes(source + i + 16);
        if (simd::topBits(simd::either(a, b)) != 0) break;
        simd::store(destination + i, simd::widenLowBytes(a));
        simd::store(destination + i + 8, simd::widenHighBytes(a));
        simd::store(destination + i + 16, simd::widenLowBytes(b));
        simd::store(destination + i + 24, simd::widenHighBytes(b));
    }
#endif
    return i;
}

// Widens 16 bytes into 16 code units and returns how many of them, from the first, are ASCII.
// Needs 16 readable bytes and 16 writable units.
inline std::size_t widenAsciiBlock(const uint8_t* source, char16_t* destination) {
#if HALVIK_SIMD
    const simd::Block bytes = simd::loadBytes(source);
    simd::store(destination, simd::widenLowBytes(bytes));
    simd::store(destination + 8, simd::widenHighBytes(bytes));
    const uint32_t nonAscii = simd::topBits(bytes);
    return nonAscii == 0 ? blockSize : static_cast<std::size_t>(__builtin_ctz(nonAscii));
#else
    for (std::size_t half = 0; half < blockSize; half += 8) {
        uint64_t word;
        std::memcpy(&word, source + half, 8);
        for (std::size_t i = 0; i < 8; ++i) destination[half + i] = source[half + i];
        const uint64_t nonAscii = word & 0x8080808080808080u;
        if (nonAscii != 0) return half + static_cast<std::size_t>(__builtin_ctzll(nonAscii)) / 8;
    }
    return blockSize;
#endif
}

// Narrows 16 code units into 16 bytes and returns how many of them, from the first, are ASCII
// (the bytes after those are meaningless). Needs 16 readable units and 16 writable bytes.
inline std::size_t narrowAsciiBlock(const char16_t* source, uint8_t* destination) {
#if HALVIK_SIMD
    const simd::Block low = simd::load(source);
    const simd::Block high = simd::load(source + 8);
    simd::storeBytes(destination, simd::narrowToBytes(low, high));
    const uint32_t ascii = simd::unitMask(simd::lacking(low, 0xFF80), simd::lacking(high, 0xFF80));
    return ascii == 0xFFFFu ? blockSize : static_cast<std::size_t>(__builtin_ctz(~ascii));
#else
    for (std::size_t i = 0; i < blockSize; ++i) {
        if (source[i] >= 0x80) return i;
        destination[i] = static_cast<uint8_t>(source[i]);
    }
    return blockSize;
#endif
}

#if HALVIK_SIMD
// Encodes eight units, none a surrogate, without branching on their lengths: the bytes of each
// are stored whole from their 32-bit lane, the position advancing by the length only. Writes at
// most 28 bytes; returns the number kept (at most 24).
inline std::size_t encodeEightByLanes(simd::Block units, uint8_t* destination) {
    uint8_t* d = destination;
    for (const simd::Block c : {simd::widenLowUnits(units), simd::widenHighUnits(units)}) {
        const LaneBytes lanes = laneBytes(c);
        // 3 - 1 for ASCII - 1 for below 0x800: the masks are -1 where they hold.
        const simd::Block lengths = simd::add32(simd::broadcast32(3), simd::add32(lanes.isAscii, lanes.isTwo));
        alignas(16) uint32_t laneBytes[4];
        alignas(16) uint32_t laneLengths[4];
        simd::store32(laneBytes, lanes.bytes);
        simd::store32(laneLengths, lengths);
        // x86 is little-endian: a lane's first byte lands first; the next lane overwrites the rest.
        for (std::size_t i = 0; i < 4; ++i) {
            std::memcpy(d, &laneBytes[i], 4);
            d += laneLengths[i];
        }
    }
    return static_cast<std::size_t>(d - destination);
}
#endif

}  // namespace

Transcoded utf8ToUtf16(const char* source, std::size_t length, char16_t* destination, std::size_t capacity) {
    const auto* const begin = reinterpret_cast<const uint8_t*>(source);
    const uint8_t* const end = begin + length;
    char16_t* const destinationEnd = destination + capacity;
    const uint8_t* s = begin;
    char16_t* d = destination;
    while (s < end) {
        const uint32_t lead = *s;
        const auto available = end - s;
        if (lead < 0x80) {
            // A lone ASCII byte between others (a space between words) is cheaper on its own.
            if (available >= static_cast<std::ptrdiff_t>(blockSize) &&
                destinationEnd - d >= static_cast<std::ptrdiff_t>(blockSize) && s[1] < 0x80) {
                const auto room = static_cast<std::size_t>(destinationEnd - d);
                const std::size_t run = widenAsciiRun(s, std::min(static_cast<std::size_t>(available), room), d);
                s += run;
                d += run;
                while (end - s >= static_cast<std::ptrdiff_t>(blockSize) &&
                       destinationEnd - d >= static_cast<std::ptrdiff_t>(blockSize)) {
                    const std::size_t ascii = widenAsciiBlock(s, d);
                    s += ascii;
                    d += ascii;
                    if (ascii < blockSize) break;
                }
                continue;
            }
            if (d == destinationEnd) break;
            *d++ = static_cast<char16_t>(lead);
            s += 1;
        } else if (lead < 0xE0) {
            if (lead < 0xC2 || available < 2 || !isContinuation(s[1]) || d == destinationEnd) break;
            *d++ = static_cast<char16_t>(((lead & 0x1Fu) << 6) | (s[1] & 0x3Fu));
            s += 2;
        } else if (lead < 0xF0) {
            if (available < 3 || !isContinuation(s[1]) || !isContinuation(s[2])) break;
            const uint32_t c = ((lead & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) || d == destinationEnd) break;
            *d++ = static_cast<char16_t>(c);
            s += 3;
        } else {
            if (lead > 0xF4 || available < 4 || !isContinuation(s[1]) || !isContinuation(s[2]) || !isContinuation(s[3]))
                break;
            const uint32_t c = ((lead & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
            if (c < 0x10000 || c > 0x10FFFF || destinationEnd - d < 2) break;
            d[0] = static_cast<char16_t>(0xD7C0u + (c >> 10));  // 0xD800 + ((c - 0x10000) >> 10)
            d[1] = static_cast<char16_t>(0xDC00u + (c & 0x3FFu));
            d += 2;
            s += 4;
        }
    }
    return {static_cast<std::size_t>(s - begin), static_cast<std::size_t>(d - destination)};
}

Utf8Encoder bestUtf8Encoder() noexcept {
#if HALVIK_SIMD && defined(__x86_64__)
    static const Utf8Encoder best = __builtin_cpu_supports("ssse3") ? Utf8Encoder::shuffles : Utf8Encoder::baseline;
    return best;
#else
    return Utf8Encoder::baseline;
#endif
}

Transcoded utf16ToUtf8With(Utf8Encoder encoder, const char16_t* source, std::size_t length, char* destination,
                           std::size_t capacity) {
#if HALVIK_SIMD && defined(__x86_64__)
    if (encoder == Utf8Encoder::shuffles) return utf16ToUtf8WithShuffles(source, length, destination, capacity);
#else
    (void)encoder;
#endif
#if HALVIK_SIMD
    return encodeUtf8(source, length, destination, capacity,
                      [](simd::Block units, uint8_t* at) { return encodeEightByLanes(units, at); });
#else
    return encodeUtf8(source, length, destination, capacity, nullptr);
#endif
}

Transcoded utf16ToUtf8(const char16_t* source, std::size_t length, char* destination, std::size_t capacity) {
    return utf16ToUtf8With(bestUtf8Encoder(), source, length, destination, capacity);
}

void latin1ToUtf16(const char* source, std::size_t length, char16_t* destination) {
    const auto* s = reinterpret_cast<const uint8_t*>(source);
    std::size_t i = 0;
#if HALVIK_SIMD
    for (; i + blockSize <= length; i += blockSize) {
        const simd::Block bytes = simd::loadBytes(s + i);
        simd::store(destination + i, simd::widenLowBytes(bytes));
        simd::store(destination + i + 8, simd::widenHighBytes(bytes));
    }
#endif
    for (; i < length; ++i) destination[i] = s[i];
}

namespace {

// ISO 8859-16 (Latin 10): bytes below 0xA0 are the code units of the same value.
constexpr std::array<char16_t, 96> latin10FromA0{
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD,
    0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB,
    0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9,
    0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107,
    0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// The byte of every code unit that ISO 8859-16 holds at 0xA0 or above, 0 for the others.
constexpr auto latin10ByUnit = [] {
    std::array<uint8_t, 0x20AD> bytes{};
    for (std::size_t i = 0; i < latin10FromA0.size(); ++i) bytes[latin10FromA0[i]] = static_cast<uint8_t>(0xA0 + i);
    return bytes;
}();

// The byte of code unit c in the encoding, or -1.
inline int singleByteOf(SingleByte encoding, char16_t c) {
    switch (encoding) {
        case SingleByte::ASCII: return c < 0x80 ? c : -1;
        case SingleByte::ISOLatin1: return c < 0x100 ? c : -1;
        case SingleByte::ISOLatin10:
            if (c < 0xA0) return c;
            return c < latin10ByUnit.size() && latin10ByUnit[c] != 0 ? latin10ByUnit[c] : -1;
    }
    return -1;
}

}  // namespace

Transcoded singleByteToUtf16(SingleByte encoding, const char* source, std::size_t length, char16_t* destination,
                             std::size_t capacity) {
    const std::size_t count = length < capacity ? length : capacity;
    const auto* s = reinterpret_cast<const uint8_t*>(source);
    switch (encoding) {
        case SingleByte::ASCII: {
            std::size_t i = 0;
            while (i < count) {
                if (count - i >= blockSize) {
                    const std::size_t ascii = widenAsciiBlock(s + i, destination + i);
                    i += ascii;
                    if (ascii == blockSize) continue;
                }
                if (s[i] >= 0x80) break;
                destination[i] = s[i];
                ++i;
            }
            return {i, i};
        }
        case SingleByte::ISOLatin1: latin1ToUtf16(source, count, destination); break;
        case SingleByte::ISOLatin10:
            for (std::size_t i = 0; i < count; ++i) destination[i] = s[i] < 0xA0 ? s[i] : latin10FromA0[s[i] - 0xA0u];
            break;
    }
    return {count, count};
}

std::size_t utf16ToSingleByte(SingleByte encoding, const char16_t* source, std::size_t length, char* destination,
                              char substitute) {
    auto* const d = reinterpret_cast<uint8_t*>(destination);
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < length) {
        // Every written byte stands for at least one code unit, so a block always fits.
        if (length - i >= blockSize) {
            const std::size_t ascii = narrowAsciiBlock(source + i, d + written);
            i += ascii;
            written += ascii;
            if (ascii == blockSize) continue;
        }
        const int byte = singleByteOf(encoding, source[i]);
        if (byte >= 0) {
            d[written++] = static_cast<uint8_t>(byte);
            i += 1;
        } else {
            d[written++] = static_cast<uint8_t>(substitute);
            const bool pair = isLeadSurrogate(source[i]) && i + 1 < length && isTrailSurrogate(source[i + 1]);
            i += pair ? 2 : 1;
        }
    }
    return written;
}

}  // namespace halvik::detail
