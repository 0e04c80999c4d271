// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Yes/no questions about a whole text (emptiness, its classes of code units, its shape), and about
// bytes; case-insensitive equality in three strengths, and the order of raw code-unit arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "halvik/types.h"

namespace halvik {

// --- Emptiness -------------------------------------------------------------------------------

// True for an absent (std::nullopt) or empty text.
[[nodiscard]] bool isStringEmpty(std::optional<std::u16string_view> text);
// True for a present text of at least one code unit.
[[nodiscard]] bool isStringNotEmpty(std::optional<std::u16string_view> text);

// --- Character predicates (one pass, stopping at the first code unit that decides) -----------

// True when some code unit is in the white class (spaces, line ends, U+0003, U+FFFC, U+FEFF);
// false for an empty text.
[[nodiscard]] bool containsWhiteCharacter(std::u16string_view text);
// True when every code unit is 0x7F or below; true for an empty text.
[[nodiscard]] bool isAsciiString(std::u16string_view text);
// True when some code unit is an accented letter that umlautsToAscii replaces ('é', 'ß', 'Æ').
[[nodiscard]] bool isUmlautedString(std::u16string_view text);
// True when every code unit is in the space class (Zs and tab; no line ends); true when empty.
[[nodiscard]] bool isSpaceString(std::u16string_view text);
// True when every code unit is in the white class (spaces, line ends, U+0003, U+FFFC, U+FEFF);
// true when empty.
[[nodiscard]] bool isWhiteString(std::u16string_view text);

// True when no byte has its top bit (0x80) set; true for no bytes.
[[nodiscard]] bool isAsciiString(std::span<const uint8_t> bytes);

// True when the text begins with an upper-class letter, one or more lower-class letters, then an
// upper and a lower one ("BlueSky", "AbCd"). Only that first hump is examined ("AbCdEFG1" is
// true); "McD", "Abc", "ABcd" and texts shorter than 4 code units are false.
[[nodiscard]] bool isMashedWord(std::u16string_view text);

// --- Case-insensitive equality ---------------------------------------------------------------
// Every test below is false for an absent (std::nullopt) argument, and false when the two
// lengths in code units differ: lengths are compared before any folding, so no folding ever
// makes texts of different lengths equal ("straße" is not "STRASSE").
//
// Three strengths:
// - NoCase: full Unicode case folding (equalsNoCase), code point by code point.
// - AsciiEqual...NoCase: every code unit through toUpperAscii, so 'ü' equals 'U' and every code
//   unit with no ASCII letter (Greek, '€') equals every other such code unit and a space.
// - NonUmlautedEqual...NoCase: every code unit through umlautsToUpperAscii, so 'ü' equals 'U' and
//   'α' equals 'Α', but two different Greek letters differ.

// Two empty texts are equal.
[[nodiscard]] bool isEqualToStringNoCase(std::u16string_view text, std::optional<std::u16string_view> other);
[[nodiscard]] bool isAsciiEqualToStringNoCase(std::u16string_view text, std::optional<std::u16string_view> other);
[[nodiscard]] bool isNonUmlautedEqualToStringNoCase(std::u16string_view text, std::optional<std::u16string_view> other);

// Full-case-folding prefix and suffix tests of the first (last) prefix.length() code units.
// False for an empty or absent prefix and when the text is shorter than it.
[[nodiscard]] bool hasPrefixNoCase(std::u16string_view text, std::optional<std::u16string_view> prefix);
[[nodiscard]] bool hasSuffixNoCase(std::u16string_view text, std::optional<std::u16string_view> suffix);

// The code units of `range` in `text` against the whole of `other`: literally, by full case
// folding, or through toUpperAscii / umlautsToUpperAscii as above. False for an absent `other`
// or when range.length differs from its length. A zero-length range equals an empty `other`
// wherever it lies (nothing is read); a longer range that does not lie wholly inside `text`
// gives false (it is never read past the end).
[[nodiscard]] bool rangeIsEqualTo(std::u16string_view text, Range range, std::optional<std::u16string_view> other);
[[nodiscard]] bool rangeIsEqualToNoCase(std::u16string_view text, Range range,
                                        std::optional<std::u16string_view> other);
[[nodiscard]] bool rangeIsAsciiEqualToNoCase(std::u16string_view text, Range range,
                                             std::optional<std::u16string_view> other);
[[nodiscard]] bool rangeIsNonUmlautedEqualToNoCase(std::u16string_view text, Range range,
                                                   std::optional<std::u16string_view> other);

// --- Raw arrays -------------------------------------------------------------------------------
// The order of two caller-owned arrays of code units: at the first index below both counts where
// the code units differ, their difference (chars1[i] - chars2[i]); when the common part is equal,
// count1 - count2 (the 32-bit difference read as signed). So "abc" against "abd" gives -1, "a"
// against "c" gives -2, "ab" against "abc" gives -1; never normalised to -1/0/+1. A pointer is
// not read when either count is 0; otherwise it must hold its count of code units.
[[nodiscard]] int32_t compareCharacters(const unichar* chars1, uint32_t count1, const unichar* chars2,
                                        uint32_t count2) noexcept;
// The same after toUpper on every code unit: "ABC" against "abc" gives 0.
[[nodiscard]] int32_t caseInsensitiveCompareCharacters(const unichar* chars1, uint32_t count1, const unichar* chars2,
                                                       uint32_t count2) noexcept;

}  // namespace halvik
