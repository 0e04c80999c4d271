#include "halvik/text/lines.h"

#include "halvik/chars/character_classes.h"
#include "text/feeds.h"

namespace halvik {

std::vector<std::u16string_view> lines(std::u16string_view text) {
    std::vector<std::u16string_view> result;
    const std::size_t n = text.size();
    std::size_t start = 0;
    for (std::size_t i; (i = detail::findFeed(text.data(), start, n)) < n; start = i + 1) {
        if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        result.push_back(text.substr(start, i + 1 - start));
    }
    if (start < n) result.push_back(text.substr(start));
    return result;
}

std::u16string_view firstLine(std::u16string_view text) {
    const std::size_t feed = detail::findFeed(text.data(), 0, text.size());
    return feed == 0 ? emptyString : text.substr(0, feed);
}

std::u16string_view feedOfLine(std::u16string_view text) {
    std::size_t start = text.size();
    while (start > 0 && isFeed(text[start - 1])) --start;
    return start == text.size() ? emptyString : text.substr(start);
}

bool hasFeedOfLine(std::u16string_view text) { return !text.empty() && isFeed(text.back()); }

bool isSpaceString(std::u16string_view text) { return charactersPartOfSet(text, spaceCharacterSetRep()); }

bool isWhiteString(std::u16string_view text) { return charactersPartOfSet(text, whiteCharacterSetRep()); }

bool isMashedWord(std::u16string_view text) {
    const std::size_t n = text.size();
    const CharacterBitmap& upper = upperCharacterSetRep();
    const CharacterBitmap& lower = lowerCharacterSetRep();
    if (n < 3 || !upper.contains(text[0])) return false;
    std::size_t k = 1;
    while (k < n && lower.contains(text[k])) ++k;
    return k >= 2 && k + 1 < n && upper.contains(text[k]) && lower.contains(text[k + 1]);
}

}  // namespace halvik
