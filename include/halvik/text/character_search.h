// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Counting and finding single UTF-16 code units, optionally from a start index and ignoring case,
// and reading the first and last code unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "halvik/types.h"

namespace halvik {

// Case keys. A case-insensitive search for `character` does not fold the text: it looks for two
// exact code units, the upper key U = toUpper(character) and the lower key L = toLower(U) (the
// lower form of the upper key, not of `character`), U first; L only when it differs from U.
// So 'ı' U+0131 searches 'I' and 'i', the Kelvin sign U+212A searches itself and 'k', 'ß' only 'ß'.
// A character outside the Basic Multilingual Plane is two code units; each half is found alone.

// How often `character` occurs at or after `startAt`; 0 when `startAt` is at or past the end.
// Case-insensitively: the occurrences of U plus, when L differs, those of L.
[[nodiscard]] uint32_t countCharacter(std::u16string_view text, unichar character, uint32_t startAt,
                                      bool caseInsensitive) noexcept;
[[nodiscard]] uint32_t countCharacter(std::u16string_view text, unichar character, bool caseInsensitive) noexcept;
[[nodiscard]] uint32_t countCharacter(std::u16string_view text, unichar character) noexcept;

// The index of the first `character` at or after `startAt`, or NotFound (also when `startAt` is
// at or past the end). Case-insensitively the first U wins wherever it is, and only without any U
// the first L: in "abcA" a case-insensitive search for 'a' gives 3.
[[nodiscard]] uint32_t findCharacter(std::u16string_view text, unichar character, uint32_t startAt,
                                     bool caseInsensitive) noexcept;
[[nodiscard]] uint32_t findCharacter(std::u16string_view text, unichar character, bool caseInsensitive) noexcept;
[[nodiscard]] uint32_t findCharacter(std::u16string_view text, unichar character) noexcept;

// The index of the last `character` at or before `startAt`, going down to 0, or NotFound. A start
// at or past the end starts at the last code unit; an empty text finds nothing. Case-insensitively
// the last U wins over any L: in "Aa" a case-insensitive search for 'a' gives 0.
[[nodiscard]] uint32_t findLastCharacter(std::u16string_view text, unichar character, uint32_t startAt,
                                         bool caseInsensitive) noexcept;
[[nodiscard]] uint32_t findLastCharacter(std::u16string_view text, unichar character, bool caseInsensitive) noexcept;
[[nodiscard]] uint32_t findLastCharacter(std::u16string_view text, unichar character) noexcept;

// The index of the first code unit at or after `startAt` that is one of the code units of `set`,
// or NotFound (also for an empty set, an empty text or a start at or past the end). Absent set:
// NotFound. Case-insensitively a text code unit c matches when toUpper(c), or toLower(toUpper(c)),
// is in the set; the set itself is not folded, so a set holding only 'ı' matches nothing then.
[[nodiscard]] uint32_t findOneOf(std::u16string_view text, std::optional<std::u16string_view> set, uint32_t startAt,
                                 bool caseInsensitive) noexcept;
[[nodiscard]] uint32_t findOneOf(std::u16string_view text, std::optional<std::u16string_view> set,
                                 bool caseInsensitive) noexcept;
[[nodiscard]] uint32_t findOneOf(std::u16string_view text, std::optional<std::u16string_view> set) noexcept;

// The three-argument forms take a bool; an integer there would silently become the case flag
// instead of a start index, so such calls do not compile.
template <typename NotAFlag>
uint32_t countCharacter(std::u16string_view, unichar, NotAFlag) = delete;
template <typename NotAFlag>
uint32_t findCharacter(std::u16string_view, unichar, NotAFlag) = delete;
template <typename NotAFlag>
uint32_t findLastCharacter(std::u16string_view, unichar, NotAFlag) = delete;
template <typename NotAFlag>
uint32_t findOneOf(std::u16string_view, std::optional<std::u16string_view>, NotAFlag) = delete;

// The first and the last code unit; 0 for an empty text.
[[nodiscard]] constexpr unichar firstCharacter(std::u16string_view text) { return text.empty() ? 0 : text.front(); }
[[nodiscard]] constexpr unichar lastCharacter(std::u16string_view text) { return text.empty() ? 0 : text.back(); }

}  // namespace halvik
