// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The word, link or token that lies under an index of a text: the maximal run around the index
// of code units that belong to a class.
#pragma once

#include <cstdint>
#include <string_view>

#include "halvik/chars/character_bitmap.h"
#include "halvik/types.h"

namespace halvik {

// Every operation here finds the run only when the code unit at `index` itself belongs: the
// result is then the maximal run containing it, otherwise NotFoundRange. An index at or past the
// end, or one that is negative read as signed 32-bit (0x80000000 and above), is not found.
// The string forms return a view into `text`, or emptyString when the range is not found.

// Words are runs of the alphanumeric class (letters, marks and numbers of every script).
// The index NotFound stands for the last code unit, so getWordRangeAtIndex(t, NotFound) is the
// word that ends the text. getWordRangeAtIndex(u"Hello world", 8) is (6, 5).
[[nodiscard]] Range getWordRangeAtIndex(std::u16string_view text, uint32_t index) noexcept;
[[nodiscard]] std::u16string_view getWordAtIndex(std::u16string_view text, uint32_t index) noexcept;
// The word at index 0: emptyString unless the text begins with an alphanumeric code unit.
[[nodiscard]] std::u16string_view firstWord(std::u16string_view text) noexcept;
// The word at the last code unit: emptyString unless the text ends with an alphanumeric one
// (lastWord(u"Hello world.") is empty).
[[nodiscard]] std::u16string_view lastWord(std::u16string_view text) noexcept;

// Links are runs of code units outside the whitespace-and-newline set (Zs, Zl, Zp,
// U+0009..U+000D, U+0085) and other than '<' and '>'; '/', '?', '=', '.' and quotes belong.
// U+0003, U+FFFC and U+FEFF do not end a link. NotFound has no special meaning here.
[[nodiscard]] Range getLinkRangeAtIndex(std::u16string_view text, uint32_t index) noexcept;
[[nodiscard]] std::u16string_view getLinkAtIndex(std::u16string_view text, uint32_t index) noexcept;

// Tokens are runs of code units that are not in `separators`; with an empty set the token is
// the whole text for every index inside it.
[[nodiscard]] Range getSubstringRangeAtIndex(std::u16string_view text, uint32_t index,
                                             const CharacterBitmap& separators) noexcept;
[[nodiscard]] std::u16string_view getSubstringAtIndex(std::u16string_view text, uint32_t index,
                                                      const CharacterBitmap& separators) noexcept;

}  // namespace halvik
