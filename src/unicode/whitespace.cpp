// Trimming by the whitespace-and-newline set of the text-string layer.
#include "halvik/unicode/whitespace.h"

#include "halvik/chars/character_classes.h"

namespace halvik {

std::u16string_view trimmedWhitespaceAndNewlines(std::u16string_view text) noexcept {
    const CharacterBitmap& blanks = whitespaceAndNewlineCharacterSet();
    size_t start = 0, end = text.size();
    while (start < end && blanks.contains(text[start])) ++start;
    while (end > start && blanks.contains(text[end - 1])) --end;
    return text.substr(start, end - start);
}

}  // namespace halvik
