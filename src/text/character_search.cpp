#include "halvik/text/character_search.h"

#include "halvik/chars/case_tables.h"
#include "text/code_unit_scan.h"
#include "text/code_unit_set.h"

namespace halvik {
namespace {

struct CaseKeys {
    unichar upper;
    unichar lower;  // equal to upper when there is only one key
};

CaseKeys caseKeys(unichar character, bool caseInsensitive) {
    if (!caseInsensitive) return {character, character};
    const unichar upper = toUpper(character);
    return {upper, toLower(upper)};
}

uint32_t indexOrNotFound(std::size_t position, std::size_t offset) {
    return position == detail::noPosition ? NotFound : static_cast<uint32_t>(offset + position);
}

// The first position at or after `from` whose code unit `matches` accepts.
template <typename Matches>
uint32_t findFirstMatching(std::u16string_view text, std::size_t from, Matches matches) {
    for (std::size_t i = from; i < text.size(); ++i)
        if (matches(text[i])) return static_cast<uint32_t>(i);
    return NotFound;
}

}  // namespace

uint32_t countCharacter(std::u16string_view text, unichar character, uint32_t startAt, bool caseInsensitive) noexcept {
    if (startAt >= text.size()) return 0;
    const CaseKeys keys = caseKeys(character, caseInsensitive);
    return static_cast<uint32_t>(
        detail::countEither(text.data() + startAt, text.size() - startAt, keys.upper, keys.lower));
}

uint32_t countCharacter(std::u16string_view text, unichar character, bool caseInsensitive) noexcept {
    return countCharacter(text, character, 0, caseInsensitive);
}

uint32_t countCharacter(std::u16string_view text, unichar character) noexcept {
    return countCharacter(text, character, 0, false);
}

uint32_t findCharacter(std::u16string_view text, unichar character, uint32_t startAt, bool caseInsensitive) noexcept {
    if (startAt >= text.size()) return NotFound;
    const unichar* from = text.data() + startAt;
    const std::size_t n = text.size() - startAt;
    const CaseKeys keys = caseKeys(character, caseInsensitive);
    const std::size_t upper = detail::findFirst(from, n, keys.upper);
    if (upper != detail::noPosition || keys.lower == keys.upper) return indexOrNotFound(upper, startAt);
    return indexOrNotFound(detail::findFirst(from, n, keys.lower), startAt);
}

uint32_t findCharacter(std::u16string_view text, unichar character, bool caseInsensitive) noexcept {
    return findCharacter(text, character, 0, caseInsensitive);
}

uint32_t findCharacter(std::u16string_view text, unichar character) noexcept {
    return findCharacter(text, character, 0, false);
}

uint32_t findLastCharacter(std::u16string_view text, unichar character, uint32_t startAt,
                           bool caseInsensitive) noexcept {
    if (text.empty()) return NotFound;
    const std::size_t n = std::min<std::size_t>(startAt, text.size() - 1) + 1;
    const CaseKeys keys = caseKeys(character, caseInsensitive);
    const std::size_t upper = detail::findLast(text.data(), n, keys.upper);
    if (upper != detail::noPosition || keys.lower == keys.upper) return indexOrNotFound(upper, 0);
    return indexOrNotFound(detail::findLast(text.data(), n, keys.lower), 0);
}

uint32_t findLastCharacter(std::u16string_view text, unichar character, bool caseInsensitive) noexcept {
    return findLastCharacter(text, character, NotFound, caseInsensitive);
}

uint32_t findLastCharacter(std::u16string_view text, unichar character) noexcept {
    return findLastCharacter(text, character, NotFound, false);
}

uint32_t findOneOf(std::u16string_view text, std::optional<std::u16string_view> set, uint32_t startAt,
                   bool caseInsensitive) noexcept {
    if (!set || set->empty() || startAt >= text.size()) return NotFound;
    if (!caseInsensitive && set->size() <= detail::fewMembers)
        return indexOrNotFound(detail::findFirstOfFew(text.data() + startAt, text.size() - startAt, *set), startAt);
    const detail::CodeUnitSet members(*set);
    if (!caseInsensitive) {
        if (members.onlyLatin1())
            return findFirstMatching(text, startAt, [&](unichar c) { return c < 256 && members.contains(c); });
        return findFirstMatching(text, startAt, [&](unichar c) { return members.contains(c); });
    }
    const unichar* upper = initUpperCharsTable();
    const unichar* lower = initLowerCharsTable();
    // When the lower key equals the upper key, testing it again changes nothing.
    return findFirstMatching(text, startAt, [&](unichar c) {
        const unichar upperKey = upper[c];
        return members.contains(upperKey) || members.contains(lower[upperKey]);
    });
}

uint32_t findOneOf(std::u16string_view text, std::optional<std::u16string_view> set, bool caseInsensitive) noexcept {
    return findOneOf(text, set, 0, caseInsensitive);
}

uint32_t findOneOf(std::u16string_view text, std::optional<std::u16string_view> set) noexcept {
    return findOneOf(text, set, 0, false);
}

}  // namespace halvik
