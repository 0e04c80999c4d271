#include "halvik/text/replacing.h"

#include <algorithm>

#include "halvik/unicode/search.h"
#include "text/code_unit_set.h"

namespace halvik {
namespace {

// Keeps the code units that `remove` rejects, compacting `text` forward in one pass.
template <typename Remove>
void removeWhere(std::u16string& text, Remove remove) {
    text.erase(std::remove_if(text.begin(), text.end(), remove), text.end());
}

// The copying forms are their in-place twins applied to a copy, which is the result itself.
template <typename Edit>
std::u16string editedCopy(std::u16string_view text, Edit edit) {
    std::u16string copy(text);
    edit(copy);
    return copy;
}

}  // namespace

void removeCharacters(std::u16string& text, unichar character) {
    removeWhere(text, [character](unichar c) { return c == character; });
}

std::u16string stringByRemovingCharacters(std::u16string_view text, unichar character) {
    return editedCopy(text, [&](std::u16string& copy) { removeCharacters(copy, character); });
}

void removeCharactersOfString(std::u16string& text, std::optional<std::u16string_view> set) {
    if (!set || set->empty()) return;
    if (set->size() == 1) return removeCharacters(text, set->front());
    const detail::CodeUnitSet members(*set);
    removeWhere(text, [&members](unichar c) { return members.contains(c); });
}

std::u16string stringByRemovingCharactersOfString(std::u16string_view text, std::optional<std::u16string_view> set) {
    return editedCopy(text, [&](std::u16string& copy) { removeCharactersOfString(copy, set); });
}

void replaceCharacter(std::u16string& text, unichar character, unichar withCharacter, bool caseSensitive) {
    // An exact one-code-unit target cannot overlap itself, so a plain substitution is the
    // left-to-right replacement.
    if (caseSensitive) return std::replace(text.begin(), text.end(), character, withCharacter);
    replaceString(text, std::u16string_view(&character, 1), std::u16string_view(&withCharacter, 1), false);
}

std::u16string stringByReplacingCharacter(std::u16string_view text, unichar character, unichar withCharacter,
                                          bool caseSensitive) {
    return editedCopy(text, [&](std::u16string& copy) { replaceCharacter(copy, character, withCharacter, caseSensitive); });
}

void replaceString(std::u16string& text, std::u16string_view target, std::u16string_view withString,
                   bool caseSensitive) {
    (void)replaceOccurrences(text, target, withString, caseSensitive ? LiteralSearch : CaseInsensitiveSearch);
}

std::u16string stringByReplacingString(std::u16string_view text, std::u16string_view target,
                                       std::u16string_view withString, bool caseSensitive) {
    return editedCopy(text, [&](std::u16string& copy) { replaceString(copy, target, withString, caseSensitive); });
}

}  // namespace halvik
