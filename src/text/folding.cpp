// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/folding.h"

#include <algorithm>
#include <array>

#include "halvik/chars/case_tables.h"
#include "halvik/unicode/normalization.h"

namespace halvik {
namespace {

// Code units below U+0300 are all in form C and none of them composes with what precedes it, so a
// text made only of them is already composed and needs no normalization pass.
bool surelyComposed(std::u16string_view text) {
    unichar highest = 0;
    for (unichar c : text) highest = std::max(highest, c);
    return highest < 0x300;
}

// The composed text with `fold` applied to each code unit, written once into the result.
template <typename Fold>
std::u16string composedAndFolded(std::u16string_view text, Fold fold) {
    std::u16string result;
    if (surelyComposed(text)) {
        result.resize(text.size());
        std::transform(text.begin(), text.end(), result.begin(), fold);
    } else {
        result = normalizedString(text, NormalizationForm::C);
        std::transform(result.begin(), result.end(), result.begin(), fold);
    }
    return result;
}

std::u16string foldedByTable(std::u16string_view text, const unichar* table) {
    return composedAndFolded(text, [table](unichar c) { return table[c]; });
}

using FoldTable = std::array<unichar, 0x10000>;

// A table of one of the ASCII lookups, built once per process on first use (thread-safe), so
// that the ASCII folds too cost one look-up per code unit.
template <unichar (*lookup)(unichar)>
const unichar* asciiTable() {
    static const FoldTable table = [] {
        FoldTable entries{};
        for (std::size_t c = 0; c < entries.size(); ++c) entries[c] = lookup(static_cast<unichar>(c));
        return entries;
    }();
    return table.data();
}

}  // namespace

std::u16string nonUmlautedString(std::u16string_view text) { return foldedByTable(text, initUmlautsCharsTable()); }

std::u16string lowercaseNonUmlautedString(std::u16string_view text) {
    return foldedByTable(text, initLowerUmlautsCharsTable());
}

std::u16string uppercaseNonUmlautedString(std::u16string_view text) {
    return foldedByTable(text, initUpperUmlautsCharsTable());
}

std::u16string asciiString(std::u16string_view text) { return foldedByTable(text, asciiTable<toAscii>()); }

std::u16string lowercaseAsciiString(std::u16string_view text) {
    return foldedByTable(text, asciiTable<toLowerAscii>());
}

std::u16string uppercaseAsciiString(std::u16string_view text) {
    return foldedByTable(text, asciiTable<toUpperAscii>());
}

}  // namespace halvik
