#include "halvik/path/natural_order.h"

#include "halvik/chars/case_tables.h"
#include "halvik/path/components.h"

namespace halvik {
namespace {

constexpr bool isDigit(unichar c) { return c >= u'0' && c <= u'9'; }

// The run of digits that starts at `start`: the index of its last digit, and its significant
// digits (without leading zeros) as a view.
struct DigitRun {
    std::size_t last;
    std::u16string_view significant;
};

DigitRun digitRun(std::u16string_view text, std::size_t start) {
    std::size_t end = start;
    while (end < text.size() && isDigit(text[end])) ++end;
    std::size_t first = start;
    while (first < end && text[first] == u'0') ++first;
    return {end - 1, text.substr(first, end - first)};
}

// -1, 0 or +1 by the values of two runs of significant digits: more digits is more, and equal
// counts compare digit by digit.
int32_t compareValues(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// `fold` is null for the literal order, else the case or umlaut table both sides go through.
int32_t naturalOrder(std::u16string_view a, std::optional<std::u16string_view> other, const unichar* fold) {
    if (!other) return -1;
    const std::u16string_view b = *other;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const unichar c1 = a[i], c2 = b[j];
        if (isDigit(c1) && isDigit(c2)) {
            const DigitRun x = digitRun(a, i), y = digitRun(b, j);
            if (const int32_t order = compareValues(x.significant, y.significant)) return order;
            i = x.last;
            j = y.last;
        } else {
            const int32_t difference = fold ? int32_t{fold[c1]} - int32_t{fold[c2]} : int32_t{c1} - int32_t{c2};
            if (difference != 0) return difference;
        }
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

int32_t compareWithLastPathComponent(std::u16string_view name, std::optional<std::u16string_view> other) {
    return naturalOrder(name, other, nullptr);
}

int32_t caseInsensitiveCompareWithLastPathComponent(std::u16string_view name, std::optional<std::u16string_view> other) {
    return naturalOrder(name, other, initUpperCharsTable());
}

int32_t nonUmlautedCaseInsensitiveCompareWithLastPathComponent(std::u16string_view name,
                                                               std::optional<std::u16string_view> other) {
    return naturalOrder(name, other, initUpperUmlautsCharsTable());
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
