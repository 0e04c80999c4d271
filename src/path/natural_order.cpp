#include "halvik/path/natural_order.h"

#include "halvik/chars/case_tables.h"
#include "halvik/path/components.h"
#include "text/code_unit_scan.h"

namespace halvik {
namespace {

// One unsigned comparison: code units below '0' wrap around to large values.
constexpr bool isDigit(unichar c) { return static_cast<unichar>(c - u'0') <= 9; }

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
    std::size_t p = i, q = j;
    while (p < na && a[p] == u'0') ++p;
    while (q < nb && b[q] == u'0') ++q;
#if defined(__SSE2__)
    // File-name numbers are short: with eight code units to read on both sides, runs of up to
    // seven digits are measured and compared in one step each.
    if (p + 8 <= na && q + 8 <= nb) {
        const __m128i blockA = detail::load(a + p), blockB = detail::load(b + q);
        const uint32_t endA = ~detail::asciiDigitLanes(blockA) & 0xFFFF;
        const uint32_t endB = ~detail::asciiDigitLanes(blockB) & 0xFFFF;
        if (endA != 0 && endB != 0) {
            // The order is chosen without branches: a sort cannot predict it.
            const int runA = __builtin_ctz(endA), runB = __builtin_ctz(endB);  // in bits: two per digit
            const uint32_t differing = ~detail::equalLanes(blockA, blockB) & ((1u << runA) - 1);
            const std::size_t k = static_cast<std::size_t>(__builtin_ctz(differing | 0x8000)) / 2;
            const int32_t byDigit = differing != 0 ? (a[p + k] < b[q + k] ? -1 : 1) : 0;
            const int32_t order = runA != runB ? (runA < runB ? -1 : 1) : byDigit;
            i = p + static_cast<std::size_t>(runA) / 2;
            j = q + static_cast<std::size_t>(runB) / 2;
            return order;
        }
    }
#endif
    // Otherwise both runs are walked in step.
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

// Inlined into each entry point: a sort calls it millions of times.
template <typename Fold>
[[gnu::always_inline]] inline int32_t naturalOrderFolded(std::u16string_view name, std::u16string_view other, Fold fold) {
    const unichar* const a = name.data();
    const unichar* const b = other.data();
    const std::size_t na = name.size(), nb = other.size();
    // Most names in one folder share their start, which is skipped in blocks first.
    std::size_t i = detail::commonStartWithoutDigits<Fold::asciiCaseBlind>(a, na, b, nb);
    std::size_t j = i;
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

[[gnu::noinline, gnu::cold]] int32_t naturalOrderFoldedAfterBuilding(std::u16string_view name,
                                                                    std::u16string_view other,
                                                                    const unichar* (*build)()) {
    return naturalOrderFolded(name, other, ByTable{build()});
}

std::optional<std::u16string_view> lastComponentOf(std::optional<std::u16string_view> path) {
    if (!path) return std::nullopt;
    return lastPathComponent(*path);
}

}  // namespace

int32_t detail::literalNaturalOrder(std::u16string_view name, std::u16string_view other) {
    return naturalOrderFolded(name, other, Literal{});
}

// The folding orders read their table without a call when it is built, as it is after the
// first use, so that the comparison keeps everything in scratch registers.
int32_t detail::upperNaturalOrder(std::u16string_view name, std::u16string_view other) {
    if (const unichar* table = upperCharsTable.load(std::memory_order_acquire)) [[likely]]
        return naturalOrderFolded(name, other, ByTable{table});
    return naturalOrderFoldedAfterBuilding(name, other, initUpperCharsTable);
}

int32_t detail::nonUmlautedUpperNaturalOrder(std::u16string_view name, std::u16string_view other) {
    if (const unichar* table = upperUmlautsCharsTable.load(std::memory_order_acquire)) [[likely]]
        return naturalOrderFolded(name, other, ByTable{table});
    return naturalOrderFoldedAfterBuilding(name, other, initUpperUmlautsCharsTable);
}

int32_t compareLastPathComponent(std::u16string_view path, std::optional<std::u16string_view> other) {
    return compareWithLastPathComponent(lastPathComponent(path), lastComponentOf(other));
}

int32_t caseInsensitiveCompareLastPathComponent(std::u16string_view path, std::optional<std::u16string_view> other) {
    return caseInsensitiveCompareWithLastPathComponent(lastPathComponent(path), lastComponentOf(other));
}

int32_t nonUmlautedCaseInsensitiveCompareLastPathComponent(std::u16string_view path,
                                                           std::optional<std::u16string_view> other) {
    return nonUmlautedCaseInsensitiveCompareWithLastPathComponent(lastPathComponent(path), lastComponentOf(other));
}

}  // namespace halvik
