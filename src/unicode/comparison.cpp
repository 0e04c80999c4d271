// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Case-insensitive comparison: a fast walk over equal and ASCII-case-equal code units, and ICU's
// full case folding from the first code point where they differ otherwise.
#include "halvik/unicode/comparison.h"

#include <unicode/stringoptions.h>
#include <unicode/ustring.h>

#include <algorithm>

#include "base/ascii.h"
#include "halvik/chars/utf16.h"

namespace halvik {
namespace {

using ascii::isAscii;
using ascii::lowercased;

// Length of the common prefix that folds equal without leaving ASCII, stopped on a code point
// boundary, and the order found there when it is decided by two ASCII code units.
struct Prefix {
    size_t length;
    int order;     // sign of the order when `decided`
    bool decided;  // two ASCII code units differ at `length`, or one text has ended there
};

Prefix commonFoldedPrefix(std::u16string_view a, std::u16string_view b) {
    const size_t shorter = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i < shorter; ++i) {
        const char16_t x = a[i], y = b[i];
        if (x == y) continue;
        if (isAscii(x) && isAscii(y)) {
            const char16_t fx = lowercased(x), fy = lowercased(y);
            if (fx == fy) continue;
            return {i, fx < fy ? -1 : 1, true};
        }
        // Folding works on code points: restart at the pair whose second half differs.
        if (i > 0 && isLeadSurrogate(a[i - 1])) --i;
        return {i, 0, false};
    }
    // One text is a prefix of the other; no code point folds to nothing, so the longer is greater.
    return {i, a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1), true};
}

int foldedOrder(std::u16string_view a, std::u16string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t order =
        u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                         U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER, &status);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

int compareNoCase(std::u16string_view a, std::u16string_view b) noexcept {
    const Prefix prefix = commonFoldedPrefix(a, b);
    if (prefix.decided) return prefix.order;
    return foldedOrder(a.substr(prefix.length), b.substr(prefix.length));
}

bool equalsNoCase(std::u16string_view a, std::u16string_view b) { return compareNoCase(a, b) == 0; }

}  // namespace halvik
