// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/trimming.h"

#include <algorithm>
#include <cstdint>

#include "halvik/chars/character_classes.h"
#include "text/class_runs.h"

namespace halvik {
namespace {

// Trims spaces, feeds, digits or a chosen code unit from the ends of a text. Most functions pass a
// membership test and a side to the trimmed template and return a view, so the caller's text must
// outlive the result. The in-place functions hand such a view to detail::keepOnly, and the range
// functions turn it back into positions. The functions that remove digits differ in dropping them
// everywhere, not just at the ends.
enum class Sides { left, right, both };

// `text` without the leading and/or trailing run of class members; emptyString when nothing is left.
template <class Member>
std::u16string_view trimmed(std::u16string_view text, Sides sides, Member member) {
    std::size_t start = 0;
    std::size_t end = text.size();
    if (sides != Sides::right) {
        while (start < end && member(text[start])) ++start;
    }
    // This runs after the left side has moved start and stops there, so a text made up of members
    // alone ends with start == end instead of crossing over.
    if (sides != Sides::left) {
        while (end > start && member(text[end - 1])) --end;
    }
    return start == end ? emptyString : text.substr(start, end - start);
}

std::u16string_view trimmedCharacter(std::u16string_view text, Sides sides, unichar c) {
    return trimmed(text, sides, [c](unichar unit) { return unit == c; });
}

std::u16string_view trimmedBlanks(std::u16string_view text, Sides sides, bool andFeeds) {
    return trimmed(text, sides, detail::memberOf(andFeeds ? whiteCharacterSetRep() : spaceCharacterSetRep()));
}

}  // namespace

std::u16string_view stringByTrimmingFeeds(std::u16string_view text) noexcept {
    return trimmed(text, Sides::right, detail::feed);
}

std::u16string_view stringByTrimmingSpacesOfLeftSideAndFeeds(std::u16string_view text, bool andFeeds) noexcept {
    return trimmedBlanks(text, Sides::left, andFeeds);
}

std::u16string_view stringByTrimmingSpacesOfRightSideAndFeeds(std::u16string_view text, bool andFeeds) noexcept {
    return trimmedBlanks(text, Sides::right, andFeeds);
}

std::u16string_view stringByTrimmingSpacesAndFeeds(std::u16string_view text, bool andFeeds) noexcept {
    return trimmedBlanks(text, Sides::both, andFeeds);
}

// Only the outer runs go: trimming '-' from "--a-b--" gives "a-b".
std::u16string_view stringByTrimmingCharacter(std::u16string_view text, unichar c) noexcept {
    return trimmedCharacter(text, Sides::both, c);
}

std::u16string_view stringByTrimmingPrefixCharacter(std::u16string_view text, unichar c) noexcept {
    return trimmedCharacter(text, Sides::left, c);
}

std::u16string_view stringByTrimmingSuffixCharacter(std::u16string_view text, unichar c) noexcept {
    return trimmedCharacter(text, Sides::right, c);
}

std::u16string_view stringByTrimmingDigits(std::u16string_view text) noexcept {
    return trimmed(text, Sides::both, detail::memberOf(digitCharacterSetRep()));
}

Range trimSpacesInRange(std::u16string_view text, Range range, bool andFeeds) noexcept {
    // Adding in 64 bits keeps a large location plus length from wrapping before it is clamped to
    // the text.
    const std::size_t end = std::min<std::size_t>(uint64_t{range.location} + range.length, text.size());
    // Clamping to end keeps the substr below within bounds; a position past the size would throw,
    // and an exception leaving this noexcept function ends the program.
    const std::size_t start = std::min<std::size_t>(range.location, end);
    const std::u16string_view part = trimmedBlanks(text.substr(start, end - start), Sides::both, andFeeds);
    // This must come before the pointer subtraction, because an empty part is emptyString and need
    // not point into text. The result is then an empty range at the clamped end: {2, 2} in "ab
    // cd" gives {4, 0}.
    if (part.empty()) return Range{static_cast<uint32_t>(end), 0};
    // The part is a view into text, so the distance between the data pointers is its location: {0,
    // 4} in " ab " gives {1, 2}.
    return Range{static_cast<uint32_t>(part.data() - text.data()), static_cast<uint32_t>(part.size())};
}

Range trimWhiteSpacesInRange(std::u16string_view text, Range range) noexcept {
    return trimSpacesInRange(text, range, true);
}

std::u16string_view stringByTrimmingSpacesInRange(std::u16string_view text, Range range, bool andFeeds) noexcept {
    const Range part = trimSpacesInRange(text, range, andFeeds);
    return part.length == 0 ? emptyString : text.substr(part.location, part.length);
}

std::u16string_view stringByTrimmingWhiteSpaces(std::u16string_view text) noexcept {
    const CharacterBitmap& blanks = whitespaceAndNewlineCharacterSet();
    std::size_t start = 0, end = text.size();
    while (start < end && blanks.contains(text[start])) ++start;
    while (end > start && blanks.contains(text[end - 1])) --end;
    // Unlike trimmed, this returns an empty view that still points into text when everything was
    // blank.
    return text.substr(start, end - start);
}

// The view passed on points into the very string that is being shortened.
void trimWhiteSpaces(std::u16string& text) { detail::keepOnly(text, stringByTrimmingWhiteSpaces(text)); }

void trimPrefixCharacter(std::u16string& text, unichar c) {
    detail::keepOnly(text, stringByTrimmingPrefixCharacter(text, c));
}

void trimSuffixCharacter(std::u16string& text, unichar c) {
    detail::keepOnly(text, stringByTrimmingSuffixCharacter(text, c));
}

void trimCharacter(std::u16string& text, unichar c) { detail::keepOnly(text, stringByTrimmingCharacter(text, c)); }

// Digits inside the text go too: "a1b2" becomes "ab", where stringByTrimmingDigits would leave
// "a1b".
void removeDigits(std::u16string& text) { detail::removeWhere(text, detail::memberOf(digitCharacterSetRep())); }

std::u16string stringByRemovingDigits(std::u16string_view text) { return detail::editedCopy(text, removeDigits); }

}  // namespace halvik
