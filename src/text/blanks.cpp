#include "halvik/text/blanks.h"

#include "halvik/chars/character_classes.h"
#include "text/class_runs.h"

namespace halvik {
namespace {

// The copying form of a removing operation: the in-place twin applied to a copy.
template <class InPlace>
std::u16string onCopy(std::u16string_view text, InPlace edit) {
    std::u16string copy(text);
    edit(copy);
    return copy;
}

const CharacterBitmap& blanks(bool andFeeds) { return andFeeds ? whiteCharacterSetRep() : spaceCharacterSetRep(); }

}  // namespace

void removeFeeds(std::u16string& text) { detail::removeMembers(text, detail::feed); }

void removeSpaces(std::u16string& text) { detail::removeMembers(text, detail::memberOf(spaceCharacterSetRep())); }

void removeWhiteCharacters(std::u16string& text) {
    detail::removeMembers(text, detail::memberOf(whiteCharacterSetRep()));
}

uint32_t removeMultipleSpacesAndFeeds(std::u16string& text, bool andFeeds) noexcept {
    detail::collapseRuns(text, detail::memberOf(blanks(andFeeds)), u' ');
    return static_cast<uint32_t>(text.size());
}

uint32_t removeMultipleFeeds(std::u16string& text) noexcept {
    detail::collapseRuns(text, detail::feed, u'\n');
    return static_cast<uint32_t>(text.size());
}

std::u16string stringByRemovingFeeds(std::u16string_view text) { return onCopy(text, removeFeeds); }

std::u16string stringByRemovingSpaces(std::u16string_view text) { return onCopy(text, removeSpaces); }

std::u16string stringByRemovingWhiteCharacters(std::u16string_view text) {
    return onCopy(text, removeWhiteCharacters);
}

std::u16string stringByRemovingMultipleSpacesAndFeeds(std::u16string_view text, bool andFeeds) {
    return detail::collapsedRuns(text, detail::memberOf(blanks(andFeeds)), u' ');
}

std::u16string stringByRemovingMultipleFeeds(std::u16string_view text) {
    return detail::collapsedRuns(text, detail::feed, u'\n');
}

}  // namespace halvik
