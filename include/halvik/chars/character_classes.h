// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The library's fixed character classes (space, white, alpha, alphanumeric, digit, lower, upper,
// empty) as bitmaps built once from ICU's general categories, and the feed class of line ends.
#pragma once

#include <string_view>

#include "halvik/chars/character_bitmap.h"
#include "halvik/types.h"

namespace halvik {

// Each class is built on first use (thread-safe) and is immutable afterwards. Surrogate code
// units belong to no class.

// No code unit at all.
[[nodiscard]] const CharacterBitmap& emptyCharacterSetRep() noexcept;
// Space: general category Zs and U+0009 (tab). Not U+000A, U+000D or U+0085.
[[nodiscard]] const CharacterBitmap& spaceCharacterSetRep() noexcept;
// White: Zs, Zl, Zp, U+0009..U+000D, U+0085, plus U+0003, U+FFFC and U+FEFF.
[[nodiscard]] const CharacterBitmap& whiteCharacterSetRep() noexcept;
// Alpha: general categories L (letters) and M (marks).
[[nodiscard]] const CharacterBitmap& alphaCharacterSetRep() noexcept;
// Alphanumeric: general categories L, M and N (all numbers, e.g. U+00B2).
[[nodiscard]] const CharacterBitmap& alphaNumCharacterSetRep() noexcept;
// Digit: general category Nd (decimal digits of every script, not U+00B2).
[[nodiscard]] const CharacterBitmap& digitCharacterSetRep() noexcept;
// Lower: general category Ll.
[[nodiscard]] const CharacterBitmap& lowerCharacterSetRep() noexcept;
// Upper: general categories Lu and Lt (title-case letters count as upper).
[[nodiscard]] const CharacterBitmap& upperCharacterSetRep() noexcept;

// The whitespace-and-newline set of the text-string layer: Zs, Zl, Zp, U+0009..U+000D and
// U+0085. Unlike the white class it lacks U+0003, U+FFFC and U+FEFF.
[[nodiscard]] const CharacterBitmap& whitespaceAndNewlineCharacterSet() noexcept;

// Feed: the eight line-ending code units U+000C, U+000A, U+000D, U+2028, U+2029, U+0003,
// U+FFFC and U+FEFF. Every feed is white, no feed is a space; CR LF is two feeds.
[[nodiscard]] constexpr bool isFeed(unichar c) {
    switch (c) {
        case 0x000C:
        case 0x000A:
        case 0x000D:
        case 0x2028:
        case 0x2029:
        case 0x0003:
        case 0xFFFC:
        case 0xFEFF: return true;
        default: return false;
    }
}

// True when every code unit of `text` is in `set`; true for an empty text, whatever the set.
[[nodiscard]] bool charactersPartOfSet(std::u16string_view text, const CharacterBitmap& set);

// The lowest and the highest code unit of the alpha class ('A' and the last BMP letter or mark).
[[nodiscard]] unichar firstAlphaCharacter();
[[nodiscard]] unichar lastAlphaCharacter();

}  // namespace halvik
