#include "halvik/path/natural_order.h"

#include <cstring>

#include "halvik/chars/case_tables.h"
#include "halvik/path/components.h"
#include "text/code_unit_scan.h"

namespace halvik {
namespace {

constexpr bool isDigit(unichar c) { return c >= u'0' && c <= u'9'; }

struct Literal {
    unichar operator()(unichar c) const { return c; }
};

struct ByTable {
    const unichar* table;
    unichar operator()(unichar c) const { return table[c]; }
};

// Compares the digit runs that start at a[i] and b[j] by value: leading zeros are skipped, the
// run with more digits left is the larger number, and runs of equal length are ordered by their
// first differing digit. Returns -1, 0 or +1 and, when the values are equal, moves i and j
// behind the runs.
inline int32_t compareNumbers(std::u16string_view a, std::size_t& i, std::u16string_view b, std::size_t& j) {
    std::size_t p = i, q = j;
    while (p < a.size() && a[p] == u'0') ++p;
    while (q < b.size() && b[q] == u'0') ++q;
    const std::size_t digitsA = detail::asciiDigitRunLength(a.data() + p, a.size() - p);
    const std::size_t digitsB = detail::asciiDigitRunLength(b.data() + q, b.size() - q);
    if (digitsA != digitsB) return digitsA < digitsB ? -1 : 1;
    // Digits have a zero high byte, so comparing the bytes orders them by value in either byte order.
    if (const int order = std::memcmp(a.data() + p, b.data() + q, digitsA * sizeof(unichar))) return order < 0 ? -1 : 1;
    i = p + digitsA;
    j = q + digitsB;
    return 0;
}

template <typename Fold>
int32_t naturalOrderFolded(std::u16string_view a, std::u16string_view b, Fold fold) {
    // Most names in one folder share their start, which is skipped in blocks first.
    std::size_t i = detail::commonStartWithoutDigits(a.data(), a.size(), b.data(), b.size());
    std::size_t j = i;
    while (i < a.size() && j < b.size()) {
        const unichar c1 = a[i], c2 = b[j];
        // Equal code units fold equally, so only differing ones are looked up.
        if (c1 == c2 && !isDigit(c1)) {
            ++i;
            ++j;
            continue;
        }
        if (isDigit(c1) && isDigit(c2)) {
            if (const int32_t order = compareNumbers(a, i, b, j)) return order;
            continue;
        }
        if (const int32_t difference = int32_t{fold(c1)} - int32_t{fold(c2)}) return difference;
        ++i;
        ++j;
    }
    return static_cast<int32_t>(static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size()));
}

std::optional<std::u16string_view> lastComponentOf(std::optional<std::u16string_view> path) {
    if (!path) return std::nullopt;
    return lastPathComponent(*path);
}

}  // namespace

int32_t detail::naturalOrder(std::u16string_view name, std::u16string_view other, NaturalFold fold) {
    switch (fold) {
        case NaturalFold::toUpper:
            return naturalOrderFolded(name, other, ByTable{detail::table(upperCharsTable, initUpperCharsTable)});
        case NaturalFold::umlautsToUpperAscii:
            return naturalOrderFolded(name, other,
                                      ByTable{detail::table(upperUmlautsCharsTable, initUpperUmlautsCharsTable)});
        case NaturalFold::none:
            break;
    }
    return naturalOrderFolded(name, other, Literal{});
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
