// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Folding texts to plain letters: accents stripped and case changed through the process-wide
// case and umlaut tables, optionally forcing ASCII.
#pragma once

#include <string>
#include <string_view>

namespace halvik {

// Each operation first composes the text to Unicode normalization form C, so that a letter
// written as base letter plus combining mark ("u" U+0308) is folded like the composed letter,
// then maps every code unit through one table look-up. One code unit in, one out: the result has
// the length of the composed text, which may be shorter than `text`. Marks that do not compose
// stay; the ASCII forms turn them, like every non-ASCII code unit left, into a space (U+0020).
// Empty text gives an empty result.

// umlautsToAscii per code unit: "Müller" -> "Muller", "Straße" -> "Strase", "αβγ" unchanged.
[[nodiscard]] std::u16string nonUmlautedString(std::u16string_view text);
// umlautsToLowerAscii: "ÄÖÜ" -> "aou"; letters outside the umlaut table keep their Unicode case.
[[nodiscard]] std::u16string lowercaseNonUmlautedString(std::u16string_view text);
// umlautsToUpperAscii: "straße" -> "STRASE", "αβγ" -> "ΑΒΓ".
[[nodiscard]] std::u16string uppercaseNonUmlautedString(std::u16string_view text);
// toAscii: "Crème brûlée" -> "Creme brulee", "5€" -> "5 ".
[[nodiscard]] std::u16string asciiString(std::u16string_view text);
// toLowerAscii: "ÉCOLE" -> "ecole".
[[nodiscard]] std::u16string lowercaseAsciiString(std::u16string_view text);
// toUpperAscii: "façade" -> "FACADE".
[[nodiscard]] std::u16string uppercaseAsciiString(std::u16string_view text);

}  // namespace halvik
