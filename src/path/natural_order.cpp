// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/path/natural_order.h"

#include "base/ascii.h"
#include "base/simd.h"
#include "halvik/chars/case_tables.h"
#include "path/separators.h"

#include <algorithm>
#include <atomic>
#include <bit>

namespace halvik {
namespace {

#if HALVIK_SIMD
// `block` with the ASCII capitals 'A'..'Z' turned into small letters; other lanes unchanged.
inline simd::Block asciiLowercased(simd::Block block) {
    return simd::add(block, simd::both(simd::inRange(block, u'A', 25), simd::broadcast(0x20)));
}
#endif

// The length of the common start of the n code units at a and at b: code units that are equal,
// or, with `asciiCaseBlind`, ASCII letters that differ only in case. A block at a time, then one
// by one.
template <bool asciiCaseBlind>
inline std::size_t commonStart(const unichar* a, const unichar* b, std::size_t n) {
    std::size_t i = 0;
#if HALVIK_SIMD
    const auto equalAt = [a, b](std::size_t at) {
        const simd::Block blockA = simd::load(a + at), blockB = simd::load(b + at);
        return asciiCaseBlind ? simd::equalLanes(asciiLowercased(blockA), asciiLowercased(blockB))
                              : simd::equalLanes(blockA, blockB);
    };
    for (; i + simd::blockUnits <= n; i += simd::blockUnits) {
        const uint32_t equal = equalAt(i);
        if (equal != simd::allLanes) return i + simd::firstLane(~equal);
    }
    // The last block ends at n and overlaps the ones before, whose code units are known equal.
    if (i < n && n >= simd::blockUnits) {
        const std::size_t last = n - simd::blockUnits;
        const uint32_t equal = equalAt(last) | ((1u << (2 * (i - last))) - 1);
        return equal == simd::allLanes ? n : last + simd::firstLane(~equal);
    }
#endif
    const auto same = [](unichar x, unichar y) {
        if (x == y) return true;
        const auto small = static_cast<unichar>(x | 0x20);
        return asciiCaseBlind && small == (y | 0x20) && ascii::isLower(small);
    };
    while (i < n && same(a[i], b[i])) ++i;
    return i;
}

using ascii::isDigit;

struct Literal {
    static constexpr bool asciiCaseBlind = false;
    unichar operator()(unichar c) const { return c; }
};

// An upper-casing table: it maps the ASCII small letters to their capitals, so letters that
// differ only in ASCII case fold equally.
struct ByTable {
    static constexpr bool asciiCaseBlind = true;
    const unichar* table;
    unichar operator()(unichar c) const { return table[c]; }
};

// Compares the digit runs that start at a[i] and b[j] by value: leading zeros are skipped, then
// the longer run is the larger number and runs of equal length are ordered by their first
// differing digit. Returns -1, 0 or +1 and, when the values are equal, moves i and j behind the
// runs.
inline int32_t compareNumbers(const unichar* a, std::size_t na, std::size_t& i, const unichar* b, std::size_t nb,
                              std::size_t& j) {
    // Both runs are walked in step: file-name numbers are short, and the walk ends sooner than
    // vector steps that find the same answer (measured on a sort of 10,000 file names).
    std::size_t p = i, q = j;
    while (p < na && a[p] == u'0') ++p;
    while (q < nb && b[q] == u'0') ++q;
    int32_t firstDifference = 0;
    for (;; ++p, ++q) {
        const bool digitA = p < na && isDigit(a[p]);
        const bool digitB = q < nb && isDigit(b[q]);
        if (digitA != digitB) return digitA ? 1 : -1;
        if (!digitA) break;
        firstDifference = firstDifference != 0 ? firstDifference : int32_t{a[p]} - int32_t{b[q]};
    }
    if (firstDifference != 0) return firstDifference < 0 ? -1 : 1;
    i = p;
    j = q;
    return 0;
}

// The order from a[i] and b[j] on, step by step: digit runs by value, other code units by their
// folding. Taken where the shortcuts below do not decide.
template <typename Fold>
[[gnu::noinline]] int32_t naturalOrderFrom(const unichar* a, std::size_t na, std::size_t i, const unichar* b,
                                           std::size_t nb, std::size_t j, Fold fold) {
    while (i < na && j < nb) {
        const unichar c1 = a[i], c2 = b[j];
        if (isDigit(c1) && isDigit(c2)) {
            if (const int32_t order = compareNumbers(a, na, i, b, nb, j)) return order;
            continue;
        }
        // Equal code units fold equally, so only differing ones are looked up.
        if (c1 != c2) {
            if (const int32_t difference = int32_t{fold(c1)} - int32_t{fold(c2)}) return difference;
        }
        ++i;
        ++j;
    }
    return static_cast<int32_t>(static_cast<int64_t>(na) - static_cast<int64_t>(nb));
}

// Where the digit run that ends before text[i] begins (i itself when text[i - 1] is no digit).
inline std::size_t digitRunStart(const unichar* text, std::size_t i) {
    while (i > 0 && isDigit(text[i - 1])) --i;
    return i;
}

// The number of digits from text[i] on, of the n code units at text.
inline std::size_t digitsFrom(const unichar* text, std::size_t n, std::size_t i) {
    std::size_t end = i;
    while (end < n && isDigit(text[end])) ++end;
    return end - i;
}

// Where two names first differ (up to ASCII case where the folding ignores it) and the digits
// that meet there: all the order needs in most comparisons.
struct FirstDifference {
    // The first place where the names differ, or the shorter length where one is the other's start.
    std::size_t at;
    // The digits from `at` on in each name.
    std::size_t digitsA, digitsB;
};

#if HALVIK_SIMD
// The digits from a[i] and from b[i] on, where both names hold at least a block: the block at i
// of each (or its last, where the name ends sooner) is tested at once, so that the runs are
// counted without a second pass; only a run of a whole block is followed further.
inline FirstDifference digitsInBlocks(const unichar* a, std::size_t na, const unichar* b, std::size_t nb,
                                      std::size_t i) {
    const std::size_t atA = std::min(i, na - simd::blockUnits), atB = std::min(i, nb - simd::blockUnits);
    const simd::Block digitsA = simd::inRange(simd::load(a + atA), u'0', 9);
    const simd::Block digitsB = simd::inRange(simd::load(b + atB), u'0', 9);
    // One bit per code unit: a's block in bits 0..7, b's in bits 8..15; past a block counts as
    // no digit.
    const uint32_t units = simd::unitMask(digitsA, digitsB);
    const auto runA = static_cast<std::size_t>(std::countr_one((units & 0xFF) >> (i - atA)));
    const auto runB = static_cast<std::size_t>(std::countr_one((units >> 8) >> (i - atB)));
    return {i, runA + (i + runA == atA + simd::blockUnits ? digitsFrom(a, na, i + runA) : 0),
            runB + (i + runB == atB + simd::blockUnits ? digitsFrom(b, nb, i + runB) : 0)};
}
#endif

// The first difference of the names, a block at a time where both hold one.
template <bool asciiCaseBlind>
inline FirstDifference firstDifference(const unichar* a, std::size_t na, const unichar* b, std::size_t nb,
                                       std::size_t n) {
    const std::size_t i = commonStart<asciiCaseBlind>(a, b, n);
#if HALVIK_SIMD
    if (n >= simd::blockUnits) return digitsInBlocks(a, na, b, nb, i);
#endif
    return {i, digitsFrom(a, na, i), digitsFrom(b, nb, i)};
}

// The order of two names whose first code units do not decide it.
template <typename Fold>
[[gnu::noinline]] int32_t naturalOrderPastFirst(const unichar* a, std::size_t na, const unichar* b, std::size_t nb,
                                                std::size_t n, Fold fold) {
    const FirstDifference d = firstDifference<Fold::asciiCaseBlind>(a, na, b, nb, n);
    const std::size_t i = d.at;
    // Before i both names hold the same code units up to ASCII case, digits included. Read
    // without a branch: a[0] stands in for the unit before the first, which i > 0 masks.
    const bool digitBefore = (i > 0) & isDigit(a[i - (i > 0)]);
    // Numbers meet where both go on with a digit, or where one does and a run before goes on.
    const bool numbers = ((d.digitsA != 0) & (d.digitsB != 0)) | (digitBefore & ((d.digitsA | d.digitsB) != 0));
    if (i == n) {
        // One name is the other's start up to ASCII case, and no number goes on in the longer:
        // the lengths decide.
        if (!numbers) return static_cast<int32_t>(static_cast<int64_t>(na) - static_cast<int64_t>(nb));
    } else {
        const unichar c1 = a[i], c2 = b[i];
        if (!numbers) {
            if (const int32_t difference = int32_t{fold(c1)} - int32_t{fold(c2)}) return difference;
            return naturalOrderFrom(a, na, i + 1, b, nb, i + 1, fold);
        }
        // Runs of one length differ here first; of two lengths, without leading zeros, the
        // longer is the larger number. Both runs start where the run before i starts.
        if (d.digitsA == d.digitsB) return c1 < c2 ? -1 : 1;
        const std::size_t start = digitRunStart(a, i);
        if (start < i ? a[start] != u'0' : c1 != u'0' && c2 != u'0') return d.digitsA < d.digitsB ? -1 : 1;
    }
    const std::size_t start = digitRunStart(a, i);
    return naturalOrderFrom(a, na, start, b, nb, start, fold);
}

// Inlined into each entry point: a sort calls it millions of times.
template <typename Fold>
[[gnu::always_inline]] inline int32_t naturalOrderFolded(std::u16string_view name, std::u16string_view other,
                                                         Fold fold) {
    const unichar* const a = name.data();
    const unichar* const b = other.data();
    const std::size_t na = name.size(), nb = other.size();
    // The smaller length, without a branch on which it is: in a sort that is a toss-up.
    const std::size_t n = nb + ((na - nb) & -static_cast<std::size_t>(na < nb));
    // In a sort, a quarter of the comparisons are decided by the first code units. Tested
    // without a branch on whether they differ: in names that differ in case that is a toss-up.
    if (n != 0) {
        const int32_t difference = int32_t{fold(a[0])} - int32_t{fold(b[0])};
        if ((difference != 0) & !(isDigit(a[0]) & isDigit(b[0]))) return difference;
    }
    return naturalOrderPastFirst(a, na, b, nb, n, fold);
}

[[gnu::noinline, gnu::cold]] int32_t naturalOrderFoldedAfterBuilding(std::u16string_view name,
                                                                     std::u16string_view other,
                                                                     const unichar* (*build)()) {
    return naturalOrderFolded(name, other, ByTable{build()});
}

// The orders of the three foldings. The folding orders read their table without a call when it
// is built, as it is after the first use, so that the comparison keeps everything in scratch
// registers.
[[gnu::always_inline]] inline int32_t literalOrder(std::u16string_view name, std::u16string_view other) {
    return naturalOrderFolded(name, other, Literal{});
}

[[gnu::always_inline]] inline int32_t tableOrder(std::atomic<const unichar*>& published, const unichar* (*build)(),
                                                 std::u16string_view name, std::u16string_view other) {
    if (const unichar* table = published.load(std::memory_order_acquire)) [[likely]]
        return naturalOrderFolded(name, other, ByTable{table});
    return naturalOrderFoldedAfterBuilding(name, other, build);
}

[[gnu::always_inline]] inline int32_t upperOrder(std::u16string_view name, std::u16string_view other) {
    return tableOrder(upperCharsTable, initUpperCharsTable, name, other);
}

[[gnu::always_inline]] inline int32_t nonUmlautedUpperOrder(std::u16string_view name, std::u16string_view other) {
    return tableOrder(upperUmlautsCharsTable, initUpperUmlautsCharsTable, name, other);
}

#if HALVIK_SIMD
// `found` with the lanes set where a block of the n code units at `text` (n at least a block)
// holds `key`: the blocks are combined and tested once by the caller, the last one ending at n.
inline simd::Block withMatches(simd::Block found, const unichar* text, std::size_t n, simd::Block key) {
    found = simd::either(found, simd::equal(simd::load(text + n - simd::blockUnits), key));
    for (std::size_t i = 0; i + simd::blockUnits < n; i += simd::blockUnits)
        found = simd::either(found, simd::equal(simd::load(text + i), key));
    return found;
}
#endif

// Whether either text holds a separator, with one test of both: on file names (short texts)
// that costs no branch per block.
inline bool eitherHoldsSeparator(std::u16string_view a, std::u16string_view b) {
#if HALVIK_SIMD
    if (a.size() >= simd::blockUnits && b.size() >= simd::blockUnits) {
        const simd::Block key = simd::broadcast(detail::separator);
        return simd::laneMask(
                   withMatches(withMatches(simd::zero(), a.data(), a.size(), key), b.data(), b.size(), key)) != 0;
    }
#endif
    return a.find(detail::separator) != std::u16string_view::npos ||
           b.find(detail::separator) != std::u16string_view::npos;
}

// `order` of the last components of `path` and `other`, found inline. Most names hold no
// separator and are their own last components.
template <int32_t (*order)(std::u16string_view, std::u16string_view)>
[[gnu::always_inline]] inline int32_t lastComponentsOrder(std::u16string_view path, std::u16string_view other) {
    if (!eitherHoldsSeparator(path, other)) return order(path, other);
    return order(detail::lastComponent(path), detail::lastComponent(other));
}

}  // namespace

int32_t detail::literalNaturalOrder(std::u16string_view name, std::u16string_view other) noexcept {
    return literalOrder(name, other);
}

int32_t detail::upperNaturalOrder(std::u16string_view name, std::u16string_view other) noexcept {
    return upperOrder(name, other);
}

int32_t detail::nonUmlautedUpperNaturalOrder(std::u16string_view name, std::u16string_view other) noexcept {
    return nonUmlautedUpperOrder(name, other);
}

int32_t detail::literalLastComponentsOrder(std::u16string_view path, std::u16string_view other) noexcept {
    return lastComponentsOrder<literalOrder>(path, other);
}

int32_t detail::upperLastComponentsOrder(std::u16string_view path, std::u16string_view other) noexcept {
    return lastComponentsOrder<upperOrder>(path, other);
}

int32_t detail::nonUmlautedUpperLastComponentsOrder(std::u16string_view path, std::u16string_view other) noexcept {
    return lastComponentsOrder<nonUmlautedUpperOrder>(path, other);
}

}  // namespace halvik
