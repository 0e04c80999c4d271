// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// UTF-16 to UTF-8 with SSSE3 byte shuffles: eight units beyond ASCII are encoded in their
// lanes and packed together by one shuffle per lane group, without a store per unit. Built
// with SSSE3 enabled for this source alone; transcode.cpp calls it only on processors that
// have SSSE3.
#include <array>

#include "transcoding/utf16_to_utf8.h"

#include "simd/vectors.h"

namespace halvik::detail {
namespace {

// A shuffle that packs the bytes of a group of lanes, and the number of bytes it keeps.
struct PackRow {
    std::array<uint8_t, 16> order{};
    uint8_t length = 0;
};

// The 256 rows of a table: row `masks` keeps, lane after lane, the byte positions that
// `keep(masks, lane, row)` appends. Unused positions pick nothing (0x80 shuffles in a zero).
template <class Keep>
constexpr std::array<PackRow, 256> packRows(unsigned lanes, Keep keep) {
    std::array<PackRow, 256> rows{};
    for (unsigned masks = 0; masks < rows.size(); ++masks) {
        rows[masks].order.fill(0x80);
        for (unsigned lane = 0; lane < lanes; ++lane) keep(masks, lane, rows[masks]);
    }
    return rows;
}

constexpr void append(PackRow& row, unsigned position) { row.order[row.length++] = static_cast<uint8_t>(position); }

// Rows for eight units below U+0800, each in a 16-bit lane as [10xxxxxx, 110xxxxx] or [ASCII, 0],
// by the mask of the ASCII lanes: the lead byte then the other of a two-byte lane, the low byte
// alone of an ASCII lane.
constexpr auto twoByteRows = packRows(8, [](unsigned ascii, unsigned lane, PackRow& row) {
    if (((ascii >> lane) & 1u) == 0) append(row, 2 * lane + 1);
    append(row, 2 * lane);
});

// Rows for four units in 32-bit lanes holding their bytes in output order (LaneBytes), by the
// masks of the ASCII lanes (low four bits) and of the lanes below U+0800 (high four bits).
constexpr auto laneGroupRows = packRows(4, [](unsigned masks, unsigned lane, PackRow& row) {
    const unsigned length = ((masks >> lane) & 1u) ? 1 : ((masks >> (lane + 4)) & 1u) ? 2 : 3;
    for (unsigned k = 0; k < length; ++k) append(row, 4 * lane + k);
});

inline std::size_t storePacked(simd::Block bytes, const PackRow& row, uint8_t* destination) {
    simd::storeBytes(destination, simd::shuffleBytes(bytes, simd::loadBytes(row.order.data())));
    return row.length;
}

// Encodes four units in 32-bit lanes, none a surrogate; writes 16 bytes, keeps at most 12.
inline std::size_t encodeLaneGroup(simd::Block units, uint8_t* destination) {
    const LaneBytes lanes = laneBytes(units);
    const uint32_t ascii = simd::laneMask32(lanes.isAscii);
    const uint32_t two = simd::laneMask32(lanes.isTwo);
    return storePacked(lanes.bytes, laneGroupRows[ascii | (two << 4)], destination);
}

// Encodes eight units, none a surrogate; writes at most 28 bytes, keeps at most 24.
inline std::size_t encodeEightByShuffles(simd::Block units, uint8_t* destination) {
    using namespace simd;
    const Block isAscii = lacking(units, 0xFF80);
    const Block isTwo = lacking(units, 0xF800);
    if (laneMask(isTwo) == allLanes) {
        // [10xxxxxx, 110xxxxx]: the low six bits, and the next five moved into the high byte.
        const Block two = either(either(both(shiftLeft<2>(units), broadcast(0x1F00)), both(units, broadcast(0x3F))),
                                 broadcast(0xC080));
        return storePacked(choose(isAscii, units, two), twoByteRows[unitMask(isAscii, zero())], destination);
    }
    const std::size_t written = encodeLaneGroup(widenLowUnits(units), destination);
    return written + encodeLaneGroup(widenHighUnits(units), destination + written);
}

}  // namespace

Transcoded utf16ToUtf8WithShuffles(const char16_t* source, std::size_t length, char* destination,
                                   std::size_t capacity) {
    return encodeUtf8(source, length, destination, capacity,
                      [](simd::Block units, uint8_t* at) { return encodeEightByShuffles(units, at); });
}

}  // namespace halvik::detail
