// Private one-pass cores shared by the copying text operations and their in-place twins.
#pragma once

#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>

#include "common/unfilled_string.h"
#include "halvik/chars/character_bitmap.h"
#include "halvik/chars/character_classes.h"
#include "halvik/types.h"

#include "simd/vectors.h"

namespace halvik::detail {

// A class as a predicate on one code unit: one bit test.
inline auto memberOf(const CharacterBitmap& set) {
    return [&set](unichar c) { return set.contains(c); };
}

// The feed class as a predicate the compiler inlines (a function pointer would not be).
inline constexpr auto feed = [](unichar c) { return isFeed(c); };

// Removes every code unit that `remove` accepts from `text`, moving each kept code unit at most once.
template <class Remove>
void removeWhere(std::u16string& text, Remove remove) {
    std::erase_if(text, remove);
}

// The copying form of an in-place operation: the operation applied to a copy, which is the result
// itself.
template <class InPlace>
std::u16string editedCopy(std::u16string_view text, InPlace edit) {
    std::u16string copy(text);
    edit(copy);
    return copy;
}

#if HALVIK_SIMD
// The members of a blank class up to U+00FF as ranges of consecutive code units, to find them
// among eight code units at once; the members beyond (a few spaces and separators) are tested
// one code unit at a time.
class Latin1Blanks {
public:
    template <class Member>
    explicit Latin1Blanks(Member member) {
        for (unichar c = 0; c <= 0xFF;) {
            if (!member(c)) {
                ++c;
                continue;
            }
            const unichar first = c;
            while (c <= 0xFF && member(c)) ++c;
            const auto span = static_cast<unichar>(c - 1 - first);
            if (span == 0) {
                assert(singleCount_ < maxSingles && "a blank class has few members up to U+00FF");
                singles_[singleCount_++] = _mm_set1_epi16(static_cast<short>(first));
            } else {
                assert(rangeCount_ < maxRanges && "a blank class has few runs of members up to U+00FF");
                rangeFirsts_[rangeCount_] = _mm_set1_epi16(static_cast<short>(first));
                rangeSpans_[rangeCount_++] = _mm_set1_epi16(static_cast<short>(span));
            }
        }
    }

    // All ones in the lanes of `block` that hold a member up to U+00FF.
    [[nodiscard]] __m128i members(__m128i block) const {
        __m128i found = _mm_setzero_si128();
        for (std::size_t i = 0; i < singleCount_; ++i) found = _mm_or_si128(found, _mm_cmpeq_epi16(block, singles_[i]));
        for (std::size_t i = 0; i < rangeCount_; ++i) {
            // Below the range wraps around to large values; above it stays above the span.
            const __m128i offset = _mm_sub_epi16(block, rangeFirsts_[i]);
            found = _mm_or_si128(found, _mm_cmpeq_epi16(_mm_subs_epu16(offset, rangeSpans_[i]), _mm_setzero_si128()));
        }
        return found;
    }

private:
    static constexpr std::size_t maxSingles = 8, maxRanges = 4;
    __m128i singles_[maxSingles], rangeFirsts_[maxRanges], rangeSpans_[maxRanges];
    std::size_t singleCount_ = 0, rangeCount_ = 0;
};
#endif

// Writes `input` to `output` with every maximal run of class members replaced by one
// `replacement`, starting at `first`, the index of the first member (output[0, first) already
// holds input[0, first)). Returns the length written. `output` is either `input` itself
// (compacting in place, safe because the write position never passes the read position) or a
// separate buffer of at least input.size() code units. For the blank classes only: they have few
// members up to U+00FF.
template <class Member>
std::size_t collapseRunsInto(std::u16string_view input, unichar* output, std::size_t first, Member member,
                             unichar replacement) {
    const unichar* in = input.data();
    const std::size_t n = input.size();
    std::size_t read = first;
    std::size_t write = first;
    bool inRun = false;
    // Without branches, which a text's blanks would mispredict: a member is written as the
    // replacement and kept only when it starts a run.
    const auto step = [&] {
        const unichar c = in[read++];
        const bool isMember = member(c);
        output[write] = isMember ? replacement : c;
        write += (isMember && inRun) ? 0 : 1;
        inRun = isMember;
    };
#if HALVIK_SIMD
    // Eight code units at a time: members replaced in the block, which moves at once when no
    // run goes on in it and else one code unit at a time without branches. Members beyond
    // U+00FF are rare; a block with one takes the code units one by one.
    const Latin1Blanks blanks(member);
    const __m128i replacements = _mm_set1_epi16(static_cast<short>(replacement));
    const __m128i highByte = _mm_set1_epi16(static_cast<short>(0xFF00));
    while (read + 8 <= n) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + read));
        const auto latin1 = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(block, highByte), _mm_setzero_si128())));
        bool memberBeyondLatin1 = false;
        for (unsigned lanes = ~latin1 & 0x5555u; lanes != 0; lanes &= lanes - 1)
            memberBeyondLatin1 |= member(in[read + static_cast<unsigned>(__builtin_ctz(lanes)) / 2]);
        if (!memberBeyondLatin1) {
            const __m128i members = blanks.members(block);
            const __m128i replaced =
                _mm_or_si128(_mm_andnot_si128(members, block), _mm_and_si128(members, replacements));
            const auto bits = static_cast<unsigned>(_mm_movemask_epi8(members));
            // The members that go on a run, from this block or the one before: two bits per unit.
            const unsigned continuing = bits & ((bits << 2) | (inRun ? 3u : 0u));
            if (continuing == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(output + write), replaced);
                write += 8;
            } else {
                // Each code unit is written, and kept unless it goes on a run.
                alignas(16) unichar units[8];
                _mm_store_si128(reinterpret_cast<__m128i*>(units), replaced);
                for (unsigned unit = 0; unit < 8; ++unit) {
                    output[write] = units[unit];
                    write += ((continuing >> (2 * unit)) & 1u) ^ 1u;
                }
            }
            read += 8;
            inRun = (bits >> 14) != 0;
            continue;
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
