// Private one-pass cores shared by the copying text operations and their in-place twins.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "halvik/chars/character_bitmap.h"
#include "halvik/chars/character_classes.h"
#include "halvik/types.h"

namespace halvik::detail {

// A class as a predicate on one code unit: one bit test.
inline auto memberOf(const CharacterBitmap& set) {
    return [&set](unichar c) { return set.contains(c); };
}

// The feed class as a predicate the compiler inlines (a function pointer would not be).
inline constexpr auto feed = [](unichar c) { return isFeed(c); };

// Removes every code unit of the class from `text`, moving each kept code unit at most once.
template <class Member>
void removeMembers(std::u16string& text, Member member) {
    std::erase_if(text, member);
}

// Replaces every maximal run of class members in `text` by one `replacement`, in one pass
// compacting in place. Returns false, touching nothing, when the text holds no member.
template <class Member>
bool collapseRuns(std::u16string& text, Member member, unichar replacement) {
    const std::size_t n = text.size();
    std::size_t read = static_cast<std::size_t>(std::find_if(text.begin(), text.end(), member) - text.begin());
    if (read == n) return false;
    unichar* units = text.data();
    std::size_t write = read;
    while (read < n) {
        const unichar c = units[read++];
        if (!member(c)) {
            units[write++] = c;
            continue;
        }
        units[write++] = replacement;
        while (read < n && member(units[read])) ++read;
    }
    text.resize(write);
    return true;
}

// Cuts `text` down to `part`, a view into it (or an empty view): the in-place twin of an
// operation that returns a part of its receiver.
inline void keepOnly(std::u16string& text, std::u16string_view part) {
    if (part.empty()) {
        text.clear();
        return;
    }
    const auto start = static_cast<std::size_t>(part.data() - text.data());
    text.erase(start + part.size());
    text.erase(0, start);
}

}  // namespace halvik::detail
