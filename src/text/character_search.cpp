// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/character_search.h"

#include <algorithm>

#include "base/simd.h"
#include "halvik/chars/case_tables.h"
#include "simd/find_last.h"
#include "text/code_unit_set.h"

namespace halvik {
namespace {

using simd::noPosition;

// How many of the n code units at `text` equal `a` or `b` (pass a == b to count one value).
std::size_t countEither(const unichar* text, std::size_t n, unichar a, unichar b) {
    std::size_t count = 0;
    std::size_t i = 0;
#if HALVIK_SIMD
    // With a == b both comparisons mark the same lanes, and joining them with "or" still counts
    // each hit once.
    const simd::Block keyA = simd::broadcast(a), keyB = simd::broadcast(b);
    // Per-lane counters in 16 bits: emptied every 255 blocks at most, so no lane overflows.
    while (i + simd::blockUnits <= n) {
        simd::Block lanes = simd::zero();
        // Ends after whole blocks only: with blocks of 8 and 20 code units left, stop is i + 16
        // and the last 4 go to the scalar loop below.
        const std::size_t stop = i + simd::blockUnits * std::min<std::size_t>((n - i) / simd::blockUnits, 255);
        for (; i < stop; i += simd::blockUnits) {
            const simd::Block block = simd::load(text + i);
            lanes =
                simd::subtract(lanes, simd::either(simd::equal(block, keyA), simd::equal(block, keyB)));  // a hit is -1
        }
        char16_t sums[simd::blockUnits];
        simd::store(sums, lanes);
        // Each lane holds at most 255 here, and the total is kept in the wider count before the
        // lanes start again from zero.
        for (char16_t sum : sums) count += sum;
    }
#endif
    // Takes the rest that fills no block, or the whole text when there is no SIMD.
    for (; i < n; ++i) count += (text[i] == a || text[i] == b) ? 1u : 0u;
    return count;
}

// The index of the first of the n code units at `text` equal to `a`, or noPosition.
std::size_t findFirst(const unichar* text, std::size_t n, unichar a) {
    std::size_t i = 0;
#if HALVIK_SIMD
    const simd::Block key = simd::broadcast(a);
    // A block is loaded only when it lies wholly inside the text, so nothing behind the n code
    // units is read.
    for (; i + simd::blockUnits <= n; i += simd::blockUnits) {
        // Blocks are visited in ascending order, so the lowest marked lane of the first block with
        // a hit is the first match overall.
        if (const uint32_t mask = simd::equalLanes(simd::load(text + i), key)) return i + simd::firstLane(mask);
    }
#endif
    for (; i < n; ++i)
        if (text[i] == a) return i;
    return noPosition;
}

// Sets up to this size are searched by comparing blocks with each member (findFirstOfFew).
constexpr std::size_t fewMembers = 8;

// The index of the first of the n code units at `text` that equals a code unit of `members`
// (at most fewMembers of them), or noPosition.
std::size_t findFirstOfFew(const unichar* text, std::size_t n, std::u16string_view members) {
    std::size_t i = 0;
#if HALVIK_SIMD
    simd::Block keys[fewMembers];
    // The bound keeps the writes inside keys; callers must still pass no more than fewMembers,
    // since the block loop compares with these keys alone.
    const std::size_t m = std::min(members.size(), fewMembers);
    for (std::size_t k = 0; k < m; ++k) keys[k] = simd::broadcast(members[k]);
    for (; i + simd::blockUnits <= n; i += simd::blockUnits) {
        const simd::Block block = simd::load(text + i);
        // Reads keys[0] without looking at m, so members must not be empty; findOneOf returns
        // before calling when the set is.
        simd::Block hit = simd::equal(block, keys[0]);
        for (std::size_t k = 1; k < m; ++k) hit = simd::either(hit, simd::equal(block, keys[k]));
        if (const uint32_t mask = simd::laneMask(hit)) return i + simd::firstLane(mask);
    }
#endif
    for (; i < n; ++i)
        if (members.find(text[i]) != std::u16string_view::npos) return i;
    return noPosition;
}

// The one or two code units that count as a match for the character searched for.
struct CaseKeys {
    unichar upper;
    unichar lower;  // equal to upper when there is only one key
};

// The lower key is derived from the upper one, not from the character, so 'a' and 'A' both give
// {'A', 'a'}. A character without case, such as '7', gives the same key twice, which lets the find
// functions skip their second search.
CaseKeys caseKeys(unichar character, bool caseInsensitive) {
    if (!caseInsensitive) return {character, character};
    const unichar upper = toUpper(character);
    return {upper, toLower(upper)};
}

// Turns a position counted from offset into an index into the whole text: position 2 with offset 5
// gives 7. The sentinel is tested first, because after adding the offset it could no longer be
// recognized.
uint32_t indexOrNotFound(std::size_t position, std::size_t offset) {
    return position == noPosition ? NotFound : static_cast<uint32_t>(offset + position);
}

// The first position at or after `from` whose code unit `matches` accepts.
template <typename Matches>
uint32_t findFirstMatching(std::u16string_view text, std::size_t from, Matches matches) {
    // Counts from the start of the whole text, so the result is already a text index and needs no
    // indexOrNotFound.
    for (std::size_t i = from; i < text.size(); ++i)
        if (matches(text[i])) return static_cast<uint32_t>(i);
    return NotFound;
}

}  // namespace

uint32_t countCharacter(std::u16string_view text, unichar character, uint32_t startAt, bool caseInsensitive) noexcept {
    // Covers the empty text too, and keeps the subtraction below from wrapping around.
    if (startAt >= text.size()) return 0;
    const CaseKeys keys = caseKeys(character, caseInsensitive);
    return static_cast<uint32_t>(countEither(text.data() + startAt, text.size() - startAt, keys.upper, keys.lower));
}

uint32_t countCharacter(std::u16string_view text, unichar character, bool caseInsensitive) noexcept {
    return countCharacter(text, character, 0, caseInsensitive);
}

uint32_t countCharacter(std::u16string_view text, unichar character) noexcept {
    return countCharacter(text, character, 0, false);
}

uint32_t findCharacter(std::u16string_view text, unichar character, uint32_t startAt, bool caseInsensitive) noexcept {
    // From here on at least one code unit is left to search, and positions are relative to startAt
    // until indexOrNotFound adds it back.
    if (startAt >= text.size()) return NotFound;
    const unichar* from = text.data() + startAt;
    const std::size_t n = text.size() - startAt;
    const CaseKeys keys = caseKeys(character, caseInsensitive);
    const std::size_t upper = findFirst(from, n, keys.upper);
    if (upper != noPosition || keys.lower == keys.upper) return indexOrNotFound(upper, startAt);
    return indexOrNotFound(findFirst(from, n, keys.lower), startAt);
}

uint32_t findCharacter(std::u16string_view text, unichar character, bool caseInsensitive) noexcept {
    return findCharacter(text, character, 0, caseInsensitive);
}

uint32_t findCharacter(std::u16string_view text, unichar character) noexcept {
    return findCharacter(text, character, 0, false);
}

// Searches backwards; startAt is the last index that may match, not the end of a range.
uint32_t findLastCharacter(std::u16string_view text, unichar character, uint32_t startAt,
                           bool caseInsensitive) noexcept {
    // Must come first: size() - 1 would wrap around for an empty text.
    if (text.empty()) return NotFound;
    // Turns the inclusive index into a count and limits it to the text: for 5 code units, startAt
    // 2 gives 3 and startAt 9 gives 5.
    const std::size_t n = std::min<std::size_t>(startAt, text.size() - 1) + 1;
    const CaseKeys keys = caseKeys(character, caseInsensitive);
    // The searched part begins at index 0, so a position found is already a text index and the
    // offset passed on is 0.
    const std::size_t upper = simd::findLast(text.data(), n, keys.upper);
    if (upper != noPosition || keys.lower == keys.upper) return indexOrNotFound(upper, 0);
    return indexOrNotFound(simd::findLast(text.data(), n, keys.lower), 0);
}

uint32_t findLastCharacter(std::u16string_view text, unichar character, bool caseInsensitive) noexcept {
    // NotFound serves as a start beyond the text, which the full form lowers to the last index.
    return findLastCharacter(text, character, NotFound, caseInsensitive);
}

uint32_t findLastCharacter(std::u16string_view text, unichar character) noexcept {
    return findLastCharacter(text, character, NotFound, false);
}

// Chooses the search by the set: a few members are compared block by block, larger sets are looked
// up per code unit, and a search ignoring case is always done per code unit through the case
// tables.
uint32_t findOneOf(std::u16string_view text, std::optional<std::u16string_view> set, uint32_t startAt,
                   bool caseInsensitive) noexcept {
    // A missing set and an empty one both match nothing. Later steps rely on this, as
    // findFirstOfFew needs at least one member.
    if (!set || set->empty() || startAt >= text.size()) return NotFound;
    if (!caseInsensitive && set->size() <= fewMembers)
        return indexOrNotFound(findFirstOfFew(text.data() + startAt, text.size() - startAt, *set), startAt);
    // Built once for the whole search, so that the cost per code unit does not depend on how many
    // members the set has.
    const detail::CodeUnitSet members(*set);
    if (!caseInsensitive) {
        // Here code units from 256 up are turned away by the comparison alone, without a look-up
        // in the set.
        if (members.onlyLatin1())
            return findFirstMatching(text, startAt, [&](unichar c) { return c < 256 && members.contains(c); });
        return findFirstMatching(text, startAt, [&](unichar c) { return members.contains(c); });
    }
    // Fetched once before the loop, which then only indexes them.
    const unichar* upper = initUpperCharsTable();
    const unichar* lower = initLowerCharsTable();
    // When the lower key equals the upper key, testing it again changes nothing.
    return findFirstMatching(text, startAt, [&](unichar c) {
        // The text is folded, not the set: for 'A' against a set holding just 'a', the upper key
        // 'A' is no member but its lower partner 'a' is, so it matches.
        const unichar upperKey = upper[c];
        return members.contains(upperKey) || members.contains(lower[upperKey]);
    });
}

uint32_t findOneOf(std::u16string_view text, std::optional<std::u16string_view> set, bool caseInsensitive) noexcept {
    return findOneOf(text, set, 0, caseInsensitive);
}

uint32_t findOneOf(std::u16string_view text, std::optional<std::u16string_view> set) noexcept {
    return findOneOf(text, set, 0, false);
}

}  // namespace halvik
