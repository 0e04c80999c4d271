// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/editing.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace halvik {
namespace {

using testing::utf8;

// Checks edits made in place on a std::u16string: tabs to spaces and back, deleting a substring,
// and small appends, inserts and deletions. Columns for the tabs are counted in code units and
// start again after a line end. Indexes outside the text depend on the build: with NDEBUG they are
// clamped or ignored, otherwise an assertion ends the process, so only one of the last two tests
// is compiled.
TEST(DecodeTabs, SpacesUpToTheNextStop) {
    struct Row {
        std::u16string_view text;
        uint32_t width;
        std::u16string_view expected;
    };
    // A tab fills up to the next multiple of the width: in "a\tb" it stands at column 1 and
    // becomes three spaces. In "abcd\t" it already stands on a stop, so it becomes a full four.
    const Row rows[] = {
        {u"a\tb", 4, u"a   b"},
        {u"\tx", 4, u"    x"},
        {u"abcd\t", 4, u"abcd    "},
        {u"ab\n\tc", 4, u"ab\n    c"},
        {u"ab\r\n\tc", 4, u"ab\r\n    c"},
        {u"abc", 4, u"abc"},
        {u"", 4, u""},
        {u"\t\t", 3, u"      "},
        {u"a\tb", 1, u"a b"},
        {u"a\tb", 0, u"a\tb"},                        // width 0 leaves the text unchanged
        {u"\u00E9\u0301\t|", 4, u"\u00E9\u0301  |"},  // columns count code units
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text) + " w" + std::to_string(row.width));
        std::u16string text(row.text);
        decodeTabs(text, row.width);
        EXPECT_EQ(text, row.expected);
    }
}

// A stretch of blanks becomes a tab only where it reaches a stop, even if it is a single space: in
// "abc d" the space covers column 3 and ends at 4. In "a  b" the blanks end at column 3, so they
// stay.
TEST(EncodeTabs, RunsOfBlanksThatReachAStop) {
    struct Row {
        std::u16string_view text;
        uint32_t width;
        std::u16string_view expected;
    };
    const Row rows[] = {
        {u"ab  cd", 4, u"ab\tcd"},
        {u"abc d", 4, u"abc\td"},
        {u"a  b", 4, u"a  b"},
        {u"    x", 4, u"\tx"},
        {u"        x", 4, u"\t\tx"},
        {u" \tx", 4, u"\tx"},
        {u"\tx", 4, u"\tx"},
        {u"ab\n  c", 4, u"ab\n  c"},
        {u"ab  ", 4, u"ab\t"},
        {u"ab \u00A0c", 4, u"ab\tc"},  // no-break space is a blank
        {u"", 4, u""},
        {u"a b", 1, u"a\tb"},
        {u"ab  cd", 0, u"ab  cd"},  // width 0 leaves the text unchanged
        {u"a    b", 4, u"a\t b"},   // the run goes on after the stop
        {u"ab\t\tc", 4, u"ab\t\tc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text) + " w" + std::to_string(row.width));
        std::u16string text(row.text);
        encodeTabs(text, row.width);
        EXPECT_EQ(text, row.expected);
    }
}

// The round trip works because the samples hold no spaces of their own. A space that happens to
// end at a stop would come back as a tab.
TEST(EncodeTabs, UndoesDecodeTabsOfSpaceFreeText) {
    const std::u16string_view samples[] = {u"a\tb\tc", u"\t\tx\n\ty", u"abcd\tef\t"};
    for (const std::u16string_view sample : samples) {
        SCOPED_TRACE(utf8(sample));
        std::u16string text(sample);
        decodeTabs(text, 4);
        encodeTabs(text, 4);
        EXPECT_EQ(text, sample);
    }
}

// Matches do not overlap, and case counts: "aaa" without "aa" leaves "a". Matching goes by code
// units, so deleting 'e' leaves its combining accent behind.
TEST(DeleteString, EveryOccurrenceLeftToRight) {
    struct Row {
        std::u16string_view text, target, expected;
    };
    const Row rows[] = {
        {u"abcabAB", u"ab", u"cAB"}, {u"aaa", u"aa", u"a"},         {u"abc", u"", u"abc"}, {u"", u"a", u""},
        {u"abc", u"abc", u""},       {u"e\u0301", u"e", u"\u0301"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        std::u16string text(row.text);
        deleteString(text, row.target);
        EXPECT_EQ(text, row.expected);
    }
}

TEST(SimpleEdits, AppendInsertDelete) {
    std::u16string text = u"ac";
    insertCharacter(text, u'b', 1);
    EXPECT_EQ(text, u"abc");
    insertCharacter(text, u'd', 3);  // at the length: appends
    EXPECT_EQ(text, u"abcd");
    deleteCharacter(text, 0);
    EXPECT_EQ(text, u"bcd");
    appendCharacter(text, u'e');
    EXPECT_EQ(text, u"bcde");
    appendCharacters(text, u"fg", 2);
    appendCharacters(text, u"zz", 0);
    // A null source adds nothing, whatever the count says.
    appendCharacters(text, nullptr, 5);
    EXPECT_EQ(text, u"bcdefg");
    // Range holds a start and a length, so this takes "hi" out of "xhiy".
    appendSubstring(text, u"xhiy", Range{1, 2});
    appendSubstring(text, u"xhiy", Range{1, 0});
    appendSubstring(text, u"xhiy", Range{1, 0x80000000});  // negative as signed: nothing
    EXPECT_EQ(text, u"bcdefghi");
    appendTrimmedString(text, u" x \n");
    appendTrimmedString(text, std::nullopt);
    appendTrimmedString(text, u" \t ");
    EXPECT_EQ(text, u"bcdefghix");
}

TEST(SimpleEdits, SourceMayBeAViewIntoTheText) {
    std::u16string text = u" ab ";
    // Growing the string may move its buffer and leave a view into it dangling, so the edit has to
    // cope with a source that is the text itself.
    appendTrimmedString(text, text);
    EXPECT_EQ(text, u" ab ab");
    appendSubstring(text, text, Range{1, 2});
    EXPECT_EQ(text, u" ab abab");
}

#ifdef NDEBUG
TEST(SimpleEdits, ReleaseBuildsClampIndexesOutsideTheText) {
    std::u16string text = u"ab";
    deleteCharacter(text, 2);
    deleteCharacter(text, NotFound);
    EXPECT_EQ(text, u"ab");
    insertCharacter(text, u'c', 99);
    EXPECT_EQ(text, u"abc");
    // The length is cut to what is left, which adds "yz". The next range starts past the end and
    // adds nothing.
    appendSubstring(text, u"xyz", Range{1, 99});
    appendSubstring(text, u"xyz", Range{99, 1});
    EXPECT_EQ(text, u"abcyz");
}
#else
// EXPECT_DEATH runs its statement in a child process, so text is still "ab" for each check. The
// string is a pattern that must match the child's error output.
TEST(SimpleEditsDeathTest, DebugBuildsAssertOnIndexesOutsideTheText) {
    std::u16string text = u"ab";
    EXPECT_DEATH(deleteCharacter(text, 2), "deleteCharacter");
    EXPECT_DEATH(insertCharacter(text, u'c', 3), "insertCharacter");
    EXPECT_DEATH(appendSubstring(text, u"xyz", Range{1, 3}), "appendSubstring");
}
#endif

}  // namespace
}  // namespace halvik
