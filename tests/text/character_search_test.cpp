// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/character_search.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace halvik {
namespace {

using testing::traceable;

// Checks counting and searching for UTF-16 code units: forward, backward, and for the first unit
// out of a set. Most tests are tables that give a text, what to look for, a start, a case flag and
// the expected answer. Ignoring case means comparing with an upper and a lower form, and the rows
// for U+0131 show that the original unit may be neither. NotFound reports a miss, and the backward
// search also accepts it as a start, meaning the end of the text.
TEST(CountCharacter, CountsExactOrBothCaseKeys) {
    struct Row {
        std::u16string text;
        unichar character;
        uint32_t startAt;
        bool caseInsensitive;
        uint32_t count;
    } rows[] = {
        {u"banana", u'a', 0, false, 3},
        {u"", u'a', 0, false, 0},
        {u"Aardvark", u'a', 0, true, 3},
        {u"Aardvark", u'A', 0, true, 3},
        {u"Aardvark", u'a', 0, false, 2},
        {u"Straße STRASSE", u'ß', 0, true, 1},
        {u"banana", u'a', 2, false, 2},
        {u"banana", u'a', 6, false, 0},
        {u"banana", u'a', 100, true, 0},
        {u"I\u0131i", u'\u0131', 0, true, 2},       // keys 'I' and 'i', not the dotless i itself
        {u"k\u212AK", u'\u212A', 0, true, 2},       // keys U+212A and 'k'
        {u"\xD800x\xD800", u'\xD800', 0, true, 2},  // a lone surrogate is an ordinary code unit
        {std::u16string(100, u'x') + u"xy", u'x', 3, false, 98},
        // Counted in 16-bit lanes, eight at a time, emptied every 255 blocks: across the first
        // emptying, and more than one lane can hold in all.
        {std::u16string(2041, u'x'), u'x', 0, false, 2041},
        {std::u16string(600000, u'X'), u'x', 0, true, 600000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.text) + " / " + traceable(std::u16string(1, row.character)));
        EXPECT_EQ(countCharacter(row.text, row.character, row.startAt, row.caseInsensitive), row.count);
    }
    EXPECT_EQ(countCharacter(u"banana", u'a'), 3u);
    // The third argument of this short form is the case flag and not a start: "BaNana" holds 'N'
    // and 'n', which makes 2.
    EXPECT_EQ(countCharacter(u"BaNana", u'n', true), 2u);
}

// When case is ignored, a hit on the upper-case key beats an earlier one on the lower-case key:
// "abcA" gives 3 although 'a' stands at 0. In "abc" there is no 'A', so the lower-case key decides
// and gives 0. A start at or past the end finds nothing.
TEST(FindCharacter, UpperKeyWinsWhereverItIs) {
    struct Row {
        std::u16string text;
        unichar character;
        uint32_t startAt;
        bool caseInsensitive;
        uint32_t index;
    } rows[] = {
        {u"banana", u'n', 0, false, 2},
        {u"banana", u'x', 0, false, NotFound},
        {u"", u'x', 0, true, NotFound},
        {u"abcA", u'a', 0, true, 3},
        {u"abc", u'a', 0, true, 0},
        {u"abcA", u'a', 0, false, 0},
        {u"\u0131", u'\u0131', 0, true, NotFound},
        {u"Ii", u'\u0131', 0, true, 0},
        {u"bananas", u'a', 7, false, NotFound},
        {u"bananas", u'a', 2, false, 3},
        {u"bananas", u's', 6, false, 6},
        {std::u16string(37, u'-') + u"x", u'x', 0, false, 37},
        {std::u16string(37, u'-') + u"x", u'x', 30, false, 37},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.text) + " / " + traceable(std::u16string(1, row.character)));
        EXPECT_EQ(findCharacter(row.text, row.character, row.startAt, row.caseInsensitive), row.index);
    }
    EXPECT_EQ(findCharacter(u"banana", u'n'), 2u);
    EXPECT_EQ(findCharacter(u"xyzA", u'a', true), 3u);
}

