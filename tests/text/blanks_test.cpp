// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/blanks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "halvik/chars/character_classes.h"
#include "test_support.h"

namespace halvik {
namespace {

using testing::utf8;

// Checks the functions that delete blanks from UTF-16 text or collapse runs of them, each in a
// copying and an in-place form. Tables of literal texts pin down which code units count as feeds,
// spaces and white characters. The later tests generate texts instead and compare the library with
// a plain loop that carries one flag, whether the previous unit was a member, so that a run yields
// one separator. The random generators start from fixed seeds, so a failing text comes back when
// the same build runs again.
TEST(Removing, EveryMemberOfTheClassGoes) {
    struct Row {
        std::u16string_view text, noFeeds, noSpaces, noWhite;
    };
    // U+0003, U+FEFF, U+FFFC and U+2028 count as feeds, so removing spaces keeps them. The last
    // row shows that a combining mark and a surrogate pair come through unharmed when the space
    // between them goes.
    const Row rows[] = {
        {u"", u"", u"", u""},
        {u"abc", u"abc", u"abc", u"abc"},
        {u"\r\n\r\n", u"", u"\r\n\r\n", u""},
        {u"a\t\u00A0b", u"a\t\u00A0b", u"ab", u"ab"},
        {u" a b ", u" a b ", u"ab", u"ab"},
        {u"a\u0003b\uFEFFc\uFFFCd\u2028e", u"abcde", u"a\u0003b\uFEFFc\uFFFCd\u2028e", u"abcde"},
        {u"a\u0085b", u"a\u0085b", u"a\u0085b", u"ab"},  // NEL is white but no feed
        {u"\u3000x\n", u"\u3000x", u"x\n", u"x"},
        {u"e\u0301 \U0001F600", u"e\u0301 \U0001F600", u"e\u0301\U0001F600", u"e\u0301\U0001F600"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(stringByRemovingFeeds(row.text), row.noFeeds);
        EXPECT_EQ(stringByRemovingSpaces(row.text), row.noSpaces);
        EXPECT_EQ(stringByRemovingWhiteCharacters(row.text), row.noWhite);
    }
}

TEST(Collapsing, EachRunBecomesOneSeparator) {
    struct Row {
        std::u16string_view text, spaces, spacesAndFeeds, feeds;
    };
    // A run of one member is replaced as well: a lone tab becomes a space, and a lone \r becomes
    // \n in the last column. A unit outside the class ends a run, so "a\n \nb" keeps both feeds
    // when only feeds are collapsed, but shrinks to "a b" when spaces and feeds count together.
    const Row rows[] = {
        {u"", u"", u"", u""},
        {u"ab", u"ab", u"ab", u"ab"},
        {u"a  b", u"a b", u"a b", u"a  b"},
        {u"a b", u"a b", u"a b", u"a b"},
        {u"a\tb", u"a b", u"a b", u"a\tb"},
        {u"a\nb", u"a\nb", u"a b", u"a\nb"},
        {u"a\r\nb", u"a\r\nb", u"a b", u"a\nb"},
        {u"   ", u" ", u" ", u"   "},
        {u"  a  ", u" a ", u" a ", u"  a  "},
        {u"a\r\n\r\nb", u"a\r\n\r\nb", u"a b", u"a\nb"},
        {u"a\uFFFCb", u"a\uFFFCb", u"a b", u"a\nb"},
        {u"a\n \nb", u"a\n \nb", u"a b", u"a\n \nb"},
        {u"\r", u"\r", u" ", u"\n"},
        {u"a \t\u00A0\u3000\n\u0085b", u"a \n\u0085b", u"a b", u"a \t\u00A0\u3000\n\u0085b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(stringByRemovingMultipleSpacesAndFeeds(row.text, false), row.spaces);
        EXPECT_EQ(stringByRemovingMultipleSpacesAndFeeds(row.text, true), row.spacesAndFeeds);
        EXPECT_EQ(stringByRemovingMultipleFeeds(row.text), row.feeds);
    }
}

// The in-place forms return the length after the edit, in code units. Of the six units in
// "a\r\n\r\nb" the four feeds become one, which leaves 3.
TEST(Collapsing, InPlaceTwinsReturnTheNewLength) {
    std::u16string text = u"a\r\n\r\nb";
    EXPECT_EQ(removeMultipleFeeds(text), 3u);
    EXPECT_EQ(text, u"a\nb");

    // Two runs of one tab each are overwritten without shortening the text, so the result is the
    // old length, 5.
    std::u16string tabs = u"a\tb\tc";
    EXPECT_EQ(removeMultipleSpacesAndFeeds(tabs, false), 5u);
    EXPECT_EQ(tabs, u"a b c");

    std::u16string empty;
    EXPECT_EQ(removeMultipleSpacesAndFeeds(empty, true), 0u);
    EXPECT_EQ(removeMultipleFeeds(empty), 0u);
}

// The laws every operation here keeps, on random texts drawn from the interesting code units:
// the in-place twin gives what the copying form gives, and no result is longer than its input.
TEST(BlanksProperties, TwinsAgreeAndResultsNeverGrow) {
    // Only 8 of these 24 units are letters, so runs of several blanks, often of mixed classes,
    // come up all the time.
    const std::u16string alphabet = u"abcdefgh \t\u00A0\u3000\r\n\f\u0085\u2028\u2029\u0003\uFFFC\uFEFF\u0001\u001F!";
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int round = 0; round < 1000; ++round) {
        // The lengths run from 0 to 79 and start over, so the empty text is covered too. The
        // spaces are only filler that the next loop overwrites.
        std::u16string text(static_cast<std::size_t>(round % 80), u' ');
        for (auto& c : text) c = alphabet[pick(random)];
        SCOPED_TRACE(utf8(text));

        // The edit works on a copy, because the same text serves the checks that follow.
        const auto check = [&text](const std::u16string& copied, auto inPlace) {
            std::u16string edited = text;
            inPlace(edited);
            EXPECT_EQ(edited, copied);
            EXPECT_LE(copied.size(), text.size());
        };
        check(stringByRemovingFeeds(text), [](std::u16string& t) { removeFeeds(t); });
        check(stringByRemovingSpaces(text), [](std::u16string& t) { removeSpaces(t); });
        check(stringByRemovingWhiteCharacters(text), [](std::u16string& t) { removeWhiteCharacters(t); });
        check(stringByRemovingMultipleFeeds(text), [](std::u16string& t) {
            // The returned length is compared here, since check looks only at the edited text.
            const uint32_t length = removeMultipleFeeds(t);
            EXPECT_EQ(length, t.size());
        });
        for (const bool andFeeds : {false, true}) {
            check(stringByRemovingMultipleSpacesAndFeeds(text, andFeeds), [andFeeds](std::u16string& t) {
                const uint32_t length = removeMultipleSpacesAndFeeds(t, andFeeds);
                EXPECT_EQ(length, t.size());
            });
        }
        // A collapsed text has no two separators in a row where the input had a run.
        const std::u16string collapsed = stringByRemovingMultipleSpacesAndFeeds(text, true);
        // The separator is itself a member of the collapsed class, so two of them side by side
        // could only come from a run that was not fully collapsed.
        EXPECT_EQ(collapsed.find(u"  "), std::u16string::npos);
        EXPECT_EQ(stringByRemovingMultipleFeeds(text).find(u"\n\n"), std::u16string::npos);
    }
}

// Long texts of mostly ASCII words, where whole blocks are collapsed at once, against the rule
// written out one code unit at a time.
TEST(BlanksProperties, BlockwiseCollapsingMatchesTheRule) {
    const std::u16string letters = u"abcdefghijklmnopqrstuvwxyz.,!\u00FC\u03B1";
    // Only the space, the tab, U+00A0 and U+3000 of these are spaces. The other four count only
    // when feeds are collapsed too.
    const std::u16string blanks = u" \t\n\r\u00A0\u3000\u0003\u000B";
    std::mt19937 random(13);
    for (int round = 0; round < 300; ++round) {
        std::u16string text;
        const std::size_t length = static_cast<std::size_t>(round) * 3;
        while (text.size() < length) {
            // About one unit in six is a blank, which leaves longer stretches of letters while a
            // blank is still followed by another in about one case of six.
            const bool blank = random() % 6 == 0;
            const std::u16string& from = blank ? blanks : letters;
            text += from[random() % from.size()];
        }
        SCOPED_TRACE(utf8(text));
        for (const bool andFeeds : {false, true}) {
            std::u16string expected;
            bool inRun = false;
            for (const char16_t c : text) {
                // Looking the unit up in blanks is enough for the wider class, because the text
                // holds nothing but units from the two lists above.
                const bool member = andFeeds ? (blanks.find(c) != std::u16string::npos)
                                             : (c == u' ' || c == u'\t' || c == u'\u00A0' || c == u'\u3000');
                if (!member) expected += c;
                else if (!inRun) expected += u' ';
                // Updated last, so that inRun still describes the previous unit while the current
                // one is handled: "a\t\nb" with feeds gives 'a', one space for the tab, nothing
                // for \n, then 'b'.
                inRun = member;
            }
            EXPECT_EQ(stringByRemovingMultipleSpacesAndFeeds(text, andFeeds), expected);
            std::u16string edited = text;
            removeMultipleSpacesAndFeeds(edited, andFeeds);
            EXPECT_EQ(edited, expected);
        }
    }
}

// The collapsing rule, one code unit at a time.
template <class Member>
std::u16string collapsedOneByOne(std::u16string_view text, Member member, char16_t replacement) {
    std::u16string result;
    // Starts as false so that a blank at the very beginning still writes its separator.
    bool inRun = false;
    for (const char16_t c : text) {
        const bool isMember = member(c);
        if (!isMember) result += c;
        else if (!inRun) result += replacement;
        inRun = isMember;
    }
    return result;
}

// Runs of one to three blanks of each class, and the code units next to the class members,
// at every offset of three blocks of eight code units among letters within and beyond ASCII,
// the last partial block and the end included.
TEST(BlanksProperties, EachRunAtEveryOffset) {
    const std::u16string_view runs[] = {u" ",       u"  ",        u" \t ",   u"\t",     u"\r\n",   u"\n\n",   u"\r",
                                        u"\f",      u"\u000B",    u"\u0003", u"\u0085", u"\u00A0", u"\u1680", u"\u2000",
                                        u"\u200A",  u"\u2028",    u"\u2029", u"\u202F", u"\u3000", u"\uFEFF", u"\uFFFC",
                                        u"\u00A0 ", u" \u3000\n", u"\u0008", u"\u000E", u"\u0002", u"\u001F", u"\u0021",
                                        u"\u0084",  u"\u0086",    u"\u009F", u"\u00A1", u"\u00FF", u"\u0100", u"\u0120",
                                        u"\u200B",  u"\u2027",    u"\uFEFE", u"\uFFFD"};
    // Membership comes from the library's own sets, so this test judges the collapsing and not the
    // contents of the classes. Those are pinned by the literal tables above.
    const auto white = [](char16_t c) { return whiteCharacterSetRep().contains(c); };
    const auto space = [](char16_t c) { return spaceCharacterSetRep().contains(c); };
    for (std::size_t length = 0; length <= 24; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const std::u16string_view run : runs) {
                // The blocks start at the first member: the leading space puts them at 0, 8, 16.
                std::u16string text = u" ";
                // The letters at 3, 8, 13, 18 and 23 are beyond ASCII. The step of five against
                // blocks of eight moves them to different places within a block.
                for (std::size_t i = 0; i < length; ++i) text += (i % 5 == 3) ? u'\u00FC' : u'a';
                // With at 0 the run lands right behind the leading space, and one that begins with
                // a space merges with it. With at equal to length the run ends the text.
                text.insert(1 + at, run);
                SCOPED_TRACE(utf8(text));
                const auto check = [&text](std::u16string expected, auto copied, auto inPlace) {
                    // ASSERT_EQ returns from the lambda only: a mismatch skips the in-place half
                    // of this check, while the loops carry on.
                    ASSERT_EQ(copied(text), expected);
                    std::u16string edited = text;
                    inPlace(edited);
                    ASSERT_EQ(edited, expected);
                };
                check(
                    collapsedOneByOne(text, white, u' '),
                    [](std::u16string_view t) { return stringByRemovingMultipleSpacesAndFeeds(t, true); },
                    [](std::u16string& t) { removeMultipleSpacesAndFeeds(t, true); });
                check(
                    collapsedOneByOne(text, space, u' '),
                    [](std::u16string_view t) { return stringByRemovingMultipleSpacesAndFeeds(t, false); },
                    [](std::u16string& t) { removeMultipleSpacesAndFeeds(t, false); });
                // These functions take nothing but the text and can be passed by name. The two
                // checks above need lambdas to fix the flag.
                check(collapsedOneByOne(text, isFeed, u'\n'), stringByRemovingMultipleFeeds, removeMultipleFeeds);
            }
        }
    }
}

}  // namespace
}  // namespace halvik
