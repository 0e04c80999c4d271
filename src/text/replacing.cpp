// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/replacing.h"

#include <algorithm>

#include "halvik/unicode/substring_matching.h"
#include "text/class_runs.h"
#include "text/code_unit_set.h"

namespace halvik {

// Removes or replaces code units and substrings, either in place or, in the stringBy functions, by
// handing the same in-place edit to detail::editedCopy. Removal ends in detail::removeWhere with a
// test on single code units. Replacement ends in replaceOccurrences, except for the case-sensitive
// exchange of one code unit, which needs no search.
void removeCharacters(std::u16string& text, unichar character) {
    detail::removeWhere(text, [character](unichar c) { return c == character; });
}

std::u16string stringByRemovingCharacters(std::u16string_view text, unichar character) {
    return detail::editedCopy(text, [&](std::u16string& copy) { removeCharacters(copy, character); });
}

// An absent set and an empty one both leave the text as it is. The order of the members in the set
// does not matter.
void removeCharactersOfString(std::u16string& text, std::optional<std::u16string_view> set) {
    if (!set || set->empty()) return;
    // A single member is compared directly, which spares building a CodeUnitSet for it.
    if (set->size() == 1) return removeCharacters(text, set->front());
    const detail::CodeUnitSet members(*set);
    detail::removeWhere(text, [&members](unichar c) { return members.contains(c); });
}

std::u16string stringByRemovingCharactersOfString(std::u16string_view text, std::optional<std::u16string_view> set) {
    return detail::editedCopy(text, [&](std::u16string& copy) { removeCharactersOfString(copy, set); });
}

void replaceCharacter(std::u16string& text, unichar character, unichar withCharacter, bool caseSensitive) {
    // An exact one-code-unit target cannot overlap itself, so a plain substitution is the
    // left-to-right replacement.
    if (caseSensitive) return std::replace(text.begin(), text.end(), character, withCharacter);
    // Both views point at the by-value parameters, which live until this call returns. Ignoring
    // case needs the search, since one target can match several code units: replacing 'a' by 'x'
    // turns "Aa" into "xx".
    replaceString(text, std::u16string_view(&character, 1), std::u16string_view(&withCharacter, 1), false);
}

std::u16string stringByReplacingCharacter(std::u16string_view text, unichar character, unichar withCharacter,
                                          bool caseSensitive) {
    return detail::editedCopy(
        text, [&](std::u16string& copy) { replaceCharacter(copy, character, withCharacter, caseSensitive); });
}

void replaceString(std::u16string& text, std::u16string_view target, std::u16string_view withString,
                   bool caseSensitive) {
    (void)replaceOccurrences(text, target, withString, caseSensitive ? LiteralSearch : CaseInsensitiveSearch);
}

std::u16string stringByReplacingString(std::u16string_view text, std::u16string_view target,
                                       std::u16string_view withString, bool caseSensitive) {
    return detail::editedCopy(text,
                              [&](std::u16string& copy) { replaceString(copy, target, withString, caseSensitive); });
}

}  // namespace halvik