// The start itself is searched, so 'b' is found from 0, and a start past the end counts as the
// last unit. The upper-case key wins here too: "Aa" gives 0 and not 1. In "aA" from 0 the 'A' lies
// beyond the start, so the lower-case key gives 0. Searching "ab" for U+0000 misses, because the
// terminator is not part of the text.
TEST(FindLastCharacter, SearchesDownFromStart) {
    struct Row {
        std::u16string text;
        unichar character;
        uint32_t startAt;
        bool caseInsensitive;
        uint32_t index;
    } rows[] = {
        {u"banana", u'a', NotFound, false, 5},
        {u"", u'a', NotFound, false, NotFound},
        {u"ab", u'\0', NotFound, false, NotFound},
        {u"banana", u'a', 4, false, 3},
        {u"banana", u'a', 100, false, 5},
        {u"banana", u'a', 0, false, NotFound},
        {u"banana", u'b', 0, false, 0},
        {u"Aa", u'a', NotFound, true, 0},
        {u"aA", u'a', 0, true, 0},
        {u"x" + std::u16string(40, u'-'), u'x', NotFound, false, 0},
        {u"x" + std::u16string(40, u'-') + u"x", u'x', 39, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.text) + " / " + traceable(std::u16string(1, row.character)));
        EXPECT_EQ(findLastCharacter(row.text, row.character, row.startAt, row.caseInsensitive), row.index);
    }
    EXPECT_EQ(findLastCharacter(u"banana", u'a'), 5u);
    EXPECT_EQ(findLastCharacter(u"Aa", u'a', true), 0u);
}

// Unlike findCharacter, this takes the earliest position where either case matches: "abxY" with
// the set "XY" gives 2, as 'x' matches through its upper-case form. An empty set and an absent one
// both find nothing.
TEST(FindOneOf, EarliestPositionMatchingEitherCase) {
    struct Row {
        std::u16string_view text;
        std::optional<std::u16string_view> set;
        uint32_t startAt;
        bool caseInsensitive;
        uint32_t index;
    } rows[] = {
        {u"path", u"/:", 0, false, NotFound},  {u"a:b/c", u"/:", 0, false, 1},
        {u"a:b/c", u"", 0, false, NotFound},   {u"a:b/c", std::nullopt, 0, false, NotFound},
        {u"", u"a", 0, false, NotFound},       {u"abxY", u"XY", 0, true, 2},
        {u"abxY", u"XY", 0, false, 3},         {u"abab", u"ab", 1, false, 1},
        {u"abab", u"ab", 4, false, NotFound},  {u"\u0131", u"\u0131", 0, true, NotFound},  // the set is never folded
        {u"\u0131", u"i", 0, true, 0},         {u"x\u20ACy", u"\u20AC", 0, false, 1},
        {u"xyz\u00E9", u"\u00C9", 0, true, 3},
    };
    for (const Row& row : rows) {
        // An absent set must not be dereferenced, so the trace prints a word in its place.
        SCOPED_TRACE(traceable(row.text) + " / " + (row.set ? traceable(*row.set) : "absent"));
        EXPECT_EQ(findOneOf(row.text, row.set, row.startAt, row.caseInsensitive), row.index);
    }
    EXPECT_EQ(findOneOf(u"a:b/c", u"/"), 3u);
    EXPECT_EQ(findOneOf(u"a:b/C", u"c", true), 4u);
}

TEST(FindCharacter, AgreesWithCountAndPlainScanOnEveryPosition) {
    // Every length around the eight-unit blocks, with the key at every position.
    for (std::size_t n = 0; n < 40; ++n) {
        for (std::size_t at = 0; at < n; ++at) {
            std::u16string text(n, u'.');
            text[at] = u'k';
            // With a single 'k' in the text, the forward, backward and set searches must all give
            // the same position, and the count must be 1.
            EXPECT_EQ(findCharacter(text, u'k'), at);
            EXPECT_EQ(findLastCharacter(text, u'k'), at);
            EXPECT_EQ(countCharacter(text, u'k'), 1u);
            EXPECT_EQ(findOneOf(text, u"k"), at);
        }
    }
}

// An empty text yields 0 instead of a read outside the text.
TEST(FirstAndLastCharacter, ZeroForEmptyText) {
    EXPECT_EQ(firstCharacter(u""), 0);
    EXPECT_EQ(lastCharacter(u""), 0);
    EXPECT_EQ(firstCharacter(u"ab"), u'a');
    EXPECT_EQ(lastCharacter(u"ab"), u'b');
}

}  // namespace
}  // namespace halvik
