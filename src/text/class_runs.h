// Private one-pass cores shared by the copying text operations and their in-place twins.
#pragma once

#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>

#include "chars/unfilled_string.h"
#include "halvik/chars/character_bitmap.h"
#include "halvik/chars/character_classes.h"
#include "halvik/types.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// The ASCII members of a blank class as comparison vectors, to find the members among eight
// ASCII code units at once. Every ASCII member of a blank class is at or below U+0020.
class AsciiBlanks {
public:
    template <class Member>
    explicit AsciiBlanks(Member member) {
        for (unichar c = 0; c <= 0x20; ++c) {
            if (member(c)) values_[count_++] = _mm_set1_epi16(static_cast<short>(c));
        }
        for (unichar c = 0x21; c < 0x80; ++c) assert(!member(c) && "a blank class has no ASCII member above U+0020");
    }

    // All ones in the lanes of `block` that hold a member.
    [[nodiscard]] __m128i members(__m128i block) const {
        __m128i found = _mm_setzero_si128();
        for (std::size_t i = 0; i < count_; ++i) found = _mm_or_si128(found, _mm_cmpeq_epi16(block, values_[i]));
        return found;
    }

private:
    __m128i values_[0x21];
    std::size_t count_ = 0;
};
#endif

// Writes `input` to `output` with every maximal run of class members replaced by one
// `replacement`, starting at `first`, the index of the first member (output[0, first) already
// holds input[0, first)). Returns the length written. `output` is either `input` itself
// (compacting in place, safe because the write position never passes the read position) or a
// separate buffer of at least input.size() code units. For the blank classes only: every ASCII
// member must be at or below U+0020.
template <class Member>
std::size_t collapseRunsInto(std::u16string_view input, unichar* output, std::size_t first, Member member,
                             unichar replacement) {
    const unichar* in = input.data();
    const std::size_t n = input.size();
    std::size_t read = first;
    std::size_t write = first;
    bool inRun = false;
    const auto step = [&] {
        const unichar c = in[read++];
        if (!member(c)) {
            output[write++] = c;
            inRun = false;
        } else if (!inRun) {
            output[write++] = replacement;
            inRun = true;
        }
    };
#if defined(__SSE2__)
    // An ASCII block in which no run goes on from one code unit to the next needs no compaction:
    // its members are replaced in place and all eight code units move at once.
    const AsciiBlanks blanks(member);
    const __m128i replacements = _mm_set1_epi16(static_cast<short>(replacement));
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    while (read + 8 <= n) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + read));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(block, nonAscii), _mm_setzero_si128())) == 0xFFFF) {
            const __m128i members = blanks.members(block);
            const auto bits = static_cast<unsigned>(_mm_movemask_epi8(members));
            if ((bits & ((bits << 2) | (inRun ? 3u : 0u))) == 0) {
                const __m128i replaced = _mm_or_si128(_mm_andnot_si128(members, block), _mm_and_si128(members, replacements));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(output + write), replaced);
                read += 8;
                write += 8;
                inRun = (bits >> 14) != 0;
                continue;
            }
        }
        for (int unit = 0; unit < 8; ++unit) step();
    }
#endif
    while (read < n) step();
    return write;
}

// Replaces every maximal run of class members in `text` by one `replacement`, in place.
// Returns false, touching nothing, when the text holds no member.
template <class Member>
bool collapseRuns(std::u16string& text, Member member, unichar replacement) {
    const auto first = static_cast<std::size_t>(std::find_if(text.begin(), text.end(), member) - text.begin());
    if (first == text.size()) return false;
    text.resize(collapseRunsInto(text, text.data(), first, member, replacement));
    return true;
}

// The copying twin of collapseRuns: the same core writing into a new buffer.
template <class Member>
std::u16string collapsedRuns(std::u16string_view text, Member member, unichar replacement) {
    const auto first = static_cast<std::size_t>(std::find_if(text.begin(), text.end(), member) - text.begin());
    return writtenString<std::u16string>(text.size(), [&](unichar* out, std::size_t) {
        std::copy_n(text.data(), first, out);
        return first < text.size() ? collapseRunsInto(text, out, first, member, replacement) : first;
    });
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
