// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/blanks.h"

#include "halvik/chars/character_classes.h"
#include "text/class_runs.h"

namespace halvik {
namespace {

// Picks the class whose runs are collapsed. It is handed on by reference because memberOf keeps a
// reference to the set, not a copy.
const CharacterBitmap& blanks(bool andFeeds) { return andFeeds ? whiteCharacterSetRep() : spaceCharacterSetRep(); }

}  // namespace

void removeFeeds(std::u16string& text) { detail::removeWhere(text, detail::feed); }

void removeSpaces(std::u16string& text) { detail::removeWhere(text, detail::memberOf(spaceCharacterSetRep())); }

void removeWhiteCharacters(std::u16string& text) {
    detail::removeWhere(text, detail::memberOf(whiteCharacterSetRep()));
}

// Every run, even of a single member, becomes one space, so a run of k members shortens the text
// by k - 1 and the text never grows. The size is read after the edit and is therefore the new
// length, or the old one when no member was found.
uint32_t removeMultipleSpacesAndFeeds(std::u16string& text, bool andFeeds) noexcept {
    detail::collapseRuns(text, detail::memberOf(blanks(andFeeds)), u' ');
    return static_cast<uint32_t>(text.size());
}

// Returns the new length: five code units with three adjacent feeds among them become three.
uint32_t removeMultipleFeeds(std::u16string& text) noexcept {
    detail::collapseRuns(text, detail::feed, u'\n');
    return static_cast<uint32_t>(text.size());
}

std::u16string stringByRemovingFeeds(std::u16string_view text) { return detail::editedCopy(text, removeFeeds); }

std::u16string stringByRemovingSpaces(std::u16string_view text) { return detail::editedCopy(text, removeSpaces); }

std::u16string stringByRemovingWhiteCharacters(std::u16string_view text) {
    return detail::editedCopy(text, removeWhiteCharacters);
}

// Writes straight into a new buffer instead of editing a copy; a text without members comes back
// unchanged.
std::u16string stringByRemovingMultipleSpacesAndFeeds(std::u16string_view text, bool andFeeds) {
    return detail::collapsedRuns(text, detail::memberOf(blanks(andFeeds)), u' ');
}

std::u16string stringByRemovingMultipleFeeds(std::u16string_view text) {
    return detail::collapsedRuns(text, detail::feed, u'\n');
}

}  // namespace halvik
