// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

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

#include "base/simd.h"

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
                singles_[singleCount_++] = simd::broadcast(first);
            } else {
                assert(rangeCount_ < maxRanges && "a blank class has few runs of members up to U+00FF");
                rangeFirsts_[rangeCount_] = simd::broadcast(first);
                rangeSpans_[rangeCount_++] = simd::broadcast(span);
            }
        }
    }

    // All ones in the lanes of `block` that hold a member up to U+00FF.
    [[nodiscard]] simd::Block members(simd::Block block) const {
        simd::Block found = simd::zero();
        for (std::size_t i = 0; i < singleCount_; ++i) found = simd::either(found, simd::equal(block, singles_[i]));
        for (std::size_t i = 0; i < rangeCount_; ++i)
            found = simd::either(found, simd::inRange(block, rangeFirsts_[i], rangeSpans_[i]));
        return found;
    }

private:
    static constexpr std::size_t maxSingles = 8, maxRanges = 4;
    simd::Block singles_[maxSingles], rangeFirsts_[maxRanges], rangeSpans_[maxRanges];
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
    const simd::Block replacements = simd::broadcast(replacement);
    while (read + simd::blockUnits <= n) {
        const simd::Block block = simd::load(in + read);
        const uint32_t latin1 = simd::laneMask(simd::lacking(block, 0xFF00));
        bool memberBeyondLatin1 = false;
        for (uint32_t lanes = ~latin1 & 0x5555u; lanes != 0; lanes &= lanes - 1)
            memberBeyondLatin1 |= member(in[read + simd::firstLane(lanes)]);
        if (!memberBeyondLatin1) {
            const simd::Block members = blanks.members(block);
            const simd::Block replaced = simd::choose(members, replacements, block);
            const uint32_t bits = simd::laneMask(members);
            // The members that go on a run, from this block or the one before: two bits per unit.
            const uint32_t continuing = bits & ((bits << 2) | (inRun ? 3u : 0u));
            if (continuing == 0) {
                simd::store(output + write, replaced);
                write += simd::blockUnits;
            } else {
                // Each code unit is written, and kept unless it goes on a run.
                alignas(16) unichar units[simd::blockUnits];
                simd::store(units, replaced);
                for (unsigned unit = 0; unit < simd::blockUnits; ++unit) {
                    output[write] = units[unit];
                    write += ((continuing >> (2 * unit)) & 1u) ^ 1u;
                }
            }
            read += simd::blockUnits;
            inRun = (bits >> 14) != 0;
            continue;
        }
        for (std::size_t unit = 0; unit < simd::blockUnits; ++unit) step();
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
