// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "text/case_folding.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>

#include "halvik/chars/character_bitmap.h"
#include "halvik/chars/utf16.h"
#include "halvik/unicode/comparison.h"

namespace halvik::detail {
namespace {

// For every code unit whose full case folding is one code unit, that unit; every other code
// unit maps to itself and is marked `multiUnit` (surrogates, 'ß', 'İ', ligatures, ...). Two
// code units with equal entries are therefore equal after folding; unequal entries decide only
// when neither is marked.
struct FoldTable {
    unichar folded[0x10000];
    CharacterBitmap multiUnit;

    FoldTable() {
        for (unsigned value = 0; value <= 0xFFFF; ++value) {
            const auto c = static_cast<unichar>(value);
            folded[value] = c;
            if (isLeadSurrogate(c) || isTrailSurrogate(c)) {
                multiUnit.add(c);
                continue;
            }
            UChar result[4];
            UErrorCode status = U_ZERO_ERROR;
            const int32_t length = u_strFoldCase(result, 4, &c, 1, U_FOLD_CASE_DEFAULT, &status);
            if (U_SUCCESS(status) && length == 1) {
                folded[value] = result[0];
            } else {
                multiUnit.add(c);
            }
        }
    }
};

const FoldTable& foldTable() {
    static const std::unique_ptr<const FoldTable> table = std::make_unique<const FoldTable>();
    return *table;
}

}  // namespace

bool equalFoldedSameLength(std::u16string_view a, std::u16string_view b) {
    const FoldTable& table = foldTable();
    const std::size_t n = a.size();
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            const BlockOrder block = compareAsciiBlockNoCase(a.data() + i, b.data() + i);
            if (block == BlockOrder::different) return false;
            if (block == BlockOrder::equal) {
                i += 8;
                continue;
            }
        }
        const std::size_t end = std::min(i + tableStretch, n);
        unsigned difference = 0;
        for (std::size_t k = i; k < end; ++k)
            difference |= unsigned{table.folded[a[k]]} ^ unsigned { table.folded[b[k]] };
        if (difference == 0) {
            i = end;
            continue;
        }
        // Some code unit in the stretch folds differently by the table: find it and decide.
        for (; i < end; ++i) {
            const unichar x = a[i];
            const unichar y = b[i];
            if (x == y || table.folded[x] == table.folded[y]) continue;
            if (!table.multiUnit.contains(x) && !table.multiUnit.contains(y)) return false;
            // Folding works on code points: restart at the pair whose second half differs.
            const std::size_t start = (i > 0 && isLeadSurrogate(a[i - 1])) ? i - 1 : i;
            return equalsNoCase(a.substr(start), b.substr(start));
        }
    }
    return true;
}

}  // namespace halvik::detail
