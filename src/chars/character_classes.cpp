// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The class bitmaps, built in one pass over the general categories of ICU's character data.
#include "halvik/chars/character_classes.h"

#include <unicode/uchar.h>

#include <bit>

namespace halvik {
namespace {

// Code units the white class adds to the whitespace-and-newline set.
constexpr unichar whiteAdditions[] = {0x000C, 0x000A, 0x000D, 0x2028, 0x2029, 0x0003, 0xFFFC, 0x0009, 0xFEFF, 0x00A0};

struct ClassBitmaps {
    CharacterBitmap space, whitespaceAndNewline, white, alpha, alphaNum, digit, lower, upper;

    ClassBitmaps() {
        constexpr uint32_t letters = U_GC_L_MASK, marks = U_GC_M_MASK, numbers = U_GC_N_MASK;
        constexpr uint32_t separators = U_GC_ZS_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK;
        // The counter is wider than unichar because a 16-bit one would wrap at 0xFFFF and never
        // end the loop. Surrogates have a category of their own, so they join none of the classes.
        for (uint32_t code = 0; code <= 0xFFFF; ++code) {
            const auto c = static_cast<unichar>(code);
            const uint32_t category = U_MASK(u_charType(static_cast<UChar32>(code)));
            if (category & U_GC_ZS_MASK) space.add(c);
            // The controls from tab to carriage return, and U+0085, are not separators by category
            // and have to be named.
            if ((category & separators) || (code >= 0x0009 && code <= 0x000D) || code == 0x0085) {
                whitespaceAndNewline.add(c);
            }
            if (category & (letters | marks)) alpha.add(c);
            if (category & (letters | marks | numbers)) alphaNum.add(c);
            if (category & U_GC_ND_MASK) digit.add(c);
            if (category & U_GC_LL_MASK) lower.add(c);
            // Titlecase letters such as U+01C5 count as upper.
            if (category & (U_GC_LU_MASK | U_GC_LT_MASK)) upper.add(c);
        }
        // Tab is a control character by category, so the loop did not add it.
        space.add(0x0009);
        // Copied only after the loop, when the set it starts from is complete.
        white = whitespaceAndNewline;
        for (unichar c : whiteAdditions) white.add(c);
    }
};

const ClassBitmaps& classes() {
    // Built on the first call, once even if threads race for it, and only read afterwards.
    static const ClassBitmaps bitmaps;
    return bitmaps;
}

}  // namespace

const CharacterBitmap& emptyCharacterSetRep() noexcept {
    // Needs no character data, so asking for it does not build the others.
    static constexpr CharacterBitmap empty;
    return empty;
}
const CharacterBitmap& spaceCharacterSetRep() noexcept { return classes().space; }
const CharacterBitmap& whiteCharacterSetRep() noexcept { return classes().white; }
const CharacterBitmap& alphaCharacterSetRep() noexcept { return classes().alpha; }
const CharacterBitmap& alphaNumCharacterSetRep() noexcept { return classes().alphaNum; }
const CharacterBitmap& digitCharacterSetRep() noexcept { return classes().digit; }
const CharacterBitmap& lowerCharacterSetRep() noexcept { return classes().lower; }
const CharacterBitmap& upperCharacterSetRep() noexcept { return classes().upper; }
const CharacterBitmap& whitespaceAndNewlineCharacterSet() noexcept { return classes().whitespaceAndNewline; }

// True for an empty text. Tests single code units, so a surrogate pair is looked up as two
// surrogates.
bool charactersPartOfSet(std::u16string_view text, const CharacterBitmap& set) {
    for (unichar c : text) {
        if (!set.contains(c)) return false;
    }
    return true;
}

unichar firstAlphaCharacter() {
    static const unichar first = [] {
        const uint8_t* bytes = alphaCharacterSetRep().data();
        for (uint32_t i = 0; i < CharacterBitmap::byteCount; ++i) {
            // Byte i covers codes 8i to 8i + 7, lowest bit first. For 'A', bit 1 of byte 8 gives 8
            // * 8 + 1 = 65.
            if (bytes[i] != 0) return static_cast<unichar>(8 * i + static_cast<uint32_t>(std::countr_zero(bytes[i])));
        }
        return unichar{0};
    }();
    return first;
}

unichar lastAlphaCharacter() {
    static const unichar last = [] {
        const uint8_t* bytes = alphaCharacterSetRep().data();
        for (uint32_t i = CharacterBitmap::byteCount; i-- > 0;) {
            // The highest set bit counts here: in a byte of 0x05 five zeros lead, so the offset is
            // 7 - 5 = 2.
            if (bytes[i] != 0)
                return static_cast<unichar>(8 * i + 7 - static_cast<uint32_t>(std::countl_zero(bytes[i])));
        }
        return unichar{0};
    }();
    return last;
}

}  // namespace halvik
