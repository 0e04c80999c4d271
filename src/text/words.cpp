// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/words.h"

#include <algorithm>
#include <iterator>

#include "halvik/chars/character_classes.h"

namespace halvik {
namespace {

// The maximal run around `index` of code units for which `belongs` holds, or NotFoundRange
// when the code unit at `index` does not belong or `index` lies outside the text.
template <class Belongs>
Range runAround(std::u16string_view text, uint32_t index, Belongs belongs) {
    // Read as signed, an index of 0x80000000 or more is negative and is refused whatever the
    // length of the text. The bounds are tested before text[index] is read.
    if (static_cast<int32_t>(index) < 0 || index >= text.size() || !belongs(text[index])) {
        return NotFoundRange;
    }
    const auto outside = [&belongs](unichar c) { return !belongs(c); };
    const auto at = text.begin() + index;
    const auto end = std::find_if(at, text.end(), outside);
    // A reverse iterator made from at refers to the code unit before it, and base() turns the
    // stopping point into the first unit of the run. In "ab cd" with index 4, the walk passes 'c'
    // and stops at the space, giving start 3, end 5 and the range {3, 2}.
    const auto start = std::find_if(std::make_reverse_iterator(at), text.rend(), outside).base();
    return Range{static_cast<uint32_t>(start - text.begin()), static_cast<uint32_t>(end - start)};
}

std::u16string_view partOf(std::u16string_view text, Range range) {
    // NotFound is a marker, not a position, so it must not reach substr, which throws for a
    // position beyond the text.
    return range.location == NotFound ? emptyString : text.substr(range.location, range.length);
}

Range runOutside(std::u16string_view text, uint32_t index, const CharacterBitmap& separators) {
    return runAround(text, index, [&separators](unichar c) { return !separators.contains(c); });
}

// The whitespace-and-newline set (whitespaceAndNewlineCharacterSet) plus the two angle brackets; built once.
const CharacterBitmap& linkSeparators() {
    // Initialized on the first call, which the language makes safe between threads. The brackets
    // are added to a copy, so the shared whitespace set stays unchanged.
    static const CharacterBitmap separators = [] {
        CharacterBitmap set = whitespaceAndNewlineCharacterSet();
        set.add(u'<');
        set.add(u'>');
        return set;
    }();
    return separators;
}

}  // namespace

Range getWordRangeAtIndex(std::u16string_view text, uint32_t index) noexcept {
    // NotFound stands for the last code unit here. The empty text is ruled out first because
    // size() - 1 would wrap.
    if (index == NotFound) {
        if (text.empty()) return NotFoundRange;
        index = static_cast<uint32_t>(text.size() - 1);
    }
    const CharacterBitmap& alphanumeric = alphaNumCharacterSetRep();
    return runAround(text, index, [&alphanumeric](unichar c) { return alphanumeric.contains(c); });
}

std::u16string_view getWordAtIndex(std::u16string_view text, uint32_t index) noexcept {
    return partOf(text, getWordRangeAtIndex(text, index));
}

std::u16string_view firstWord(std::u16string_view text) noexcept { return getWordAtIndex(text, 0); }

// Looks only at the run touching the end: "one two" gives "two", but a text ending in a space
// gives emptyString. firstWord treats a leading space the same way.
std::u16string_view lastWord(std::u16string_view text) noexcept { return getWordAtIndex(text, NotFound); }

// A link is simply a run without separators, with no check of its form: index 5 in "see <abc> now"
// gives {5, 3}.
Range getLinkRangeAtIndex(std::u16string_view text, uint32_t index) noexcept {
    return runOutside(text, index, linkSeparators());
}

std::u16string_view getLinkAtIndex(std::u16string_view text, uint32_t index) noexcept {
    return partOf(text, getLinkRangeAtIndex(text, index));
}

// The caller's set alone decides here; the angle brackets separate only if it holds them.
Range getSubstringRangeAtIndex(std::u16string_view text, uint32_t index, const CharacterBitmap& separators) noexcept {
    return runOutside(text, index, separators);
}

std::u16string_view getSubstringAtIndex(std::u16string_view text, uint32_t index,
                                        const CharacterBitmap& separators) noexcept {
    return partOf(text, getSubstringRangeAtIndex(text, index, separators));
}

}  // namespace halvik
