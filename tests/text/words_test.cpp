// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/words.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace halvik {
namespace {

using testing::utf8;

// The index must itself lie on a character of the word: 5 in "Hello world" is the space, and the
// words on both sides of it do not count. From a hit the range grows both ways, so index 8 gives
// {6, 5}.
TEST(GetWordRangeAtIndex, FindsTheAlphanumericRunAroundTheIndex) {
    struct Row {
        std::u16string_view text;
        // NotFound is a special value here and means the last code unit. It finds "world" in
        // "Hello world", but falls on the full stop in "Hello world." and then finds nothing, as
        // in an empty text. Other indexes at or past the length give NotFoundRange.
        uint32_t index;
        Range expected;
    };
    const Row rows[] = {
        {u"Hello world", 8, {6, 5}},
        {u"Hello world", 0, {0, 5}},
        {u"Hello world", 4, {0, 5}},
        {u"Hello world", 5, NotFoundRange},   // the space
        {u"Hello world", 11, NotFoundRange},  // the length
        {u"Hello world", NotFound, {6, 5}},   // the last code unit
        {u"Hello world.", NotFound, NotFoundRange},
        {u"", NotFound, NotFoundRange},
        {u"", 0, NotFoundRange},
        {u"abc123 x", 1, {0, 6}},             // digits belong to words
        {u"x\u00B2y", 0, {0, 3}},             // other numbers too
        {u"cafe\u0301s", 2, {0, 6}},          // a combining mark belongs
        {u"ab", 0x80000000u, NotFoundRange},  // negative as signed 32-bit
        {u"a\U0001F600b", 1, NotFoundRange},  // surrogates belong to no class
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text) + " @" + std::to_string(row.index));
        EXPECT_EQ(getWordRangeAtIndex(row.text, row.index), row.expected);
    }
}

TEST(GetWordAtIndex, ReturnsTheWordOrEmpty) {
    // Kept in a named string so that the address check below has a fixed buffer to compare with.
    const std::u16string text = u"Hello world";
    EXPECT_EQ(getWordAtIndex(text, 2), u"Hello");
    EXPECT_EQ(getWordAtIndex(text, 2).data(), text.data());  // a view into the receiver
    // An index on a space or at the length yields the empty string where the range form yields
    // NotFoundRange.
    EXPECT_EQ(getWordAtIndex(text, 5), emptyString);
    EXPECT_EQ(getWordAtIndex(text, 11), emptyString);
    EXPECT_EQ(getWordAtIndex(u"abc123 x", 1), u"abc123");
}

// A word counts only if it touches the end in question. " Hello" has no first word, because
// nothing skips the leading space, and the full stop in "Hello world." likewise hides the last
// one.
TEST(FirstAndLastWord, OnlyAtTheEnds) {
    struct Row {
        std::u16string_view text, first, last;
    };
    const Row rows[] = {
        {u"Hello world", u"Hello", u"world"},
        {u" Hello", u"", u"Hello"},
        {u"Hello world.", u"Hello", u""},
        {u"", u"", u""},
        {u"x", u"x", u"x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(firstWord(row.text), row.first);
        EXPECT_EQ(lastWord(row.text), row.last);
    }
}

// A link is whatever lies between whitespace or angle brackets; no URL syntax is checked. Quotes
// and a closing full stop therefore stay in the range, as the {4, 19} row shows.
TEST(GetLinkRangeAtIndex, EndsAtWhitespaceAndAngleBrackets) {
    struct Row {
        std::u16string_view text;
        // NotFound has no special meaning here, unlike in getWordRangeAtIndex: it is simply past
        // the end and gives NotFoundRange.
        uint32_t index;
        Range expected;
    };
    const Row rows[] = {
        {u"go to <abc/def?x=1> now", 8, {7, 11}},
        {u"go to <abc/def?x=1> now", 6, NotFoundRange},  // '<'
        {u"say \"http://a.b/c.mp3\".", 6, {4, 19}},      // quotes and '.' belong
        {u"a\nb", 0, {0, 1}},
        {u"a\tb", 2, {2, 1}},
        {u"a\u0085b\u2028c\u3000d", 2, {2, 1}},
        {u"a\u00A0b", 0, {0, 1}},                // no-break space is Zs
        {u"a\u0003b\uFEFFc\uFFFCd", 0, {0, 7}},  // not in the platform set
        {u"abc", NotFound, NotFoundRange},
        {u"", 0, NotFoundRange},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text) + " @" + std::to_string(row.index));
        EXPECT_EQ(getLinkRangeAtIndex(row.text, row.index), row.expected);
    }
    EXPECT_EQ(getLinkAtIndex(u"go to <abc/def?x=1> now", 8), u"abc/def?x=1");
    EXPECT_EQ(getLinkAtIndex(u"go to <abc/def?x=1> now", 2), emptyString);
}

TEST(GetSubstringRangeAtIndex, UsesTheCallersSeparators) {
    // The rows below hold pointers to these two sets, so both must outlive the table.
    const CharacterBitmap comma = CharacterBitmap::of(u",");
    // With no separators at all the run is the whole text: "a,b c" gives {0, 5}.
    const CharacterBitmap none;
    struct Row {
        std::u16string_view text;
        // An index on a separator or at the length finds nothing, while 3 in "a,bc,d" grows to {2,
        // 2}, stopping at the comma on each side.
        uint32_t index;
        const CharacterBitmap* separators;
        Range expected;
    };
    const Row rows[] = {
        {u"a,bc,d", 3, &comma, {2, 2}},
        {u"a,bc,d", 1, &comma, NotFoundRange},
        {u"a,bc,d", 0, &comma, {0, 1}},
        {u"a,bc,d", 5, &comma, {5, 1}},
        {u"a,bc,d", 6, &comma, NotFoundRange},
        {u"a,b c", 2, &none, {0, 5}},
        {u"a,b c", NotFound, &none, NotFoundRange},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text) + " @" + std::to_string(row.index));
        EXPECT_EQ(getSubstringRangeAtIndex(row.text, row.index, *row.separators), row.expected);
    }
    EXPECT_EQ(getSubstringAtIndex(u"a,bc,d", 3, comma), u"bc");
    EXPECT_EQ(getSubstringAtIndex(u"a,bc,d", 1, comma), emptyString);
}

}  // namespace
}  // namespace halvik
